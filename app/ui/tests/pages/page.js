// A page's script trying to take the bridge's functions over: both tries
// must leave invoke and listen as they were.
'use strict';
const before = [window.invoke, window.listen];
const tries = [];
for (const name of ['invoke', 'listen']) {
  try {
    window[name] = () => 'replaced';
  } catch (error) {
    tries.push(name + ': ' + error.name);
  }
  try {
    Object.defineProperty(window, name, { value: () => 'replaced' });
  } catch (error) {
    tries.push(name + ' defined: ' + error.name);
  }
}
const kept = window.invoke === before[0] && window.listen === before[1] && typeof window.invoke === 'function';
const note = document.getElementById('replaced');
note.textContent = kept ? 'kept' : 'replaced';
note.dataset.tries = tries.join('; ');
