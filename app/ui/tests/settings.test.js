// The Settings page from the program's own asset table, over a stand-in
// program, with the page clock paused and driven by the tests: what each
// status shows, what each control sends, how failures show and for how
// long, and that the program's texts show only as text. Any policy
// violation fails a test.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openPage, withContext, sharedBrowser } from './harness.js';
import { Host, hiddenButShown, hostileTexts, look } from './host.js';

const START = Date.UTC(2025, 2, 4, 12, 0, 0);
const KEY_TEXT = "Pavrel can't read this computer's key, so it can't connect. Quit Pavrel and open it again.";

const shared = sharedBrowser();

const signedOut = {
  stage: 'signed-out',
  note: null,
  lead: 'Sign in to see your other computers and share this one.',
  privacy: "Your windows, sound and input are encrypted between your computers, and we can't read them.",
  marketing: 'Email me news about Pavrel.',
};
const codeSent = { stage: 'code-sent', email: 'me@example.com', line: 'We sent a code to me@example.com. It works for 10 minutes.' };
const waiting = {
  stage: 'waiting',
  line: 'Open Pavrel on one of your other computers to allow this one.',
  answers: [
    { sign: 'mac-key', line: 'MacBook is answering…', can_confirm: false },
    { sign: 'pc-key', line: 'Check that Office PC shows 482 913.', can_confirm: true },
  ],
  reset: null,
};
const onAccount = {
  stage: 'on-account',
  computers: [
    { sign: 'own-key', name: 'Office PC', text: 'Office PC (Windows), this computer, added 4 Mar 2025, last seen just now', this_one: true },
    { sign: 'mac-key', name: 'MacBook', text: 'MacBook (Mac), added 5 Mar 2025, not seen yet', this_one: false },
  ],
  reset: null,
};

const status = (over = {}) => ({
  chooses_windows: false,
  shared: '',
  sharing: 'on',
  wants_sharing: true,
  reachable: 'Office-PC, port 47900',
  problem: null,
  viewers: [],
  signed_in: true,
  account: onAccount,
  account_problem: null,
  swap: false,
  start_at_sign_in: false,
  allow_web: false,
  stay_awake: false,
  shares: true,
  ...over,
});

// The page open over a host answering `status` with host.status, its first
// redraw done.
async function openSettings(first, answers = {}) {
  const host = new Host({ status: () => ({ ok: host.status }), ...answers });
  host.status = first;
  const opened = await openPage(withContext(shared.browser, {}, { clock: START }), shared.own, shared.own.bridge, 'index.html',
    (message, reply) => host.answer(message, reply));
  host.page = opened.page;
  await host.until(() => host.answeredSince(0, 'status'));
  await opened.page.evaluate(() => 0);
  return { ...opened, host };
}

// The next second's redraw, drawn.
async function tick(page, host) {
  await act(host, () => page.clock.runFor(1000), 'status');
}

// Acts, then waits until a call of cmd made since was answered (with then,
// also a call of then after it) and nothing is left in flight.
async function act(host, action, cmd, then) {
  const from = host.mark();
  await action();
  await host.until(() => host.answeredSince(from, cmd, then));
}

async function closeClean(opened) {
  assert.deepEqual(await hiddenButShown(opened.page), []);
  assert.deepEqual(await opened.violations(), []);
  assert.equal(await opened.page.evaluate(() => window.__pwned), undefined);
  await opened.context.close();
}

const list = (page, id) => page.evaluate((id) => [...document.getElementById(id).children].map((item) => [
  item.querySelector('span').textContent,
  item.querySelector('button')?.textContent ?? null,
]), id);

const panels = ['signed-out', 'code-sent', 'waiting', 'on-account'];
const onlyPanel = (stage) => Object.fromEntries(panels.map((id) => [id, { shows: id === stage }]));

