import { describe, expect, it } from 'vitest';
import { nextTick, reactive } from 'vue';
import {
  addItem,
  cardLines,
  cardTitle,
  createSerialQueue,
  editorHeading,
  formatAmount,
  groupProducts,
  lineRateText,
  needsOptionPicker,
  newBill,
  nextInvoiceNumber,
  orderItem,
  splitChoices,
  visibleProducts,
} from '../../src/billing/billing.js';
import { askForTodaysBillsEarly, createBillingSession, KOT_DELAY_MS, STALE_BILL } from '../../src/billing/session.js';
import { invoiceTotal } from '../../src/shared/helpers.js';

const product = (ID, Name, extra = {}) => ({
  ID,
  Name,
  Description: extra.Description ?? '',
  CategoryID: extra.CategoryID ?? 0,
  Data: extra.Data ?? {
    type: 'veg',
    hsn: '9963',
    cgst: 2.5,
    sgst: 2.5,
    igst: 0,
    service_charge: 0,
    items: [{ optional: false, title: 'Full', description: '', price: 100, discount: 0 }],
  },
});

const names = (list) => list.map((p) => p.Name);

describe('new bill document', () => {
  it('is exactly the stored shape, keys in order', () => {
    expect(JSON.stringify(newBill(1, '2'))).toBe(
      '{"ID":0,"CustomerName":"","CustomerAddress":"..","TotalCost":0,"Paid":false,"Data":{' +
        '"customerNumber":"+91 ","numberOfPersons":1,"deliveryCharges":0,"packingCharges":0,' +
        '"discountAmount":0,"assignTo":"","orderStatus":"Wait","orderType":"dine-in","paymentType":"UPI",' +
        '"tableNo":"","items":[],"note":"","kot":1,"invoice_number":"2"}}',
    );
  });

  it('gives every call its own lists', () => {
    const a = newBill(1, '1');
    a.Data.items.push({});
    expect(newBill(1, '1').Data.items).toEqual([]);
  });
});

describe('next invoice number', () => {
  it.each([
    ['first bill', ['', 1, 0, undefined], '2', 2],
    ['above the start', ['AB/', 150, 0, null], 'AB/151', 151],
    ['above the highest stored, deleted ones included', ['AB/', 1, 151, null], 'AB/152', 152],
    ['above a number only printed', ['AB/', 1, 151, { prefix: 'AB/', number: 160 }], 'AB/161', 161],
    ['a number printed under another prefix does not count', ['CD/', 1, 4, { prefix: 'AB/', number: 160 }], 'CD/5', 5],
    ['an emptied start number counts as 0', ['INV-', '', 0, null], 'INV-1', 1],
    ['a missing start number counts as 0', [undefined, undefined, 0, null], '1', 1],
    ['a start number stored as text', ['', '100', 3, null], '101', 101],
  ])('%s', (_, args, text, value) => {
    expect(nextInvoiceNumber(...args)).toEqual({ text, value });
  });
});

describe('order lines', () => {
  const paneer = product(7, 'Paneer Tikka', {
    Data: {
      type: 'veg',
      hsn: '2106',
      cgst: 2.5,
      sgst: 2.5,
      igst: 0,
      service_charge: 5,
      items: [
        { optional: false, title: 'Half', description: 'small', price: 150, discount: 0 },
        { optional: false, title: 'Full', description: '', price: 250, discount: 10 },
      ],
    },
  });

  it('copies product and option fields in the stored key order', () => {
    const line = orderItem(paneer, paneer.Data.items[1]);
    expect(JSON.stringify(line)).toBe(
      '{"id":7,"name":"Paneer Tikka","title":"Full","description":"","hsn":"2106","cgst":2.5,"sgst":2.5,' +
        '"service_charge":5,"quantity":1,"discount":10,"price":250}',
    );
  });

  it('leaves out keys the product document lacks, keeps nulls', () => {
    const bare = { ID: 3, Name: 'Tea', Data: { cgst: null, sgst: 0, items: [] } };
    const line = orderItem(bare, { title: 'Cup', price: null });
    expect(Object.keys(line)).toEqual(['id', 'name', 'title', 'cgst', 'sgst', 'quantity', 'price']);
    expect(line.cgst).toBeNull();
    expect(line.price).toBeNull();
    expect('hsn' in line).toBe(false);
  });

  it('merges by product and option title', () => {
    const items = [];
    addItem(items, orderItem(paneer, paneer.Data.items[1]));
    addItem(items, orderItem(paneer, paneer.Data.items[1]));
    addItem(items, orderItem(paneer, paneer.Data.items[0]));
    const other = product(8, 'Paneer Tikka', { Data: paneer.Data });
    addItem(items, orderItem(other, paneer.Data.items[1]));
    expect(items.map((l) => [l.id, l.title, l.quantity])).toEqual([
      [7, 'Full', 2],
      [7, 'Half', 1],
      [8, 'Full', 1],
    ]);
  });

  it('shows the unit rate under a line', () => {
    expect(lineRateText({ price: 250, discount: 10, cgst: 2.5, sgst: 2.5 })).toBe(' ₹240 / 5% ');
    expect(formatAmount(10.5)).toBe('10.5');
    expect(formatAmount(105)).toBe('105');
    expect(formatAmount(null)).toBe('0');
  });
});

describe('option picker', () => {
  const withOptions = (items) => ({ Data: { items } });
  it.each([
    ['one option', withOptions([{ title: 'Full' }]), false],
    ['two options', withOptions([{ title: 'Half' }, { title: 'Full' }]), true],
    ['no options', withOptions([]), true],
    ['options not a list', withOptions({ title: 'Full' }), true],
    ['no document', {}, true],
    ['no product', null, true],
  ])('%s: asks first is %s', (_, product, asks) => {
    expect(needsOptionPicker(product)).toBe(asks);
  });
});

