// The picker page from the program's own asset table, its commands answered
// by a stand-in (and once by the program's dispatcher), its one-second poll
// driven by a paused page clock. Names, titles, statuses and pictures come
// from other computers: they must show as written, add no element and never
// become an address the page loads. Any policy violation fails a row.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, startCommands, withContext, sharedBrowser } from './harness.js';

const shared = sharedBrowser();

// Every wait below is for a call the page makes or an answer it draws; a
// page that never makes it fails its test here instead of hanging the run
// (bounded generously: the machine may be busy).
const bounded = { timeout: 60_000 };

// A 1 × 1 PNG; the thumbnail form carries it too (the browser reads the
// picture's own signature).
const pixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
const jpeg = `data:image/jpeg;base64,${pixel}`;
const png = `data:image/png;base64,${pixel}`;

const signedOut = { hosts: [], message: 'Sign in to see your other computers.' };
const noHost = {
  hosts: [],
  message: 'No other computers yet. Your other computers appear here when they\'re sharing, wherever they are.',
};

function win(id, fields = {}) {
  return { id, app: 'Notes', title: `Note ${id}`, thumbnail: jpeg, icon: png, open: false, ...fields };
}

function host(name, fields = {}) {
  return { key: `key:${name}`, name, status: '1 window', note: null, windows: [win(1)], ...fields };
}

function state(...hosts) {
  return { hosts, message: null };
}

// The stand-in program: answers each command from `answers` (a value, or a
// function of the arguments; `hold` leaves the call pending) and records
// what the page sent. The clock is installed and paused before the picker's
// first line runs.
const hold = Symbol('hold');
const failure = Symbol('failure');
const fail = (text) => ({ [failure]: text });

async function openPicker(answers = {}) {
  const posted = [];
  const waiters = [];
  const held = [];
  const table = { picker_state: signedOut, has_tray: true, ...answers };
  let replied = 0;
  const settle = () => {
    for (const w of [...waiters]) {
      if (w.done()) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve();
      }
    }
  };
  const paused = withContext(shared.browser, {}, { clock: 0 });
  const opened = await openPage(paused, shared.own, shared.own.bridge, 'picker.html', async (message, reply) => {
    posted.push(message);
    const answer = Object.prototype.hasOwnProperty.call(table, message.cmd) ? table[message.cmd] : null;
    const value = typeof answer === 'function' ? answer(message.args) : answer;
    if (value === hold) held.push((ok) => reply({ id: message.id, ok }));
    else if (value !== null && typeof value === 'object' && failure in value) {
      await reply({ id: message.id, err: value[failure] });
    } else await reply({ id: message.id, ok: value });
    replied++;
    settle();
  });
  const { page } = opened;
  const until = (done) => new Promise((resolve) => {
    waiters.push({ done, resolve });
    settle();
  });
  const count = (cmd) => posted.filter((m) => m.cmd === cmd).length;
  // Resolves once the page has sent n calls of cmd and every call so far
  // has been handled. The page draws an answer in the task that delivered
  // it, so any later call into the page sees the drawing.
  const sent = (cmd, n) => until(() => count(cmd) >= n && replied === posted.length);
  return {
    ...opened,
    posted,
    held,
    table,
    count,
    sent,
    // One tick of the poll, answered with what the table now says.
    tick: async () => {
      const n = count('picker_state');
      await page.clock.runFor(1000);
      await sent('picker_state', n + 1);
    },
  };
}

// The drawn page as plain data: each element with its tag, class, the
// attributes that matter and its text when it has no element inside.
function drawn(page) {
  return page.evaluate(() => {
    const shape = (node) => {
      const out = { tag: node.tagName.toLowerCase() };
      if (node.className) out.class = node.className;
      for (const name of ['title', 'src', 'alt']) {
        if (node.hasAttribute(name)) out[name] = node.getAttribute(name);
      }
      if (node.children.length === 0) out.text = node.textContent;
      else out.kids = [...node.children].map(shape);
      return out;
    };
    return [...document.getElementById('hosts').children].map(shape);
  });
}

