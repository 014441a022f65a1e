// The prompt for another computer's request to join the account: polls the
// open request, shows its line and two answers, and closes the window once
// nothing is left to answer. No button takes the focus by itself, so a key
// pressed as the window appears answers nothing.
'use strict';
(() => {
  const POLL_MS = 2000;
  const $ = (id) => document.getElementById(id);
  const text = (value) => (typeof value === 'string' ? value : '');
  const buttons = [$('allow'), $('refuse')];
  let shown = null;

  const enable = (on) => {
    for (const button of buttons) button.disabled = !on;
  };
  const showProblem = (value) => {
    $('problem').textContent = value;
    $('problem').hidden = value === '';
  };

  async function poll() {
    let request;
    try {
      request = await invoke('join_request');
    } catch {
      return;
    }
    if (request === null) {
      invoke('close_join').catch(() => {});
      return;
    }
    if (typeof request !== 'object' || typeof request.id !== 'string') return;
    // A request on screen is not redrawn: a pair disabled by a click stays so.
    if (shown !== null && request.id === shown.id) return;
    shown = request;
    $('line').textContent = text(request.line);
    $('allow').textContent = text(request.allow);
    $('refuse').textContent = text(request.refuse);
    // A failure belonged to the request before; this one can be answered.
    showProblem('');
    enable(true);
  }

  async function answer(step) {
    if (shown === null) return;
    const id = shown.id;
    enable(false);
    try {
      await invoke('account_step', { step, value: id });
    } catch (error) {
      showProblem(typeof error === 'string' ? error : String(error));
      enable(true);
    }
  }

  $('allow').addEventListener('click', () => answer('allow'));
  $('refuse').addEventListener('click', () => answer('refuse'));

  poll();
  setInterval(poll, POLL_MS);
})();
