// The page harness: headless Chromium (Debian's, driven by playwright-core)
// with the app's origin routed to an asset table that the Linux build
// prints, everything else aborted, a stand-in for the web view's message
// channel injected before the program's own bridge script, and every
// content-security-policy violation recorded.
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = process.env.PAVREL_BUILD ?? path.resolve(here, '../../../build/linux');
export const root = 'https://pavrel.invalid/';

// The program's own table, or with fixture the test pages'.
export function assetTable({ fixture = false } = {}) {
  const args = fixture ? ['--fixture'] : [];
  return JSON.parse(execFileSync(path.join(build, 'app', 'ui_assets'), args, { encoding: 'utf8' }));
}

// One browser and the program's asset table for a test file: launched before
// its first test, closed after its last.
export function sharedBrowser() {
  const shared = {};
  before(async () => {
    shared.own = assetTable();
    shared.browser = await launch();
  });
  after(async () => {
    await shared.browser?.close();
  });
  return shared;
}

export function launch() {
  return chromium.launch({ executablePath: process.env.PAVREL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
}

function headerObject(lines) {
  const headers = {};
  for (const line of lines.split('\n')) {
    const colon = line.indexOf(': ');
    headers[line.slice(0, colon)] = line.slice(colon + 2);
  }
  return headers;
}

// Runs before anything else in each document: the channel the real web view
// gives (postMessage out, 'message' events in with the parsed data), and the
// record of violations.
const standIn = `(() => {
  const target = new EventTarget();
  const webview = {
    postMessage(message) { window.__pavrelHostPost(JSON.stringify(message)); },
    addEventListener(type, listener) { target.addEventListener(type, listener); },
    removeEventListener(type, listener) { target.removeEventListener(type, listener); },
  };
  window.chrome = window.chrome || {};
  window.chrome.webview = webview;
  window.__pavrelDeliver = (text) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(text) }));
  window.__pavrelViolations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__pavrelViolations.push(e.violatedDirective + ' ' + e.blockedURI);
  });
})();`;

// Opens the page of the table in a fresh context. onMessage(message, reply)
// answers what the page posts; reply(object) delivers a message to it.
export async function openPage(browser, table, bridge, file, onMessage = () => {}) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const refused = [];
  page.on('console', (message) => {
    if (/Content Security Policy/.test(message.text())) refused.push(message.text());
  });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (!url.startsWith(root)) return route.abort();
    const entry = table.files[url.slice(root.length)] ?? { ...table.missing, base64: '' };
    return route.fulfill({
      status: entry.status,
      headers: headerObject(entry.headers),
      body: Buffer.from(entry.base64, 'base64'),
    });
  });
  const reply = (object) => page.evaluate((text) => window.__pavrelDeliver(text), JSON.stringify(object));
  await page.exposeFunction('__pavrelHostPost', (text) => onMessage(JSON.parse(text), reply));
  await page.addInitScript(standIn);
  await page.addInitScript(bridge);
  await page.goto(root + file);
  const violations = async () => [...(await page.evaluate(() => window.__pavrelViolations)), ...refused];
  return { page, context, reply, violations };
}

// The program's decoder and dispatcher over a test App, one message a line.
export function startCommands() {
  const child = spawn(path.join(build, 'app', 'page_stdio'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    send: (message) => child.stdin.write(JSON.stringify(message) + '\n'),
    onAnswer: (handler) => lines.on('line', (line) => handler(JSON.parse(line))),
    end: () => { child.stdin.end(); return exited; },
  };
}

// A stand-in for the browser whose contexts openPage makes take these
// options (viewport, deviceScaleFactor, colorScheme) and, with clock, a
// page clock installed at that time and paused, before the page's scripts
// run. Each context made is kept in made for its test to reach.
export function withContext(browser, options = {}, { clock } = {}) {
  const made = [];
  return {
    made,
    async newContext() {
      const context = await browser.newContext(options);
      if (clock !== undefined) {
        await context.clock.install({ time: clock });
        await context.clock.pauseAt(clock);
      }
      made.push(context);
      return context;
    },
  };
}
