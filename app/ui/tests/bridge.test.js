// The bridge script in a page under the app's policy: invoke and listen over
// the web view's channel, each call settled once, nothing the page's own
// script can replace, no inline script; and one round trip through the
// program's own decoder and dispatcher. Any policy violation fails a row.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { assetTable, launch, openPage, startCommands } from './harness.js';

let browser;
let fixture;
let own;

before(async () => {
  fixture = assetTable({ fixture: true });
  own = assetTable();
  browser = await launch();
});

after(async () => {
  await browser?.close();
});

async function open(file, onMessage) {
  return openPage(browser, fixture, own.bridge, file, onMessage);
}

test('the program serves no bridge script and its policy is the fixed one plus script hashes', () => {
  assert.equal(own.files['bridge.js'], undefined);
  assert.match(own.csp, /^default-src 'self'; style-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')*; img-src 'self' data:$/);
  assert.match(fixture.csp, /script-src 'self' 'sha256-[A-Za-z0-9+/=]{44}';/);
});

test('a page loads its script, style and pictures under the policy with nothing refused', async () => {
  const { page, context, violations } = await open('index.html');
  await page.waitForFunction(() => document.getElementById('replaced').textContent !== '');
  assert.equal(await page.evaluate(() => document.getElementById('logo').naturalWidth), 1);
  assert.equal(await page.evaluate(() => document.getElementById('icon').naturalWidth), 4);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('title')).fontSize), '19.2px');
  assert.deepEqual(await violations(), []);
  await context.close();
});

test('invoke resolves with the result and rejects with the command\'s text', async () => {
  const posted = [];
  const { page, context, violations } = await open('index.html', (message, reply) => {
    posted.push(message);
    if (message.cmd === 'bad') reply({ id: message.id, err: 'That failed.' });
    else reply({ id: message.id, ok: { cmd: message.cmd, args: message.args } });
  });
  const settled = await page.evaluate(() =>
    Promise.allSettled([invoke('good', { a: 1 }), invoke('bad'), invoke('none')]));
  assert.deepEqual(settled, [
    { status: 'fulfilled', value: { cmd: 'good', args: { a: 1 } } },
    { status: 'rejected', reason: 'That failed.' },
    { status: 'fulfilled', value: { cmd: 'none', args: {} } },
  ]);
  assert.deepEqual(posted.map((m) => Object.keys(m)), [['id', 'cmd', 'args'], ['id', 'cmd', 'args'], ['id', 'cmd', 'args']]);
  assert.equal(new Set(posted.map((m) => m.id)).size, 3);
  assert.deepEqual(await violations(), []);
  await context.close();
});

test('fifty calls in flight each settle once, whatever order and however often answered', async () => {
  const waiting = [];
  const { page, context, violations } = await open('index.html', async (message, reply) => {
    waiting.push(message);
    if (waiting.length < 50) return;
    for (const m of [...waiting].reverse()) {
      await reply(m.id % 2 ? { id: m.id, err: `no ${m.args.n}` } : { id: m.id, ok: m.args.n });
      // A second answer to a settled call, and one to a call never made.
      await reply({ id: m.id, ok: 'again' });
    }
    await reply({ id: 999, ok: 'stray' });
  });
  const outcome = await page.evaluate(async () => {
    const times = new Array(50).fill(0);
    const calls = [];
    for (let n = 0; n < 50; n++) {
      calls.push(invoke('count', { n }).then(
        (value) => { times[n]++; return value; },
        (reason) => { times[n]++; return reason; }));
    }
    const values = await Promise.all(calls);
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { times, values };
  });
  assert.deepEqual(outcome.times, new Array(50).fill(1));
  // Call n was posted n-th, so its id's parity matches n's.
  assert.deepEqual(outcome.values, Array.from({ length: 50 }, (_, n) => (n % 2 ? `no ${n}` : n)));
  assert.deepEqual(await violations(), []);
  await context.close();
});

test('listen hands the handler {payload} for its own event only, until unlistened', async () => {
  const { page, context, reply, violations } = await open('index.html');
  await page.evaluate(() => {
    window.got = [];
    window.stop = listen('help-topic', (event) => window.got.push(event));
    listen('other', () => window.got.push('other'));
  });
  await reply({ event: 'help-topic', payload: 'sharing' });
  await reply({ event: 'help-topic', payload: { nested: [1, '<b>'] } });
  await page.evaluate(() => window.stop());
  await reply({ event: 'help-topic', payload: 'late' });
  assert.deepEqual(await page.evaluate(() => window.got), [{ payload: 'sharing' }, { payload: { nested: [1, '<b>'] } }]);
  assert.deepEqual(await violations(), []);
  await context.close();
});

test('a page\'s script cannot replace invoke or listen', async () => {
  const { page, context, violations } = await open('index.html');
  await page.waitForFunction(() => document.getElementById('replaced').textContent !== '');
  assert.equal(await page.evaluate(() => document.getElementById('replaced').textContent), 'kept');
  const after = await page.evaluate(() => {
    try { window.invoke = 1; } catch { /* strict pages throw; this one is not strict */ }
    delete window.listen;
    return [typeof window.invoke, typeof window.listen];
  });
  assert.deepEqual(after, ['function', 'function']);
  assert.deepEqual(await violations(), []);
  await context.close();
});

test('inline script is blocked and reported', async () => {
  const { page, context, violations } = await open('inline.html');
  await page.waitForFunction(async () => window.__pavrelViolations.length > 0);
  assert.equal(await page.evaluate(() => document.getElementById('ran').textContent), 'no');
  const seen = await page.evaluate(() => window.__pavrelViolations);
  assert.equal(seen.length, 1);
  assert.match(seen[0], /^script-src-elem inline$/);
  assert.ok((await violations()).length >= 1);
  await context.close();
});

test('a round trip through the program\'s own decoder and dispatcher', async () => {
  const commands = startCommands();
  let deliver;
  commands.onAnswer((answer) => deliver(answer));
  const { page, context, reply, violations } = await open('index.html', (message) => commands.send(message));
  deliver = reply;
  const settled = await page.evaluate(() => Promise.allSettled([
    invoke('system'), invoke('has_tray'), invoke('System'), invoke('set_sharing', { on: 'yes' }), invoke('join_request'),
  ]));
  assert.deepEqual(settled.slice(0, 3), [
    { status: 'fulfilled', value: 'windows' },
    { status: 'fulfilled', value: true },
    { status: 'rejected', reason: 'Command System not found' },
  ]);
  assert.equal(settled[3].status, 'rejected');
  assert.match(settled[3].reason, /^invalid args `on` for command `set_sharing`: /);
  assert.deepEqual(settled[4], { status: 'fulfilled', value: null });
  assert.equal(await commands.end(), 0);
  assert.deepEqual(await violations(), []);
  await context.close();
});
