// Pictures of the pages to look at, not a test: node screenshots.mjs <folder>
// writes <name>-<state>-<width>x<height>-<light|dark>@<scale>x.png for every
// entry below, at each window's inner size, scale 1 and 2, both schemes.
// A page is added by appending an entry to shots: its file, its window's
// size and its states, each a name and the answers the stand-in gives
// (a command's name to its result, or to a function of the arguments
// giving the result); commands not listed answer null. A state's prepare
// (optional) runs on the page before the picture.
import fs from 'node:fs';
import path from 'node:path';
import { assetTable, launch, openPage, withContext } from './harness.js';
import { pickerShots } from './picker-shots.js';

const signedOut = {
  stage: 'signed-out',
  note: null,
  lead: 'Sign in to see your other computers and share this one.',
  privacy: "Your windows, sound and input are encrypted between your computers, and we can't read them. " +
    'They go straight from one to the other, or through our relay when you open a window in a web browser. ' +
    'We keep your e-mail address, the list of your computers, and where each can be reached while it is running.',
  marketing: 'Email me news about Pavrel.',
};

const status = (over) => ({
  chooses_windows: false,
  shared: '',
  sharing: 'on',
  wants_sharing: true,
  reachable: 'Office-PC, port 47900',
  problem: null,
  viewers: [],
  signed_in: true,
  account: null,
  account_problem: null,
  swap: false,
  start_at_sign_in: true,
  allow_web: false,
  stay_awake: false,
  shares: true,
  ...over,
});

const onAccount = {
  stage: 'on-account',
  computers: [
    { sign: 'k1', name: 'Office PC', text: 'Office PC (Windows), this computer, added 4 Mar 2025, last seen just now', this_one: true },
    { sign: 'k2', name: 'MacBook', text: 'MacBook (Mac), added 5 Mar 2025, last seen 5 minutes ago', this_one: false },
    { sign: 'k3', name: 'Kitchen', text: 'Kitchen (Linux), added 9 Apr 2025, not seen yet', this_one: false },
  ],
  reset: null,
};

