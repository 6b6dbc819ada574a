// What every summary tab keeps: the picked range (or day), its figures, and
// writing them as a CSV file. The first load starts as the tab is built.
import { computed, reactive, ref } from 'vue';
import { App } from '../shared/backend.js';
import { failureText } from '../shared/failure.js';
import { postToast } from '../shell/feedback.js';
import { defaultRange, rangeBounds } from './report.js';
import { dayBounds } from './summaries.js';
import { useRangeReport } from './useRangeReport.js';

// A tab of one `day` starts on today; the others on the current month.
// `files` are its CSV exports: { label, test, headers, rows(figures),
// name(picked, shown) } with `shown` what the figures are of.
export function useSummary(method, { day = false, files = [] } = {}) {
  const range = ref(day ? new Date() : defaultRange());
  const boundsOf = day ? dayBounds : rangeBounds;
  const { result, loading, error, load } = useRangeReport(method);
  // What the shown figures are of (the picker may have moved since).
  const shown = ref(null);

  async function refresh() {
    const asked = range.value;
    await load(boundsOf(asked));
    if (!error.value) shown.value = asked;
  }

  async function exportCsv({ headers, rows, name }) {
    if (!result.value) return;
    try {
      await App.ExportCSVFile([...headers], rows(result.value), name(range.value, shown.value));
    } catch (failure) {
      postToast('error', 'Export failed', `The file could not be written: ${failureText(failure)}`);
    }
  }

  // What SummaryPanel takes from here, bound in one go.
  const panel = reactive({
    range: !day,
    loading,
    error,
    ready: computed(() => !!result.value),
    exports: files.map((file) => ({ label: file.label, test: file.test, run: () => exportCsv(file) })),
    onRefresh: refresh,
  });

  refresh();
  return { range, shown, result, panel };
}