describe('visible products', () => {
  const menu = [
    product(1, 'Papad', { CategoryID: 1 }),
    product(2, 'Mango Lassi', { CategoryID: 2 }),
    product(3, 'Pav Bhaji', { CategoryID: 1 }),
    product(4, 'Cola', { CategoryID: 2, Description: 'chilled PArty bottle' }),
    product(5, 'Lemon soda', { CategoryID: 2 }),
    product(6, 'Spa water', { CategoryID: 2 }),
  ];

  it.each([
    ['category chosen, nothing typed', 2, '', ['Cola', 'Lemon soda', 'Mango Lassi', 'Spa water']],
    ['typed text searches every category', 2, 'pa', ['Cola', 'Papad', 'Pav Bhaji', 'Spa water']],
    ['search ignores case of the text', null, 'PA', ['Cola', 'Papad', 'Pav Bhaji', 'Spa water']],
    ['the "------" entry shows all', 0, '', ['Cola', 'Lemon soda', 'Mango Lassi', 'Papad', 'Pav Bhaji', 'Spa water']],
    ['nothing chosen shows all', null, '', ['Cola', 'Lemon soda', 'Mango Lassi', 'Papad', 'Pav Bhaji', 'Spa water']],
    ['no match', 1, 'zzz', []],
  ])('%s', (_, cat, search, expected) => {
    expect(names(visibleProducts(menu, cat, search))).toEqual(expected);
  });

  it('sorts by character codes and keeps equal names in listed order', () => {
    const list = [product(1, 'b'), product(2, 'B'), product(3, 'a'), product(4, 'B'), product(5, 'A')];
    expect(visibleProducts(list, null, '').map((p) => p.ID)).toEqual([5, 2, 4, 3, 1]);
    expect(names(list)).toEqual(['b', 'B', 'a', 'B', 'A']); // input untouched
  });

  it.each([
    [
      ['apple', 'Banana', 'Avocado'],
      [
        ['A', ['Avocado', 'apple']],
        ['B', ['Banana']],
      ],
    ],
    [
      ['apple', 'Banana'],
      [
        ['B', ['Banana']],
        ['A', ['apple']],
      ],
    ],
    [
      ['', 'Tea', 'tea'],
      [
        ['#', ['']],
        ['T', ['Tea', 'tea']],
      ],
    ],
  ])('groups %j by upper-cased initial', (input, expected) => {
    const groups = groupProducts(
      visibleProducts(
        input.map((n, i) => product(i + 1, n)),
        null,
        '',
      ),
    );
    expect(groups.map((g) => [g.letter, names(g.products)])).toEqual(expected);
  });
});

describe('card and editor texts', () => {
  it.each([
    [{ CustomerName: '', Data: { customerNumber: '+91 ', kot: 1 } }, '+91 /KOT - 1'],
    [{ CustomerName: 'Asha', Data: { customerNumber: '+91 98', kot: 12 } }, 'Asha/KOT - 12'],
    [{ CustomerName: '', Data: { customerNumber: '', kot: 0 } }, 'No Name/KOT - -'],
    [{ CustomerName: null, Data: { customerNumber: null } }, 'No Name/KOT - -'],
  ])('card title of %j', (bill, title) => {
    expect(cardTitle(bill)).toBe(title);
  });

  it.each([
    [newBill(1, '2'), 'Invoice /KOT1/2'],
    [newBill(14, 'INV-9'), 'Invoice /KOT14/INV-9'],
    [{ Data: { invoice_number: '' } }, 'Invoice /KOT0/-'],
  ])('editor heading %#', (bill, heading) => {
    expect(editorHeading(bill)).toBe(heading);
  });

  it('lists five lines on a card and points to the rest', () => {
    const bill = newBill(1, '1');
    for (let i = 1; i <= 6; i++) bill.Data.items.push({ id: i, name: `P${i}`, title: 'x', quantity: 1 });
    const six = cardLines(bill);
    expect(six.lines.map((l) => l.id)).toEqual([1, 2, 3, 4, 5]);
    expect(six.more).toBe(true);
    bill.Data.items.pop();
    expect(cardLines(bill).more).toBe(false);
  });

  it('splits choices at every comma without trimming', () => {
    expect(splitChoices('Chef 1, Chef 2')).toEqual(['Chef 1', ' Chef 2']);
    expect(splitChoices('')).toEqual(['']);
    expect(splitChoices(undefined)).toEqual(['']);
  });
});

describe('serial queue', () => {
  it('starts each task after the previous settled, failures included', async () => {
    const queue = createSerialQueue();
    const log = [];
    const gates = [];
    const task = (name, fail) => () =>
      new Promise((resolve, reject) => {
        log.push(`start ${name}`);
        gates.push(() => {
          log.push(`end ${name}`);
          fail ? reject(name) : resolve(name);
        });
      });
    const a = queue(task('a', true));
    const b = queue(task('b'));
    await nextTick();
    expect(log).toEqual(['start a']);
    gates[0]();
    await expect(a).rejects.toBe('a');
    await new Promise((r) => setTimeout(r));
    expect(log).toEqual(['start a', 'end a', 'start b']);
    gates[1]();
    await expect(b).resolves.toBe('b');
  });
});