// Each row: a status and what the page then shows; elements not named are
// not checked by that row.
const statusRows = [
  {
    name: 'signed out: the sharing switch is off, disabled and says to sign in first',
    status: status({ sharing: 'signedout', reachable: null, signed_in: false, account: signedOut }),
    expect: {
      share: { checked: false, disabled: true },
      'share-detail': { text: 'Sign in first.' },
      web: { disabled: false },
      awake: { disabled: false },
      reachable: { shows: false },
      ...onlyPanel('signed-out'),
      'account-note': { shows: false },
      'account-lead': { text: signedOut.lead },
      'marketing-label': { text: signedOut.marketing },
      'privacy-line': { text: signedOut.privacy },
      'account-problem': { shows: false },
    },
  },
  {
    name: 'signed out with a note from the account flow',
    status: status({ sharing: 'signedout', reachable: null, account: { ...signedOut, note: 'This computer was removed from your account.' } }),
    expect: { 'account-note': { shows: true, text: 'This computer was removed from your account.' } },
  },
  {
    name: 'sharing chosen off: web and awake are disabled, the detail is the page\'s own',
    status: status({ sharing: 'off', wants_sharing: false, reachable: null, allow_web: true, stay_awake: true }),
    expect: {
      share: { checked: false, disabled: false },
      'share-detail': { text: "Your other computers can open this computer's windows." },
      web: { checked: true, disabled: true },
      awake: { checked: true, disabled: true },
      reachable: { shows: false },
      viewers: { shows: false },
      problem: { shows: false },
    },
  },
  {
    name: 'sharing on with viewers and every choice on',
    status: status({ viewers: ['Kitchen', 'MacBook'], swap: true, start_at_sign_in: true, allow_web: true, stay_awake: true }),
    expect: {
      share: { checked: true, disabled: false },
      web: { checked: true, disabled: false },
      awake: { checked: true, disabled: false },
      swap: { checked: true },
      'sign-in': { checked: true },
      reachable: { shows: true, text: 'Reachable as Office-PC, port 47900' },
      viewers: { shows: true, text: 'Connected now: Kitchen, MacBook' },
      'choose-row': { shows: false },
      ...onlyPanel('on-account'),
    },
  },
  {
    name: 'sharing failed: the problem shows',
    status: status({ sharing: 'failed', reachable: null, problem: 'The port 47900 is in use.' }),
    expect: {
      share: { checked: true },
      problem: { shows: true, text: 'The port 47900 is in use.' },
      reachable: { shows: false },
    },
  },
  {
    name: 'a computer that chooses its windows shows the row and what is shared',
    status: status({ chooses_windows: true, shared: '3 windows' }),
    expect: { 'choose-row': { shows: true }, 'shared-windows': { shows: true, text: '3 windows' }, 'choose-windows': { disabled: false } },
  },
  {
    name: 'a computer that cannot share shows only its account',
    status: status({ shares: false }),
    expect: {
      'sharing-section': { shows: false },
      'keyboard-section': { shows: false },
      'sign-in-section': { shows: false },
      'web-row': { shows: false },
      'awake-row': { shows: false },
      'account-section': { shows: true },
    },
  },
  {
    name: 'no account flow: no panel, the key text under the account',
    status: status({ account: null, account_problem: KEY_TEXT, signed_in: false }),
    expect: { ...onlyPanel(null), 'account-problem': { shows: true, text: KEY_TEXT } },
  },
  {
    name: 'code sent',
    status: status({ account: codeSent, account_problem: 'The account service did not answer.' }),
    expect: { ...onlyPanel('code-sent'), 'code-line': { text: codeSent.line }, 'account-problem': { shows: true, text: 'The account service did not answer.' } },
  },
  {
    name: 'waiting: an answer whose code is not known has no button',
    status: status({ account: waiting }),
    expect: { ...onlyPanel('waiting'), 'waiting-line': { text: waiting.line }, 'reset-due': { shows: false }, 'account-problem': { shows: false } },
    lists: { answers: [['MacBook is answering…', null], ['Check that Office PC shows 482 913.', 'They match']] },
  },
  {
    name: 'waiting with a reset due',
    status: status({ account: { ...waiting, reset: 'Your computers start again from this one on 5 Mar 2025, unless one already on the account cancels.' } }),
    expect: { 'reset-due': { shows: true, text: 'Your computers start again from this one on 5 Mar 2025, unless one already on the account cancels.' } },
  },
  {
    name: 'on the account: no Remove beside this computer, no reset row',
    status: status(),
    expect: { ...onlyPanel('on-account'), 'reset-row': { shows: false } },
    lists: { computers: [[onAccount.computers[0].text, null], [onAccount.computers[1].text, 'Remove']] },
  },
  {
    name: 'on the account with a reset asked for',
    status: status({ account: { ...onAccount, reset: "Someone asked to reset your computers. If this wasn't you, cancel it." } }),
    expect: { 'reset-row': { shows: true }, 'reset-line': { text: "Someone asked to reset your computers. If this wasn't you, cancel it." } },
  },
];

