// The join prompt from the program's own asset table, over a stand-in
// program, with the page clock paused and driven by the tests: it closes
// itself when nothing is open, keeps a request on screen as it is, answers
// only by a click, and shows the program's texts only as text. Any policy
// violation fails a test.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withContext, sharedBrowser } from './harness.js';
import { Host, hiddenButShown, hostileTexts, look } from './host.js';

const START = Date.UTC(2025, 2, 4, 12, 0, 0);
const POLL_MS = 2000;

const shared = sharedBrowser();

const request = (id, name = 'MacBook', code = '482 913') => ({
  id,
  line: `${name} wants to join your computers. Check that it shows ${code}.`,
  allow: 'Allow',
  refuse: "Don't allow",
});

// The page open over a host answering `join_request` with host.request,
// its first poll done.
async function openJoin(first, answers = {}, options = {}) {
  const host = new Host({ join_request: () => ({ ok: host.request }), ...answers });
  host.request = first;
  const opened = await openPage(withContext(shared.browser, options, { clock: START }), shared.own, shared.own.bridge, 'join.html',
    (message, reply) => host.answer(message, reply));
  host.page = opened.page;
  await host.until(() => host.answeredSince(0, 'join_request'));
  await opened.page.evaluate(() => 0);
  return { ...opened, host };
}

async function act(host, action, cmd) {
  const from = host.mark();
  await action();
  await host.until(() => host.answeredSince(from, cmd));
}

const poll = (page, host) => act(host, () => page.clock.runFor(POLL_MS), 'join_request');

const ids = ['line', 'allow', 'refuse', 'problem'];

async function closeClean(opened) {
  assert.deepEqual(await hiddenButShown(opened.page), []);
  assert.deepEqual(await opened.violations(), []);
  assert.equal(await opened.page.evaluate(() => window.__pwned), undefined);
  await opened.context.close();
}

test('with no open request the window closes at its first poll, and again at each later one', async () => {
  const opened = await openJoin(null);
  const { page, host } = opened;
  assert.equal(await page.title(), 'Pavrel');
  await host.until(() => host.sent('close_join').length === 1);
  assert.deepEqual(host.calls.map((m) => [m.cmd, m.args]), [['join_request', {}], ['close_join', {}]]);
  await poll(page, host);
  await host.until(() => host.sent('close_join').length === 2);
  assert.deepEqual(host.calls.map((m) => m.cmd), ['join_request', 'close_join', 'join_request', 'close_join']);
  await closeClean(opened);
});

test('a request shows its line and buttons, with the focus on no button; Enter or Space answers nothing', async () => {
  const opened = await openJoin(request('r1'));
  const { page, host } = opened;
  assert.deepEqual(await look(page, ids), {
    line: { shows: true, text: 'MacBook wants to join your computers. Check that it shows 482 913.' },
    allow: { shows: true, text: 'Allow', disabled: false },
    refuse: { shows: true, text: "Don't allow", disabled: false },
    problem: { shows: false, text: '' },
  });
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  for (const key of ['Enter', ' ', 'Space', 'NumpadEnter']) await page.keyboard.press(key);
  await poll(page, host);
  assert.deepEqual(host.sent('account_step'), []);
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  await closeClean(opened);
});

// Each answer: the button, the step it sends.
const answerRows = [
  { button: 'allow', step: 'allow' },
  { button: 'refuse', step: 'refuse' },
];

for (const row of answerRows) {
  test(`${row.button}: sends its step with the shown id, keeps both buttons disabled while the same request is polled`, async () => {
    const opened = await openJoin(request('r1'));
    const { page, host } = opened;
    await act(host, () => page.click(`#${row.button}`), 'account_step');
    assert.deepEqual(host.sent('account_step').map((m) => m.args), [{ step: row.step, value: 'r1' }]);
    // The same request again, even with other texts, is left as it is.
    host.request = request('r1', 'Someone else');
    await poll(page, host);
    await poll(page, host);
    const seen = await look(page, ids);
    assert.deepEqual([seen.allow.disabled, seen.refuse.disabled], [true, true]);
    assert.equal(seen.line.text, 'MacBook wants to join your computers. Check that it shows 482 913.');
    // A clicked disabled button sends nothing more.
    await page.evaluate(() => { document.getElementById('allow').click(); document.getElementById('refuse').click(); });
    await page.evaluate(() => 0);
    assert.equal(host.sent('account_step').length, 1);
    // The next request can be answered.
    host.request = request('r2', 'Kitchen', '100 200');
    await poll(page, host);
    assert.deepEqual(await look(page, ids), {
      line: { shows: true, text: 'Kitchen wants to join your computers. Check that it shows 100 200.' },
      allow: { shows: true, text: 'Allow', disabled: false },
      refuse: { shows: true, text: "Don't allow", disabled: false },
      problem: { shows: false, text: '' },
    });
    // Then none: the window closes.
    host.request = null;
    await poll(page, host);
    await host.until(() => host.sent('close_join').length === 1);
    await closeClean(opened);
  });
}

