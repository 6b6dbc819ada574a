// The menu import as the page runs it: preview first, store on "Import".
// The backend reads the whole file before anything is stored and answers a
// preview; this module keeps it, follows the progress of the long calls and
// turns the preview into the sentences the dialog shows.
import { reactive } from 'vue';
import { App } from '../shared/backend.js';
import { failureText } from '../shared/failure.js';

const PREVIEW = { categories: () => App.PreviewCategoryCSV(), products: () => App.PreviewProductCSV() };
const PROGRESS_EVERY_MS = 200;

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

// The counts of a preview as one sentence.
export function previewSummary(preview) {
  if (!preview) return '';
  const what = preview.kind === 'products' ? ['product', 'products'] : ['category', 'categories'];
  const parts = [`${plural(preview.created, ...what)} to create`];
  if (preview.kind === 'products') parts.push(`${preview.updated} to update`);
  parts.push(`${plural(preview.skipped, 'line', 'lines')} skipped`);
  if (preview.blankRows > 0) parts.push(`${plural(preview.blankRows, 'blank row', 'blank rows')} ignored`);
  return parts.join(', ') + '.';
}

// Whether "Import" has anything to store.
export function canImport(preview) {
  return Boolean(preview) && !preview.refused && preview.created + preview.updated > 0;
}

export function useMenuImport(kind, onImported) {
  const state = reactive({
    visible: false,
    busy: false,
    progress: 0,
    preview: null,
    error: '',
  });
  let timer = null;

  function follow() {
    state.progress = 0;
    timer = setInterval(async () => {
      try {
        const p = await App.CSVImportProgress();
        if (p && p.total > 0) state.progress = Math.min(100, Math.round((p.done / p.total) * 100));
      } catch {
        // The bar just stays where it was.
      }
    }, PROGRESS_EVERY_MS);
  }

  function stop() {
    clearInterval(timer);
    timer = null;
    state.busy = false;
  }

  async function start() {
    if (state.busy) return;
    state.busy = true;
    state.error = '';
    follow();
    try {
      const preview = await PREVIEW[kind]();
      if (preview === null || preview === undefined) return; // no file picked
      state.preview = preview;
      state.visible = true;
    } catch (e) {
      state.preview = null;
      state.error = failureText(e);
      state.visible = true;
    } finally {
      stop();
    }
  }

  async function confirm() {
    if (state.busy || !canImport(state.preview)) return;
    state.busy = true;
    state.error = '';
    follow();
    try {
      const stored = await App.CommitCSVImport(state.preview.id);
      state.visible = false;
      state.preview = null;
      onImported(stored);
    } catch (e) {
      state.error = failureText(e);
    } finally {
      stop();
    }
  }

  function cancel() {
    if (state.busy) return;
    state.visible = false;
    state.preview = null;
    state.error = '';
  }

  return { state, start, confirm, cancel };
}
