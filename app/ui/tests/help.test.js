// The Help page: its plain functions loaded on their own in Node, then the
// page in headless Chromium from the program's asset table, with a stand-in
// program that answers `system` with "windows". Any policy violation or
// script error fails a row.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { after, before, test } from 'node:test';
import { assetTable, launch, openPage, root } from './harness.js';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The scripts run in a bare context: no document, no window, no bridge.
function loadScripts(...files) {
  const context = vm.createContext({});
  for (const file of files) {
    vm.runInContext(fs.readFileSync(path.join(ui, file), 'utf8'), context, { filename: file });
  }
  return context;
}

// Values made inside the context carry its own prototypes; compare their data.
const plain = (value) => JSON.parse(JSON.stringify(value));

const help = loadScripts('help.js', 'help-topics.js');
const allTopics = plain(vm.runInContext('HELP_TOPICS', help));
const windowsTopics = plain(help.forSystem(allTopics, 'windows'));

const expectedTopics = [
  ['getting-started', 'Getting Started'],
  ['sharing', 'Sharing This Computer'],
  ['account', 'Your Account'],
  ['windows', 'Windows From Another Computer'],
  ['sound', 'Sound'],
  ['files', 'Files and Clipboard'],
  ['privacy', 'Privacy and Permissions'],
  ['troubleshooting', 'Troubleshooting'],
];

test('pieces: runs between pairs of marks are bold, an unpaired mark stays, empty runs go', () => {
  const rows = [
    ['Choose **Send a Code** now', [['Choose ', false], ['Send a Code', true], [' now', false]]],
    ['one ** mark', [['one ** mark', false]]],
    ['**Bold** first', [['Bold', true], [' first', false]]],
    ['last **Bold**', [['last ', false], ['Bold', true]]],
    ['', []],
    ['****', []],
    ['**', [['**', false]]],
    ['a **b** c **d', [['a ', false], ['b', true], [' c **d', false]]],
    ['**a** **b** **', [['a', true], [' ', false], ['b', true], [' **', false]]],
    ['**a****b**', [['a', true], ['b', true]]],
    ['<b>x</b> **</script>**', [['<b>x</b> ', false], ['</script>', true]]],
    [42, [['42', false]]],
  ];
  for (const [text, runs] of rows) {
    assert.deepEqual(plain(help.pieces(text)), runs.map(([t, bold]) => ({ text: t, bold })), `pieces(${JSON.stringify(text)})`);
  }
});

test('topicAt: the asked topic with or without its "#", else the first, else none', () => {
  const rows = [
    ['#sound', 'sound'],
    ['sound', 'sound'],
    ['#troubleshooting', 'troubleshooting'],
    ['', 'getting-started'],
    ['#', 'getting-started'],
    [undefined, 'getting-started'],
    [null, 'getting-started'],
    ['#nope', 'getting-started'],
    ['##sound', 'getting-started'],
    ['#Sound', 'getting-started'],
    ['sound ', 'getting-started'],
  ];
  for (const [asked, id] of rows) {
    assert.equal(help.topicAt(windowsTopics, asked).id, id, `topicAt(${JSON.stringify(asked)})`);
  }
  assert.equal(help.topicAt(windowsTopics, '').title, 'Getting Started');
  assert.equal(help.topicAt([], '#sound'), null);
});

test('forSystem keeps what is for every system or this one and drops emptied topics', () => {
  const topics = [
    { id: 'both', title: 'Both', blocks: [{ paragraph: 'all' }, { paragraph: 'win', only: 'windows' }, { note: 'lin', only: 'linux' }] },
    { id: 'lin', title: 'L', only: 'linux', blocks: [{ paragraph: 'x' }] },
    { id: 'win', title: 'W', only: 'windows', blocks: [{ heading: 'y', only: 'windows' }, { paragraph: 'z', only: 'linux' }] },
    { id: 'emptied', title: 'E', blocks: [{ note: 'n', only: 'linux' }] },
    { id: 'none', title: 'N', blocks: [] },
  ];
  const before = JSON.stringify(topics);
  const rows = [
    ['windows', [['both', ['all', 'win']], ['win', ['y']]]],
    ['linux', [['both', ['all', 'lin']], ['lin', ['x']], ['emptied', ['n']]]],
    ['', [['both', ['all']]]],
  ];
  for (const [system, kept] of rows) {
    const got = plain(help.forSystem(topics, system)).map((t) => [t.id, t.blocks.map((b) => b.paragraph ?? b.note ?? b.heading)]);
    assert.deepEqual(got, kept, `forSystem(…, ${JSON.stringify(system)})`);
  }
  assert.equal(JSON.stringify(topics), before, 'the given topics are not changed');
});

