// Runs in every page before the page's own scripts, never served as a file.
// It gives the page two read-only functions over the web view's message
// channel: invoke(cmd, args) -> a promise of the command's result (rejected
// with the command's text), and listen(event, handler), whose handler gets
// {payload}. What arrives is data: nothing here evaluates it.
(() => {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  // Taken now, so that a page script that replaces them later changes
  // nothing here.
  const post = webview.postMessage.bind(webview);
  const listenTo = webview.addEventListener.bind(webview);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 0;

  listenTo('message', (message) => {
    const data = message.data;
    if (data === null || typeof data !== 'object') return;
    if (typeof data.id === 'number') {
      const call = pending.get(data.id);
      if (!call) return;
      pending.delete(data.id);
      if (Object.prototype.hasOwnProperty.call(data, 'err')) call.reject(data.err);
      else call.resolve(data.ok);
      return;
    }
    if (typeof data.event === 'string') {
      const handlers = listeners.get(data.event);
      if (!handlers) return;
      for (const handler of [...handlers]) {
        try {
          handler({ payload: data.payload });
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    }
  });

  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      post({ id, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    return () => { listeners.get(name).delete(entry); };
  };

  const fixed = (value) => ({ value: Object.freeze(value), writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, 'invoke', fixed(invoke));
  Object.defineProperty(window, 'listen', fixed(listen));
})();
