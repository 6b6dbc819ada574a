// CSV import templates. The export writer joins cells with commas and quotes
// nothing, so a cell that holds a comma is quoted here.

export const categoryTemplate = Object.freeze({
  headers: ['Name', 'Description'],
  rows: [['Beverages', '"Drinks such as tea, coffee, and juice."']],
  fileName: 'category.csv',
});

const productRow = (name, size, price) => [name, name, 'Beverages', 'yes', '0', '2.5', '2.5', '0', size, price, '0'];

export const productTemplate = Object.freeze({
  headers: [
    'Name',
    'Description',
    'Category',
    'IsVeg',
    'HSN',
    'CGST',
    'SGST',
    'ServiceCharge',
    'Size',
    'Price',
    'Discount',
  ],
  rows: [
    productRow('Lemonade', 'Small', '150'),
    productRow('Lemonade', 'Medium', '200'),
    productRow('Lemonade', 'Large', '250'),
    productRow('Lemonade', 'X-Large', '280'),
    productRow('Soda', 'Small', '144'),
  ],
  fileName: 'product.csv',
});

// Arguments of App.ExportCSVFile, as fresh lists so no caller can alter the
// templates.
export function exportArgs(template) {
  return [[...template.headers], template.rows.map((r) => [...r]), template.fileName];
}