test('each status shows what it says, and every hidden element stays hidden', async (t) => {
  const opened = await openSettings(status());
  const { page, host } = opened;
  assert.equal(await page.title(), 'Pavrel Settings');
  for (const row of statusRows) {
    await t.test(row.name, async () => {
      host.status = row.status;
      await tick(page, host);
      const seen = await look(page, Object.keys(row.expect));
      for (const [id, expected] of Object.entries(row.expect)) {
        for (const [key, value] of Object.entries(expected)) assert.equal(seen[id][key], value, `${id}.${key}`);
      }
      for (const [id, entries] of Object.entries(row.lists ?? {})) assert.deepEqual(await list(page, id), entries);
      assert.deepEqual(await hiddenButShown(page), []);
    });
  }
  await closeClean(opened);
});

test('the same account view every second keeps a half-typed address, the focus and the lists', async () => {
  const opened = await openSettings(status({ account: signedOut }));
  const { page, host } = opened;
  await page.click('#email');
  await page.keyboard.type('half@exa');
  for (let i = 0; i < 3; i++) await tick(page, host);
  assert.equal(await page.inputValue('#email'), 'half@exa');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'email');

  host.status = status({ account: codeSent });
  await tick(page, host);
  await page.click('#code');
  await page.keyboard.type('123');
  // The rest of the status changing does not rebuild the panel either.
  host.status = status({ account: codeSent, viewers: ['MacBook'] });
  await tick(page, host);
  await tick(page, host);
  assert.equal(await page.inputValue('#code'), '123');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'code');

  host.status = status();
  await tick(page, host);
  await page.evaluate(() => { window.firstComputer = document.querySelector('#computers li'); });
  await tick(page, host);
  assert.equal(await page.evaluate(() => document.querySelector('#computers li') === window.firstComputer), true);
  // A changed view is drawn anew.
  host.status = status({ account: { ...onAccount, computers: onAccount.computers.slice(1) } });
  await tick(page, host);
  assert.equal(await page.evaluate(() => document.querySelector('#computers li') === window.firstComputer), false);
  assert.deepEqual(await list(page, 'computers'), [[onAccount.computers[1].text, 'Remove']]);
  await closeClean(opened);
});

test('a failed step shows its text for 8 seconds, a second failure restarts them, then the status\'s problem', async () => {
  let failure = 'That code is wrong.';
  const opened = await openSettings(status({ account: codeSent, account_problem: 'The service is down.' }), {
    account_step: () => ({ err: failure }),
  });
  const { page, host } = opened;
  const now = () => page.evaluate(() => Date.now());
  const problem = async () => (await look(page, ['account-problem']))['account-problem'];

  await page.fill('#code', '111 111');
  await act(host, () => page.click('#code-form button[type=submit]'), 'account_step', 'status');
  const failedAt = await now();
  assert.deepEqual(await problem(), { shows: true, text: 'That code is wrong.' });
  // A failed code stays in its field to be mended.
  assert.equal(await page.inputValue('#code'), '111 111');

  await page.clock.runFor(5000);
  failure = 'That code is wrong again.';
  await act(host, () => page.click('#code-form button[type=submit]'), 'account_step', 'status');
  const againAt = await now();
  assert.equal(againAt - failedAt, 5000);
  await page.clock.runFor(4000);
  await tick(page, host);
  // 9 seconds after the first failure, 5 after the second.
  assert.deepEqual(await problem(), { shows: true, text: 'That code is wrong again.' });
  await page.clock.runFor(1000);
  await tick(page, host);
  assert.equal((await now()) - againAt, 7000);
  assert.deepEqual(await problem(), { shows: true, text: 'That code is wrong again.' });
  // 8 seconds old: the status's own problem again.
  await tick(page, host);
  assert.equal((await now()) - againAt, 8000);
  assert.deepEqual(await problem(), { shows: true, text: 'The service is down.' });

  // A success clears the remembered failure at once and empties the code.
  host.answers.account_step = () => ({ ok: null });
  failure = null;
  host.status = status({ account: codeSent });
  await page.fill('#code', '222 222');
  await act(host, () => page.click('#code-form button[type=submit]'), 'account_step', 'status');
  assert.deepEqual(await problem(), { shows: false, text: '' });
  assert.equal(await page.inputValue('#code'), '');
  await closeClean(opened);
});

