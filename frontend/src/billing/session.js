// The billing screen's state and actions, kept apart from the components so
// the life of a bill (numbering, stores, counter moves, refreshes) can be
// exercised without a browser. Backend, settings documents, feedback and
// printing are handed in.
import { computed, reactive, shallowRef } from 'vue';
import { setPath } from '../shared/edits.js';
import { composeNumber, deepCopy, invoiceTotal, periodRange, removeFromList } from '../shared/helpers.js';
import { latestOnly } from '../shared/latest.js';
import {
  addItem,
  createSerialQueue,
  groupProducts,
  hasCard,
  needsOptionPicker,
  newBill,
  nextKot,
  orderItem,
  visibleProducts,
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

/**
 * deps:
 *   models   – ModelsCollection wrappers
 *   counters – the live CarryCounters document
 *   config   – the live configVariables document
 *   notify(severity, summary, detail?) – toast
 *   printer  – { receipt(invoice), kot(invoice) }
 *   later(fn, ms) – timer (setTimeout)
 */
export function createBillingSession({ models, counters, config, notify, printer, later = setTimeout }) {
  // Read-only lists replaced whole: shallow refs keep hundreds of records out
  // of deep reactivity.
  const bills = shallowRef([]);
  const categories = shallowRef([{ ID: 0, Name: '------' }]);
  const products = shallowRef([]);

  const filter = reactive({ CategoryID: null, searchValue: '' });
  const editor = reactive({ visible: false, invoice: null, productSelected: null });

  const cards = computed(() => bills.value.filter(hasCard));
  const productGroups = computed(() =>
    groupProducts(visibleProducts(products.value, filter.CategoryID, filter.searchValue)),
  );

  const storeInOrder = createSerialQueue();
  // Only the newest listing may replace the cards: an older answer arriving
  // late must not bring back a state the user has already moved past.
  const listInvoices = latestOnly((from, to) => models.ListInvoices('all', from, to));
  let saving = null;

  function hideEditor() {
    editor.visible = false;
    editor.invoice = null;
    editor.productSelected = null;
  }

  async function loadBills() {
    const [from, to] = todayBounds();
    let answer;
    try {
      answer = await listInvoices(from, to);
    } catch {
      return; // the cards stay as they were
    }
    if (!answer.current) return;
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

  async function newInvoice() {
    let n;
    try {
      n = Number(await models.CountInvoices()) || 0;
    } catch {
      n = 0;
    }
    const settings = config.settings ?? {};
    const number = composeNumber(settings.invoicePrefix, settings.invoiceStartNumber, n + 1);
    editor.invoice = newBill(nextKot(counters.kot), number);
    editor.productSelected = null;
    editor.visible = true;
  }

  function openBill(bill) {
    editor.invoice = deepCopy(bill);
    editor.productSelected = null;
    editor.visible = true;
  }

  function cancel() {
    hideEditor();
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
    if (!id) counters.kot = nextKot(counters.kot);
    notify('info', 'Invoice Saved');
    await refresh();
  }

  // "Paid"/"Due": the editor's bill already holds the choice; store it at once
  // and keep the editor open.
  async function storePaid() {
    const inv = editor.invoice;
    if (!inv) return;
    const args = [inv.ID, ...storeArgs(inv)];
    try {
      await storeInOrder(() => models.UpdateInvoice(...args));
    } catch {
      return;
    }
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
    if (editor.invoice?.Data?.items?.includes(line)) line.quantity = quantity;
  }

  function removeLine(line) {
    const data = editor.invoice?.Data;
    if (!data || !Array.isArray(data.items)) return;
    data.items = removeFromList(data.items, line);
  }

  // Print jobs go out one whole job after another. On the chunked device
  // path a job is many small calls; two jobs sent at once would interleave
  // their chunks at the printer and garble both tickets.
  let printing = Promise.resolve();
  function printJob(fn, inv) {
    const run = printing.then(() => fn(inv)).catch(() => {}); // failures are not shown
    printing = run;
    return run;
  }

  function printReceipt() {
    if (editor.invoice) printJob(printer.receipt, editor.invoice);
  }

  function printKot() {
    if (editor.invoice) printJob(printer.kot, editor.invoice);
  }

  // The KOT follows on the same bill object, so an edit made within the delay
  // shows on the ticket.
  function printBoth() {
    const inv = editor.invoice;
    if (!inv) return;
    printJob(printer.receipt, inv);
    later(() => printJob(printer.kot, inv), KOT_DELAY_MS);
  }

  return {
    bills,
    cards,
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
  };
}
