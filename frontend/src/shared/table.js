// The arithmetic of the page's tables (shared/PagedTable.vue, shared/Pager.vue):
// the order a header click cycles through, the sorted rows, and which page
// links the pager shows. Plain functions, so that they are tested apart from Vue.

// A header click sorts by that column ascending; a second, descending; a third
// goes back to the rows' own order. Another column starts again at ascending.
// `sort` is { field, order: 1 | -1 } or null.
export function nextSort(sort, field) {
  if (sort?.field !== field) return { field, order: 1 };
  return sort.order === 1 ? { field, order: -1 } : null;
}

const isEmpty = (value) => value === null || value === undefined || value === '';

// Texts as a person reads them ("Item 2" before "Item 10"), other values by < and >.
const collator = new Intl.Collator(undefined, { numeric: true });

function compare(a, b) {
  if (typeof a === 'string' && typeof b === 'string') return collator.compare(a, b);
  return a < b ? -1 : a > b ? 1 : 0;
}

// The rows in the order of `sort` (a new array; equal rows keep their order).
// Empty values go last whichever the direction: a blank name is no name.
export function sortRows(rows, sort) {
  const list = [...(rows ?? [])];
  if (!sort) return list;
  const { field, order } = sort;
  return list.sort((x, y) => {
    const a = x?.[field];
    const b = y?.[field];
    if (isEmpty(a) || isEmpty(b)) return Number(isEmpty(a)) - Number(isEmpty(b));
    return order * compare(a, b);
  });
}

export const pageCountOf = (total, rows) => (rows > 0 ? Math.ceil(Math.max(0, total) / rows) : 0);

// The numbers (from 1) of the page links around the current page `page`
// (from 0): `size` of them at most, the current one in the middle where the
// ends allow.
export function pageLinks(page, pageCount, size = 5) {
  const shown = Math.min(size, pageCount);
  const start = Math.max(0, Math.min(Math.ceil(page - shown / 2), pageCount - shown));
  const links = [];
  for (let p = start; p < start + shown; p++) links.push(p + 1);
  return links;
}

// The first row shown after the page size changed: the start of the page,
// in the new size, that holds the row shown first until now.
export const firstForRows = (first, rows) => Math.floor(Math.max(0, first) / rows) * rows;

// The first row shown of a list of `total` rows: the page of `first` while it
// still has rows, else the last page (rows went away under it). An empty list
// keeps the page: a list being read again is empty for a moment, and the page
// it was on comes back with its rows.
export function keptFirst(first, rows, total) {
  if (total <= 0 || first < total) return first;
  return (pageCountOf(total, rows) - 1) * rows;
}