test('the topics shown on Windows are the eight, in order, without any block for Linux', () => {
  assert.deepEqual(windowsTopics.map((t) => [t.id, t.title]), expectedTopics);
  const linuxBlocks = allTopics.flatMap((t) => t.blocks.filter((b) => b.only === 'linux'));
  assert.ok(linuxBlocks.length > 0, 'the data carries blocks for Linux, so the filter is exercised');
  for (const topic of windowsTopics) {
    const source = allTopics.find((t) => t.id === topic.id);
    assert.deepEqual(topic.blocks, source.blocks.filter((b) => b.only !== 'linux'), topic.id);
    assert.ok(topic.blocks.every((b) => b.only === undefined || b.only === 'windows'), topic.id);
  }
});

// ---- The page in Chromium.

let browser;
let table;

before(async () => {
  table = assetTable();
  browser = await launch();
});

after(async () => {
  await browser?.close();
});

// The table with help-topics.js replaced by `source`.
function withTopicsScript(source) {
  const entry = table.files['help-topics.js'];
  return { ...table, files: { ...table.files, 'help-topics.js': { ...entry, base64: Buffer.from(source).toString('base64') } } };
}

async function open(file = 'help.html', { assets = table, viewport } = {}) {
  const posted = [];
  let answered;
  let systemAnswered;
  const expectAnswer = () => { systemAnswered = new Promise((resolve) => { answered = resolve; }); };
  expectAnswer();
  const opened = await openPage(browser, assets, table.bridge, file, async (message, reply) => {
    posted.push(message);
    if (message.cmd === 'system') {
      await reply({ id: message.id, ok: 'windows' });
      answered();
    } else {
      await reply({ id: message.id, err: `Command ${message.cmd} not found` });
    }
  });
  const errors = [];
  opened.page.on('pageerror', (error) => errors.push(String(error)));
  if (viewport) await opened.page.setViewportSize(viewport);
  // The page builds itself as the answer arrives, before the delivery returns.
  await systemAnswered;
  // Loads another address in the same page, a fresh document.
  const go = async (address) => {
    expectAnswer();
    await opened.page.goto('about:blank');
    await opened.page.goto(root + address);
    await systemAnswered;
  };
  // Nothing the page does may be refused or throw.
  const finish = async () => {
    assert.deepEqual(await opened.violations(), []);
    assert.deepEqual(errors, []);
    await opened.context.close();
  };
  return { ...opened, posted, go, finish };
}

function state(page) {
  return page.evaluate(() => {
    const tabs = [...document.querySelectorAll('#topics > *')];
    return {
      selected: tabs.filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.id),
      inOrder: tabs.filter((t) => t.tabIndex === 0).map((t) => t.id),
      labelledBy: document.getElementById('topic').getAttribute('aria-labelledby'),
      heading: document.querySelector('#topic h1')?.textContent,
      focus: document.activeElement?.id ?? '',
    };
  });
}

function expectShown(got, id, title, focus) {
  assert.deepEqual(got, { selected: [`tab-${id}`], inOrder: [`tab-${id}`], labelledBy: `tab-${id}`, heading: title, focus });
}

test('the page asks for the system once and lists the topics as a vertical tab list', async () => {
  const { page, posted, finish } = await open();
  assert.deepEqual(posted.map((m) => [m.cmd, m.args]), [['system', {}]]);
  const shape = await page.evaluate(() => {
    const list = document.getElementById('topics');
    const panel = document.getElementById('topic');
    return {
      title: document.title,
      list: [list.getAttribute('role'), list.getAttribute('aria-orientation'), list.getAttribute('aria-label')],
      panel: [panel.tagName, panel.getAttribute('role'), panel.tabIndex],
      tabs: [...list.children].map((t) => [t.tagName, t.getAttribute('role'), t.id, t.textContent, t.getAttribute('aria-controls')]),
    };
  });
  assert.deepEqual(shape, {
    title: 'Pavrel Help',
    list: ['tablist', 'vertical', 'Help topics'],
    panel: ['ARTICLE', 'tabpanel', 0],
    tabs: expectedTopics.map(([id, title]) => ['BUTTON', 'tab', `tab-${id}`, title, 'topic']),
  });
  await finish();
});