// What the page must draw for a state, in the same form.
function expected(s) {
  const out = [];
  if (s.message !== null) out.push({ tag: 'p', class: 'message', text: s.message });
  for (const h of s.hosts) {
    const kids = [{
      tag: 'div',
      class: 'host-head',
      kids: [{ tag: 'h2', text: h.name }, { tag: 'span', class: 'status', text: h.status }],
    }];
    if (h.note !== null) kids.push({ tag: 'p', class: 'note', text: h.note });
    const cards = h.windows.map((w) => {
      const caption = [];
      if (w.icon) caption.push({ tag: 'img', class: 'icon', src: w.icon, alt: '', text: '' });
      caption.push({
        tag: 'div',
        class: 'names',
        kids: [{ tag: 'span', class: 'app', text: w.app }, { tag: 'span', class: 'title', text: w.title }],
      });
      if (w.open) caption.push({ tag: 'span', class: 'badge', text: 'Open' });
      const picture = { tag: 'img', class: 'picture', alt: '', text: '' };
      if (w.thumbnail) picture.src = w.thumbnail;
      return {
        tag: 'button',
        class: 'window',
        title: `${w.title} on ${h.name}`,
        kids: [picture, { tag: 'div', class: 'caption', kids: caption }],
      };
    });
    kids.push(cards.length ? { tag: 'div', class: 'cards', kids: cards } : { tag: 'div', class: 'cards', text: '' });
    out.push({ tag: 'section', kids });
  }
  return out;
}

test('each state draws its message, hosts, statuses, notes and cards', bounded, async () => {
  const rows = [
    ['signed out', signedOut],
    ['no host', noHost],
    ['connecting', state(host('Desk', { status: 'Connecting\u2026', windows: [] }))],
    ['no window', state(host('Desk', {
      status: '0 windows', note: 'No windows to share. Sharing may be off on Desk.', windows: [],
    }))],
    ['one open window', state(host('Desk', { windows: [win(7, { open: true })] }))],
    ['three windows: no icon, no thumbnail, an empty title', state(host('Desk', {
      status: '3 windows',
      windows: [win(1, { icon: null }), win(2, { thumbnail: null }), win(3, { title: '' })],
    }))],
    ['locked', state(host('Laptop', {
      status: 'Locked', note: 'Laptop is locked. Its windows will come back when it\'s unlocked.', windows: [],
    }))],
    ['failed', state(host('10.0.0.5:7100', { status: 'The connection was refused.', windows: [] }))],
    ['two hosts in the order given', state(
      host('Alpha', { key: 'id:m1', windows: [win(1), win(2, { open: true })], status: '2 windows' }),
      host('beta', { key: 'key:b', windows: [win(1)] }),
    )],
  ];
  const picker = await openPicker();
  await picker.sent('picker_state', 1);
  for (const [name, s] of rows) {
    picker.table.picker_state = s;
    await picker.tick();
    assert.deepEqual(await drawn(picker.page), expected(s), name);
  }
  // The pictures the program writes load under the policy.
  picker.table.picker_state = state(host('Desk'));
  await picker.tick();
  const sizes = await picker.page.evaluate(async () => {
    const images = [...document.querySelectorAll('img')];
    await Promise.all(images.map((i) => i.decode()));
    return images.map((i) => i.naturalWidth);
  });
  assert.deepEqual(sizes, [1, 1]);
  assert.deepEqual(await picker.violations(), []);
  await picker.context.close();
});

