import { describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { setTransport } from '../../src/shared/bridge.js';

// The live documents start their reads when the module is first loaded, so
// the bridge is pointed at a recording fake before that happens.
const bridgeRequests = [];
setTransport(async (text) => {
  const request = JSON.parse(text);
  bridgeRequests.push(request);
  return request.method === 'ReadJson' ? null : undefined;
});
const state = await import('../../src/shared/state.js');
const { mergeDocuments, createStateDocuments, configDefaults, carryDefaults, tablesFromOptions } = state;

// Lets every pending promise callback and Vue's watcher flush run.
async function settle() {
  for (let i = 0; i < 5; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await nextTick();
  }
}

// A store that answers at once and keeps each document as JSON text, the way
// the sealed store keeps it whole.
function memoryStore(initial = {}, { failReads = [] } = {}) {
  const files = new Map(Object.entries(initial).map(([k, v]) => [k, JSON.stringify(v)]));
  const writes = [];
  return {
    files,
    writes,
    stored: (name) => (files.has(name) ? JSON.parse(files.get(name)) : undefined),
    writesOf: (name) => writes.filter((w) => w.name === name),
    ReadJson: vi.fn(async (name) => {
      if (failReads.includes(name)) throw 'cipher: message authentication failed';
      return files.has(name) ? JSON.parse(files.get(name)) : null;
    }),
    WriteJson: vi.fn(async (name, doc) => {
      if (failReads.includes(name)) throw 'Not saved: the saved settings are damaged';
      writes.push({ name, doc: JSON.parse(JSON.stringify(doc)) });
      files.set(name, JSON.stringify(doc));
    }),
    // As the host does: the damaged copy is set aside and an empty document stored.
    StartJsonAfresh: vi.fn(async (name) => {
      failReads.splice(failReads.indexOf(name), 1);
      files.set(name, '{}');
    }),
    // The host's copy from the newest backup that holds a readable one.
    backups: {},
    RestoreJsonFromBackup: vi.fn(async function (name) {
      if (!(name in this.backups)) throw 'No backup holds a readable copy of these settings.';
      this.restore(name, this.backups[name]);
    }),
    // A restore from a backup puts a readable copy back.
    restore(name, doc) {
      failReads.splice(failReads.indexOf(name), 1);
      files.set(name, JSON.stringify(doc));
    },
  };
}

// A store whose calls stay open until the test answers them, in any order.
// A write takes effect when it is answered, as on a host that runs calls on
// threads of their own.
function manualStore() {
  const files = new Map();
  const pending = [];
  const sent = [];
  const open = (kind, name, doc, effect) =>
    new Promise((resolve, reject) => {
      pending.push({ kind, name, doc, resolve, reject, effect });
    });
  return {
    files,
    pending,
    sent,
    ReadJson: (name) => open('read', name, undefined, () => null),
    WriteJson: (name, doc) => {
      const copy = JSON.parse(JSON.stringify(doc));
      sent.push({ name, doc: copy });
      return open('write', name, copy, () => files.set(name, copy));
    },
    answer(call, value) {
      pending.splice(pending.indexOf(call), 1);
      const result = call.effect();
      call.resolve(value === undefined ? result : value);
    },
    fail(call, text) {
      pending.splice(pending.indexOf(call), 1);
      call.reject(text);
    },
  };
}

function paths(obj, prefix = '') {
  return Object.entries(obj).flatMap(([k, v]) =>
    v !== null && typeof v === 'object' && !Array.isArray(v) ? paths(v, `${prefix}${k}.`) : [`${prefix}${k}`],
  );
}

describe('mergeDocuments', () => {
  const base = () => ({
    business: { name: 'Business Name', contact: { phone: '1', website: 'https://www.example.com' } },
    taxes: { cgst: 2.5, sgst: 2.5 },
    payment: { acceptedMethods: ['Cash', 'Card', 'UPI'] },
    settings: { invoiceStartNumber: 1 },
  });

  it.each([
    [
      'a nested default missing from the store is kept',
      { business: { name: 'Dosa Point', contact: { phone: '2' } } },
      (m) => {
        expect(m.business.name).toBe('Dosa Point');
        expect(m.business.contact).toStrictEqual({ phone: '2', website: 'https://www.example.com' });
      },
    ],
    [
      'a stored list replaces the default list whole',
      { payment: { acceptedMethods: ['Cash'] } },
      (m) => expect(m.payment.acceptedMethods).toStrictEqual(['Cash']),
    ],
    [
      'a stored empty list stays empty',
      { payment: { acceptedMethods: [] } },
      (m) => expect(m.payment.acceptedMethods).toStrictEqual([]),
    ],
    [
      'a stored null stays null',
      { taxes: { cgst: null } },
      (m) => expect(m.taxes).toStrictEqual({ cgst: null, sgst: 2.5 }),
    ],
    [
      'unknown keys at any depth are taken over',
      { business: { branchCode: 'B7' }, loyalty: { points: 3 } },
      (m) => {
        expect(m.business.branchCode).toBe('B7');
        expect(m.loyalty).toStrictEqual({ points: 3 });
      },
    ],
    [
      'a value of another type is taken unchanged',
      { settings: { invoiceStartNumber: '100' }, taxes: 'none' },
      (m) => {
        expect(m.settings.invoiceStartNumber).toBe('100');
        expect(m.taxes).toBe('none');
      },
    ],
    [
      'a stored object where the default is not one merges over an empty object',
      { settings: { invoiceStartNumber: { from: 5 } } },
      (m) => expect(m.settings.invoiceStartNumber).toStrictEqual({ from: 5 }),
    ],
  ])('%s', (_, stored, check) => {
    check(mergeDocuments(base(), stored));
  });

  it('keeps base order, appends stored-only keys, and changes neither input', () => {
    const b = base();
    const stored = { extra: 1, settings: { more: true, invoiceStartNumber: 7 }, business: { name: 'X' } };
    const before = [JSON.stringify(b), JSON.stringify(stored)];
    const m = mergeDocuments(b, stored);
    expect(Object.keys(m)).toEqual(['business', 'taxes', 'payment', 'settings', 'extra']);
    expect(Object.keys(m.settings)).toEqual(['invoiceStartNumber', 'more']);
    expect([JSON.stringify(b), JSON.stringify(stored)]).toEqual(before);
    expect(m.business).not.toBe(b.business);
  });

  it('keeps a stored "__proto__" key as an ordinary key', () => {
    const stored = JSON.parse('{"business": {"__proto__": {"polluted": true}}}');
    const m = mergeDocuments(base(), stored);
    expect(Object.getPrototypeOf(m.business)).toBe(Object.prototype);
    expect(m.business.polluted).toBeUndefined();
    expect(JSON.parse(JSON.stringify(m)).business.__proto__).toStrictEqual({ polluted: true });
  });
});

describe('defaults', () => {
  it('defines every key of configVariables in order', () => {
    expect(paths(configDefaults())).toEqual([
      'business.logo',
      'business.name',
      'business.tagline',
      'business.legalName',
      'business.address.street',
      'business.address.city',
      'business.address.state',
      'business.address.pincode',
      'business.contact.phone',
      'business.contact.email',
      'business.contact.website',
      'business.description',
      'business.openingHours',
      'business.establishedYear',
      'business.ownerName',
      'business.fssai_license',
      'product.food_type',
      'product.assign_to',
      'product.valid_table_options',
      'taxes.gstn',
      'taxes.cgst',
      'taxes.sgst',
      'taxes.service_charges',
      'taxes.cess',
      'payment.acceptedMethods',
      'payment.upiId',
      'payment.bankDetails.accountName',
      'payment.bankDetails.accountNumber',
      'payment.bankDetails.ifscCode',
      'payment.bankDetails.bankName',
      'payment.bankDetails.branchName',
      'settings.currency',
      'settings.languagePreference',
      'settings.timeZone',
      'settings.invoicePrefix',
      'settings.invoiceStartNumber',
      'settings.tableCount',
      'settings.takeawayEnabled',
      'settings.deliveryEnabled',
      'settings.kotDailyReset',
      'printer.identification',
      'tables.areas',
    ]);
    const d = configDefaults();
    expect(d.taxes).toStrictEqual({ gstn: '', cgst: 2.5, sgst: 2.5, service_charges: 0, cess: 0 });
    expect(d.payment.acceptedMethods).toStrictEqual(['Cash', 'Card', 'UPI']);
    expect(d.settings.invoiceStartNumber).toBe(1);
    expect(d.settings.takeawayEnabled).toBe(true);
    expect(d.settings.deliveryEnabled).toBe(false);
    expect(d.settings.kotDailyReset).toBe(false);
    expect(carryDefaults()).toStrictEqual({ kot: 0, tables: [] });
  });

  it('hands out fresh objects each time', () => {
    const a = configDefaults();
    a.payment.acceptedMethods.push('Other');
    expect(configDefaults().payment.acceptedMethods).toHaveLength(3);
  });
});

describe('live shared documents', () => {
  it('start both reads at load, CarryCounters first, and store changes through the bridge', async () => {
    expect(bridgeRequests.slice(0, 2)).toEqual([
      { object: 'UtilsCollection', method: 'ReadJson', args: ['CarryCounters'] },
      { object: 'UtilsCollection', method: 'ReadJson', args: ['configVariables'] },
    ]);
    await state.stateReady;
    await settle();
    expect(bridgeRequests.filter((r) => r.method === 'WriteJson')).toEqual([]);
    expect(state.CarryCounters.kot).toBe(0);
    expect(state.configVariables.settings.invoiceStartNumber).toBe(1);

    state.CarryCounters.kot += 1;
    await nextTick();
    await state.stateSettled();
    expect(bridgeRequests.filter((r) => r.method === 'WriteJson')).toEqual([
      { object: 'UtilsCollection', method: 'WriteJson', args: ['CarryCounters', { kot: 1, tables: [] }] },
    ]);
  });
});

describe('loading', () => {
  it('first run: defaults stay and nothing is written until a change', async () => {
    const store = memoryStore();
    const docs = createStateDocuments(store);
    expect(store.ReadJson.mock.calls).toEqual([['CarryCounters'], ['configVariables']]);
    await docs.ready;
    await settle();
    expect(store.WriteJson).not.toHaveBeenCalled();
    expect(docs.CarryCounters).toStrictEqual(carryDefaults());

    docs.configVariables.business.name = 'Annapurna Bhojanalaya';
    await settle();
    expect(store.writes).toHaveLength(1);
    const expected = configDefaults();
    expected.business.name = 'Annapurna Bhojanalaya';
    expect(store.stored('configVariables')).toStrictEqual(expected);
    expect(store.files.has('CarryCounters')).toBe(false);
  });

  it('a stored document is merged over the defaults and written back once', async () => {
    const stored = configDefaults();
    delete stored.business.contact.website;
    stored.business.name = 'Sagar Tiffins';
    stored.business.branch = 'MG Road';
    stored.payment.acceptedMethods = ['Cash'];
    stored.taxes.cgst = null;
    const store = memoryStore({ configVariables: stored, CarryCounters: { kot: 41, tables: [] } });
    const docs = createStateDocuments(store);
    await docs.ready;
    await settle();

    const cv = docs.configVariables;
    expect(cv.business.name).toBe('Sagar Tiffins');
    expect(cv.business.contact.website).toBe(configDefaults().business.contact.website);
    expect(cv.business.branch).toBe('MG Road');
    expect(cv.payment.acceptedMethods).toStrictEqual(['Cash']);
    expect(cv.taxes.cgst).toBeNull();
    expect(docs.CarryCounters.kot).toBe(41);

    // One save per document right after loading, carrying the new default key.
    expect(store.writesOf('configVariables')).toHaveLength(1);
    expect(store.writesOf('CarryCounters')).toHaveLength(1);
    expect(store.stored('configVariables').business.contact.website).toBe(configDefaults().business.contact.website);

    // The unknown key is written back on later saves too.
    cv.settings.invoicePrefix = 'ST-';
    await settle();
    expect(store.writesOf('configVariables')).toHaveLength(2);
    expect(store.stored('configVariables').business.branch).toBe('MG Road');
    expect(store.stored('configVariables').taxes.cgst).toBeNull();
  });

  // The bridge hands a stored null over as undefined.
  it.each([[undefined], [{}], [['not', 'an', 'object']], ['text'], [0]])(
    'an answer of %j leaves the defaults and writes nothing',
    async (answer) => {
      const store = memoryStore();
      store.ReadJson.mockImplementation(async () => answer);
      const docs = createStateDocuments(store);
      await docs.ready;
      await settle();
      expect(store.WriteJson).not.toHaveBeenCalled();
      expect(docs.CarryCounters).toStrictEqual(carryDefaults());
      expect(docs.configVariables).toStrictEqual(configDefaults());
    },
  );

  describe('tables set up before they had areas', () => {
    // Stored before `tables` existed: only the comma-separated names.
    const older = (options) => {
      const stored = configDefaults();
      delete stored.tables;
      stored.product.valid_table_options = options;
      return stored;
    };

    it.each([
      ['Table-1,Table-2', ['Table-1', 'Table-2']],
      [' T1 , T2,,T3 ,T1, ', ['T1', 'T2', 'T3']],
      ['', []],
      [null, []],
      ['छत 1,छत 2', ['छत 1', 'छत 2']],
    ])('%j becomes one area "Tables" of %j, the old text kept and stored', async (options, names) => {
      const store = memoryStore({ configVariables: older(options) });
      const docs = createStateDocuments(store);
      await docs.ready;
      await settle();
      expect(docs.configVariables.tables).toStrictEqual({ areas: [{ name: 'Tables', tables: names }] });
      expect(docs.configVariables.product.valid_table_options).toBe(options);
      const written = store.stored('configVariables');
      expect(written.tables).toStrictEqual({ areas: [{ name: 'Tables', tables: names }] });
      expect(written.product.valid_table_options).toBe(options);
    });

    it('areas the owner has set up are never replaced, whatever the old text says', async () => {
      const stored = older('Table-1,Table-2');
      stored.tables = {
        areas: [
          { name: 'Ground floor', tables: ['T1', 'T2'] },
          { name: 'Terrace', tables: [] },
        ],
        extra: 'kept',
      };
      const store = memoryStore({ configVariables: stored });
      const docs = createStateDocuments(store);
      await docs.ready;
      await settle();
      expect(docs.configVariables.tables).toStrictEqual(stored.tables);
      // Even an empty setup (every area removed) stays empty.
      const empty = older('Table-1');
      empty.tables = { areas: [] };
      const store2 = memoryStore({ configVariables: empty });
      const docs2 = createStateDocuments(store2);
      await docs2.ready;
      await settle();
      expect(docs2.configVariables.tables).toStrictEqual({ areas: [] });
    });

    it('a first run has the default tables in one area, as the default text names them', () => {
      expect(configDefaults().tables).toStrictEqual(tablesFromOptions(configDefaults().product.valid_table_options));
      expect(configDefaults().tables.areas[0].tables).toStrictEqual([
        'Table-1',
        'Table-2',
        'Table-3',
        'Table-4',
        'Table-5',
      ]);
    });
  });

  describe('a document whose stored copy cannot be read', () => {
    it('stays reported and held when no backup holds a readable copy', async () => {
      const store = damaged();
      const docs = createStateDocuments(store);
      await docs.ready;
      await expect(docs.problems.value[0].restoreFromBackup()).rejects.toBe(
        'No backup holds a readable copy of these settings.',
      );
      docs.CarryCounters.kot = 3;
      await settle();
      expect(docs.problems.value.map((p) => p.name)).toEqual(['CarryCounters']);
      expect(store.writesOf('CarryCounters')).toEqual([]);
    });

    const damaged = () =>
      memoryStore(
        { CarryCounters: { kot: 9, tables: [] }, configVariables: { taxes: { cgst: 9 } } },
        { failReads: ['CarryCounters'] },
      );

    it('is reported, stays on defaults and stores nothing until the owner chooses', async () => {
      const store = damaged();
      const docs = createStateDocuments(store);
      await docs.ready;
      await settle();
      expect(docs.problems.value.map((p) => [p.name, p.text])).toEqual([
        ['CarryCounters', 'cipher: message authentication failed'],
      ]);
      expect(docs.CarryCounters.kot).toBe(0);
      docs.CarryCounters.kot = 1;
      await settle();
      expect(store.WriteJson.mock.calls.filter(([name]) => name === 'CarryCounters')).toEqual([]);
      // The readable document goes on as usual.
      expect(docs.configVariables.taxes.cgst).toBe(9);
    });

    it.each([
      [
        'starting afresh stores the screen, changes made meanwhile included',
        async (store, problem) => problem.startAfresh(),
        { kot: 5, tables: [] },
      ],
      [
        'a restore brings back the stored values, which win over changes made meanwhile',
        async (store, problem) => {
          store.restore('CarryCounters', { kot: 9, tables: [{ id: 1 }] });
          await problem.retry();
        },
        { kot: 9, tables: [{ id: 1 }] },
      ],
      [
        "the newest backup's copy comes back on request",
        async (store, problem) => {
          store.backups.CarryCounters = { kot: 8, tables: [] };
          await problem.restoreFromBackup();
        },
        { kot: 8, tables: [] },
      ],
    ])('%s', async (_, resolve, expected) => {
      const store = damaged();
      const docs = createStateDocuments(store);
      await docs.ready;
      docs.CarryCounters.kot = 5;
      await settle();
      await resolve(store, docs.problems.value[0]);
      await settle();
      await docs.settled();
      expect(docs.problems.value).toEqual([]);
      expect(store.stored('CarryCounters')).toStrictEqual(expected);
      expect(docs.CarryCounters.kot).toBe(expected.kot);
    });
  });

  it('holds changes made before the read answers and lets stored keys win', async () => {
    const store = manualStore();
    const docs = createStateDocuments(store);
    const [counterRead, configRead] = store.pending;

    docs.configVariables.taxes.cgst = 6; // the store holds this key: stored wins
    docs.configVariables.printer.identification = 'POS-80'; // the store lacks it: kept
    await settle();
    // Nothing may overtake the read: it would replace the stored document.
    expect(store.sent).toEqual([]);

    store.answer(configRead, { taxes: { cgst: 9 }, printer: {} });
    store.answer(counterRead, null);
    await settle();
    expect(docs.configVariables.taxes.cgst).toBe(9);
    expect(docs.configVariables.printer.identification).toBe('POS-80');
    expect(store.sent).toHaveLength(1);
    expect(store.sent[0].name).toBe('configVariables');
    expect(store.sent[0].doc.taxes.cgst).toBe(9);
    expect(store.sent[0].doc.printer.identification).toBe('POS-80');
  });

  it('a change made before a null answer is saved once the read answers', async () => {
    const store = manualStore();
    const docs = createStateDocuments(store);
    docs.CarryCounters.kot = 3;
    await settle();
    expect(store.sent).toEqual([]);
    for (const read of [...store.pending]) store.answer(read, null);
    await settle();
    expect(store.sent).toEqual([{ name: 'CarryCounters', doc: { kot: 3, tables: [] } }]);
  });
});

describe('saving', () => {
  async function loadedDocs() {
    const store = memoryStore();
    const docs = createStateDocuments(store);
    await docs.ready;
    await settle();
    return { store, docs };
  }

  it('saves once for all changes of one run of page code, and once per run', async () => {
    const { store, docs } = await loadedDocs();
    docs.configVariables.settings.invoicePrefix = 'INV-';
    docs.configVariables.settings.invoiceStartNumber = 100;
    await settle();
    expect(store.writesOf('configVariables')).toHaveLength(1);
    expect(store.stored('configVariables').settings).toMatchObject({ invoicePrefix: 'INV-', invoiceStartNumber: 100 });

    docs.configVariables.taxes.cess = 1;
    await nextTick();
    docs.configVariables.taxes.cess = 2;
    await settle();
    // The first save above still had cess 0; then one save for each run.
    expect(store.writesOf('configVariables').map((w) => w.doc.taxes.cess)).toEqual([0, 1, 2]);
  });

  it.each([
    ['a nested scalar', (cv) => (cv.business.address.city = 'Pune'), 1],
    ['a list element added', (cv) => cv.payment.acceptedMethods.push('Wallet'), 1],
    ['a list element replaced', (cv) => (cv.payment.acceptedMethods[0] = 'Coins'), 1],
    ['a key removed', (cv) => delete cv.business.tagline, 1],
    ['a key added', (cv) => (cv.printer.paperWidth = 58), 1],
    ['a section replaced by an equal copy', (cv) => (cv.taxes = JSON.parse(JSON.stringify(cv.taxes))), 1],
    ['a scalar set to its own value', (cv) => (cv.taxes.cgst = 2.5), 0],
  ])('%s gives %i save(s)', async (_, change, saves) => {
    const { store, docs } = await loadedDocs();
    change(docs.configVariables);
    await settle();
    expect(store.writesOf('configVariables')).toHaveLength(saves);
    if (saves) expect(store.stored('configVariables')).toStrictEqual(JSON.parse(JSON.stringify(docs.configVariables)));
  });

  it('incrementing the KOT counter saves CarryCounters only', async () => {
    const { store, docs } = await loadedDocs();
    docs.CarryCounters.kot++;
    await settle();
    expect(store.writes.map((w) => w.name)).toEqual(['CarryCounters']);
    expect(store.files.has('configVariables')).toBe(false);
  });

  it('leaves keys holding undefined out of the saved copy', async () => {
    const { store, docs } = await loadedDocs();
    docs.configVariables.printer.identification = undefined;
    await settle();
    expect(store.stored('configVariables').printer).toStrictEqual({});
  });

  it('saves of one document reach the store in order even when the store answers out of order', async () => {
    const store = manualStore();
    const docs = createStateDocuments(store);
    for (const read of [...store.pending]) store.answer(read, null);
    await settle();

    // Three changes in three runs of page code, each one save.
    for (const kot of [1, 2, 3]) {
      docs.CarryCounters.kot = kot;
      await nextTick();
    }
    docs.configVariables.business.name = 'Udupi Corner';
    await nextTick();

    // Answer whatever is open, newest first, until everything is done.
    let maxOpenCounterWrites = 0;
    while (store.pending.length) {
      maxOpenCounterWrites = Math.max(
        maxOpenCounterWrites,
        store.pending.filter((c) => c.name === 'CarryCounters').length,
      );
      for (const call of [...store.pending].reverse()) store.answer(call);
      await settle();
    }
    expect(store.sent.filter((s) => s.name === 'CarryCounters').map((s) => s.doc.kot)).toEqual([1, 2, 3]);
    expect(maxOpenCounterWrites).toBe(1);
    expect(store.files.get('CarryCounters')).toStrictEqual({ kot: 3, tables: [] });
    expect(store.files.get('configVariables').business.name).toBe('Udupi Corner');
  });

  it('a failed save is dropped quietly and the next change saves the whole document', async () => {
    const store = manualStore();
    const docs = createStateDocuments(store);
    for (const read of [...store.pending]) store.answer(read, null);
    await settle();

    docs.CarryCounters.kot = 5;
    await settle();
    store.fail(store.pending[0], 'disk full');
    await settle();
    expect(docs.CarryCounters.kot).toBe(5);
    expect(store.files.has('CarryCounters')).toBe(false);

    docs.CarryCounters.tables.push({ name: 'T1' });
    await settle();
    store.answer(store.pending[0]);
    await settle();
    expect(store.files.get('CarryCounters')).toStrictEqual({ kot: 5, tables: [{ name: 'T1' }] });
  });
});