test('the address fragment picks the topic; none, an empty or an unknown one shows the first', async () => {
  const rows = [
    ['help.html#sound', 'sound', 'Sound'],
    ['help.html#files', 'files', 'Files and Clipboard'],
    ['help.html', 'getting-started', 'Getting Started'],
    ['help.html#', 'getting-started', 'Getting Started'],
    ['help.html#nope', 'getting-started', 'Getting Started'],
    ['help.html#Sound', 'getting-started', 'Getting Started'],
  ];
  const { page, go, finish } = await open();
  for (const [file, id, title] of rows) {
    await go(file);
    expectShown(await state(page), id, title, '');
  }
  await finish();
});

test('the tab keys move the focus and the topic together; keys leading nowhere or off a tab do nothing', async () => {
  const { page, finish } = await open();
  const title = (id) => expectedTopics.find(([i]) => `tab-${i}` === id)[1];
  // From the tab clicked first, the key, and the tab that then has both the
  // focus and the topic.
  const rows = [
    ['tab-getting-started', 'ArrowUp', 'tab-getting-started'],
    ['tab-getting-started', 'ArrowDown', 'tab-sharing'],
    ['tab-sharing', 'End', 'tab-troubleshooting'],
    ['tab-troubleshooting', 'ArrowDown', 'tab-troubleshooting'],
    ['tab-troubleshooting', 'ArrowUp', 'tab-privacy'],
    ['tab-privacy', 'Home', 'tab-getting-started'],
    ['tab-getting-started', 'Home', 'tab-getting-started'],
    ['tab-troubleshooting', 'End', 'tab-troubleshooting'],
    ['tab-files', 'ArrowRight', 'tab-files'],
    ['tab-files', 'ArrowLeft', 'tab-files'],
    ['tab-files', 'a', 'tab-files'],
  ];
  for (const [from, key, to] of rows) {
    await page.click(`#${from}`);
    await page.keyboard.press(key);
    const got = await state(page);
    assert.deepEqual(got, {
      selected: [to], inOrder: [to], labelledBy: to, heading: title(to), focus: to,
    }, `${key} from ${from}`);
  }

  // Only the chosen tab is in the keyboard order: Tab goes on to the topic.
  await page.click('#tab-sound');
  await page.keyboard.press('Tab');
  expectShown(await state(page), 'sound', 'Sound', 'topic');
  for (const key of ['ArrowDown', 'ArrowUp', 'Home', 'End']) {
    await page.keyboard.press(key);
    expectShown(await state(page), 'sound', 'Sound', 'topic');
  }
  await finish();
});

test('the "help-topic" event switches the topic and keeps the focus in the list only when it was there', async () => {
  const { page, reply, finish } = await open('help.html', { viewport: { width: 820, height: 580 } });
  const event = (payload) => reply({ event: 'help-topic', payload });

  await page.click('#tab-getting-started');
  await event('sound');
  expectShown(await state(page), 'sound', 'Sound', 'tab-sound');
  await event('nope');
  expectShown(await state(page), 'getting-started', 'Getting Started', 'tab-getting-started');

  await page.focus('#topic');
  await event('files');
  expectShown(await state(page), 'files', 'Files and Clipboard', 'topic');
  await event({ topic: 'sound' });
  expectShown(await state(page), 'getting-started', 'Getting Started', 'topic');

  await page.evaluate(() => document.activeElement.blur());
  await event('account');
  expectShown(await state(page), 'account', 'Your Account', '');

  // The topic already shown is not rebuilt; a new one starts at the top.
  await page.evaluate(() => { window.kept = document.querySelector('#topic h1'); window.scrollTo(0, 1e6); });
  const scrolled = await page.evaluate(() => window.scrollY);
  assert.ok(scrolled > 0, 'the account topic is longer than the window');
  await event('account');
  assert.deepEqual(await page.evaluate(() => [window.kept === document.querySelector('#topic h1'), window.scrollY]), [true, scrolled]);
  await event('#troubleshooting');
  expectShown(await state(page), 'troubleshooting', 'Troubleshooting', '');
  assert.deepEqual(await page.evaluate(() => [window.kept.isConnected, window.scrollY]), [false, 0]);
  await finish();
});

