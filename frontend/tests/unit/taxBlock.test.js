import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { invoiceTotal } from '../../src/shared/helpers.js';
import { paiseText, rateText, taxBlockLines, taxByRate, toPaise } from '../../src/billing/taxBlock.js';

// The cases the backend's report suite reads too: the receipt's tax block and
// the tax summary must give the same figures for the same bill.
const shared = JSON.parse(
  readFileSync(new URL('../../../tests/fixtures/reports/tax-block.json', import.meta.url), 'utf8'),
);

describe('tax by rate', () => {
  it('has cases to check', () => {
    expect(shared.cases.length).toBeGreaterThan(0);
  });

  for (const c of shared.cases) {
    it(c.name, () => {
      expect(taxByRate(c.data.items)).toEqual(c.rates);
      expect(toPaise(invoiceTotal({ Data: c.data }))).toBe(c.total);
    });
  }
});

describe('paise', () => {
  it.each([
    [0.125, 13],
    [-0.125, -13],
    [1.005, 100],
    [2.675, 267],
    [183.6, 18360],
    [0.1 + 0.2, 30],
  ])('%s rupees are %s paise', (rupees, paise) => {
    expect(toPaise(rupees)).toBe(paise);
  });

  it.each([
    [0, '0.00'],
    [5, '0.05'],
    [-13, '-0.13'],
    [123450, '1234.50'],
  ])('%s paise read %s', (paise, text) => {
    expect(paiseText(paise)).toBe(text);
  });

  it.each([
    [0, '0'],
    [500, '5'],
    [25, '0.25'],
    [1800, '18'],
  ])('rate key %s reads %s', (key, text) => {
    expect(rateText(key)).toBe(text);
  });
});

describe('the tax block of the receipt', () => {
  it('prints a line per rate and the totals in four columns of a 38-column line', () => {
    const items = [
      { price: 45, discount: 0, quantity: 1, cgst: 14, sgst: 14, service_charge: 0 },
      { price: 100, discount: 10, quantity: 2, cgst: 2.5, sgst: 2.5, service_charge: 5 },
    ];
    expect(taxBlockLines(items, 38)).toEqual([
      'GST%         Taxable     CGST     SGST',
      '5%            180.00     4.50     4.50',
      '28%            45.00     6.30     6.30',
      'Total         225.00    10.80    10.80',
    ]);
  });

  it('adds an IGST line below a rate that has it, and below the totals', () => {
    const lines = taxBlockLines([{ price: 200, discount: 0, quantity: 1, cgst: 0, sgst: 0, igst: 18 }], 38);
    expect(lines).toEqual([
      'GST%         Taxable     CGST     SGST',
      '18%           200.00     0.00     0.00',
      '                         IGST    36.00',
      'Total         200.00     0.00     0.00',
      '                         IGST    36.00',
    ]);
  });

  it('never cuts an amount too wide for its column', () => {
    const [, line] = taxBlockLines([{ price: 123456789, discount: 0, quantity: 1, cgst: 9, sgst: 9 }], 38);
    expect(line.split(/ +/)).toEqual(['18%', '123456789.00', '11111111.01', '11111111.01']);
  });

  it('prints nothing for a bill without lines', () => {
    expect(taxBlockLines([], 38)).toEqual([]);
    expect(taxBlockLines(undefined, 38)).toEqual([]);
  });
});
