// A stand-in for the program behind a page: answers each command from a
// table (a command's name to a function of the arguments giving {ok} or
// {err}, or a promise of one), `status` from its current status, records
// every message, and lets a test wait for the answer to the next call of a
// command to be delivered and drawn.
export class Host {
  constructor(answers = {}) {
    this.answers = answers;
    this.calls = [];
    this.answered = new Set();
    this.waiters = [];
    this.page = null;
  }

  // The messages posted for cmd, in order.
  sent(cmd) {
    return this.calls.filter((message) => message.cmd === cmd);
  }

  // A mark in the record of calls, for the waits below.
  mark() {
    return this.calls.length;
  }

  // Whether a call of cmd posted since the mark has been answered; with
  // then, also a call of then posted after it.
  answeredSince(from, cmd, then) {
    const index = this.calls.findIndex((message, at) => at >= from && message.cmd === cmd && this.answered.has(at));
    if (index < 0 || then === undefined) return index >= 0;
    return this.calls.some((message, at) => at > index && message.cmd === then && this.answered.has(at));
  }

  // Resolves once check() holds and every call posted so far is answered
  // (the page's work on each answer done), checked after each answer.
  until(check) {
    return new Promise((resolve) => {
      const waiter = () => check() && this.answered.size === this.calls.length;
      if (waiter()) resolve();
      else this.waiters.push({ waiter, resolve });
    });
  }

  async answer(message, reply) {
    const at = this.calls.push(message) - 1;
    const given = this.answers[message.cmd];
    const answer = given === undefined ? { ok: null } : await given(message.args ?? {});
    await reply({ id: message.id, ...answer });
    // A second round trip: whatever the page chained on the answer has run.
    if (this.page) await this.page.evaluate(() => 0);
    this.answered.add(at);
    const ready = this.waiters.filter((entry) => entry.waiter());
    this.waiters = this.waiters.filter((entry) => !ready.includes(entry));
    for (const entry of ready) entry.resolve();
  }
}

// Texts that another computer or the program could send: each must show as
// written, make no element and break no policy.
export const hostileTexts = [
  { name: 'markup', text: '<img src=x onerror="window.__pwned=1"><b>bold</b>' },
  { name: 'script end', text: '</script><script>window.__pwned=1</script>' },
  { name: 'right-to-left override', text: '\u202Eexe.txt Office PC' },
  { name: '10,000 characters', text: '<i>&amp;\u202E'.repeat(1250) },
];

// What the page shows of each element: shown (visible, its ancestors too),
// text, and for controls checked and disabled.
export function look(page, ids) {
  return page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const element = document.getElementById(id);
    if (!element) return [id, null];
    const seen = { shows: element.checkVisibility(), text: element.textContent };
    if (element instanceof HTMLInputElement || element instanceof HTMLButtonElement) {
      seen.disabled = element.disabled;
      if (element.type === 'checkbox') seen.checked = element.checked;
    }
    return [id, seen];
  })), ids);
}

// Every element in a hidden state, whatever its class, is laid out as none.
export function hiddenButShown(page) {
  return page.evaluate(() => [...document.querySelectorAll('[hidden]')]
    .filter((element) => getComputedStyle(element).display !== 'none')
    .map((element) => element.id || element.tagName));
}