// A backend that serves calls side by side and answers them when the test
// says so; stored rows change when a call completes, as in the database.
function fakeBackend({ kotAdopted = true } = {}) {
  const pending = [];
  const rows = new Map();
  const everStored = [];
  let nextId = 1;
  const calls = [];
  const hold = (name, args, apply) => {
    calls.push([name, ...args]);
    return new Promise((resolve, reject) => {
      pending.push({
        name,
        args,
        run: () => {
          try {
            resolve(apply());
          } catch (e) {
            reject(e);
          }
        },
      });
    });
  };
  const models = {
    // The listing reads the rows when it is served, its answer may come later.
    ListInvoices: (...a) => {
      const snapshot = JSON.parse(JSON.stringify([...rows.values()]));
      return hold('ListInvoices', a, () => snapshot);
    },
    CountInvoices: () => hold('CountInvoices', [], () => rows.size),
    // Deleted rows keep their numbers: the fake remembers every number stored.
    HighestInvoiceNumber: (prefix) =>
      hold('HighestInvoiceNumber', [prefix], () => {
        let highest = 0;
        for (const text of [...everStored, ...[...rows.values()].map((r) => r.Data?.invoice_number)]) {
          const rest = typeof text === 'string' && text.startsWith(prefix) ? text.slice(prefix.length) : '';
          if (/^\d+$/.test(rest)) highest = Math.max(highest, Number(rest));
        }
        return highest;
      }),
    CreateInvoice: (n, addr, total, paid, data) =>
      hold('CreateInvoice', [n, addr, total, paid, data], () => {
        const ID = nextId++;
        everStored.push(data?.invoice_number);
        rows.set(ID, {
          ID,
          CreatedAt: new Date().toISOString(),
          CustomerName: n,
          CustomerAddress: addr,
          TotalCost: total,
          Paid: paid,
          Data: data,
        });
      }),
    UpdateInvoice: (id, n, addr, total, paid, data) =>
      hold('UpdateInvoice', [id, n, addr, total, paid, data], () => {
        if (!rows.has(id)) throw 'record not found';
        rows.set(id, {
          ...rows.get(id),
          CustomerName: n,
          CustomerAddress: addr,
          TotalCost: total,
          Paid: paid,
          Data: data,
        });
      }),
    DeleteInvoice: (id) => hold('DeleteInvoice', [id], () => rows.delete(id)),
    ListCategories: () => hold('ListCategories', [], () => [{ ID: 1, Name: 'Drinks' }]),
    ListProducts: () => hold('ListProducts', [], () => []),
  };
  // The bill service as the backend keeps it: numbers issued once per
  // prefix, versions checked, rounds of what the kitchen does not have yet.
  const numbering = { prefix: '', start: 0 };
  const series = new Map();
  let lastKot = 0;
  // Whether this database's KOT counter has taken an older page's count.
  let adopted = kotAdopted;
  const copy = (v) => JSON.parse(JSON.stringify(v));
  const highestOf = (prefix) => {
    let highest = series.get(prefix) ?? 0;
    for (const text of [...everStored, ...[...rows.values()].map((r) => r.Data?.invoice_number)]) {
      const rest = typeof text === 'string' && text.startsWith(prefix) ? text.slice(prefix.length) : '';
      if (/^\d+$/.test(rest)) highest = Math.max(highest, Number(rest));
    }
    return highest;
  };
  const issue = (data) => {
    if (data.invoice_number) return;
    const start = Number.parseInt(String(numbering.start), 10) || 0;
    const n = Math.max(highestOf(numbering.prefix), start) + 1;
    series.set(numbering.prefix, n);
    data.invoice_number = `${numbering.prefix}${n}`;
    everStored.push(data.invoice_number);
  };
  const total = (data) => invoiceTotal({ Data: data });
  const STALE = 'This bill was changed in another window; it has been reloaded';
  const live = (id, version) => {
    const row = rows.get(id);
    if (!row) throw 'record not found';
    if ((row.Version ?? 0) !== version) throw STALE;
    return row;
  };
  const put = (row) => {
    row.Version = (row.Version ?? 0) + 1;
    row.TotalCost = total(row.Data);
    rows.set(row.ID, row);
    return copy(row);
  };
  const bills = {
    SetNumbering: (prefix, start) =>
      hold('SetNumbering', [prefix, start], () => Object.assign(numbering, { prefix, start })),
    OpenBill: (draft) =>
      hold('OpenBill', [draft], () => {
        const data = copy(draft.Data);
        if (data.orderType === 'dine-in' && data.tableNo) {
          for (const r of rows.values())
            if (['open', 'printed'].includes(r.Data?.state) && r.Data.tableNo === data.tableNo)
              throw `Table ${data.tableNo} already has an open bill`;
        }
        data.kot = 0;
        data.invoice_number = '';
        data.state = data.orderType === 'dine-in' ? 'open' : 'settled';
        if (data.state === 'settled') issue(data);
        const ID = nextId++;
        return put({ ID, CreatedAt: new Date().toISOString(), ...copy(draft), Data: data, Version: 0 });
      }),
    SaveBill: (bill) =>
      hold('SaveBill', [bill], () => {
        const row = live(bill.ID, bill.Version);
        const data = copy(bill.Data);
        for (const key of ['state', 'kitchen', 'kot', 'invoice_number']) if (key in row.Data) data[key] = row.Data[key];
        for (const l of data.items ?? []) {
          const was = (row.Data.items ?? []).find((s) => s.id === l.id && s.title === l.title);
          if (was?.sent && l.quantity < was.sent) throw `${l.name}: ${was.sent} went to the kitchen`;
          if (was?.sent) Object.assign(l, { sent: was.sent, kots: was.kots });
          else delete l.sent;
        }
        return put({
          ...row,
          CustomerName: bill.CustomerName,
          CustomerAddress: bill.CustomerAddress,
          Paid: bill.Paid,
          Data: data,
        });
      }),
    GetBill: (id) =>
      hold('GetBill', [id], () => {
        if (!rows.has(id)) throw 'record not found';
        return copy(rows.get(id));
      }),
    ListOpenBills: () =>
      hold('ListOpenBills', [], () => ({
        rows: [...rows.values()].filter((r) => ['open', 'printed'].includes(r.Data?.state)).map(copy),
      })),
    SendRound: (id, version) =>
      hold('SendRound', [id, version], () => {
        const row = live(id, version);
        const lines = (row.Data.items ?? [])
          .filter((l) => l.quantity > (l.sent ?? 0))
          .map((l) => ({ id: l.id, title: l.title, name: l.name, quantity: l.quantity - (l.sent ?? 0) }));
        if (!lines.length) return { round: null, bill: copy(row) };
        const kot = ++lastKot;
        const round = { kot, at: new Date().toISOString(), lines };
        for (const l of row.Data.items) {
          if (l.quantity <= (l.sent ?? 0)) continue;
          l.sent = l.quantity;
          l.kots = [...(l.kots ?? []), kot];
        }
        if (!row.Data.kot) row.Data.kot = kot;
        row.Data.kitchen = row.Data.kitchen ?? { rounds: [], cancellations: [] };
        row.Data.kitchen.rounds.push(round);
        return { round: copy(round), bill: put(row) };
      }),
    CancelLine: (id, version, index, quantity, reason) =>
      hold('CancelLine', [id, version, index, quantity, reason], () => {
        const row = live(id, version);
        const l = row.Data.items[index];
        if (!l || quantity < 1 || quantity > (l.sent ?? 0)) throw 'cannot take back';
        const c = {
          kot: l.kots.at(-1),
          at: 'now',
          id: l.id,
          title: l.title,
          name: l.name,
          quantity,
          reason,
          amount: (Number(l.price) || 0) * quantity,
        };
        l.quantity -= quantity;
        l.sent -= quantity;
        if (l.quantity === 0) row.Data.items.splice(index, 1);
        row.Data.kitchen.cancellations.push(c);
        return { cancellation: c, bill: put(row) };
      }),
    PrintBill: (id, version) =>
      hold('PrintBill', [id, version], () => {
        const row = live(id, version);
        if (row.Data.state === 'open') row.Data.state = 'printed';
        issue(row.Data);
        return put(row);
      }),
    SettleBill: (id, version, paid, paymentType) =>
      hold('SettleBill', [id, version, paid, paymentType], () => {
        const row = live(id, version);
        row.Data.state = 'settled';
        row.Paid = paid;
        issue(row.Data);
        return put(row);
      }),
    CancelBill: (id, version, reason) =>
      hold('CancelBill', [id, version, reason], () => {
        const row = live(id, version);
        row.Data.state = 'cancelled';
        return put(row);
      }),
    NextKotNumber: () => hold('NextKotNumber', [], () => lastKot + 1),
    ResetKot: () => hold('ResetKot', [], () => (lastKot = 0)),
    AdoptKotCounter: (last) =>
      hold('AdoptKotCounter', [last], () => {
        if (adopted) return;
        adopted = true;
        lastKot = last;
      }),
    SetKotDaily: (daily) => hold('SetKotDaily', [daily], () => {}),
  };
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };
  return {
    models,
    bills,
    rows,
    calls,
    // KOTs sent from another window, or a new day's restart.
    setLastKot(n) {
      lastKot = n;
    },
    pending,
    // Answers every outstanding call, newest first (the backend may finish
    // calls in any order), until nothing is left.
    async drain({ newestFirst = false } = {}) {
      for (;;) {
        await settle();
        if (!pending.length) return;
        const next = newestFirst ? pending.pop() : pending.shift();
        next.run();
      }
    },
    refuse(name) {
      const owner = name in models ? models : bills;
      const orig = owner[name];
      owner[name] = (...a) =>
        hold(name, a, () => {
          throw 'refused';
        });
      return () => (owner[name] = orig);
    },
  };
}

