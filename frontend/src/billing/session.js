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

// The backend's refusal of a store made from an out-of-date copy.
export const STALE_BILL = 'This bill was changed in another window; it has been reloaded';
export const NOTHING_NEW = 'Nothing new to send to the kitchen';

// Why a sent item is taken back: the cashier picks one ("Other" with a text).
export const CANCEL_REASONS = Object.freeze(['Customer changed mind', 'Wrong item entered', 'Out of stock', 'Other']);

// What the kitchen has of a line (0: nothing sent).
export const sentOf = (line) => Math.max(0, Math.trunc(Number(line?.sent) || 0));

// Lines with more on the bill than the kitchen has.
export function unsentLines(invoice) {
  const items = invoice?.Data?.items;
  return Array.isArray(items) ? items.filter((l) => (Number(l?.quantity) || 0) > sentOf(l)) : [];
}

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
 *   bills    – BillsCollection wrappers (open, store by version, rounds…)
 *   counters – the live CarryCounters document
 *   config   – the live configVariables document
 *   notify(severity, summary, detail?, action?) – toast; action { label, run }
 *   printer  – { receipt(invoice), kot(ticket), cancellation(ticket) }, each
 *              resolving with { ok: true } or { ok: false, error }; a KOT
 *              ticket is the bill with the round's lines as its items
 *   ask(question) – resolves with true or false (Save & Close asks whether
 *              to send the unsent lines first); none: they are not sent
 *   later(fn, ms) – timer (setTimeout)
 *   ready    – settles once counters and config hold what is stored: a new
 *              bill's KOT and invoice numbers are read from them
 *   saved()  – after a bill was stored from the editor (the shell's clock check)
 */
export function createBillingSession({
  models,
  bills: service,
  ask = async () => false,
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
    return Promise.all([refresh(), loadMenu(), syncKot()]);
  }

  // The KOT counter on screen is the backend's (the last KOT sent, from
  // any window): read at start and after each round. The backend is told the
  // settings' daily restart first, as the owner may have changed it. A read
  // that started before this page moved the counter (a reset, a round) is
  // older than what the screen shows and is dropped.
  let kotMoves = 0;
  function moveKot(value) {
    kotMoves += 1;
    counters.kot = value;
  }
  async function syncKot() {
    const moves = kotMoves;
    try {
      await ready;
      // An older version counted KOTs in the stored document; the backend
      // takes that count once, so an upgrade keeps the cashier's counter.
      const stored = Number(counters.kot);
      if (Number.isInteger(stored) && stored >= 0) await service.AdoptKotCounter(stored).catch(() => {});
      await service.SetKotDaily(Boolean(config.settings?.kotDailyReset));
      const next = Number(await service.NextKotNumber());
      if (Number.isFinite(next) && next >= 1 && kotMoves === moves) counters.kot = next - 1;
    } catch {
      // The page's own count stays on screen.
    }
  }

  // The number of the new bill on screen, until it is printed or saved: then
  // it is issued for good (CarryCounters.lastInvoiceNumber) and no later bill
  // can get it, even when this one is cancelled or deleted. A bill cancelled
  // before either leaves its number to the next one. The backend issues the
  // number itself; this is what the heading shows meanwhile.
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

  function numbering() {
    const settings = config.settings ?? {};
    const prefix = settings.invoicePrefix == null ? '' : String(settings.invoicePrefix);
    return { prefix, start: settings.invoiceStartNumber };
  }

  // The backend numbers bills from the settings' prefix and start number; it
  // is told before every call that may issue one (they may have changed).
  function syncNumbering() {
    const { prefix, start } = numbering();
    return service.SetNumbering(prefix, start == null ? '' : start);
  }

  async function draftBill() {
    await ready;
    const { prefix, start } = numbering();
    let highest = 0;
    try {
      highest = Number(await models.HighestInvoiceNumber(prefix)) || 0;
    } catch {
      // CarryCounters still knows the numbers this page issued.
    }
    const number = nextInvoiceNumber(prefix, start, highest, counters.lastInvoiceNumber);
    const bill = newBill(nextKot(counters.kot), number.text);
    unissued = { bill, prefix, value: number.value };
    return bill;
  }

  function show(bill) {
    asOpened = JSON.stringify(bill);
    editor.invoice = bill;
    editor.productSelected = null;
    editor.visible = true;
  }

  async function newInvoice() {
    show(await draftBill());
  }

  // A bill without lines is not a bill: it is neither stored nor printed.
  function isEmpty(inv) {
    return !Array.isArray(inv?.Data?.items) || inv.Data.items.length === 0;
  }

  // A bill as ListInvoices or GetBill gives it; a card of ListOpenBills
  // (no lines) is fetched whole first.
  async function openBill(bill) {
    if (bill?.ID && !Array.isArray(bill?.Data?.items)) {
      try {
        bill = await service.GetBill(bill.ID);
      } catch (error) {
        notify('error', 'Could not open the bill', failureText(error));
        return;
      }
    }
    show(deepCopy(bill));
  }

  // The editor's bill to another table ("Move table"), or another open bill
  // brought into it ("Merge"); both store the editor's edits first.
  async function moveBill(table) {
    const inv = editor.invoice;
    if (!inv) return false;
    try {
      await store(inv);
      adopt(inv, await storeInOrder(() => service.MoveBill(inv.ID, inv.Version ?? 0, table)));
    } catch (error) {
      await refused(inv, error, 'Bill not moved');
      return false;
    }
    asOpened = JSON.stringify(inv);
    notify('info', `Moved to ${table}`);
    return true;
  }

  async function mergeBill(other) {
    const inv = editor.invoice;
    if (!inv || !other?.ID) return false;
    try {
      await store(inv);
      const merged = await storeInOrder(() =>
        service.MergeBill(inv.ID, inv.Version ?? 0, other.ID, other.Version ?? 0),
      );
      show(deepCopy(merged));
    } catch (error) {
      await refused(inv, error, 'Bills not merged');
      return false;
    }
    notify('info', 'Bills merged');
    await loadBills();
    return true;
  }

  // A table's bill: the open one if it has one, else a new one opened (and
  // stored) at once, so that no other window opens a second bill there.
  async function openTable(name) {
    let rows;
    try {
      rows = (await service.ListOpenBills())?.rows ?? [];
    } catch (error) {
      notify('error', 'Could not open the table', failureText(error));
      return;
    }
    const open = rows.find((r) => r?.Data?.tableNo === name);
    try {
      if (open) {
        openBill(await service.GetBill(open.ID));
        return;
      }
      const bill = await draftBill();
      bill.Data.tableNo = name;
      await syncNumbering();
      const stored = await service.OpenBill(draftOf(bill));
      unissued = null;
      show(deepCopy(stored));
    } catch (error) {
      notify('error', 'Could not open the table', failureText(error));
    }
  }

  // A dine-in bill stored but not yet printed, with nothing in it, leaves its
  // table free again and uses no number.
  function cancel() {
    const inv = editor.invoice;
    hideEditor();
    if (inv?.ID && inv.Data?.state === 'open' && isEmpty(inv) && !inv.Data?.invoice_number) {
      storeInOrder(() => service.CancelBill(inv.ID, inv.Version, 'Opened by mistake')).then(
        () => loadBills(),
        () => {},
      );
    }
  }

  // Whether closing the editor now would lose lines: the bill has lines and
  // differs from what was opened or last stored. (A bill without lines
  // cannot be stored, so closing it loses nothing that could be kept.)
  function unsavedChanges() {
    const inv = editor.invoice;
    return Boolean(inv) && !isEmpty(inv) && JSON.stringify(inv) !== asOpened;
  }

  function draftOf(inv) {
    return {
      CustomerName: inv.CustomerName,
      CustomerAddress: inv.CustomerAddress,
      Paid: inv.Paid === true,
      Data: deepCopy(inv.Data),
    };
  }

  // The stored bill's own keys taken into the editor's copy, keeping what the
  // cashier typed meanwhile: record fields, numbers, state, the kitchen's
  // history and each line's sent marks.
  function adopt(inv, stored) {
    if (!inv || !stored) return;
    inv.ID = stored.ID;
    inv.Version = stored.Version;
    inv.CreatedAt = stored.CreatedAt;
    inv.TotalCost = stored.TotalCost;
    const data = stored.Data ?? {};
    inv.Data = inv.Data ?? {};
    for (const key of ['state', 'openedAt', 'kitchen', 'kot', 'invoice_number', 'tableNo', 'mergedFrom']) {
      if (key in data) inv.Data[key] = deepCopy(data[key]);
    }
    const items = Array.isArray(inv.Data.items) ? inv.Data.items : [];
    const storedItems = Array.isArray(data.items) ? data.items : [];
    const used = new Set();
    for (const line of items) {
      const i = storedItems.findIndex((l, k) => !used.has(k) && l.id === line.id && l.title === line.title);
      if (i < 0) {
        delete line.sent;
        delete line.kots;
        continue;
      }
      used.add(i);
      const from = storedItems[i];
      if ('sent' in from) line.sent = from.sent;
      if ('kots' in from) line.kots = deepCopy(from.kots);
      // A line the kitchen has more of than the editor shows was taken back
      // elsewhere; the stored quantity is what the kitchen makes.
      if ((Number(line.quantity) || 0) < sentOf(from)) line.quantity = from.quantity;
    }
    if (inv.Data.invoice_number && unissued?.bill === toRaw(inv)) issueNumberOf(inv);
  }

  // A refused store: an out-of-date copy is replaced by the stored bill and
  // the cashier told why; anything else is said as it came.
  async function refused(inv, error, what) {
    const text = failureText(error);
    if (text === STALE_BILL && inv?.ID) {
      try {
        const stored = await service.GetBill(inv.ID);
        if (editor.invoice === inv) show(deepCopy(stored));
      } catch {
        // the message still stands
      }
      notify('error', 'Bill reloaded', STALE_BILL);
      return;
    }
    notify('error', what, text);
  }

  // Stores the editor's bill as it stands: opened on the first store, its
  // edits after that. The arguments are taken now (later edits do not leak
  // into a store already queued), the version when the store leaves, after
  // the store before it has answered.
  function store(inv) {
    const draft = draftOf(inv);
    return storeInOrder(async () => {
      if (!inv.ID) {
        await syncNumbering();
        const stored = await service.OpenBill(draft);
        adopt(inv, stored);
        return stored;
      }
      const stored = await service.SaveBill({ ID: inv.ID, Version: inv.Version ?? 0, ...draft });
      adopt(inv, stored);
      return stored;
    });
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
    saving = inv;
    try {
      const dineIn = inv.Data?.orderType === 'dine-in';
      if (dineIn && unsentLines(inv).length > 0 && (await ask(sendFirstQuestion(inv)))) {
        if (!(await sendRound(inv))) return;
      } else {
        await store(inv);
      }
      // A paid bill is settled: numbered, and its table free again.
      if (inv.Paid === true && inv.Data?.state !== 'settled') {
        await syncNumbering();
        const settled = await storeInOrder(() =>
          service.SettleBill(inv.ID, inv.Version ?? 0, true, inv.Data?.paymentType ?? ''),
        );
        adopt(inv, settled);
      }
    } catch (error) {
      await refused(inv, error, 'Bill not saved');
      return; // editor stays open as it is; the user may try again
    } finally {
      if (saving === inv) saving = null;
    }
    notify('info', 'Invoice Saved');
    saved();
    await refresh();
  }

  function sendFirstQuestion(inv) {
    const n = unsentLines(inv).length;
    return `${n} ${n === 1 ? 'line has' : 'lines have'} not gone to the kitchen. Send ${n === 1 ? 'it' : 'them'} first?`;
  }

  // "Paid"/"Due": the editor's bill already holds the choice; store it at once
  // and keep the editor open. A new bill keeps it until it is first stored.
  async function storePaid() {
    const inv = editor.invoice;
    if (!inv || !inv.ID) return;
    const stored = JSON.stringify(inv);
    try {
      await store(inv);
    } catch (error) {
      await refused(inv, error, 'Bill not saved');
      return;
    }
    if (editor.invoice === inv) asOpened = stored === JSON.stringify(inv) ? stored : JSON.stringify(inv);
    notify('info', 'Update Saved');
    await loadBills();
  }

  async function toggleStatus(bill) {
    const copy = deepCopy(bill);
    copy.Data = copy.Data ?? {};
    copy.Data.orderStatus = copy.Data.orderStatus === 'Wait' ? 'Ready' : 'Wait';
    try {
      await storeInOrder(() => service.SaveBill({ ID: copy.ID, Version: copy.Version ?? 0, ...draftOf(copy) }));
    } catch (error) {
      await refused(null, error, 'Status not saved');
      if (failureText(error) === STALE_BILL) await refresh();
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

  async function resetCounter() {
    moveKot(0);
    try {
      await service.ResetKot();
    } catch (error) {
      notify('error', 'KOT counter not reset', failureText(error));
    }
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

  // A quantity below what the kitchen has is not an edit but a take-back:
  // the answer is { takeBack: n } and the caller asks why (see takeBack).
  function setQuantity(line, quantity) {
    if (!editor.invoice?.Data?.items?.includes(line)) return null;
    const q = wholeQuantity(quantity);
    const sent = sentOf(line);
    if (q < sent) {
      if ((Number(line.quantity) || 0) > sent) line.quantity = sent;
      return { takeBack: sent - q };
    }
    line.quantity = q;
    return null;
  }

  function removeLine(line) {
    const data = editor.invoice?.Data;
    if (!data || !Array.isArray(data.items)) return null;
    if (sentOf(line) > 0) {
      if ((Number(line.quantity) || 0) > sentOf(line)) line.quantity = sentOf(line);
      return { takeBack: sentOf(line) };
    }
    data.items = removeFromList(data.items, line);
    return null;
  }

  // Takes `quantity` of a sent line back from the kitchen for `reason`, and
  // prints the cancellation ticket.
  async function takeBack(line, quantity, reason) {
    const inv = editor.invoice;
    if (!inv?.ID || !inv.Data?.items?.includes(line)) return false;
    let answer;
    try {
      await store(inv);
      const index = inv.Data.items.indexOf(line);
      answer = await storeInOrder(() => service.CancelLine(inv.ID, inv.Version ?? 0, index, quantity, reason));
    } catch (error) {
      await refused(inv, error, 'Item not taken back');
      return false;
    }
    const stored = answer?.bill;
    inv.ID = stored.ID;
    inv.Version = stored.Version;
    inv.TotalCost = stored.TotalCost;
    inv.Data = deepCopy(stored.Data);
    asOpened = JSON.stringify(inv);
    queuePrint(printer.cancellation ?? printer.kot, cancellationTicket(inv, answer.cancellation), 'Cancellation');
    return true;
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

  // A KOT of one round: the bill's heading with the round's lines only.
  function roundTicket(inv, round, reprint = false) {
    const ticket = asShown(inv);
    ticket.Data.kot = round.kot;
    ticket.Data.items = (round.lines ?? []).map((l) => ({ ...l }));
    if (reprint) ticket.Data.reprint = true;
    return ticket;
  }

  function cancellationTicket(inv, cancellation) {
    const ticket = asShown(inv);
    ticket.Data.kot = cancellation.kot;
    ticket.Data.cancellation = deepCopy(cancellation);
    ticket.Data.items = [{ ...cancellation }];
    return ticket;
  }

  // Stores the bill and sends what the kitchen does not have yet as a round;
  // prints that round's KOT. Answers whether a round went out.
  async function sendRound(inv) {
    await store(inv);
    await service.SetKotDaily(Boolean(config.settings?.kotDailyReset)).catch(() => {});
    const answer = await storeInOrder(() => service.SendRound(inv.ID, inv.Version ?? 0));
    adopt(inv, answer?.bill);
    if (editor.invoice === inv) asOpened = JSON.stringify(inv);
    const round = answer?.round;
    if (!round) {
      notify('info', NOTHING_NEW);
      return false;
    }
    moveKot(round.kot);
    queuePrint(printer.kot, roundTicket(inv, round), 'KOT');
    syncKot();
    return true;
  }

  async function printKot() {
    const inv = editor.invoice;
    if (!inv || isEmpty(inv)) return undefined;
    try {
      await sendRound(inv);
    } catch (error) {
      await refused(inv, error, 'KOT not sent');
    }
    return printing;
  }

  // "Reprint KOT" of an earlier round, marked as a reprint.
  function reprintKot(kot) {
    const inv = editor.invoice;
    const round = inv?.Data?.kitchen?.rounds?.find((r) => r.kot === kot);
    if (!round) return undefined;
    return queuePrint(printer.kot, roundTicket(inv, round, true), 'KOT');
  }

  // The receipt: the bill is stored and printed (which numbers it).
  async function printReceipt(inv = editor.invoice) {
    if (!inv || isEmpty(inv)) return undefined;
    try {
      await store(inv);
      await syncNumbering();
      const stored = await storeInOrder(() => service.PrintBill(inv.ID, inv.Version ?? 0));
      adopt(inv, stored);
      if (editor.invoice === inv) asOpened = JSON.stringify(inv);
    } catch (error) {
      await refused(inv, error, 'Receipt not printed');
      return undefined;
    }
    issueNumberOf(inv);
    return queuePrint(printer.receipt, asShown(inv), 'Receipt');
  }

  // The KOT follows on the same bill object, so an edit made within the delay
  // goes with it.
  function printBoth() {
    const inv = editor.invoice;
    if (!inv || isEmpty(inv)) return;
    const receipt = printReceipt(inv);
    later(async () => {
      await receipt;
      try {
        await sendRound(inv);
      } catch (error) {
        await refused(inv, error, 'KOT not sent');
      }
    }, KOT_DELAY_MS);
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
    openTable,
    moveBill,
    mergeBill,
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
    takeBack,
    printReceipt,
    printKot,
    reprintKot,
    printBoth,
    shownBill,
  };
}
