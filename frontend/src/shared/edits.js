// Edits of a record that a component shows but does not own. The component
// reads fields by dotted path and, on input, emits ('edit', path, value); the
// owner writes the value in place with setPath, so the record keeps its
// identity (queued stores and prints of a bill hold on to the object).
import { computed } from 'vue';

// Reads a dotted key ("business.address.city"); undefined when a level is missing.
export function getPath(obj, path) {
  let v = obj;
  for (const k of path.split('.')) {
    if (v === null || typeof v !== 'object') return undefined;
    v = v[k];
  }
  return v;
}

// Writes a dotted key, creating missing intermediate objects.
export function setPath(obj, path, value) {
  const keys = path.split('.');
  let v = obj;
  for (const k of keys.slice(0, -1)) {
    if (v[k] === null || typeof v[k] !== 'object') v[k] = {};
    v = v[k];
  }
  v[keys[keys.length - 1]] = value;
}

// One writable computed per entry of `paths` ({ name: 'dotted.path' }), for
// v-model on the controls: reading gives the field of record(), writing calls
// edit(path, value) for the owner to apply.
export function fieldModels(record, paths, edit) {
  const models = {};
  for (const [name, path] of Object.entries(paths)) {
    models[name] = computed({ get: () => getPath(record(), path), set: (value) => edit(path, value) });
  }
  return models;
}