test('a failed answer shows its text and enables both buttons for another try', async () => {
  let failure = "Pavrel can't reach the account service.";
  const opened = await openJoin(request('r1'), { account_step: () => ({ err: failure }) });
  const { page, host } = opened;
  await act(host, () => page.click('#allow'), 'account_step');
  assert.deepEqual(await look(page, ids), {
    line: { shows: true, text: 'MacBook wants to join your computers. Check that it shows 482 913.' },
    allow: { shows: true, text: 'Allow', disabled: false },
    refuse: { shows: true, text: "Don't allow", disabled: false },
    problem: { shows: true, text: "Pavrel can't reach the account service." },
  });
  // The same request polled again keeps the text; a second try replaces it.
  await poll(page, host);
  assert.equal((await look(page, ['problem'])).problem.text, "Pavrel can't reach the account service.");
  failure = 'That request is gone.';
  await act(host, () => page.click('#refuse'), 'account_step');
  assert.deepEqual(host.sent('account_step').map((m) => m.args), [{ step: 'allow', value: 'r1' }, { step: 'refuse', value: 'r1' }]);
  assert.equal((await look(page, ['problem'])).problem.text, 'That request is gone.');
  await closeClean(opened);
});

// The join window's inner size; it cannot be resized.
const WINDOW = { width: 420, height: 200 };
const UNREACHABLE = "Pavrel can't reach account.pavrel.app. Computers you've already set up still work.";

// What of the page lies outside the window: the page's own size when it
// runs past it, each button not wholly in view, and each text neither in
// view nor inside a box that scrolls within the window.
function outsideTheWindow(page) {
  return page.evaluate((ids) => {
    const view = { top: 0, left: 0, bottom: window.innerHeight, right: window.innerWidth };
    const within = (box, outer) => box.top >= outer.top - 0.5 && box.left >= outer.left - 0.5 &&
      box.bottom <= outer.bottom + 0.5 && box.right <= outer.right + 0.5;
    const scroller = (element) => {
      for (let up = element.parentElement; up; up = up.parentElement) {
        if (['auto', 'scroll'].includes(getComputedStyle(up).overflowY)) return up;
      }
      return null;
    };
    const root = document.documentElement;
    const out = [];
    if (root.scrollHeight > view.bottom || root.scrollWidth > view.right) {
      out.push(`page ${root.scrollWidth} × ${root.scrollHeight}`);
    }
    for (const id of ['allow', 'refuse']) {
      if (!within(document.getElementById(id).getBoundingClientRect(), view)) out.push(id);
    }
    for (const id of ids) {
      const element = document.getElementById(id);
      if (within(element.getBoundingClientRect(), view)) continue;
      const box = ['auto', 'scroll'].includes(getComputedStyle(element).overflowY) ? element : scroller(element);
      if (box === null || !within(box.getBoundingClientRect(), view)) out.push(id);
    }
    return out;
  }, ['line', 'problem']);
}

for (const scale of [1, 2]) {
  test(`at scale ${scale} a long name and the service's failure stay inside the 420 × 200 window`, async () => {
    const long = request('r1', 'The-Very-Long-Computer-Name-Of-Someone-In-Accounting-Upstairs');
    const opened = await openJoin(long, { account_step: () => ({ err: UNREACHABLE }) },
      { viewport: WINDOW, deviceScaleFactor: scale });
    const { page, host } = opened;
    assert.deepEqual(await outsideTheWindow(page), []);
    await act(host, () => page.click('#allow'), 'account_step');
    const seen = await look(page, ids);
    assert.deepEqual(seen.problem, { shows: true, text: UNREACHABLE });
    assert.equal(seen.line.text, long.line);
    assert.deepEqual(await outsideTheWindow(page), []);
    // A text far too long for the window still leaves the buttons in view.
    host.request = request('r2', 'x'.repeat(2000));
    await poll(page, host);
    host.answers.account_step = () => ({ err: UNREACHABLE.repeat(20) });
    await act(host, () => page.click('#refuse'), 'account_step');
    assert.equal((await look(page, ['problem'])).problem.shows, true);
    assert.deepEqual(await outsideTheWindow(page), []);
    await closeClean(opened);
  });
}

for (const hostile of hostileTexts) {
  test(`a hostile text (${hostile.name}) shows as written in the line, the buttons and a failure`, async () => {
    const plain = await openJoin({ id: 'plain', line: 'line', allow: 'yes', refuse: 'no' });
    const plainCount = await plain.page.evaluate(() => document.getElementsByTagName('*').length);
    await closeClean(plain);

    const h = hostile.text;
    const opened = await openJoin({ id: h, line: h, allow: h, refuse: h }, { account_step: () => ({ err: h }) });
    const { page, host } = opened;
    await act(host, () => page.click('#allow'), 'account_step');
    assert.deepEqual(host.sent('account_step').map((m) => m.args), [{ step: 'allow', value: h }]);
    const seen = await look(page, ids);
    for (const id of ids) assert.equal(seen[id].text, h, id);
    assert.equal(seen.problem.shows, true);
    assert.equal(await page.evaluate(() => document.getElementsByTagName('*').length), plainCount);
    await closeClean(opened);
  });
}
