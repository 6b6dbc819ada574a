// Table rows of the category and product lists, the life of their editor,
// and what tells one kind of record from the other.
import { failureText } from '../shared/failure.js';
import { deepCopy, normalizeProduct } from '../shared/helpers.js';
import { latestOnly } from '../shared/latest.js';
import { categoryTemplate, productTemplate } from './csvTemplates.js';

// The two kinds of record a settings list tab shows. `methods` are the
// ModelsCollection methods (and the App export) for the kind; `fields` are the
// columns a row keeps; `storeArgs` what follows the ID on an update (and all
// of a create's arguments); `blank()` a new entry; `forEditor(record,
// current)` the editor's private copy of a listed record.
export const RECORD_KINDS = Object.freeze({
  category: Object.freeze({
    noun: 'category',
    title: 'Category',
    importKind: 'categories',
    fields: ['ID', 'Name', 'Description', 'Data', 'CreatedAt', 'UpdatedAt'],
    methods: { list: 'ListCategories', create: 'CreateCategory', update: 'UpdateCategory', remove: 'DeleteCategory' },
    exportMethod: 'ExportCategoryCSV',
    template: categoryTemplate,
    storeArgs: (r) => [r.Name, r.Description, r.Data],
    blank: () => ({ ID: 0, Name: '', Description: '', Data: {} }),
    forEditor: (record, current) => ({ ...current, ...deepCopy(record) }),
    // The list is emptied as it is asked for again.
    emptiedOnLoad: true,
    // The editor picks none of the other kind's records.
    needsCategories: false,
  }),
  product: Object.freeze({
    noun: 'product',
    title: 'Product',
    importKind: 'products',
    fields: ['ID', 'Name', 'Description', 'CategoryID', 'Data', 'CreatedAt', 'UpdatedAt'],
    methods: { list: 'ListProducts', create: 'CreateProduct', update: 'UpdateProduct', remove: 'DeleteProduct' },
    exportMethod: 'ExportProductCSV',
    template: productTemplate,
    storeArgs: (r) => [r.Name, r.Description, r.CategoryID, r.Data],
    blank: () => normalizeProduct(),
    forEditor: (record) => {
      const copy = deepCopy(record);
      // The stored document is shown as it is; only a missing one is replaced,
      // since the editor binds fields inside it.
      if (copy.Data === null || typeof copy.Data !== 'object' || Array.isArray(copy.Data)) copy.Data = {};
      return copy;
    },
    // Until each list (products, and the categories to pick from) answers,
    // its previous contents stay.
    emptiedOnLoad: false,
    needsCategories: true,
  }),
});

// Stores an edited record of `kind` through `models` (ModelsCollection):
// an update when it has an ID, else a create.
export function storeRecord(models, kind, record) {
  const { methods, storeArgs } = RECORD_KINDS[kind];
  return record.ID !== 0
    ? models[methods.update](record.ID, ...storeArgs(record))
    : models[methods.create](...storeArgs(record));
}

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
// the dialog open with the user's input when the store is refused, telling
// why through `notify` (postToast's arguments); closing and deleting reload
// the list. Deleting asks first, through `askDelete` (the confirmation host's).
export function editorActions(editor, { store, remove, reload, askDelete, notify = () => {} }) {
  async function onSave() {
    const record = deepCopy(editor.record);
    editor.saving = true;
    try {
      await store(record);
    } catch (e) {
      notify('error', 'Not saved', failureText(e));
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
        } catch (e) {
          notify('error', 'Not deleted', failureText(e));
          return;
        }
        editor.visible = false;
        reload();
      },
    });
  }

  return { onSave, onClose, onDestroy };
}
