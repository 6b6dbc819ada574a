// Turns the rows answered by App.ImportProductCSV into product entries for
// App.UpdateMultipleProducts: one entry per distinct name, one option per row.
import { normalizeOption, normalizeProduct } from '../shared/helpers.js';

// Row layout fixed by the backend, whatever the file's column order.
const NAME = 0,
  DESCRIPTION = 1,
  CATEGORY_ID = 2,
  IS_VEG = 3,
  HSN = 4,
  CGST = 5,
  SGST = 6,
  SERVICE_CHARGE = 7,
  SIZE = 8,
  PRICE = 9,
  DISCOUNT = 10;

// "veg", "yes" or "1" in any letter case; the cell is deliberately not trimmed.
export function vegMark(cell) {
  const v = String(cell ?? '').toLowerCase();
  return v === 'veg' || v === 'yes' || v === '1' ? 'veg' : 'non-veg';
}

// The number at the start of the cell ("2.5%" reads 2.5); NaN when none.
export function decimalValue(cell) {
  return Number.parseFloat(cell);
}

export function integerValue(cell) {
  return Number.parseInt(cell, 10);
}

// Groups rows by their exact name, in order of first appearance. The product
// cells of later rows of a name are ignored; every row adds an option.
export function assembleProducts(rows) {
  const byName = new Map();
  const products = [];
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!Array.isArray(row)) continue;
    const name = row[NAME];
    let product = byName.get(name);
    if (!product) {
      product = normalizeProduct({
        Name: name,
        Description: row[DESCRIPTION],
        CategoryID: integerValue(row[CATEGORY_ID]),
        Data: {
          type: vegMark(row[IS_VEG]),
          hsn: row[HSN],
          cgst: decimalValue(row[CGST]),
          sgst: decimalValue(row[SGST]),
          service_charge: decimalValue(row[SERVICE_CHARGE]),
          items: [],
        },
      });
      byName.set(name, product);
      products.push(product);
    }
    product.Data.items.push(
      normalizeOption({
        optional: false,
        title: row[SIZE],
        description: '',
        price: decimalValue(row[PRICE]),
        discount: decimalValue(row[DISCOUNT]),
      }),
    );
  }
  return products;
}
