// The billing screen's state and actions, kept apart from the components so
// the life of a bill (numbering, stores, counter moves, refreshes) can be
// exercised without a browser. Backend, settings documents, feedback and
// printing are handed in.
import { computed, reactive, shallowRef, toRaw } from 'vue';
import { setPath } from '../shared/edits.js';
import { deepCopy, invoiceTotal, periodRange, removeFromList } from '../shared/helpers.js';
import { failureText } from '../shared/failure.js';
import { latestOnly } from '../shared/latest.js';
import {
  addItem,
  createSerialQueue,
  groupProducts,
  hasCard,
  needsOptionPicker,
  newBill,
  nextInvoiceNumber,
  nextKot,
  orderItem,
  visibleProducts,
  wholeQuantity,
} from './billing.js';

// Delay between the receipt and the KOT of "Receipt & KOT".
export const KOT_DELAY_MS = 500;

const isoText = (v) => (typeof v?.toISOString === 'function' ? v.toISOString() : new Date(v).toISOString());

// Start and end of the current local day as UTC ISO texts.
export function todayBounds() {
  const range = periodRange('day');
  const start = range?.startOf ?? range?.[0];
  const end = range?.endOf ?? range?.[1];
  return [isoText(start), isoText(end)];
}

// Today's bills asked for while the page is still starting (main.js), with
// the settings (shared/state.js): the billing screen is always the first
// screen, and its list is then on its way while the page mounts instead of
// after. The first listing of the same day takes the answer, once; one that
// failed is asked for again.
let early = null; // { from, to, answer }

export function askForTodaysBillsEarly(models) {
  const [from, to] = todayBounds();
  const answer = Promise.resolve(models.ListInvoices('all', from, to));
  answer.catch(() => {}); // met by the listing that takes it
  early = { from, to, answer, models };
}

function takeEarlyAnswer(from, to) {
  const e = early;
  early = null;
  if (!e || e.from !== from || e.to !== to) return null;
  return e.answer.catch(() => e.models.ListInvoices('all', from, to));
}

/**
 * deps:
 *   models   – ModelsCollection wrappers
 *   counters – the live CarryCounters document
 *   config   – the live configVariables document
 *   notify(severity, summary, detail?, action?) – toast; action { label, run }
 *   printer  – { receipt(invoice), kot(invoice) }, each resolving with
 *              { ok: true } or { ok: false, error }
 *   later(fn, ms) – timer (setTimeout)
 *   ready    – settles once counters and config hold what is stored: a new
 *              bill's KOT and invoice numbers are read from them
 *   saved()  – after a bill was stored from the editor (the shell's clock check)
 */