const shots = [
  {
    name: 'settings',
    page: 'index.html',
    size: { width: 440, height: 640 },
    states: [
      {
        name: 'signed-out',
        answers: { status: status({ sharing: 'signedout', reachable: null, signed_in: false, account: signedOut }) },
      },
      {
        name: 'code-sent',
        answers: {
          status: status({
            sharing: 'signedout',
            reachable: null,
            signed_in: false,
            account: { stage: 'code-sent', email: 'me@example.com', line: 'We sent a code to me@example.com. It works for 10 minutes.' },
            account_problem: "Pavrel can't reach the account service. Computers already set up still work.",
          }),
        },
      },
      {
        name: 'waiting',
        answers: {
          status: status({
            sharing: 'signedout',
            reachable: null,
            signed_in: false,
            account: {
              stage: 'waiting',
              line: 'Open Pavrel on one of your other computers to allow this one.',
              answers: [
                { sign: 'a1', line: 'MacBook is answering…', can_confirm: false },
                { sign: 'a2', line: 'Check that Office PC shows 482 913.', can_confirm: true },
              ],
              reset: 'Your computers start again from this one on 6 Mar 2025, unless one already on the account cancels.',
            },
          }),
        },
      },
      {
        name: 'no-key',
        answers: {
          status: status({
            sharing: 'signedout',
            reachable: null,
            signed_in: false,
            account: null,
            account_problem: "Pavrel can't read this computer's key, so it can't connect. Quit Pavrel and open it again.",
          }),
        },
      },
      {
        name: 'on-account',
        answers: { status: status({ viewers: ['MacBook', 'Kitchen'], account: onAccount }) },
      },
      {
        name: 'problems',
        answers: {
          status: status({
            sharing: 'failed',
            reachable: null,
            problem: 'Sharing could not start: the port 47900 is in use.',
            wants_sharing: true,
            allow_web: true,
            stay_awake: true,
            swap: true,
            account: { ...onAccount, reset: "Someone asked to reset your computers. If this wasn't you, cancel it." },
          }),
          set_start_at_sign_in: () => ({ err: "This computer wouldn't change that: access denied" }),
        },
        prepare: (page) => page.click('#sign-in'),
      },
    ],
  },
  {
    name: 'join',
    page: 'join.html',
    size: { width: 420, height: 200 },
    states: [
      {
        name: 'request',
        answers: {
          join_request: { id: 'r1', line: 'MacBook wants to join your computers. Check that it shows 482 913.', allow: 'Allow', refuse: "Don't allow" },
        },
      },
      {
        name: 'long-name',
        answers: {
          join_request: {
            id: 'r2',
            line: 'The-Very-Long-Computer-Name-Of-Someone-In-Accounting-Upstairs wants to join your computers. Check that it shows 482 913.',
            allow: 'Allow',
            refuse: "Don't allow",
          },
        },
      },
      {
        name: 'failed',
        answers: {
          join_request: { id: 'r1', line: 'MacBook wants to join your computers. Check that it shows 482 913.', allow: 'Allow', refuse: "Don't allow" },
          account_step: () => ({ err: "Pavrel can't reach the account service." }),
        },
        prepare: (page) => page.click('#allow'),
      },
      // The most the window has to hold: a long name and the service's
      // own failure under it.
      {
        name: 'long-name-failed',
        answers: {
          join_request: {
            id: 'r2',
            line: 'The-Very-Long-Computer-Name-Of-Someone-In-Accounting-Upstairs wants to join your computers. Check that it shows 482 913.',
            allow: 'Allow',
            refuse: "Don't allow",
          },
          account_step: () => ({ err: "Pavrel can't reach account.pavrel.app. Computers you've already set up still work." }),
        },
        prepare: (page) => page.click('#allow'),
      },
    ],
  },
  {
    name: 'help',
    page: 'help.html#getting-started',
    size: { width: 820, height: 580 },
    states: [
      { name: 'getting-started', answers: { system: 'windows' } },
      // The keyboard in the list: the chosen topic's tab has the focus ring.
      {
        name: 'sharing-keys',
        answers: { system: 'windows' },
        prepare: async (page) => { await page.keyboard.press('Tab'); await page.keyboard.press('ArrowDown'); },
      },
      {
        name: 'windows-end',
        answers: { system: 'windows' },
        prepare: async (page) => { await page.click('#tab-windows'); await page.evaluate(() => window.scrollTo(0, 1e6)); },
      },
    ],
  },
  // The smallest the Help window can be made.
  {
    name: 'help',
    page: 'help.html#account',
    size: { width: 600, height: 400 },
    states: [{ name: 'account', answers: { system: 'windows' } }],
  },
  ...pickerShots,
];

const answer = (state, message) => {
  const given = state.answers[message.cmd];
  if (typeof given === 'function') return given(message.args);
  return { ok: given === undefined ? null : given };
};

async function main(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const table = assetTable();
  const browser = await launch();
  try {
    for (const shot of shots) {
      for (const state of shot.states) {
        for (const colorScheme of ['light', 'dark']) {
          for (const scale of [1, 2]) {
            const options = { viewport: shot.size, deviceScaleFactor: scale, colorScheme };
            const { page, context, violations } = await openPage(
              withContext(browser, options), table, table.bridge, shot.page,
              (message, reply) => reply({ id: message.id, ...answer(state, message) }));
            // The first poll's answer drawn, and nothing refused.
            await page.waitForLoadState('networkidle');
            if (state.prepare) {
              await state.prepare(page);
              // Not a test: a short pause lets the answer to the action draw.
              await page.waitForTimeout(200);
            }
            await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
            const refused = await violations();
            if (refused.length > 0) throw new Error(`${shot.name} ${state.name}: ${refused.join('; ')}`);
            const file = `${shot.name}-${state.name}-${shot.size.width}x${shot.size.height}-${colorScheme}@${scale}x.png`;
            await page.screenshot({ path: path.join(folder, file) });
            await context.close();
          }
        }
      }
    }
  } finally {
    await browser.close();
  }
}

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node screenshots.mjs <folder>');
  process.exit(2);
}
await main(folder);
