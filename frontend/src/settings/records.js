// Table rows of the category and product lists, and the life of their editor.
import { deepCopy } from '../shared/helpers.js';
import { latestOnly } from '../shared/latest.js';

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

// A loader for a list: each call asks again, and only the answer to the latest
// call is applied, so a slow earlier answer cannot overwrite a newer list. A
// refused request leaves the list as it is.
export function listLoader(request, apply) {
  const latest = latestOnly(request);
  return () =>
    Promise.resolve()
      .then(latest)
      .then(
        ({ current, value }) => {
          if (current) apply(value);
        },
        () => {},
      );
}

// The editor dialog's actions shared by the category and product tabs. Save
// stores a copy of the edited record (create or update, by `store`) and keeps
// the dialog open with the user's input when the store is refused; closing and
// deleting reload the list. Deleting asks first, through `askDelete` (the
// confirmation host's).
export function editorActions(editor, { store, remove, reload, askDelete }) {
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
    askDelete({
      message: 'Are you sure you want to proceed?',
      accept: async () => {
        try {
          await remove(id);
        } catch {
          return;
        }
        editor.visible = false;
        reload();
      },
    });
  }

  return { onSave, onClose, onDestroy };
}