test('a privacy link that cannot open shows why under the account for 8 seconds, then the status\'s problem', async () => {
  const failure = "Couldn't open https://pavrel.app/privacy: File not found. (os error 2)";
  const opened = await openSettings(status({ sharing: 'signedout', reachable: null, signed_in: false, account: signedOut, account_problem: 'The service is down.' }), {
    open_privacy: () => ({ err: failure }),
  });
  const { page, host } = opened;
  const now = () => page.evaluate(() => Date.now());
  const problem = async () => (await look(page, ['account-problem']))['account-problem'];
  assert.deepEqual(await problem(), { shows: true, text: 'The service is down.' });
  await act(host, () => page.click('#privacy-link'), 'open_privacy');
  const failedAt = await now();
  await tick(page, host);
  assert.deepEqual(await problem(), { shows: true, text: failure });
  await page.clock.runFor(5000);
  await tick(page, host);
  assert.equal((await now()) - failedAt, 7000);
  assert.deepEqual(await problem(), { shows: true, text: failure });
  await tick(page, host);
  assert.deepEqual(await problem(), { shows: true, text: 'The service is down.' });
  // A link that opens says nothing.
  host.answers.open_privacy = () => ({ ok: null });
  await act(host, () => page.click('#privacy-link'), 'open_privacy');
  await tick(page, host);
  assert.deepEqual(await problem(), { shows: true, text: 'The service is down.' });
  assert.equal(host.sent('open_privacy').length, 2);
  await closeClean(opened);
});

test('the choose-windows button waits for its call, and its failure shows 8 seconds unless sharing has a problem', async () => {
  let release;
  let called;
  const calling = new Promise((resolve) => { called = resolve; });
  const opened = await openSettings(status({ chooses_windows: true, shared: 'All windows' }), {
    choose_windows: () => {
      called();
      return new Promise((resolve) => { release = resolve; });
    },
  });
  const { page, host } = opened;
  const problem = async () => (await look(page, ['problem'])).problem;
  const from = host.mark();
  await page.click('#choose-windows');
  await calling;
  assert.equal((await look(page, ['choose-windows']))['choose-windows'].disabled, true);
  release({ err: 'No window could be listed.' });
  await host.until(() => host.answeredSince(from, 'choose_windows', 'status'));
  assert.equal((await look(page, ['choose-windows']))['choose-windows'].disabled, false);
  assert.deepEqual(await problem(), { shows: true, text: 'No window could be listed.' });
  // The status's own problem has precedence, and the failure comes back
  // while it is young.
  host.status = status({ chooses_windows: true, sharing: 'failed', problem: 'The port is in use.' });
  await tick(page, host);
  assert.deepEqual(await problem(), { shows: true, text: 'The port is in use.' });
  host.status = status({ chooses_windows: true });
  await tick(page, host);
  assert.deepEqual(await problem(), { shows: true, text: 'No window could be listed.' });
  await page.clock.runFor(5000);
  await tick(page, host);
  assert.deepEqual(await problem(), { shows: false, text: '' });
  host.answers.choose_windows = () => ({ ok: null });
  await act(host, () => page.click('#choose-windows'), 'choose_windows', 'status');
  assert.deepEqual(await problem(), { shows: false, text: '' });
  await closeClean(opened);
});

