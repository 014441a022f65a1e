// The Help page: the topics for this system down the side, the chosen one
// beside them. forSystem, pieces and topicAt are plain functions that touch
// no page, so that they can be loaded and checked on their own; the page's
// own part starts only where there is a document.
'use strict';

// The topics for `system`: a topic or block whose `only` names another
// system is dropped, and so is a topic left without blocks.
function forSystem(topics, system) {
  const fits = (item) => item.only === undefined || item.only === system;
  const kept = [];
  for (const topic of topics) {
    if (!fits(topic)) continue;
    const blocks = (Array.isArray(topic.blocks) ? topic.blocks : []).filter(fits);
    if (blocks.length > 0) kept.push({ ...topic, blocks });
  }
  return kept;
}

// The runs of `text`, each {text, bold}: every run between two "**" marks is
// bold. A last mark without a partner stays in the text as written.
function pieces(text) {
  const parts = String(text).split('**');
  if (parts.length % 2 === 0) {
    const last = parts.pop();
    parts[parts.length - 1] += '**' + last;
  }
  const runs = [];
  parts.forEach((part, at) => {
    if (part !== '') runs.push({ text: part, bold: at % 2 === 1 });
  });
  return runs;
}

// The topic whose id is `asked` (with or without its leading "#"), else the
// first; null when there is no topic at all.
function topicAt(topics, asked) {
  let id = asked === undefined || asked === null ? '' : String(asked);
  if (id.startsWith('#')) id = id.slice(1);
  return topics.find((topic) => topic.id === id) || topics[0] || null;
}

function startHelp() {
  const list = document.getElementById('topics');
  const panel = document.getElementById('topic');
  let topics = [];
  const tabs = [];
  let shown = null;

  // Text from the data is only ever text: bold runs go into <strong>.
  function textOf(tag, text) {
    const element = document.createElement(tag);
    for (const run of pieces(text)) {
      if (run.bold) {
        const strong = document.createElement('strong');
        strong.textContent = run.text;
        element.append(strong);
      } else {
        element.append(document.createTextNode(run.text));
      }
    }
    return element;
  }

  function listOf(tag, className, items) {
    const element = document.createElement(tag);
    element.className = className;
    // Lists styled without markers lose their list role in some readers.
    element.setAttribute('role', 'list');
    for (const item of items) element.append(textOf('li', item));
    return element;
  }

  const kinds = {
    heading: (text) => textOf('h2', text),
    paragraph: (text) => textOf('p', text),
    steps: (items) => (Array.isArray(items) ? listOf('ol', 'steps', items) : null),
    bullets: (items) => (Array.isArray(items) ? listOf('ul', 'bullets', items) : null),
    note: (text) => {
      const element = textOf('p', text);
      element.className = 'note';
      element.setAttribute('role', 'note');
      return element;
    },
  };

  // A block names exactly one kind; anything else is left out.
  function blockElement(block) {
    const named = Object.keys(block).filter((key) => key !== 'only');
    if (named.length !== 1 || !Object.prototype.hasOwnProperty.call(kinds, named[0])) return null;
    return kinds[named[0]](block[named[0]]);
  }

  function display(topic) {
    if (!topic) return;
    const at = topics.indexOf(topic);
    tabs.forEach((tab, n) => {
      tab.setAttribute('aria-selected', n === at ? 'true' : 'false');
      tab.tabIndex = n === at ? 0 : -1;
    });
    panel.setAttribute('aria-labelledby', tabs[at].id);
    if (topic === shown) return;
    shown = topic;
    const title = document.createElement('h1');
    title.textContent = topic.title;
    const content = [title];
    for (const block of topic.blocks) {
      const element = blockElement(block);
      if (element) content.push(element);
    }
    panel.replaceChildren(...content);
    window.scrollTo(0, 0);
  }

  function moveTo(at) {
    tabs[at].focus();
    display(topics[at]);
  }

  list.addEventListener('keydown', (event) => {
    const from = tabs.indexOf(event.target);
    if (from < 0) return;
    const last = tabs.length - 1;
    const to = { ArrowUp: from - 1, ArrowDown: from + 1, Home: 0, End: last }[event.key];
    if (to === undefined || to < 0 || to > last) return;
    event.preventDefault();
    moveTo(to);
  });

  function build(system) {
    topics = forSystem(typeof HELP_TOPICS === 'undefined' ? [] : HELP_TOPICS, system);
    for (const topic of topics) {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.id = 'tab-' + topic.id;
      tab.setAttribute('role', 'tab');
      tab.setAttribute('aria-controls', 'topic');
      tab.textContent = topic.title;
      tab.addEventListener('click', () => display(topic));
      tabs.push(tab);
    }
    list.replaceChildren(...tabs);
    display(topicAt(topics, window.location.hash));
    listen('help-topic', (event) => {
      const focusInList = list.contains(document.activeElement);
      const topic = topicAt(topics, event.payload);
      display(topic);
      if (focusInList && topic) tabs[topics.indexOf(topic)].focus();
    });
  }

  // Without an answer the system is unknown: only the topics and blocks for
  // every system show.
  invoke('system').then((system) => build(String(system)), () => build(''));
}

if (typeof document !== 'undefined') startHelp();