test('texts from other computers show as written, add no element and break no policy', bounded, async () => {
  const hostile = [
    ['markup', '<img src=x onerror="document.title=1"><b>bold</b>&amp;'],
    ['script end', '</script><script>document.title = "ran"</script>'],
    ['right-to-left override', 'abc\u202Egpj.exe'],
    ['10,000 characters', 'W'.repeat(10000)],
  ];
  // Where each text goes, and where the page shows it.
  const places = [
    ['host name', (t) => state(host(t)), 'section h2'],
    ['status', (t) => state(host('Desk', { status: t })), '.status'],
    ['note', (t) => state(host('Desk', { note: t })), '.note'],
    ['app', (t) => state(host('Desk', { windows: [win(1, { app: t })] })), '.app'],
    ['title', (t) => state(host('Desk', { windows: [win(1, { title: t })] })), '.title'],
    ['message', (t) => ({ hosts: [], message: t }), '.message'],
  ];
  const picker = await openPicker();
  await picker.sent('picker_state', 1);
  const elements = () => picker.page.evaluate(() => document.getElementsByTagName('*').length);
  for (const [place, make, selector] of places) {
    picker.table.picker_state = make('plain');
    await picker.tick();
    const plain = await elements();
    for (const [kind, text] of hostile) {
      const s = make(text);
      picker.table.picker_state = s;
      await picker.tick();
      const row = `${kind} in ${place}`;
      assert.equal(await picker.page.locator(selector).evaluate((e) => e.textContent), text, row);
      assert.equal(await elements(), plain, row);
      assert.equal(await picker.page.title(), 'Pavrel', row);
      // A long text wraps or is cut: the page never scrolls sideways.
      assert.equal(await picker.page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true, row);
      if (s.hosts.length) {
        const w = s.hosts[0].windows[0];
        const tip = await picker.page.locator('button.window').getAttribute('title');
        if (kind === 'right-to-left override') {
          // The override is closed inside its isolate: " on " and what
          // follows keep their direction.
          const pieces = [w.title, s.hosts[0].name].map((t) => (t === text ? `\u2068${t}\u2069` : t));
          assert.equal(tip, `${pieces[0]} on ${pieces[1]}`, row);
        } else {
          assert.equal(tip, `${w.title} on ${s.hosts[0].name}`, row);
        }
      }
    }
  }
  assert.deepEqual(await picker.violations(), []);
  await picker.context.close();
});

test('a picture source other than a base64 JPEG or PNG data URL is not used', bounded, async () => {
  const refused = [
    'javascript:document.title="ran"',
    'https://example.com/a.png',
    'data:text/html;base64,PHNjcmlwdD5kb2N1bWVudC50aXRsZT0xPC9zY3JpcHQ+',
    'data:image/svg+xml;base64,PHN2Zy8+',
    `data:image/png;base64,${pixel}" onerror="document.title=1`,
    `data:image/png;base64,${pixel} `,
    `DATA:image/png;base64,${pixel}`,
    `data:image/png,${pixel}`,
    'data:image/png;base64,<b>',
    5,
    { src: png },
  ];
  const picker = await openPicker();
  await picker.sent('picker_state', 1);
  for (const source of refused) {
    picker.table.picker_state = state(host('Desk', { windows: [win(1, { thumbnail: source, icon: source })] }));
    await picker.tick();
    const row = JSON.stringify(source);
    const images = await picker.page.evaluate(() =>
      [...document.querySelectorAll('img')].map((i) => ({ class: i.className, src: i.getAttribute('src') })));
    assert.deepEqual(images, [{ class: 'picture', src: null }], row);
  }
  assert.equal(await picker.page.title(), 'Pavrel');
  assert.deepEqual(await picker.violations(), []);
  await picker.context.close();
});

test('an unchanged state keeps the same cards; a changed one is drawn again', bounded, async () => {
  const picker = await openPicker({ picker_state: () => state(host('Desk', { windows: [win(1), win(2)] })) });
  await picker.sent('picker_state', 1);
  await picker.page.evaluate(() => { document.querySelector('button.window').kept = true; });
  for (let i = 0; i < 3; i++) await picker.tick();
  assert.equal(picker.count('picker_state'), 4);
  assert.equal(await picker.page.evaluate(() => document.querySelector('button.window').kept), true);
  picker.table.picker_state = state(host('Desk', { windows: [win(1, { open: true }), win(2)] }));
  await picker.tick();
  assert.equal(await picker.page.evaluate(() => document.querySelector('button.window').kept), undefined);
  assert.equal(await picker.page.locator('.badge').count(), 1);
  assert.deepEqual(await picker.violations(), []);
  await picker.context.close();
});

test('an answer overtaken by a later poll\'s is not drawn', bounded, async () => {
  const picker = await openPicker({ picker_state: hold });
  await picker.sent('picker_state', 1);
  picker.table.picker_state = state(host('Newer'));
  await picker.tick();
  await picker.held[0](state(host('Older')));
  assert.equal(await picker.page.locator('h2').textContent(), 'Newer');
  assert.deepEqual(await picker.violations(), []);
  await picker.context.close();
});

