// One thin wrapper per bound method; arguments are forwarded unchanged.
import { call } from './bridge.js';

const bind = (object, names) =>
  Object.freeze(Object.fromEntries(names.map((m) => [m, (...args) => call(object, m, args)])));

export const ModelsCollection = bind('ModelsCollection', [
  'ListCategories',
  'CreateCategory',
  'UpdateCategory',
  'DeleteCategory',
  'ListProducts',
  'CreateProduct',
  'UpdateProduct',
  'DeleteProduct',
  'ListInvoices',
  'CountInvoices',
  'CreateInvoice',
  'UpdateInvoice',
  'DeleteInvoice',
]);

export const UtilsCollection = bind('UtilsCollection', [
  'ReadJson',
  'WriteJson',
  'PrintReceipt',
  'WindowsGetPrinterNames',
  'WindowsPrintReceipt',
]);

export const App = bind('App', [
  'ExportCSVFile',
  'ImportCategoryCSV',
  'ImportProductCSV',
  'UpdateMultipleProducts',
  'UploadFile',
  'SaveFile',
]);

// Shell functions.
export const Environment = () => call('runtime', 'Environment', []);
export const WindowFullscreen = () => call('runtime', 'WindowFullscreen', []);
export const WindowUnfullscreen = () => call('runtime', 'WindowUnfullscreen', []);
