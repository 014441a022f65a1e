// The Settings page: a thin view of the program's status, redrawn once a
// second, whose controls each call one command. Every text that comes from
// the program is set as plain text; elements show and hide only through
// their hidden state.
'use strict';
(() => {
  const FAILURE_SHOWN_MS = 8000;
  const REDRAW_MS = 1000;
  const PANELS = ['signed-out', 'code-sent', 'waiting', 'on-account'];

  const $ = (id) => document.getElementById(id);
  const text = (value) => (typeof value === 'string' ? value : '');
  // An element that shows a text is hidden while the text is empty.
  const showText = (element, value) => {
    element.textContent = value;
    element.hidden = value === '';
  };
  const reason = (error) => (typeof error === 'string' ? error : String(error));

  let accountShown = '';
  let accountProblem = '';
  let accountProblemUntil = 0;
  let chooseProblem = '';
  let chooseProblemUntil = 0;
  let shareDetail = null;

  function drawSharing(view) {
    const shares = view.shares === true;
    for (const id of ['sharing-section', 'keyboard-section', 'sign-in-section', 'web-row', 'awake-row']) {
      $(id).hidden = !shares;
    }
    const signedOut = view.sharing === 'signedout';
    if (shareDetail === null) shareDetail = $('share-detail').textContent;
    $('share').checked = view.wants_sharing === true && !signedOut;
    $('share').disabled = signedOut;
    $('share-detail').textContent = signedOut ? 'Sign in first.' : shareDetail;

    $('choose-row').hidden = view.chooses_windows !== true;
    showText($('shared-windows'), text(view.shared));

    showText($('reachable'), view.reachable == null ? '' : 'Reachable as ' + text(view.reachable));
    const chosen = Date.now() < chooseProblemUntil ? chooseProblem : '';
    showText($('problem'), view.problem == null ? chosen : text(view.problem));
    const viewers = Array.isArray(view.viewers) ? view.viewers.map(text) : [];
    showText($('viewers'), viewers.length > 0 ? 'Connected now: ' + viewers.join(', ') : '');

    const wants = view.wants_sharing === true;
    $('swap').checked = view.swap === true;
    $('web').checked = view.allow_web === true;
    $('web').disabled = !wants;
    $('awake').checked = view.stay_awake === true;
    $('awake').disabled = !wants;
    $('sign-in').checked = view.start_at_sign_in === true;
  }

  function entry(line, button) {
    const item = document.createElement('li');
    const span = document.createElement('span');
    span.textContent = line;
    item.append(span);
    if (button) item.append(button);
    return item;
  }

  function smallButton(label, plain, onClick) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = plain ? 'small plain' : 'small';
    button.textContent = label;
    button.addEventListener('click', onClick);
    return button;
  }

  function fillPanel(account) {
    switch (account.stage) {
      case 'signed-out':
        showText($('account-note'), text(account.note));
        $('account-lead').textContent = text(account.lead);
        $('marketing-label').textContent = text(account.marketing);
        $('privacy-line').textContent = text(account.privacy);
        break;
      case 'code-sent':
        $('code-line').textContent = text(account.line);
        break;
      case 'waiting': {
        $('waiting-line').textContent = text(account.line);
        showText($('reset-due'), text(account.reset));
        const answers = Array.isArray(account.answers) ? account.answers : [];
        $('answers').replaceChildren(...answers.map((answer) => entry(
          text(answer.line),
          answer.can_confirm === true
            ? smallButton('They match', false, () => step({ step: 'confirm', value: text(answer.sign) }))
            : null)));
        break;
      }
      case 'on-account': {
        const reset = text(account.reset);
        $('reset-row').hidden = account.reset == null;
        $('reset-line').textContent = reset;
        const computers = Array.isArray(account.computers) ? account.computers : [];
        $('computers').replaceChildren(...computers.map((computer) => entry(
          text(computer.text),
          computer.this_one === true
            ? null
            : smallButton('Remove', true, () => {
              const question = 'Remove ' + text(computer.name) +
                " from your account? It can't reach your other computers until it's added again.";
              if (window.confirm(question)) step({ step: 'remove', value: text(computer.sign) });
            }))));
        break;
      }
      default:
        break;
    }
  }

  function drawAccount(view) {
    const account = view.account !== null && typeof view.account === 'object' ? view.account : null;
    const stage = account ? account.stage : null;
    for (const id of PANELS) $(id).hidden = id !== stage;
    const failed = Date.now() < accountProblemUntil ? accountProblem : '';
    showText($('account-problem'), failed !== '' ? failed : text(view.account_problem));
    // The same view again leaves the panel alone, so a half-typed address
    // or code and the lists keep their state.
    if (account === null) return;
    const shown = JSON.stringify(account);
    if (shown === accountShown) return;
    accountShown = shown;
    fillPanel(account);
  }

  async function redraw() {
    let view;
    try {
      view = await invoke('status');
    } catch {
      return;
    }
    if (view === null || typeof view !== 'object') return;
    drawSharing(view);
    drawAccount(view);
  }

  // One account step; resolves whether it succeeded. Either way the panel
  // is rebuilt from the status that follows.
  async function step(args) {
    let done;
    try {
      await invoke('account_step', args);
      accountProblem = '';
      accountProblemUntil = 0;
      done = true;
    } catch (error) {
      accountProblem = reason(error);
      accountProblemUntil = Date.now() + FAILURE_SHOWN_MS;
      done = false;
    }
    accountShown = '';
    await redraw();
    return done;
  }

  // A failed change shows nothing: the redraw puts the switch back.
  function setter(id, command) {
    $(id).addEventListener('change', async () => {
      try {
        await invoke(command, { on: $(id).checked });
      } catch {
        // The reported state wins at the redraw.
      }
      await redraw();
    });
  }

  setter('share', 'set_sharing');
  setter('swap', 'set_swap');
  setter('web', 'set_allow_web');
  setter('awake', 'set_stay_awake');

  $('sign-in').addEventListener('change', async () => {
    try {
      await invoke('set_start_at_sign_in', { on: $('sign-in').checked });
      showText($('sign-in-problem'), '');
    } catch (error) {
      showText($('sign-in-problem'), reason(error));
    }
    await redraw();
  });

  $('choose-windows').addEventListener('click', async () => {
    const button = $('choose-windows');
    button.disabled = true;
    try {
      await invoke('choose_windows');
      chooseProblem = '';
      chooseProblemUntil = 0;
    } catch (error) {
      chooseProblem = reason(error);
      chooseProblemUntil = Date.now() + FAILURE_SHOWN_MS;
    }
    button.disabled = false;
    await redraw();
  });

  $('email-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const args = { step: 'send-code', value: $('email').value, marketing: $('marketing').checked };
    if (await step(args)) $('code').focus();
  });

  $('code-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    if (await step({ step: 'code', value: $('code').value })) $('code').value = '';
  });

  $('code-back').addEventListener('click', () => step({ step: 'cancel' }));
  $('join-cancel').addEventListener('click', () => step({ step: 'cancel' }));
  $('cancel-reset').addEventListener('click', () => step({ step: 'cancel-reset' }));
  $('start-again').addEventListener('click', () => {
    const question = 'Start your account again from this computer? Your email is told at once. ' +
      'In 24 hours every other computer is off the account, unless one of them cancels.';
    if (window.confirm(question)) step({ step: 'start-again' });
  });
  $('sign-out').addEventListener('click', () => {
    if (window.confirm('Sign out? This computer is taken off your account. Sign in to add it again.')) {
      step({ step: 'sign-out' });
    }
  });

  // The link's failure ("Couldn't open …") shows where a failed account
  // step does, for as long: the link sits in the account panel.
  $('privacy-link').addEventListener('click', async () => {
    try {
      await invoke('open_privacy');
    } catch (error) {
      accountProblem = reason(error);
      accountProblemUntil = Date.now() + FAILURE_SHOWN_MS;
      await redraw();
    }
  });
  for (const button of document.querySelectorAll('button.help')) {
    button.addEventListener('click', () => {
      invoke('show_help', { topic: button.dataset.topic }).catch(() => {});
    });
  }

  redraw();
  setInterval(redraw, REDRAW_MS);
})();
