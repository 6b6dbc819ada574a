// The business settings form edits a private copy of configVariables and
// hands it back only on a confirmed save.
import { composeNumber, deepCopy } from '../shared/helpers.js';
import { nextInvoiceNumber } from '../billing/billing.js';

// Replaces each top-level section of `target` by a deep copy of `source`'s,
// so the two share nothing afterwards. Used both to take the working copy
// (and "Reset") and to save it back.
export function assignSections(target, source) {
  const copy = deepCopy(source);
  for (const key of Object.keys(copy)) target[key] = copy[key];
  return target;
}

// The invoice number the numbering has reached: prefix followed by start
// number + stored invoices; an emptied start number counts as 0.
export function invoicePreview(settings, count) {
  const start = settings?.invoiceStartNumber;
  const base = start === null || start === undefined || start === '' ? 0 : start;
  return composeNumber(settings?.invoicePrefix ?? '', base, count);
}

// One count request per change, no merging. Each answer reads the working
// copy when it arrives, so the preview always shows the latest state even if
// answers come back out of order. A failed count leaves the preview alone.
export function previewUpdater(countInvoices, readSettings, show) {
  return () =>
    Promise.resolve()
      .then(countInvoices)
      .then(
        (count) => show(invoicePreview(readSettings(), count)),
        () => {},
      );
}

// The number the next new bill will really get under the working copy's
// prefix and start number: one above the highest ever issued under that
// prefix (deleted bills and numbers only printed included), as "New Invoice"
// numbers it. One question per change; an answer for a prefix that has been
// changed since is dropped, the later question answers for the new one. A
// failed question leaves the preview alone.
export function nextNumberUpdater(highestOf, readSettings, readLastIssued, show) {
  const prefixOf = (settings) => (settings?.invoicePrefix == null ? '' : String(settings.invoicePrefix));
  return () => {
    const prefix = prefixOf(readSettings());
    // asked at once, so the questions leave in the order of the changes
    return new Promise((resolve) => resolve(highestOf(prefix))).then(
      (highest) => {
        const settings = readSettings();
        if (prefixOf(settings) !== prefix) return;
        show(nextInvoiceNumber(prefix, settings?.invoiceStartNumber ?? '', highest, readLastIssued()).text);
      },
      () => {},
    );
  };
}