test('a click opens the window with the host\'s key and id and polls at once', bounded, async () => {
  const picker = await openPicker({
    picker_state: state(
      host('Alpha', { key: 'id:machine-a', windows: [win(4), win(4294967295)], status: '2 windows' }),
      host('Beta', { key: 'key:beta' }),
    ),
  });
  await picker.sent('picker_state', 1);
  picker.table.open_window = () => {
    picker.table.picker_state = state(
      host('Alpha', { key: 'id:machine-a', windows: [win(4), win(4294967295, { open: true })], status: '2 windows' }),
      host('Beta', { key: 'key:beta' }),
    );
    return null;
  };
  // By the keyboard: the card keeps the focus across the redraw it causes.
  await picker.page.locator('button.window').nth(1).focus();
  await picker.page.keyboard.press('Enter');
  await picker.sent('picker_state', 2);
  const calls = picker.posted.map((m) => m.cmd).filter((c) => c !== 'has_tray');
  assert.deepEqual(calls, ['picker_state', 'open_window', 'picker_state']);
  assert.deepEqual(picker.posted.find((m) => m.cmd === 'open_window').args, { key: 'id:machine-a', window: 4294967295 });
  assert.equal(await picker.page.locator('.badge').count(), 1);
  assert.equal(await picker.page.evaluate(() => document.activeElement.querySelector('.badge')?.textContent), 'Open');
  // A failed call polls as well.
  picker.table.open_window = fail('Not now.');
  await picker.page.locator('button.window').nth(2).click();
  await picker.sent('picker_state', 3);
  assert.deepEqual(picker.posted.filter((m) => m.cmd === 'open_window').at(-1).args, { key: 'key:beta', window: 1 });
  assert.deepEqual(await picker.violations(), []);
  await picker.context.close();
});

test('the footer shows only when the computer has no tray icon, and its buttons send their commands', bounded, async () => {
  const rows = [
    ['a tray icon', true, false],
    ['no tray icon', false, true],
    ['no answer', hold, false],
    ['an answer that is not false', 'false', false],
  ];
  for (const [name, tray, shown] of rows) {
    const picker = await openPicker({ has_tray: tray });
    await picker.sent('has_tray', 1);
    const footer = picker.page.locator('#viewer-actions');
    assert.equal(await footer.isVisible(), shown, name);
    assert.equal(await footer.evaluate((e) => e.hidden), !shown, name);
    if (shown) {
      assert.deepEqual(await footer.locator('button').allTextContents(), ['Settings\u2026', 'Pavrel Help\u2026', 'Quit Pavrel']);
      for (const id of ['settings', 'help', 'quit']) await picker.page.click(`#${id}`);
      await picker.sent('quit_app', 1);
      const sent = picker.posted.filter((m) => !['picker_state', 'has_tray'].includes(m.cmd));
      assert.deepEqual(sent.map((m) => [m.cmd, m.args]), [['show_settings', {}], ['show_help', {}], ['quit_app', {}]]);
    }
    assert.equal(picker.count('has_tray'), 1, name);
    assert.deepEqual(await picker.violations(), [], name);
    await picker.context.close();
  }
});

test('through the program\'s own dispatcher a signed-out computer is asked to sign in', bounded, async () => {
  const commands = startCommands();
  let deliver;
  // What the page sends before openPage hands over its reply.
  const early = [];
  let delivered = 0;
  let allDelivered;
  const both = new Promise((resolve) => { allDelivered = resolve; });
  commands.onAnswer(async (answer) => {
    await deliver(answer);
    if (++delivered === 2) allDelivered();
  });
  // Paused, the page asks twice (has_tray and picker_state) and no more, so
  // no answer comes after the page is gone.
  const paused = withContext(shared.browser, {}, { clock: 0 });
  const { page, context, reply, violations } = await openPage(paused, shared.own, shared.own.bridge, 'picker.html',
    (message) => deliver ? commands.send(message) : early.push(message));
  deliver = reply;
  for (const message of early) commands.send(message);
  await both;
  assert.deepEqual(await drawn(page), expected(signedOut));
  assert.equal(await page.locator('#viewer-actions').isVisible(), false);
  assert.deepEqual(await violations(), []);
  assert.equal(await commands.end(), 0);
  await context.close();
});
