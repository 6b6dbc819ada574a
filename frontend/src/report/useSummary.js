// What every summary tab keeps: the picked range, its figures, and writing
// them as a CSV file. The first load starts as the tab is built.
import { ref } from 'vue';
import { App } from '../shared/backend.js';
import { failureText } from '../shared/failure.js';
import { postToast } from '../shell/feedback.js';
import { defaultRange, rangeBounds } from './report.js';
import { useRangeReport } from './useRangeReport.js';

// `picked` is what the picker starts on; `boundsOf` turns it into the bounds
// asked for (null while a range is only half picked).
export function useSummary(method, { picked = defaultRange(), boundsOf = rangeBounds } = {}) {
  const range = ref(picked);
  const { result, loading, error, load } = useRangeReport(method);
  // What the shown figures are of (the picker may have moved since).
  const shown = ref(null);

  async function refresh() {
    const asked = range.value;
    await load(boundsOf(asked));
    if (!error.value) shown.value = asked;
  }

  // `rows` makes the file's rows from the figures shown.
  async function exportCsv(headers, rows, fileName) {
    if (!result.value) return;
    try {
      await App.ExportCSVFile([...headers], rows(result.value), fileName);
    } catch (failure) {
      postToast('error', 'Export failed', `The file could not be written: ${failureText(failure)}`);
    }
  }

  refresh();
  return { range, shown, result, loading, error, refresh, exportCsv };
}
