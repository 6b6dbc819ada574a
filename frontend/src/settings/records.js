// Table rows of the category and product lists, and the life of their editor.
import { deepCopy } from '../shared/helpers.js';

// The web view's usual local date-and-time text.
export function displayTime(value) {
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? '' : d.toLocaleString();
}

// One row per record: the record's own fields, its display time and the two
// actions bound to it.
export function toRow(record, fields, onClick, onDestroy) {
  const row = {};
  for (const f of fields) row[f] = record?.[f];
  row.DisplayUpdatedOn = displayTime(record?.UpdatedAt);
  row.onClick = () => onClick(record);
  row.onDestroy = () => onDestroy(record);
  return row;
}

// Returns a loader that applies only the answer of its latest request, so a
// slow earlier answer cannot overwrite a newer list.
export function latestOnly(request, apply) {
  let generation = 0;
  return () => {
    const mine = ++generation;
    return Promise.resolve()
      .then(request)
      .then(
        (answer) => {
          if (mine === generation) apply(answer);
        },
        () => {},
      );
  };
}

// The editor dialog's actions shared by the category and product tabs. Save
// stores a copy of the edited record (create or update, by `store`) and keeps
// the dialog open with the user's input when the store is refused; closing and
// deleting reload the list.
export function editorActions(editor, { store, remove, reload, confirmDelete }) {
  async function onSave() {
    const record = deepCopy(editor.record);
    editor.saving = true;
    try {
      await store(record);
    } catch {
      return;
    } finally {
      editor.saving = false;
    }
    editor.visible = false;
    reload();
  }

  function onClose() {
    editor.visible = false;
    reload();
  }

  function onDestroy(record) {
    const id = record.ID;
    confirmDelete(async () => {
      try {
        await remove(id);
      } catch {
        return;
      }
      editor.visible = false;
      reload();
    });
  }

  return { onSave, onClose, onDestroy };
}