function session(backend, { kot = 0, prefix = '', start = 1, printer, ready, ask } = {}) {
  const toasts = [];
  const printed = [];
  const timers = [];
  const saved = [];
  const counters = reactive({ kot, tables: [] });
  const config = reactive({ settings: { invoicePrefix: prefix, invoiceStartNumber: start } });
  const s = createBillingSession({
    models: backend.models,
    bills: backend.bills,
    counters,
    config,
    notify: (...t) => toasts.push(t),
    printer: printer ?? {
      receipt: async (inv) => printed.push(['receipt', inv]) && { ok: true },
      kot: async (inv) => printed.push(['kot', inv]) && { ok: true },
    },
    later: (fn, ms) => timers.push([fn, ms]),
    ready,
    saved: () => saved.push(true),
    ask,
  });
  return { s, toasts, printed, timers, counters, config, saved };
}

const tea = (price = 20) =>
  product(5, 'Tea', { Data: { cgst: 0, sgst: 0, service_charge: 0, items: [{ title: 'Cup', price, discount: 0 }] } });

describe('life of a bill', () => {
  it('numbers a new bill from the counter and the stored count, and frees both on cancel', async () => {
    const be = fakeBackend();
    const { s } = session(be);
    s.newInvoice();
    await be.drain();
    expect(editorHeading(s.editor.invoice)).toBe('Invoice /KOT1/2');
    s.cancel();
    expect(s.editor.visible).toBe(false);
    s.newInvoice();
    await be.drain();
    expect(editorHeading(s.editor.invoice)).toBe('Invoice /KOT1/2');
  });

  it.each([
    // [case, prefix, start, numbers stored, last issued (CarryCounters), expected]
    ['first bill: start number + 1', 'INV-', '007', [], undefined, 'INV-8'],
    ['one above the highest stored, not the count', 'INV-', '007', ['INV-12', 'INV-9'], undefined, 'INV-13'],
    ['numbers of another prefix do not count', 'B/', 1, ['INV-40'], undefined, 'B/2'],
    ['a raised start number wins', 'INV-', 100, ['INV-12'], undefined, 'INV-101'],
    ['a number printed but never stored stays taken', 'INV-', 1, ['INV-12'], { prefix: 'INV-', number: 15 }, 'INV-16'],
    ['a restored database cannot give an issued number again', '', 1, ['3'], { prefix: '', number: 151 }, '152'],
    ['what was issued under another prefix does not count', 'N', 1, [], { prefix: 'M', number: 99 }, 'N2'],
  ])('numbers a new bill: %s', async (_, prefix, start, stored, lastIssued, expected) => {
    const be = fakeBackend();
    const { s, counters } = session(be, { kot: 41, prefix, start });
    if (lastIssued) counters.lastInvoiceNumber = lastIssued;
    stored.forEach((n, i) => be.rows.set(i + 1, { ID: i + 1, Data: { invoice_number: n } }));
    s.newInvoice();
    await be.drain();
    expect(s.editor.invoice.Data.kot).toBe(42);
    expect(s.editor.invoice.Data.invoice_number).toBe(expected);
  });

  it('never gives a number twice: across deletes, a printed then cancelled bill, and a refused search', async () => {
    const be = fakeBackend();
    const { s, counters } = session(be, { prefix: 'AB/24-25/', start: 0 });
    const numbers = [];
    const make = async ({ save = true, print = false } = {}) => {
      s.newInvoice();
      await be.drain();
      numbers.push(s.editor.invoice.Data.invoice_number);
      // A pick-up bill is numbered when it is stored (a table's when printed).
      s.editBill('Data.orderType', 'pick-up');
      s.pickProduct(tea());
      if (print) s.printReceipt();
      if (save) s.saveAndClose();
      else s.cancel();
      await be.drain();
    };
    await make();
    await make();
    await make();
    s.deleteBill(s.cards.value[2]);
    s.deleteBill(s.cards.value[0]);
    await be.drain();
    await make(); // not 2 again although two bills are gone
    await make({ save: false, print: true }); // printed, then cancelled
    await make({ save: false }); // neither printed nor stored: its number is free again
    await make();
    be.refuse('HighestInvoiceNumber'); // the table cannot answer: CarryCounters still knows
    await make();
    expect(numbers).toEqual([
      'AB/24-25/1',
      'AB/24-25/2',
      'AB/24-25/3',
      'AB/24-25/4',
      'AB/24-25/5',
      'AB/24-25/6',
      'AB/24-25/6',
      'AB/24-25/7',
    ]);
    expect(counters.lastInvoiceNumber).toEqual({ prefix: 'AB/24-25/', number: 7 });
  });

  it('creates on Save & Close, sends the new lines when asked, raises the counter once and refreshes', async () => {
    const be = fakeBackend();
    const asked = [];
    const { s, toasts, counters, printed, saved } = session(be, { ask: async (q) => asked.push(q) === 1 });
    s.newInvoice();
    await be.drain();
    s.pickProduct(
      product(5, 'Tea', {
        Data: { cgst: 0, sgst: 0, service_charge: 0, items: [{ title: 'Cup', price: 20, discount: 0 }] },
      }),
    );
    s.saveAndClose();
    s.saveAndClose(); // a double click stores once
    await be.drain();
    const creates = be.calls.filter((c) => c[0] === 'OpenBill');
    expect(creates).toHaveLength(1);
    expect(creates[0][1]).toMatchObject({ CustomerName: '', CustomerAddress: '..', Paid: false });
    expect(creates[0][1].Data.kot).toBe(1);
    // A dine-in bill with lines the kitchen does not have asks first; sent,
    // the round gets the KOT number and its ticket.
    expect(asked).toEqual(['1 line has not gone to the kitchen. Send it first?']);
    expect(printed.map((p) => [p[0], p[1].Data.kot])).toEqual([['kot', 1]]);
    expect(counters.kot).toBe(1);
    expect(toasts).toEqual([['info', 'Invoice Saved']]);
    expect(saved).toHaveLength(1); // the shell checks the clock after each saved bill
    expect(s.editor.visible).toBe(false);
    expect(s.cards.value.map(cardTitle)).toEqual(['+91 /KOT - 1']);

    // Reopened and saved again without sending: an update, numbers kept,
    // counter unmoved, the two raised cups still to go to the kitchen.
    s.openBill(s.cards.value[0]);
    s.editor.invoice.Data.items[0].quantity = 3;
    s.saveAndClose();
    await be.drain();
    expect(asked).toHaveLength(2);
    expect(counters.kot).toBe(1);
    expect(be.rows.get(1).Data.items[0]).toMatchObject({ quantity: 3, sent: 1, kots: [1] });
    const row = be.rows.get(1);
    // A table's bill is numbered when it is printed or settled.
    expect([row.TotalCost, row.Data.kot, row.Data.invoice_number]).toEqual([60, 1, '']);
    expect(saved).toHaveLength(2);
  });

  it('keeps the editor and the counter when the store is refused', async () => {
    const be = fakeBackend();
    const { s, toasts, counters, saved } = session(be);
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.editor.invoice.CustomerName = 'Ravi';
    be.refuse('OpenBill');
    s.saveAndClose();
    await be.drain();
    expect(s.editor.visible).toBe(true);
    expect(s.editor.invoice.CustomerName).toBe('Ravi');
    expect(counters.kot).toBe(0);
    // The refusal is said (it used to pass in silence).
    expect(toasts).toEqual([['error', 'Bill not saved', 'refused']]);
    expect(saved).toEqual([]);
    expect(be.calls.some((c) => c[0] === 'ListInvoices')).toBe(false);
  });

  it('stores Due then Paid in the order chosen although the backend answers out of order', async () => {
    const be = fakeBackend();
    be.rows.set(9, {
      ID: 9,
      CustomerName: '',
      CustomerAddress: '..',
      TotalCost: 0,
      Paid: false,
      Data: newBill(3, '4').Data,
    });
    const { s, toasts } = session(be);
    s.openBill({ ...be.rows.get(9) });
    s.editor.invoice.Paid = false;
    s.storePaid();
    s.editor.invoice.Paid = true;
    s.storePaid();
    await be.drain({ newestFirst: true });
    expect(be.rows.get(9).Paid).toBe(true);
    expect(toasts).toEqual([
      ['info', 'Update Saved'],
      ['info', 'Update Saved'],
    ]);
    expect(s.editor.visible).toBe(true);
  });

  it('refuses Paid on a bill never stored and shows nothing', async () => {
    const be = fakeBackend();
    const { s, toasts } = session(be);
    s.newInvoice();
    await be.drain();
    s.editor.invoice.Paid = true;
    s.storePaid();
    await be.drain();
    // Nothing is stored before the bill is: it keeps the choice until then.
    expect(be.calls.filter((c) => ['SaveBill', 'OpenBill', 'UpdateInvoice'].includes(c[0]))).toEqual([]);
    expect(toasts).toEqual([]);
    expect(s.editor.visible).toBe(true);
  });

  it('toggles the kitchen status; the total is worked out by the backend from the lines', async () => {
    const be = fakeBackend();
    const data = { ...newBill(2, '3').Data, orderStatus: 'Ready', items: [{ id: 1, price: 999, quantity: 1 }] };
    be.rows.set(4, { ID: 4, CustomerName: 'A', CustomerAddress: 'x', TotalCost: 12.5, Paid: true, Data: data });
    const { s, toasts } = session(be);
    s.enter();
    await be.drain();
    s.toggleStatus(s.cards.value[0]);
    await be.drain();
    expect(be.rows.get(4)).toMatchObject({ TotalCost: 999, Paid: true });
    expect(be.rows.get(4).Data.orderStatus).toBe('Wait');
    expect(toasts).toEqual([['info', 'Order Status : Wait']]);
    s.toggleStatus(s.cards.value[0]);
    await be.drain();
    expect(be.rows.get(4).Data.orderStatus).toBe('Ready');
  });

  it('deletes a bill and refreshes the cards', async () => {
    const be = fakeBackend();
    be.rows.set(4, { ID: 4, Data: { items: [{ id: 1 }] } });
    const { s, toasts } = session(be);
    s.enter();
    await be.drain();
    expect(s.cards.value).toHaveLength(1);
    s.deleteBill(s.cards.value[0]);
    await be.drain();
    expect(s.cards.value).toEqual([]);
    expect(toasts).toEqual([['info', 'Confirmed', 'Invoice deleted']]);
  });

  it('takes the bills asked for at start once, and asks again when that ask failed', async () => {
    const listings = (be) => be.calls.filter((c) => c[0] === 'ListInvoices').length;
    // Asked before the screen exists, answered after it asked.
    const be = fakeBackend();
    be.rows.set(1, { ID: 1, Data: { items: [{ id: 1 }] } });
    askForTodaysBillsEarly(be.models);
    const { s } = session(be);
    s.enter();
    await be.drain();
    expect(listings(be)).toBe(1);
    expect(s.cards.value.map((b) => b.ID)).toEqual([1]);
    // Taken once: a refresh asks anew.
    be.rows.set(2, { ID: 2, Data: { items: [{ id: 2 }] } });
    s.refresh();
    await be.drain();
    expect(listings(be)).toBe(2);
    expect(s.cards.value.map((b) => b.ID)).toEqual([1, 2]);

    const failing = fakeBackend();
    failing.rows.set(3, { ID: 3, Data: { items: [{ id: 3 }] } });
    const restore = failing.refuse('ListInvoices');
    askForTodaysBillsEarly(failing.models);
    restore();
    const second = session(failing);
    second.s.enter();
    await failing.drain();
    expect(listings(failing)).toBe(2);
    expect(second.s.cards.value.map((b) => b.ID)).toEqual([3]);
  });

  // The window shows while the program still checks its database: the page
  // is up before anything stored has reached it.
  it('says the day is loading until it is listed, and numbers no bill before the stored counters arrive', async () => {
    const be = fakeBackend();
    be.rows.set(1, { ID: 1, Data: { items: [{ id: 1 }], invoice_number: 'AB/7' } });
    let settingsRead;
    const ready = new Promise((resolve) => (settingsRead = resolve));
    const { s, counters, config } = session(be, { ready });
    expect(s.loading.value).toBe(true);
    s.enter();
    const opening = s.newInvoice(); // F2 at once
    await be.drain();
    expect(s.loading.value).toBe(false);
    expect(s.editor.visible).toBe(false);

    counters.kot = 41;
    config.settings.invoicePrefix = 'AB/';
    settingsRead();
    await be.drain();
    await opening;
    expect(s.editor.visible).toBe(true);
    expect(s.editor.invoice.Data.kot).toBe(42);
    expect(s.editor.invoice.Data.invoice_number).toBe('AB/8');

    // A listing that fails ends the wait too: the screen says nothing false.
    const failing = fakeBackend();
    failing.refuse('ListInvoices');
    const second = session(failing);
    second.s.enter();
    await failing.drain();
    expect(second.s.loading.value).toBe(false);
  });

  it('keeps only the newest listing when answers arrive out of order', async () => {
    const be = fakeBackend();
    be.rows.set(1, { ID: 1, Data: { items: [{ id: 1 }] } });
    const { s } = session(be);
    s.refresh();
    await be.drain({ newestFirst: false }); // first listing: one bill
    be.rows.set(2, { ID: 2, Data: { items: [{ id: 2 }] } });
    s.refresh(); // answers with two bills, but last
    be.rows.set(3, { ID: 3, Data: { items: [{ id: 3 }] } });
    s.refresh();
    await be.drain({ newestFirst: true });
    expect(s.bills.value.map((b) => b.ID)).toEqual([1, 2, 3]);
  });

  it('adds options into lines and opens the picker only for several options', async () => {
    const be = fakeBackend();
    const { s } = session(be);
    s.newInvoice();
    await be.drain();
    const tea = product(1, 'Tea');
    expect(s.pickProduct(tea)).toBe(false);
    expect(s.pickProduct(tea)).toBe(false);
    const pizza = product(2, 'Pizza', {
      Data: {
        cgst: 0,
        sgst: 0,
        service_charge: 0,
        items: ['S', 'M', 'L'].map((t) => ({ title: t, price: 1, discount: 0 })),
      },
    });
    expect(s.pickProduct(pizza)).toBe(true);
    s.addOption(s.editor.productSelected.Data.items[0]);
    s.addOption(s.editor.productSelected.Data.items[2]);
    expect(s.editor.invoice.Data.items.map((l) => [l.name, l.title, l.quantity])).toEqual([
      ['Tea', 'Full', 2],
      ['Pizza', 'S', 1],
      ['Pizza', 'L', 1],
    ]);
    s.removeLine(s.editor.invoice.Data.items[1]);
    expect(s.editor.invoice.Data.items.map((l) => l.title)).toEqual(['Full', 'L']);
    expect(s.pickProduct(product(3, 'Empty', { Data: { items: [] } }))).toBe(true);
  });

  it('prints the KOT after the receipt on the same bill object', async () => {
    const be = fakeBackend();
    const { s, printed, timers } = session(be);
    s.newInvoice();
    await be.drain();
    const inv = s.editor.invoice;
    s.pickProduct(tea());
    s.printBoth();
    await be.drain();
    expect(printed.map((p) => p[0])).toEqual(['receipt']);
    expect(timers.map((t) => t[1])).toEqual([KOT_DELAY_MS]);
    inv.Data.note = 'late edit';
    s.cancel();
    timers[0][0]();
    await be.drain();
    expect(printed.map((p) => p[0])).toEqual(['receipt', 'kot']);
    expect(printed[0][1].Data.note).toBe('');
    expect(printed[1][1].Data.note).toBe('late edit');
    expect(be.calls.some((c) => /Invoice$/.test(c[0]))).toBe(false);
  });

  it('sends one print job only when the one before has gone out', async () => {
    const be = fakeBackend();
    const started = [];
    const finish = [];
    const job = (kind) => () => {
      started.push(kind);
      return new Promise((r) => finish.push(r));
    };
    const { s, timers } = session(be, { printer: { receipt: job('receipt'), kot: job('kot') } });
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.printBoth();
    s.printReceipt();
    await be.drain();
    timers[0][0](); // the KOT's delay is over while the receipt is still printing
    await be.drain();
    expect(started).toEqual(['receipt']);
    finish[0]();
    await be.drain();
    expect(started).toEqual(['receipt', 'receipt']);
    finish[1]();
    await be.drain();
    expect(started).toEqual(['receipt', 'receipt', 'kot']);
  });

  it('makes the editor edits in place, so a queued KOT shows them and a save stores them', async () => {
    const be = fakeBackend();
    const { s, printed, timers } = session(be);
    s.newInvoice();
    await be.drain();
    const inv = s.editor.invoice;
    s.pickProduct(product(1, 'Tea'));
    s.printBoth();
    s.editBill('Data.note', 'less sugar');
    s.editBill('CustomerName', 'Ravi');
    s.setQuantity(inv.Data.items[0], 3);
    // A line that is not on this bill is left alone.
    const stray = { id: 1, title: 'Full', quantity: 1 };
    s.setQuantity(stray, 9);
    expect(stray.quantity).toBe(1);
    timers[0][0]();
    await be.drain();
    expect(s.editor.invoice).toBe(inv);
    expect(printed[1][0]).toBe('kot');
    expect(printed[1][1]).toMatchObject({ CustomerName: 'Ravi', TotalCost: 315, Data: { note: 'less sugar' } });
    expect(inv.Data.note).toBe('less sugar');
    expect(inv.Data.items[0].quantity).toBe(3);
    s.saveAndClose();
    await be.drain();
    expect(be.rows.get(1)).toMatchObject({ CustomerName: 'Ravi', TotalCost: 315, Data: { note: 'less sugar' } });
    // With no bill on screen an edit goes nowhere.
    s.editBill('Data.note', 'lost');
    expect(s.editor.invoice).toBeNull();
  });

  it('prints a new bill with the total the editor shows, not the stored 0', async () => {
    const be = fakeBackend();
    const { s, printed } = session(be);
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea(40));
    s.setQuantity(s.editor.invoice.Data.items[0], 3);
    s.editBill('Data.deliveryCharges', 30);
    s.printReceipt();
    await be.drain();
    expect(printed[0][1].TotalCost).toBe(150);
    // Printing stores the bill (and numbers it): its stored total is the same.
    expect(s.editor.invoice.TotalCost).toBe(150);
  });

  it('reports a failed print with its reason and a Retry that prints the same ticket again', async () => {
    const be = fakeBackend();
    const answers = [{ ok: false, error: 'open /dev/usb/lp0: No such file or directory' }, { ok: true }];
    const tickets = [];
    const printer = {
      receipt: async (inv) => tickets.push(inv) && answers.shift(),
      kot: async () => {
        throw new Error('printer vanished');
      },
    };
    const { s, toasts } = session(be, { printer });
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.printReceipt();
    s.printKot();
    await be.drain();
    expect(toasts.map((t) => t.slice(0, 3))).toEqual([
      ['error', 'Receipt not printed', 'open /dev/usb/lp0: No such file or directory'],
      ['error', 'KOT not printed', 'printer vanished'],
    ]);
    expect(toasts[0][3].label).toBe('Retry');
    s.cancel();
    toasts[0][3].run();
    await be.drain();
    expect(tickets).toHaveLength(2);
    expect(tickets[1]).toBe(tickets[0]);
    expect(toasts).toHaveLength(2); // the retry went through: no new message
  });

  it('neither stores nor prints a bill without lines, and its number stays free', async () => {
    const be = fakeBackend();
    const { s, toasts, printed, timers, counters } = session(be);
    s.newInvoice();
    await be.drain();
    s.saveAndClose();
    s.printReceipt();
    s.printKot();
    s.printBoth();
    await be.drain();
    expect(be.calls.filter((c) => /^(Create|Update)Invoice$/.test(c[0]))).toEqual([]);
    expect([printed, timers]).toEqual([[], []]);
    expect(toasts).toEqual([['error', 'Nothing to save', 'Add at least one item to the bill.']]);
    expect(s.editor.visible).toBe(true);
    expect([counters.kot, counters.lastInvoiceNumber]).toEqual([0, undefined]);
  });

  it.each([
    [3, 3],
    [2.5, 2],
    [0, 1],
    [-4, 1],
    [null, 1],
    ['', 1],
    ['7', 7],
    [999, 999],
    [1000, 999],
    [999999999999, 999],
    [Number.NaN, 1],
  ])('stores a typed quantity of %j as %j', async (typed, stored) => {
    const be = fakeBackend();
    const { s } = session(be);
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.setQuantity(s.editor.invoice.Data.items[0], typed);
    expect(s.editor.invoice.Data.items[0].quantity).toBe(stored);
  });

  it("shows the backend's KOT counter at start and after each round, and tells it the daily option first", async () => {
    const be = fakeBackend();
    const { s, counters, config, printed } = session(be, { kot: 17 });
    config.settings.kotDailyReset = true;
    be.setLastKot(0); // a new day: the backend starts again
    s.enter();
    await be.drain();
    expect(counters.kot).toBe(0);
    const dailyCalls = () => be.calls.filter((c) => c[0] === 'SetKotDaily');
    expect(dailyCalls()).toEqual([['SetKotDaily', true]]);

    be.setLastKot(6); // rounds from another window
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.printKot();
    await be.drain();
    expect(printed.map((p) => [p[0], p[1].Data.kot])).toEqual([['kot', 7]]);
    expect(counters.kot).toBe(7);
    const sends = be.calls.map((c) => c[0]).filter((n) => ['SetKotDaily', 'SendRound', 'NextKotNumber'].includes(n));
    expect(sends.slice(-4)).toEqual(['SetKotDaily', 'SendRound', 'SetKotDaily', 'NextKotNumber']);

    config.settings.kotDailyReset = false;
    be.setLastKot(8);
    s.enter();
    await be.drain();
    expect(counters.kot).toBe(8);
    expect(dailyCalls().at(-1)).toEqual(['SetKotDaily', false]);

    // A reset while the read is out wins over the older answer.
    s.enter();
    s.resetCounter();
    await be.drain({ newestFirst: true });
    expect(counters.kot).toBe(0);
  });

  it('an upgrade keeps the counter of the older version: the backend takes it once', async () => {
    const be = fakeBackend({ kotAdopted: false });
    be.setLastKot(41); // read from the newest bill at the database's first start
    const { s, counters } = session(be, { kot: 3 }); // reset since, then three rounds
    s.enter();
    await be.drain();
    expect(counters.kot).toBe(3);
    expect(be.calls.filter((c) => c[0] === 'AdoptKotCounter')).toEqual([['AdoptKotCounter', 3]]);
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.printKot();
    await be.drain();
    expect(counters.kot).toBe(4);
    // Taken once: a later start (another window's count) changes nothing.
    counters.kot = 40;
    s.enter();
    await be.drain();
    expect(counters.kot).toBe(4);
  });

  it('resets the counter so the next bill gets KOT 1', async () => {
    const be = fakeBackend();
    const { s, counters } = session(be, { kot: 17 });
    s.resetCounter();
    expect(counters.kot).toBe(0);
    s.newInvoice();
    await be.drain();
    expect(s.editor.invoice.Data.kot).toBe(1);
  });
});

