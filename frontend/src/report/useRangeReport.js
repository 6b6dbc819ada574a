// Loading one summary for the range a tab shows: the latest answer wins, a
// failure is kept as words for the tab to show, and `loading` drives the
// progress bar (a year of bills takes a few seconds).
import { ref } from 'vue';
import { latestOnly } from '../shared/latest.js';
import { failureText } from '../shared/failure.js';

export function useRangeReport(method) {
  const result = ref(null);
  const loading = ref(false);
  const error = ref('');
  const latest = latestOnly((from, to) => method(from, to));

  async function load(bounds) {
    if (!bounds) return; // only the first day is picked yet
    loading.value = true;
    error.value = '';
    let answer;
    try {
      answer = await latest(bounds.from, bounds.to);
    } catch (failure) {
      error.value = `The report could not be made: ${failureText(failure)}`;
      loading.value = false;
      return;
    }
    if (!answer.current) return; // a later load is on its way
    result.value = answer.value;
    loading.value = false;
  }

  return { result, loading, error, load };
}