// What a topic's data should look like on the page: per top-level element,
// its tag, role, whole text and bold runs.
function expectedContent(topic) {
  const runs = (text) => plain(help.pieces(text));
  const whole = (text) => runs(text).map((r) => r.text).join('');
  const bold = (text) => runs(text).filter((r) => r.bold).map((r) => r.text);
  const out = [['H1', null, topic.title, []]];
  for (const block of topic.blocks) {
    if (block.heading !== undefined) out.push(['H2', null, whole(block.heading), bold(block.heading)]);
    if (block.paragraph !== undefined) out.push(['P', null, whole(block.paragraph), bold(block.paragraph)]);
    if (block.note !== undefined) out.push(['P', 'note', whole(block.note), bold(block.note)]);
    if (block.steps !== undefined) out.push(['OL', 'list', block.steps.map(whole).join(''), block.steps.flatMap(bold)]);
    if (block.bullets !== undefined) out.push(['UL', 'list', block.bullets.map(whole).join(''), block.bullets.flatMap(bold)]);
  }
  return out;
}

function shownContent(page) {
  return page.evaluate(() => [...document.getElementById('topic').children].map((e) => [
    e.tagName, e.getAttribute('role'), e.textContent, [...e.querySelectorAll('strong')].map((s) => s.textContent),
  ]));
}

test('every topic shows exactly its blocks for Windows, bold runs in strong elements, nothing for Linux', async () => {
  const { page, finish } = await open();
  const linuxOnly = allTopics.flatMap((t) => t.blocks.filter((b) => b.only === 'linux'))
    .map((b) => b.paragraph ?? b.note).filter((text) => text !== undefined);
  assert.ok(linuxOnly.length > 0);
  const lists = new Set();
  for (const topic of windowsTopics) {
    await page.click(`#tab-${topic.id}`);
    const shown = await shownContent(page);
    assert.deepEqual(shown, expectedContent(topic), topic.id);
    const text = shown.map((e) => e[2]).join('\n');
    for (const linux of linuxOnly) assert.ok(!text.includes(linux), `${topic.id} shows no Linux text`);
    const classes = await page.evaluate(() => [...document.querySelectorAll('#topic ol, #topic ul')].map((l) => `${l.tagName} ${l.className}`));
    for (const name of classes) lists.add(name);
  }
  assert.deepEqual([...lists].sort(), ['OL steps', 'UL bullets']);
  await finish();
});

test('hostile topic texts show as written, with no new element; unknown blocks and other systems are left out', async () => {
  const markup = '<img src=x onerror="window.pwned=1">';
  const closing = '</script><script>window.pwned=1</script>';
  const reversed = 'abc\u202Edef';
  const entity = '&amp; &lt;b&gt;';
  const long = 'x'.repeat(10000);
  const topics = [
    {
      id: 'kinds',
      title: markup,
      blocks: [
        { heading: closing },
        { paragraph: `**${markup}** and ${reversed}` },
        { steps: [entity, '**b**'] },
        { bullets: [long] },
        { note: closing },
        { picture: 'x.png' },
        { paragraph: 'two', note: 'kinds' },
        { steps: 'not a list' },
        { paragraph: 'for Linux', only: 'linux' },
      ],
    },
    { id: 'linux', title: 'For Linux', only: 'linux', blocks: [{ paragraph: 'no' }] },
    { id: 'emptied', title: 'Emptied', blocks: [{ paragraph: 'no', only: 'linux' }] },
    { id: 'second', title: reversed, blocks: [{ paragraph: 'two' }] },
  ];
  const { page, finish } = await open('help.html', { assets: withTopicsScript(`const HELP_TOPICS = ${JSON.stringify(topics)};\n`) });
  const tabs = await page.evaluate(() => [...document.getElementById('topics').children].map((t) => [t.id, t.textContent]));
  assert.deepEqual(tabs, [['tab-kinds', markup], ['tab-second', reversed]]);
  assert.deepEqual(await shownContent(page), [
    ['H1', null, markup, []],
    ['H2', null, closing, []],
    ['P', null, `${markup} and ${reversed}`, [markup]],
    ['OL', 'list', `${entity}b`, ['b']],
    ['UL', 'list', long, []],
    ['P', 'note', closing, []],
  ]);
  const made = await page.evaluate(() => ({
    inPanel: document.querySelectorAll('#topic *').length,
    inList: document.querySelectorAll('#topics *').length,
    images: document.querySelectorAll('img').length,
    styled: document.querySelectorAll('[style]').length,
    scripts: [...document.scripts].map((s) => s.getAttribute('src')),
    pwned: window.pwned,
  }));
  // h1, h2, p + strong, ol + 2 li + strong, ul + li, p.
  assert.deepEqual(made, { inPanel: 11, inList: 2, images: 0, styled: 0, scripts: ['help-topics.js', 'help.js'], pwned: undefined });
  await page.click('#tab-second');
  assert.deepEqual(await shownContent(page), [['H1', null, reversed, []], ['P', null, 'two', []]]);
  await finish();
});