export function createBillingSession({
  models,
  counters,
  config,
  notify,
  printer,
  later = setTimeout,
  ready = Promise.resolve(),
  saved = () => {},
}) {
  // Read-only lists replaced whole: shallow refs keep hundreds of records out
  // of deep reactivity.
  const bills = shallowRef([]);
  const categories = shallowRef([{ ID: 0, Name: '------' }]);
  const products = shallowRef([]);

  const filter = reactive({ CategoryID: null, searchValue: '' });
  const editor = reactive({ visible: false, invoice: null, productSelected: null });

  const cards = computed(() => bills.value.filter(hasCard));
  // True until today's first listing has answered (the program may still be
  // checking its database): an empty screen then means "not yet", not "none".
  const loading = shallowRef(true);
  const productGroups = computed(() =>
    groupProducts(visibleProducts(products.value, filter.CategoryID, filter.searchValue)),
  );

  const storeInOrder = createSerialQueue();
  // Only the newest listing may replace the cards: an older answer arriving
  // late must not bring back a state the user has already moved past.
  const listInvoices = latestOnly((from, to) => takeEarlyAnswer(from, to) ?? models.ListInvoices('all', from, to));
  let saving = null;

  // The editor's bill as it was opened or last stored, to tell whether
  // closing it would lose anything.
  let asOpened = null;

  function hideEditor() {
    editor.visible = false;
    editor.invoice = null;
    editor.productSelected = null;
    asOpened = null;
  }

  async function loadBills() {
    const [from, to] = todayBounds();
    let answer;
    try {
      answer = await listInvoices(from, to);
    } catch {
      loading.value = false;
      return; // the cards stay as they were
    }
    if (!answer.current) return;
    loading.value = false;
    const list = answer.value;
    bills.value = Array.isArray(list) ? list.map((r) => deepCopy(r)) : [];
  }

  function refresh() {
    hideEditor();
    return loadBills();
  }

  async function loadMenu() {
    const [cats, prods] = await Promise.allSettled([models.ListCategories(), models.ListProducts()]);
    if (cats.status === 'fulfilled') {
      const list = Array.isArray(cats.value) ? cats.value : [];
      categories.value = [{ ID: 0, Name: '------' }, ...list.map((c) => ({ ID: c.ID, Name: c.Name }))];
    }
    if (prods.status === 'fulfilled') {
      const list = Array.isArray(prods.value) ? prods.value : [];
      products.value = list.map((p) => ({
        ID: p.ID,
        Name: p.Name,
        Description: p.Description,
        CategoryID: p.CategoryID,
        Data: p.Data,
      }));
    }
  }

  function enter() {
    return Promise.all([refresh(), loadMenu()]);
  }

  // The number of the new bill on screen, until it is printed or saved: then
  // it is issued for good (CarryCounters.lastInvoiceNumber) and no later bill
  // can get it, even when this one is cancelled or deleted. A bill cancelled
  // before either leaves its number to the next one.
  let unissued = null; // { bill, prefix, value }

  function issueNumberOf(inv) {
    if (!unissued || unissued.bill !== toRaw(inv)) return;
    const { prefix, value } = unissued;
    unissued = null;
    if (!Number.isFinite(value)) return;
    const last = counters.lastInvoiceNumber;
    if (last && last.prefix === prefix && Number(last.number) >= value) return;
    counters.lastInvoiceNumber = { prefix, number: value };
  }

  async function newInvoice() {
    await ready;
    const settings = config.settings ?? {};
    const prefix = settings.invoicePrefix == null ? '' : String(settings.invoicePrefix);
    let highest = 0;
    try {
      highest = Number(await models.HighestInvoiceNumber(prefix)) || 0;
    } catch {
      // CarryCounters still knows the numbers this page issued.
    }
    const number = nextInvoiceNumber(prefix, settings.invoiceStartNumber, highest, counters.lastInvoiceNumber);
    const bill = newBill(nextKot(counters.kot), number.text);
    unissued = { bill, prefix, value: number.value };
    asOpened = JSON.stringify(bill);
    editor.invoice = bill;
    editor.productSelected = null;
    editor.visible = true;
  }

  // A bill without lines is not a bill: it is neither stored nor printed.
  function isEmpty(inv) {
    return !Array.isArray(inv?.Data?.items) || inv.Data.items.length === 0;
  }

  function openBill(bill) {
    asOpened = JSON.stringify(bill);
    editor.invoice = deepCopy(bill);
    editor.productSelected = null;
    editor.visible = true;
  }

  function cancel() {
    hideEditor();
  }

  // Whether closing the editor now would lose lines: the bill has lines and
  // differs from what was opened or last stored. (A bill without lines
  // cannot be stored, so closing it loses nothing that could be kept.)
  function unsavedChanges() {
    const inv = editor.invoice;
    return Boolean(inv) && !isEmpty(inv) && JSON.stringify(inv) !== asOpened;
  }

  // Arguments of a store, taken from the bill as it stands now: later edits
  // in the editor do not leak into a store already queued.
  function storeArgs(inv) {
    return [inv.CustomerName, inv.CustomerAddress, invoiceTotal(inv), inv.Paid === true, deepCopy(inv.Data)];
  }

  async function saveAndClose() {
    const inv = editor.invoice;
    if (!inv) return;
    // A second click while the first store of this bill is on its way would
    // create the bill twice.
    if (saving === inv) return;
    if (isEmpty(inv)) {
      notify('error', 'Nothing to save', 'Add at least one item to the bill.');
      return;
    }
    const args = storeArgs(inv);
    const id = inv.ID;
    saving = inv;
    try {
      await storeInOrder(() => (id ? models.UpdateInvoice(id, ...args) : models.CreateInvoice(...args)));
    } catch {
      return; // editor stays open as it is; the user may try again
    } finally {
      if (saving === inv) saving = null;
    }
    if (!id) {
      counters.kot = nextKot(counters.kot);
      issueNumberOf(inv);
    }
    notify('info', 'Invoice Saved');
    saved();
    await refresh();
  }

  // "Paid"/"Due": the editor's bill already holds the choice; store it at once
  // and keep the editor open.
  async function storePaid() {
    const inv = editor.invoice;
    if (!inv) return;
    const args = [inv.ID, ...storeArgs(inv)];
    const stored = JSON.stringify(inv);
    try {
      await storeInOrder(() => models.UpdateInvoice(...args));
    } catch {
      return;
    }
    if (editor.invoice === inv) asOpened = stored;
    notify('info', 'Update Saved');
    await loadBills();
  }

  async function toggleStatus(bill) {
    const copy = deepCopy(bill);
    copy.Data = copy.Data ?? {};
    copy.Data.orderStatus = copy.Data.orderStatus === 'Wait' ? 'Ready' : 'Wait';
    try {
      await storeInOrder(() =>
        models.UpdateInvoice(
          copy.ID,
          copy.CustomerName,
          copy.CustomerAddress,
          copy.TotalCost,
          copy.Paid === true,
          copy.Data,
        ),
      );
    } catch {
      return;
    }
    notify('info', `Order Status : ${copy.Data.orderStatus}`);
    await refresh();
  }

  async function deleteBill(bill) {
    try {
      await storeInOrder(() => models.DeleteInvoice(bill.ID));
    } catch {
      return;
    }
    notify('info', 'Confirmed', 'Invoice deleted');
    await refresh();
  }

  function resetCounter() {
    counters.kot = 0;
  }

  // Picks a product: one option goes straight into the bill; otherwise the
  // caller opens the option picker (answer true).
  function pickProduct(product) {
    editor.productSelected = deepCopy(product);
    if (needsOptionPicker(editor.productSelected)) return true;
    addOption(editor.productSelected.Data.items[0]);
    return false;
  }

  function addOption(option) {
    const inv = editor.invoice;
    if (!inv?.Data || !editor.productSelected) return;
    if (!Array.isArray(inv.Data.items)) inv.Data.items = [];
    addItem(inv.Data.items, orderItem(editor.productSelected, option));
  }

  // An edit of the bill on screen, one field by dotted path ("Data.note"). It
  // is made in place: a print or store already queued sees the same bill.
  function editBill(path, value) {
    if (editor.invoice) setPath(editor.invoice, path, value);
  }

  function setQuantity(line, quantity) {
    if (editor.invoice?.Data?.items?.includes(line)) line.quantity = wholeQuantity(quantity);
  }

  function removeLine(line) {
    const data = editor.invoice?.Data;
    if (!data || !Array.isArray(data.items)) return;
    data.items = removeFromList(data.items, line);
  }

  // The bill as the editor shows it at this moment, total included: a new
  // bill has no stored total yet, an edited one a stale one.
  function asShown(inv) {
    const copy = deepCopy(inv);
    copy.TotalCost = invoiceTotal(inv);
    return copy;
  }

  // The bill on screen as a receipt would show it, or null when it has no lines.
  function shownBill() {
    const inv = editor.invoice;
    return !inv || isEmpty(inv) ? null : asShown(inv);
  }

  // Print jobs go out one whole job after another. On the chunked device
  // path a job is many small calls; two jobs sent at once would interleave
  // their chunks at the printer and garble both tickets. A job that fails
  // says why, with "Retry", which prints the same ticket again.
  let printing = Promise.resolve();
  function queuePrint(fn, ticket, what) {
    const run = printing.then(async () => {
      let outcome;
      try {
        outcome = await fn(ticket);
      } catch (error) {
        outcome = { ok: false, error: failureText(error) };
      }
      if (outcome?.ok === true) return;
      const reason = outcome?.error || 'The printer did not answer.';
      notify('error', `${what} not printed`, reason, { label: 'Retry', run: () => queuePrint(fn, ticket, what) });
    });
    printing = run;
    return run;
  }

  function printJob(fn, inv, what) {
    if (!inv || isEmpty(inv)) return undefined;
    issueNumberOf(inv); // a number on paper belongs to this bill
    return queuePrint(fn, asShown(inv), what);
  }

  function printReceipt() {
    return printJob(printer.receipt, editor.invoice, 'Receipt');
  }

  function printKot() {
    return printJob(printer.kot, editor.invoice, 'KOT');
  }

  // The KOT follows on the same bill object, so an edit made within the delay
  // shows on the ticket.
  function printBoth() {
    const inv = editor.invoice;
    if (!inv || isEmpty(inv)) return;
    printJob(printer.receipt, inv, 'Receipt');
    later(() => printJob(printer.kot, inv, 'KOT'), KOT_DELAY_MS);
  }

  return {
    bills,
    cards,
    loading,
    categories,
    products,
    productGroups,
    filter,
    editor,
    enter,
    refresh,
    newInvoice,
    openBill,
    cancel,
    unsavedChanges,
    saveAndClose,
    storePaid,
    toggleStatus,
    deleteBill,
    resetCounter,
    pickProduct,
    addOption,
    editBill,
    setQuantity,
    removeLine,
    printReceipt,
    printKot,
    printBoth,
    shownBill,
  };
}
