import { describe, expect, it } from 'vitest';
import { invoiceNumberWarning } from '../../src/settings/invoiceNumberLength.js';

describe('invoice number length warning', () => {
  it.each([
    ['INV-', 'INV-42'],
    ['', '1'],
    ['ABCDEFGHIJ', 'ABCDEFGHIJ1'], // 10 + room for 6 digits: exactly 16
    ['बिल-', 'बिल-5'], // counted in characters, not bytes
  ])('stays quiet for prefix %j (next number %j)', (prefix, preview) => {
    expect(invoiceNumberWarning(prefix, preview)).toBe('');
  });

  it.each([
    ['ABCDEFGHIJK', 'ABCDEFGHIJK1', 'at most 5 digits'],
    ['ABCDEFGHIJK', '', 'at most 5 digits'], // before the count has come
    ['SHOP-', 'SHOP-123456789012', 'have 17 characters'],
    ['A-VERY-LONG-PREFIX-', 'A-VERY-LONG-PREFIX-1', 'have 20 characters'],
  ])('warns for prefix %j (next number %j)', (prefix, preview, words) => {
    const text = invoiceNumberWarning(prefix, preview);
    expect(text).toContain(words);
    expect(text).toContain('16');
  });
});