test('switches: a failed change shows nothing and the redraw puts the switch back; start at sign-in shows its failure until a success', async () => {
  const opened = await openSettings(status({ start_at_sign_in: false }), {
    set_sharing: () => ({ err: 'ignored' }),
    set_start_at_sign_in: () => ({ err: "This computer wouldn't change that: access denied" }),
  });
  const { page, host } = opened;
  await act(host, () => page.click('#share'), 'set_sharing', 'status');
  assert.deepEqual(host.sent('set_sharing').map((m) => m.args), [{ on: false }]);
  assert.equal((await look(page, ['share'])).share.checked, true);
  assert.equal((await look(page, ['problem'])).problem.shows, false);

  await act(host, () => page.click('#sign-in'), 'set_start_at_sign_in', 'status');
  assert.deepEqual(host.sent('set_start_at_sign_in').map((m) => m.args), [{ on: true }]);
  const failed = await look(page, ['sign-in', 'sign-in-problem']);
  assert.equal(failed['sign-in'].checked, false);
  assert.deepEqual(failed['sign-in-problem'], { shows: true, text: "This computer wouldn't change that: access denied" });
  for (let i = 0; i < 10; i++) await tick(page, host);
  assert.equal((await look(page, ['sign-in-problem']))['sign-in-problem'].shows, true);
  host.answers.set_start_at_sign_in = () => ({ ok: null });
  host.status = status({ start_at_sign_in: true });
  await act(host, () => page.click('#sign-in'), 'set_start_at_sign_in', 'status');
  assert.deepEqual((await look(page, ['sign-in-problem']))['sign-in-problem'], { shows: false, text: '' });
  assert.equal((await look(page, ['sign-in']))['sign-in'].checked, true);
  await closeClean(opened);
});

// Each control, in the status that shows it, and the one call it makes:
// arguments not given are left out of the object.
const controlRows = [
  { control: 'share', account: onAccount, act: (p) => p.click('#share'), cmd: 'set_sharing', args: { on: false } },
  { control: 'swap', account: onAccount, act: (p) => p.click('#swap'), cmd: 'set_swap', args: { on: true } },
  { control: 'web', account: onAccount, act: (p) => p.click('#web'), cmd: 'set_allow_web', args: { on: true } },
  { control: 'awake', account: onAccount, act: (p) => p.click('#awake'), cmd: 'set_stay_awake', args: { on: true } },
  { control: 'sign-in', account: onAccount, act: (p) => p.click('#sign-in'), cmd: 'set_start_at_sign_in', args: { on: true } },
  { control: 'choose-windows', account: onAccount, act: (p) => p.click('#choose-windows'), cmd: 'choose_windows', args: {} },
  {
    control: 'email-form',
    account: signedOut,
    act: async (p) => { await p.fill('#email', 'me@example.com'); await p.click('#marketing'); await p.press('#email', 'Enter'); },
    cmd: 'account_step',
    args: { step: 'send-code', value: 'me@example.com', marketing: true },
  },
  {
    control: 'email-form, marketing off',
    account: signedOut,
    act: async (p) => { await p.fill('#email', ''); await p.uncheck('#marketing'); await p.click('#email-form button[type=submit]'); },
    cmd: 'account_step',
    args: { step: 'send-code', value: '', marketing: false },
  },
  {
    control: 'code-form',
    account: codeSent,
    act: async (p) => { await p.fill('#code', '482 913'); await p.click('#code-form button[type=submit]'); },
    cmd: 'account_step',
    args: { step: 'code', value: '482 913' },
  },
  { control: 'code-back', account: codeSent, act: (p) => p.click('#code-back'), cmd: 'account_step', args: { step: 'cancel' } },
  { control: 'join-cancel', account: waiting, act: (p) => p.click('#join-cancel'), cmd: 'account_step', args: { step: 'cancel' } },
  {
    control: 'They match',
    account: waiting,
    act: (p) => p.click('#answers button'),
    cmd: 'account_step',
    args: { step: 'confirm', value: 'pc-key' },
  },
  {
    control: 'start-again',
    account: waiting,
    act: (p) => p.click('#start-again'),
    question: 'Start your account again from this computer? Your email is told at once. In 24 hours every other computer is off the account, unless one of them cancels.',
    cmd: 'account_step',
    args: { step: 'start-again' },
  },
  {
    control: 'cancel-reset',
    account: { ...onAccount, reset: 'Someone asked to reset your computers.' },
    act: (p) => p.click('#cancel-reset'),
    cmd: 'account_step',
    args: { step: 'cancel-reset' },
  },
  {
    control: 'sign-out',
    account: onAccount,
    act: (p) => p.click('#sign-out'),
    question: 'Sign out? This computer is taken off your account. Sign in to add it again.',
    cmd: 'account_step',
    args: { step: 'sign-out' },
  },
  {
    control: 'Remove',
    account: onAccount,
    act: (p) => p.click('#computers button'),
    question: "Remove MacBook from your account? It can't reach your other computers until it's added again.",
    cmd: 'account_step',
    args: { step: 'remove', value: 'mac-key' },
  },
  { control: 'privacy-link', account: signedOut, act: (p) => p.click('#privacy-link'), cmd: 'open_privacy', args: {} },
  { control: 'Sharing help', account: onAccount, act: (p) => p.click('#sharing-section button.help'), cmd: 'show_help', args: { topic: 'sharing' } },
  { control: 'Account help', account: onAccount, act: (p) => p.click('#account-section button.help'), cmd: 'show_help', args: { topic: 'account' } },
  { control: 'Keyboard help', account: onAccount, act: (p) => p.click('#keyboard-section button.help'), cmd: 'show_help', args: { topic: 'sharing' } },
  { control: 'Startup help', account: onAccount, act: (p) => p.click('#sign-in-section button.help'), cmd: 'show_help', args: { topic: 'getting-started' } },
];

