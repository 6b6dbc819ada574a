// One thin wrapper per bound method. Arguments go through unchanged and in
// order; each wrapper resolves with the method's result or rejects with its
// failure text. Methods without a result resolve with no value (the host
// answers them with null, which must not look like a result).
import { call } from './bridge.js';

const RESULT = true;
const NO_RESULT = false;

function bind(object, methods) {
  const wrappers = {};
  for (const [method, hasResult] of Object.entries(methods)) {
    wrappers[method] = hasResult
      ? (...args) => call(object, method, args)
      : (...args) => call(object, method, args).then(() => undefined);
  }
  return Object.freeze(wrappers);
}

export const ModelsCollection = bind('ModelsCollection', {
  ListCategories: RESULT,
  CreateCategory: NO_RESULT,
  UpdateCategory: NO_RESULT,
  DeleteCategory: NO_RESULT,
  ListProducts: RESULT,
  CreateProduct: NO_RESULT,
  UpdateProduct: NO_RESULT,
  DeleteProduct: NO_RESULT,
  ListInvoices: RESULT,
  ListInvoicesPage: RESULT,
  CountInvoices: RESULT,
  HighestInvoiceNumber: RESULT,
  CreateInvoice: NO_RESULT,
  UpdateInvoice: NO_RESULT,
  DeleteInvoice: NO_RESULT,
});

// A bill's life at the counter and the tables: each change names the
// Version the page holds and answers the stored bill (or { bill, round } /
// { bill, cancellation }).
export const BillsCollection = bind('BillsCollection', {
  SetNumbering: NO_RESULT,
  OpenBill: RESULT,
  SaveBill: RESULT,
  GetBill: RESULT,
  ListOpenBills: RESULT,
  SendRound: RESULT, // round null when nothing changed
  CancelLine: RESULT,
  MoveBill: RESULT,
  MergeBill: RESULT,
  PrintBill: RESULT,
  SettleBill: RESULT,
  CancelBill: RESULT,
  NextKotNumber: RESULT,
  ResetKot: NO_RESULT,
  AdoptKotCounter: NO_RESULT, // once per database: the counter of an older version
  SetKotDaily: NO_RESULT,
});

// Summaries of the stored bills of a range; amounts in paise.
export const ReportsCollection = bind('ReportsCollection', {
  TaxSummary: RESULT,
  DayEnd: RESULT,
  SalesSummary: RESULT,
});

export const UtilsCollection = bind('UtilsCollection', {
  ReadJson: RESULT, // null when the document was never stored
  WriteJson: NO_RESULT,
  StartJsonAfresh: NO_RESULT, // after the owner chose to go on without a damaged document
  RestoreJsonFromBackup: NO_RESULT, // the newest readable copy of one document, bills untouched
  PrintReceipt: NO_RESULT,
  WindowsGetPrinterNames: RESULT, // null when there is no printer
  WindowsPrintReceipt: NO_RESULT,

  // The restaurant's printers and their queues (see the README's Printing).
  ListPrinters: RESULT,
  SavePrinters: RESULT, // the list as stored, new printers with their ids
  AdoptPrinterChoice: RESULT, // once: today's single printer becomes the receipt printer
  ListPrinterDevices: RESULT, // null when no device is plugged in
  TestPrinter: RESULT, // state 'printed', 'queued' or 'failed', and the reason
  PrintTicket: RESULT, // ticket, printer, state 'printed', 'queued' or 'waiting', and the reason
  ListWaitingTickets: RESULT,
  RetryTicket: NO_RESULT,
  MoveTicket: NO_RESULT,
  DiscardTicket: NO_RESULT,
  RouteKitchenRound: RESULT, // one entry a printer: printer, printerName, lines
});

export const App = bind('App', {
  ExportCSVFile: NO_RESULT,
  ExportCSVBegin: RESULT,
  ExportCSVAppend: NO_RESULT,
  ExportCSVEnd: NO_RESULT,
  ImportCategoryCSV: NO_RESULT,
  ImportProductCSV: RESULT, // null when nothing was imported
  UpdateMultipleProducts: NO_RESULT,
  PreviewCategoryCSV: RESULT, // null when no file was picked
  PreviewProductCSV: RESULT,
  CommitCSVImport: RESULT,
  CSVImportProgress: RESULT,
  ExportCategoryCSV: NO_RESULT,
  ExportProductCSV: NO_RESULT,
  UploadFile: RESULT,
  SaveFile: NO_RESULT,
  ListBackups: RESULT,
  CreateBackup: NO_RESULT, // starts one; BackupProgress tells how it goes
  RestoreBackup: NO_RESULT, // starts one, after a backup of the current state
  BackupProgress: RESULT,
  GetBackupFolder: RESULT, // the second folder's path, and why copying there last failed
  SetBackupFolder: NO_RESULT, // '' clears it
  ClockCheck: RESULT, // the computer's time against the newest bill and backup
});

// Functions of the desktop shell itself.
const runtime = bind('runtime', {
  Environment: RESULT,
  WindowFullscreen: NO_RESULT,
  WindowUnfullscreen: NO_RESULT,
});

export const Environment = () => runtime.Environment();
export const WindowFullscreen = () => runtime.WindowFullscreen();
export const WindowUnfullscreen = () => runtime.WindowUnfullscreen();
