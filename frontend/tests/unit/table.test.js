import { describe, expect, it } from 'vitest';
import { firstForRows, keptFirst, nextSort, pageCountOf, pageLinks, sortRows } from '../../src/shared/table.js';

describe('nextSort', () => {
  it.each([
    ['unsorted -> ascending', null, 'Name', { field: 'Name', order: 1 }],
    ['ascending -> descending', { field: 'Name', order: 1 }, 'Name', { field: 'Name', order: -1 }],
    ['descending -> unsorted', { field: 'Name', order: -1 }, 'Name', null],
    ['another column starts ascending', { field: 'ID', order: -1 }, 'Name', { field: 'Name', order: 1 }],
  ])('%s', (_, sort, field, next) => {
    expect(nextSort(sort, field)).toEqual(next);
  });
});

describe('sortRows', () => {
  const rows = (...values) => values.map((v, i) => ({ v, at: i }));
  const values = (list) => list.map((r) => r.v);

  it.each([
    ['unsorted keeps the order', ['b', 'a', 'c'], null, ['b', 'a', 'c']],
    ['texts ascending', ['b', 'a', 'C'], 1, ['a', 'b', 'C']],
    ['texts descending', ['b', 'a', 'C'], -1, ['C', 'b', 'a']],
    ['numbers inside texts by value', ['Item 10', 'Item 2', 'Item 1'], 1, ['Item 1', 'Item 2', 'Item 10']],
    ['numbers by value, not as text', [10, 9, 100], 1, [9, 10, 100]],
    ['numbers descending', [10, 9, 100], -1, [100, 10, 9]],
    ['empty values last ascending', ['', 'b', null, 'a', undefined], 1, ['a', 'b', '', null, undefined]],
    ['empty values last descending', ['', 'b', null, 'a'], -1, ['b', 'a', '', null]],
  ])('%s', (_, list, order, expected) => {
    const sort = order ? { field: 'v', order } : null;
    expect(values(sortRows(rows(...list), sort))).toEqual(expected);
  });

  it('keeps equal rows in their order and leaves the given list as it was', () => {
    const list = rows('b', 'a', 'b', 'a');
    const sorted = sortRows(list, { field: 'v', order: -1 });
    expect(sorted.map((r) => r.at)).toEqual([0, 2, 1, 3]);
    expect(list.map((r) => r.at)).toEqual([0, 1, 2, 3]);
    expect(sortRows(undefined, null)).toEqual([]);
  });
});

describe('pageLinks', () => {
  it.each([
    // page (from 0), pages -> links (from 1)
    [0, 0, []],
    [0, 1, [1]],
    [0, 3, [1, 2, 3]],
    [2, 3, [1, 2, 3]],
    [0, 10, [1, 2, 3, 4, 5]],
    [2, 10, [1, 2, 3, 4, 5]],
    [3, 10, [2, 3, 4, 5, 6]],
    [5, 10, [4, 5, 6, 7, 8]],
    [8, 10, [6, 7, 8, 9, 10]],
    [9, 10, [6, 7, 8, 9, 10]],
    [4, 5, [1, 2, 3, 4, 5]],
  ])('page %i of %i pages', (page, count, links) => {
    expect(pageLinks(page, count)).toEqual(links);
  });
});

describe('page arithmetic', () => {
  it.each([
    [23, 10, 3],
    [20, 10, 2],
    [0, 10, 0],
    [1, 50, 1],
    [5, 0, 0],
  ])('%i rows in pages of %i: %i pages', (total, rows, count) => {
    expect(pageCountOf(total, rows)).toBe(count);
  });

  it.each([
    // first shown, new page size -> first shown
    [0, 5, 0],
    [20, 5, 20],
    [20, 50, 0],
    [15, 10, 10],
  ])('from row %i in pages of %i starts at %i', (first, rows, expected) => {
    expect(firstForRows(first, rows)).toBe(expected);
  });

  it.each([
    // first, rows a page, total -> first kept
    [20, 10, 23, 20],
    [20, 10, 20, 10],
    [40, 20, 21, 20],
    [20, 10, 0, 20],
    [0, 10, 5, 0],
  ])('from row %i in pages of %i, %i rows: %i', (first, rows, total, expected) => {
    expect(keptFirst(first, rows, total)).toBe(expected);
  });
});