test('each control makes its one call with only the arguments it gives; a cancelled confirmation sends nothing', async (t) => {
  const opened = await openSettings(status());
  const { page, host } = opened;
  let dialogAnswer = 'accept';
  const questions = [];
  page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    return dialogAnswer === 'accept' ? dialog.accept() : dialog.dismiss();
  });
  const others = () => host.calls.filter((m) => m.cmd !== 'status');
  for (const row of controlRows) {
    await t.test(row.control, async () => {
      host.status = status({ account: row.account, chooses_windows: true });
      await tick(page, host);
      if (row.question) {
        dialogAnswer = 'dismiss';
        const before = host.calls.length;
        questions.length = 0;
        await row.act(page);
        assert.deepEqual(questions, [row.question]);
        // A round trip to the page: anything it would have sent is sent.
        await page.evaluate(() => 0);
        assert.deepEqual(host.calls.slice(before).filter((m) => m.cmd !== 'status'), []);
        dialogAnswer = 'accept';
      }
      const before = others().length;
      questions.length = 0;
      await act(host, () => row.act(page), row.cmd);
      assert.deepEqual(others().slice(before).map((m) => [m.cmd, m.args]), [[row.cmd, row.args]]);
      assert.deepEqual(questions, row.question ? [row.question] : []);
    });
  }
  await closeClean(opened);
});

test('a sent code moves the focus to the code field', async () => {
  const opened = await openSettings(status({ account: signedOut }));
  const { page, host } = opened;
  host.answers.account_step = () => {
    host.status = status({ account: codeSent });
    return { ok: null };
  };
  await page.fill('#email', 'me@example.com');
  await act(host, () => page.press('#email', 'Enter'), 'account_step', 'status');
  await page.evaluate(() => 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'code');
  assert.equal((await look(page, ['code-sent']))['code-sent'].shows, true);
  await closeClean(opened);
});

