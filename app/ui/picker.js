// The picker: asks the program for the other computers and their shared
// windows once a second and draws them as cards; a click opens the window.
// Names, titles, statuses and pictures come from other computers, so every
// text is set as text and a picture only from one of the two data-URL forms
// the program writes.
'use strict';

(() => {
  const hosts = document.getElementById('hosts');
  const footer = document.getElementById('viewer-actions');

  // A picture is used only as a base64 JPEG or PNG data URL: any other
  // address (another scheme, another type, a quote or a space) is not set.
  const pictureSource = /^data:image\/(?:jpeg|png);base64,[A-Za-z0-9+/]*={0,2}$/;

  function safeSource(value) {
    return typeof value === 'string' && pictureSource.test(value) ? value : null;
  }

  // U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
  const directional = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;

  // A name put into a sentence is kept apart from the words around it when it
  // holds a directional mark, the way the program's own lines do: one more
  // isolate is opened than the name can close, and every isolate still open
  // is closed after it, which also ends any embedding the name started.
  function isolated(text) {
    if (!directional.test(text)) return text;
    const pops = (text.match(/\u2069/g) ?? []).length;
    const openers = (text.match(/[\u2066-\u2068]/g) ?? []).length;
    return '\u2068'.repeat(pops + 1) + text + '\u2069'.repeat(pops + 1 + openers);
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  function image(className, source) {
    const made = element('img', className);
    made.alt = '';
    const safe = safeSource(source);
    if (safe !== null) made.src = safe;
    return made;
  }

  function card(host, shown) {
    const button = element('button', 'window');
    button.type = 'button';
    button.title = `${isolated(String(shown.title))} on ${isolated(String(host.name))}`;
    button.dataset.key = String(host.key);
    button.dataset.window = String(shown.id);
    button.append(image('picture', shown.thumbnail));
    const caption = element('div', 'caption');
    if (safeSource(shown.icon) !== null) caption.append(image('icon', shown.icon));
    const names = element('div', 'names');
    names.append(element('span', 'app', String(shown.app)), element('span', 'title', String(shown.title)));
    caption.append(names);
    if (shown.open === true) caption.append(element('span', 'badge', 'Open'));
    button.append(caption);
    button.addEventListener('click', () => {
      invoke('open_window', { key: host.key, window: shown.id }).then(poll, poll);
    });
    return button;
  }

  function section(host) {
    const made = element('section');
    const head = element('div', 'host-head');
    head.append(element('h2', '', String(host.name)), element('span', 'status', String(host.status)));
    made.append(head);
    if (typeof host.note === 'string') made.append(element('p', 'note', host.note));
    const cards = element('div', 'cards');
    for (const shown of Array.isArray(host.windows) ? host.windows : []) cards.append(card(host, shown));
    made.append(cards);
    return made;
  }

  function draw(state) {
    // The card that had the keyboard focus keeps it across a redraw.
    const focused = document.activeElement;
    const kept = focused instanceof HTMLButtonElement && hosts.contains(focused)
      ? { key: focused.dataset.key, window: focused.dataset.window }
      : null;
    const children = [];
    if (typeof state.message === 'string') children.push(element('p', 'message', state.message));
    for (const host of Array.isArray(state.hosts) ? state.hosts : []) children.push(section(host));
    hosts.replaceChildren(...children);
    if (kept) {
      const again = [...hosts.querySelectorAll('button.window')]
        .find((b) => b.dataset.key === kept.key && b.dataset.window === kept.window);
      again?.focus();
    }
  }

  let drawn = null;
  let asked = 0;
  let used = 0;

  // Only a changed state is drawn again, so that a card is not replaced under
  // the pointer while nothing changed; an answer overtaken by a later poll's
  // is dropped.
  function poll() {
    const mine = ++asked;
    invoke('picker_state').then((state) => {
      if (mine < used || state === null || typeof state !== 'object') return;
      used = mine;
      const text = JSON.stringify(state);
      if (text === drawn) return;
      drawn = text;
      draw(state);
    }, () => {});
  }

  // A computer without a tray icon reaches these actions here.
  invoke('has_tray').then((tray) => { footer.hidden = tray !== false; }, () => {});
  document.getElementById('settings').addEventListener('click', () => { invoke('show_settings').catch(() => {}); });
  document.getElementById('help').addEventListener('click', () => { invoke('show_help').catch(() => {}); });
  document.getElementById('quit').addEventListener('click', () => { invoke('quit_app').catch(() => {}); });

  poll();
  setInterval(poll, 1000);
})();