test('without topics the page shows an empty list and no topic, and an event changes nothing', async () => {
  const { page, reply, finish } = await open('help.html#sound', { assets: withTopicsScript('// none\n') });
  await reply({ event: 'help-topic', payload: 'sound' });
  const counts = () => page.evaluate(() => [document.getElementById('topics').childElementCount, document.getElementById('topic').childElementCount]);
  assert.deepEqual(await counts(), [0, 0]);
  await finish();
});

// Labels shown outside the pages' HTML, as the C++ sources write them:
// the tray menu (app/src/tray.cpp; the join item is the newcomer's name then
// "Wants to Join…"), the portal window's menu and Stop control
// (windows/src/win32/portals.cpp, portal_painter.cpp) and the join window's
// buttons (app/include/pavrel/app/join_prompt.hpp).
const programLabels = [
  'Share This Computer', 'Choose Windows to Share…', 'Connected Now', 'Show Windows…', 'Settings…', 'Pavrel Help…',
  'Quit Pavrel', 'Wants to Join…',
  'Mute Sound', 'Stop',
  'Allow', "Don't allow",
];

test('every bold name in the Windows topics is a label that the pages, tray or portals show', async () => {
  const pages = ['index.html', 'join.html', 'picker.html'];
  const scripts = ['settings.js', 'join.js', 'picker.js'];
  // Every page the program has is in its asset table: one missing is a
  // page the program can't show.
  assert.deepEqual([...pages, ...scripts].filter((file) => !table.files[file]), []);
  const page = await browser.newPage();
  const labels = new Set(programLabels);
  for (const file of pages) {
    const html = Buffer.from(table.files[file].base64, 'base64').toString('utf8');
    // Parsed, never run: each element's text and its labelling attributes.
    const found = await page.evaluate((text) => {
      const doc = new DOMParser().parseFromString(text, 'text/html');
      const out = [];
      for (const element of doc.body.querySelectorAll('*')) {
        out.push(element.textContent.replace(/\s+/g, ' ').trim());
        for (const name of ['aria-label', 'title', 'placeholder']) {
          if (element.hasAttribute(name)) out.push(element.getAttribute(name));
        }
      }
      return out;
    }, html);
    for (const label of found) labels.add(label);
  }
  // Texts that the page scripts put on buttons ("They match", "Remove").
  for (const file of scripts) {
    const source = Buffer.from(table.files[file].base64, 'base64').toString('utf8');
    for (const [literal] of source.matchAll(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"/g)) {
      labels.add(vm.runInNewContext(literal));
    }
  }
  await page.close();

  const texts = windowsTopics.flatMap((topic) => topic.blocks.flatMap((block) =>
    [block.heading, block.paragraph, block.note, ...(block.steps ?? []), ...(block.bullets ?? [])]))
    .filter((text) => text !== undefined);
  const names = new Set(texts.flatMap((text) => plain(help.pieces(text))).filter((run) => run.bold).map((run) => run.text));
  assert.ok(names.size > 20, 'the topics name the controls they explain');
  const unmatched = [...names].filter((name) => !labels.has(name));
  assert.deepEqual(unmatched, []);
});
