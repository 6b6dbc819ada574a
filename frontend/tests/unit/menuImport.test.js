import { describe, expect, it, vi } from 'vitest';

const calls = [];
const answers = {};
vi.mock('../../src/shared/backend.js', () => {
  const method =
    (name) =>
    (...args) => {
      calls.push([name, ...args]);
      const a = answers[name];
      return typeof a === 'function' ? a(...args) : Promise.resolve(a);
    };
  return {
    App: {
      PreviewCategoryCSV: method('PreviewCategoryCSV'),
      PreviewProductCSV: method('PreviewProductCSV'),
      CommitCSVImport: method('CommitCSVImport'),
      CSVImportProgress: method('CSVImportProgress'),
    },
  };
});

const { canImport, previewSummary, useMenuImport } = await import('../../src/settings/menuImport.js');

const preview = (fields) => ({
  id: 4,
  kind: 'products',
  refused: false,
  created: 0,
  updated: 0,
  skipped: 0,
  blankRows: 0,
  problems: [],
  ...fields,
});

describe('menu import preview', () => {
  it.each([
    [preview({ created: 2 }), '2 products to create, 0 to update, 0 lines skipped.', true],
    [preview({ created: 1, updated: 3, skipped: 1 }), '1 product to create, 3 to update, 1 line skipped.', true],
    [
      preview({ updated: 1, blankRows: 2 }),
      '0 products to create, 1 to update, 0 lines skipped, 2 blank rows ignored.',
      true,
    ],
    [preview({ kind: 'categories', created: 1, skipped: 4 }), '1 category to create, 4 lines skipped.', true],
    [preview({ kind: 'categories', skipped: 3 }), '0 categories to create, 3 lines skipped.', false],
    [preview({ refused: true, created: 5 }), '5 products to create, 0 to update, 0 lines skipped.', false],
  ])('%o reads "%s"; importable: %s', (p, text, importable) => {
    expect(previewSummary(p)).toBe(text);
    expect(canImport(p)).toBe(importable);
  });

  it('stores only after confirm, with the id of the preview shown', async () => {
    calls.length = 0;
    answers.PreviewProductCSV = preview({ id: 9, created: 1 });
    answers.CommitCSVImport = { created: 1, updated: 0 };
    answers.CSVImportProgress = { done: 1, total: 2 };
    const imported = vi.fn();
    const { state, start, confirm } = useMenuImport('products', imported);
    await start();
    expect(state.visible).toBe(true);
    expect(calls.map((c) => c[0])).not.toContain('CommitCSVImport');
    await confirm();
    expect(calls.filter((c) => c[0] === 'CommitCSVImport')).toEqual([['CommitCSVImport', 9]]);
    expect(imported).toHaveBeenCalledWith({ created: 1, updated: 0 });
    expect(state.visible).toBe(false);
  });

  it('keeps the dialog open with the failure text when storing fails', async () => {
    answers.PreviewCategoryCSV = preview({ kind: 'categories', created: 1 });
    answers.CommitCSVImport = () => Promise.reject('Nothing was imported: disk full');
    const imported = vi.fn();
    const { state, start, confirm } = useMenuImport('categories', imported);
    await start();
    await confirm();
    expect(state.visible).toBe(true);
    expect(state.error).toBe('Nothing was imported: disk full');
    expect(imported).not.toHaveBeenCalled();
  });

  it('shows nothing when no file was picked', async () => {
    answers.PreviewProductCSV = null;
    const { state, start } = useMenuImport('products', vi.fn());
    await start();
    expect(state.visible).toBe(false);
    expect(state.busy).toBe(false);
  });
});