// Every place that shows a text from the program, how to put a text there,
// and what the place then holds.
const places = [
  { id: 'shared-windows', put: (h) => ({ status: status({ chooses_windows: true, shared: h }) }), shows: (h) => h },
  { id: 'reachable', put: (h) => ({ status: status({ reachable: h }) }), shows: (h) => 'Reachable as ' + h },
  { id: 'problem', put: (h) => ({ status: status({ sharing: 'failed', problem: h }) }), shows: (h) => h },
  { id: 'viewers', put: (h) => ({ status: status({ viewers: ['Kitchen', h] }) }), shows: (h) => 'Connected now: Kitchen, ' + h },
  { id: 'account-problem', put: (h) => ({ status: status({ account: null, account_problem: h }) }), shows: (h) => h },
  { id: 'account-note', put: (h) => ({ status: status({ account: { ...signedOut, note: h } }) }), shows: (h) => h },
  { id: 'account-lead', put: (h) => ({ status: status({ account: { ...signedOut, lead: h } }) }), shows: (h) => h },
  { id: 'marketing-label', put: (h) => ({ status: status({ account: { ...signedOut, marketing: h } }) }), shows: (h) => h },
  { id: 'privacy-line', put: (h) => ({ status: status({ account: { ...signedOut, privacy: h } }) }), shows: (h) => h },
  { id: 'code-line', put: (h) => ({ status: status({ account: { ...codeSent, line: h } }) }), shows: (h) => h },
  { id: 'waiting-line', put: (h) => ({ status: status({ account: { ...waiting, line: h } }) }), shows: (h) => h },
  { id: 'reset-due', put: (h) => ({ status: status({ account: { ...waiting, reset: h } }) }), shows: (h) => h },
  {
    id: 'answers',
    put: (h) => ({ status: status({ account: { ...waiting, answers: [{ sign: h, line: h, can_confirm: true }] } }) }),
    shows: (h) => h + 'They match',
  },
  { id: 'reset-line', put: (h) => ({ status: status({ account: { ...onAccount, reset: h } }) }), shows: (h) => h },
  {
    id: 'computers',
    put: (h) => ({ status: status({ account: { ...onAccount, computers: [{ sign: h, name: h, text: h, this_one: false }] } }) }),
    shows: (h) => h + 'Remove',
  },
  {
    id: 'account-problem',
    failure: 'account step',
    put: (h) => ({ status: status({ account: codeSent }), answers: { account_step: () => ({ err: h }) } }),
    act: (p) => p.click('#code-back'),
    after: 'account_step',
    shows: (h) => h,
  },
  {
    id: 'account-problem',
    failure: 'privacy link',
    put: (h) => ({ status: status({ account: signedOut }), answers: { open_privacy: () => ({ err: h }) } }),
    act: (p) => p.click('#privacy-link'),
    after: 'open_privacy',
    shows: (h) => h,
  },
  {
    id: 'problem',
    failure: 'choose windows',
    put: (h) => ({ status: status({ chooses_windows: true }), answers: { choose_windows: () => ({ err: h }) } }),
    act: (p) => p.click('#choose-windows'),
    after: 'choose_windows',
    shows: (h) => h,
  },
  {
    id: 'sign-in-problem',
    failure: 'start at sign-in',
    put: (h) => ({ status: status(), answers: { set_start_at_sign_in: () => ({ err: h }) } }),
    act: (p) => p.click('#sign-in'),
    after: 'set_start_at_sign_in',
    shows: (h) => h,
  },
];

for (const hostile of hostileTexts) {
  test(`a hostile text (${hostile.name}) shows as written in every place, with no new element`, async (t) => {
    const opened = await openSettings(status());
    const { page, host } = opened;
    const questions = [];
    page.on('dialog', (dialog) => { questions.push(dialog.message()); return dialog.dismiss(); });
    const count = () => page.evaluate(() => document.getElementsByTagName('*').length);
    // The place with a plain text, then the hostile one: the same elements.
    const show = async (place, h) => {
      const { status: shown, answers = {} } = place.put(h);
      host.status = shown;
      Object.assign(host.answers, answers);
      if (place.act) {
        await tick(page, host);
        await act(host, () => place.act(page), place.after, 'status');
      } else {
        await tick(page, host);
      }
      return { seen: (await look(page, [place.id]))[place.id], elements: await count() };
    };
    for (const place of places) {
      await t.test(place.failure ? `${place.id} (${place.failure})` : place.id, async () => {
        const plain = await show(place, 'plain text');
        assert.equal(plain.seen.text, place.shows('plain text'));
        const shown = await show(place, hostile.text);
        assert.equal(shown.seen.shows, true);
        assert.equal(shown.seen.text, place.shows(hostile.text));
        assert.equal(shown.elements, plain.elements);
      });
    }
    // The question that names a computer holds its name as written.
    host.status = status({ account: { ...onAccount, computers: [{ sign: 's', name: hostile.text, text: 't', this_one: false }] } });
    await tick(page, host);
    await page.click('#computers button');
    // The dialog may shorten a long question; what it shows is the name as written.
    assert.equal(questions.length, 1);
    assert.ok(questions[0].startsWith(`Remove ${hostile.text.slice(0, 200)}`));
    assert.equal(await page.evaluate(() => document.querySelectorAll('img, b, i, script:not([src])').length), 0);
    await closeClean(opened);
  });
}