// Escape asks before closing a bill only when closing would lose lines.
describe('a table through the kitchen', () => {
  const naan = (price = 40) =>
    product(7, 'Butter Naan', {
      Data: { cgst: 0, sgst: 0, service_charge: 0, items: [{ title: 'One', price, discount: 0 }] },
    });
  const dal = () =>
    product(8, 'Dal Makhani', {
      Data: { cgst: 0, sgst: 0, service_charge: 0, items: [{ title: 'Full', price: 210, discount: 0 }] },
    });
  const kotLines = (ticket) => ticket.Data.items.map((l) => [l.name, l.quantity]);

  async function tableFive(be, extra = {}) {
    const made = session(be, extra);
    made.s.openTable('T5');
    await be.drain();
    return made;
  }

  it('opens a table once: a second window finds its open bill instead of a second one', async () => {
    const be = fakeBackend();
    const { s } = await tableFive(be);
    expect(s.editor.invoice).toMatchObject({ ID: 1, Data: { tableNo: 'T5', state: 'open', invoice_number: '' } });
    const other = session(be).s;
    other.openTable('T5');
    await be.drain();
    expect(other.editor.invoice.ID).toBe(1);
    expect(be.calls.filter((c) => c[0] === 'OpenBill')).toHaveLength(1);
  });

  it('KOT carries only what the kitchen does not have; again with nothing new prints nothing and says so', async () => {
    const be = fakeBackend();
    const { s, printed, toasts, counters } = await tableFive(be);
    s.pickProduct(dal());
    s.pickProduct(naan());
    s.pickProduct(naan());
    s.printKot();
    await be.drain();
    expect(printed.map(([, t]) => [t.Data.kot, kotLines(t)])).toEqual([
      [
        1,
        [
          ['Dal Makhani', 1],
          ['Butter Naan', 2],
        ],
      ],
    ]);
    // Twenty minutes later: two more naan and a Paneer Tikka.
    s.pickProduct(naan());
    s.pickProduct(naan());
    s.pickProduct(product(9, 'Paneer Tikka'));
    s.printKot();
    await be.drain();
    expect(printed).toHaveLength(2);
    expect(printed[1][1].Data.kot).toBe(2);
    expect(kotLines(printed[1][1])).toEqual([
      ['Butter Naan', 2],
      ['Paneer Tikka', 1],
    ]);
    expect(counters.kot).toBe(2);
    // The editor marks what went, under which KOTs.
    expect(s.editor.invoice.Data.items.map((l) => [l.name, l.sent, l.kots])).toEqual([
      ['Dal Makhani', 1, [1]],
      ['Butter Naan', 4, [1, 2]],
      ['Paneer Tikka', 1, [2]],
    ]);
    s.printKot();
    await be.drain();
    expect(printed).toHaveLength(2);
    expect(toasts.at(-1)).toEqual(['info', 'Nothing new to send to the kitchen']);
    // A reprint of round 1 is the same lines, marked.
    s.reprintKot(1);
    await be.drain();
    expect(printed[2][1].Data).toMatchObject({ kot: 1, reprint: true });
    expect(kotLines(printed[2][1])).toEqual([
      ['Dal Makhani', 1],
      ['Butter Naan', 2],
    ]);
  });

  it('lowering or removing a sent line asks why, then takes it back and prints the cancellation', async () => {
    const be = fakeBackend();
    const printer = {
      receipt: async () => ({ ok: true }),
      kot: async (t) => tickets.push(['kot', t]) && { ok: true },
      cancellation: async (t) => tickets.push(['cancellation', t]) && { ok: true },
    };
    const tickets = [];
    const { s } = await tableFive(be, { printer });
    s.pickProduct(dal());
    s.pickProduct(naan());
    s.pickProduct(naan());
    s.printKot();
    await be.drain();
    const [dalLine, naanLine] = s.editor.invoice.Data.items;
    // An unsent raise may be lowered freely; below what was sent it is a take-back.
    s.pickProduct(naan());
    expect(s.setQuantity(naanLine, 2)).toBeNull();
    expect(naanLine.quantity).toBe(2);
    expect(s.setQuantity(naanLine, 1)).toEqual({ takeBack: 1 });
    expect(naanLine.quantity).toBe(2); // unchanged until the reason is given
    expect(s.removeLine(dalLine)).toEqual({ takeBack: 1 });
    expect(s.editor.invoice.Data.items).toHaveLength(2);

    s.takeBack(naanLine, 1, 'Out of stock');
    await be.drain();
    const naanNow = s.editor.invoice.Data.items.find((l) => l.name === 'Butter Naan');
    expect(naanNow).toMatchObject({ quantity: 1, sent: 1 });
    s.takeBack(s.editor.invoice.Data.items[0], 1, 'Customer changed mind');
    await be.drain();
    expect(s.editor.invoice.Data.items.map((l) => l.name)).toEqual(['Butter Naan']);
    expect(tickets.filter(([k]) => k === 'cancellation').map(([, t]) => t.Data.cancellation)).toMatchObject([
      { kot: 1, name: 'Butter Naan', quantity: 1, reason: 'Out of stock' },
      { kot: 1, name: 'Dal Makhani', quantity: 1, reason: 'Customer changed mind' },
    ]);
    expect(be.rows.get(1).Data.kitchen.cancellations).toHaveLength(2);
  });

  it('a store from an out-of-date copy is refused: the bill is reloaded and the cashier told', async () => {
    const be = fakeBackend();
    const { s, toasts } = await tableFive(be);
    const other = session(be).s;
    other.openBill(be.rows.get(1));
    await be.drain();
    other.pickProduct(naan());
    other.saveAndClose();
    await be.drain();
    s.pickProduct(dal());
    s.saveAndClose();
    await be.drain();
    expect(toasts).toContainEqual(['error', 'Bill reloaded', STALE_BILL]);
    expect(s.editor.visible).toBe(true);
    expect(s.editor.invoice.Data.items.map((l) => l.name)).toEqual(['Butter Naan']);
    expect(be.rows.get(1).Data.items.map((l) => l.name)).toEqual(['Butter Naan']);
  });

  it('a table opened and closed with nothing in it is cancelled and uses no number', async () => {
    const be = fakeBackend();
    const { s } = await tableFive(be);
    s.cancel();
    await be.drain();
    expect(be.rows.get(1).Data).toMatchObject({ state: 'cancelled', invoice_number: '' });
    const again = session(be).s;
    again.openTable('T5');
    await be.drain();
    expect(again.editor.invoice.ID).toBe(2); // the table is free again
  });
});

