// Forms whose stored values arrive after the form is shown (the backup
// folder, the business settings read again after a restore). The host answers
// whenever it is done, so an answer can land after the user has started
// typing: what the user typed since the form was shown wins, and an answer
// fills only the fields left untouched.
import { getPath, setPath } from './edits.js';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function copyOf(value) {
  return isPlainObject(value) || Array.isArray(value) ? JSON.parse(JSON.stringify(value)) : value;
}

export function typedFirst() {
  const touched = new Set();

  // A field counts as touched when it, or a section holding it, was edited.
  function isTouched(path) {
    const keys = path.split('.');
    for (let i = 1; i <= keys.length; i++) if (touched.has(keys.slice(0, i).join('.'))) return true;
    return false;
  }

  // Copies `source` into `target` key by key at every depth, passing over
  // the touched fields (and a section whose copy would replace one).
  function fillFrom(target, source, prefix = '') {
    if (!isPlainObject(source)) return;
    for (const key of Object.keys(source)) {
      const path = prefix ? `${prefix}.${key}` : key;
      if (isTouched(path)) continue;
      const value = source[key];
      const holdsTouched = [...touched].some((t) => t.startsWith(`${path}.`));
      if (isPlainObject(value) && (holdsTouched || isPlainObject(target[key]))) {
        if (!isPlainObject(target[key])) target[key] = {};
        fillFrom(target[key], value, path);
      } else if (!holdsTouched) {
        target[key] = copyOf(value);
      }
    }
  }

  return {
    // The user's change: written, and kept from every later answer.
    edit(target, path, value) {
      touched.add(path);
      setPath(target, path, value);
    },
    isTouched,
    // An answer for one field: written only if the user has left it alone.
    // True when written.
    fill(target, path, value) {
      if (isTouched(path)) return false;
      if (getPath(target, path) !== value) setPath(target, path, copyOf(value));
      return true;
    },
    fillFrom,
    // After a save (the stored value is now what was typed) or when the form
    // takes the stored values afresh:
    // forgets the given fields, or all of them.
    forget(...paths) {
      if (paths.length === 0) touched.clear();
      for (const p of paths) touched.delete(p);
    },
  };
}