describe('unsaved changes of the editor', () => {
  const stored = () => ({
    ID: 9,
    CustomerName: '',
    CustomerAddress: '..',
    TotalCost: 20,
    Paid: false,
    Data: { ...newBill(3, '4').Data, items: [{ ...orderItem(tea(), tea().Data.items[0]) }] },
  });

  it.each([
    ['a new bill untouched', async () => {}, false],
    ['a new bill with a customer number but no lines', async (s) => s.editBill('Data.customerNumber', '+91 9'), false],
    ['a new bill with a line', async (s) => s.pickProduct(tea()), true],
  ])('%s: %s', async (_, act, unsaved) => {
    const be = fakeBackend();
    const { s } = session(be);
    s.newInvoice();
    await be.drain();
    await act(s);
    expect(s.unsavedChanges()).toBe(unsaved);
  });

  it.each([
    ['a stored bill opened', () => {}, false],
    ['its quantity raised', (s) => s.setQuantity(s.editor.invoice.Data.items[0], 2), true],
    ['a note added', (s) => s.editBill('Data.note', 'less spicy'), true],
    ['its line removed (nothing left to store)', (s) => s.removeLine(s.editor.invoice.Data.items[0]), false],
  ])('%s', (_, act, unsaved) => {
    const be = fakeBackend();
    be.rows.set(9, stored());
    const { s } = session(be);
    s.openBill(be.rows.get(9));
    act(s);
    expect(s.unsavedChanges()).toBe(unsaved);
  });

  it('Paid stored at once leaves nothing unsaved; a refused store does', async () => {
    const be = fakeBackend();
    be.rows.set(9, stored());
    const { s } = session(be);
    s.openBill(be.rows.get(9));
    s.editBill('Paid', true);
    s.storePaid();
    await be.drain();
    expect(s.unsavedChanges()).toBe(false);

    const restore = be.refuse('SaveBill');
    s.editBill('Paid', false);
    s.storePaid();
    await be.drain();
    expect(s.unsavedChanges()).toBe(true);
    restore();
  });

  it('nothing is unsaved once the editor is closed', async () => {
    const be = fakeBackend();
    const { s } = session(be);
    s.newInvoice();
    await be.drain();
    s.pickProduct(tea());
    s.cancel();
    expect(s.unsavedChanges()).toBe(false);
  });
});
