import { describe, expect, it, vi } from 'vitest';
import { deepCopy } from '../../src/shared/helpers.js';
import { categoryTemplate, exportArgs, productTemplate } from '../../src/settings/csvTemplates.js';
import { assembleProducts, decimalValue, integerValue, vegMark } from '../../src/settings/productImport.js';
import { recordKeyActions } from '../../src/settings/recordKeys.js';
import { RECORD_KINDS, editorActions, listLoader, storeRecord, toRow } from '../../src/settings/records.js';
import { printableDateTime, printTestPage, testPageBytes } from '../../src/settings/testPage.js';
import { variablesTabs, withChoice } from '../../src/settings/variablesFields.js';
import { assignSections, invoicePreview, nextNumberUpdater, previewUpdater } from '../../src/settings/workingCopy.js';

// What the backend answers for the product template once "Beverages" is
// stored with ID 3: the template's cells, the category replaced by its ID.
const templateRowsAsImported = (categoryId = '3') =>
  productTemplate.rows.map((r) => r.map((cell, i) => (i === 2 ? categoryId : cell)));

// A pending promise the test settles by hand, to play answers out of order.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

// Splits the lines written by the export writer (cells joined with commas,
// nothing quoted by it) the way a CSV reader would, honouring quotes.
function readCsvLine(line) {
  const cells = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      cells.push(cell);
      cell = '';
    } else cell += c;
  }
  cells.push(cell);
  return cells;
}

describe('import templates', () => {
  it('category template reads back as two columns with the comma-laden description', () => {
    const [headers, rows, fileName] = exportArgs(categoryTemplate);
    expect(fileName).toBe('category.csv');
    const text = [headers, ...rows].map((r) => r.join(',')).join('\n') + '\n';
    expect(text).toBe('Name,Description\nBeverages,"Drinks such as tea, coffee, and juice."\n');
    expect(readCsvLine(text.split('\n')[1])).toEqual(['Beverages', 'Drinks such as tea, coffee, and juice.']);
  });

  it('product template is one line per option with the product cells repeated', () => {
    const [headers, rows, fileName] = exportArgs(productTemplate);
    expect(fileName).toBe('product.csv');
    expect(headers.join(',')).toBe('Name,Description,Category,IsVeg,HSN,CGST,SGST,ServiceCharge,Size,Price,Discount');
    expect(rows.map((r) => r.join(','))).toEqual([
      'Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,Small,150,0',
      'Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,Medium,200,0',
      'Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,Large,250,0',
      'Lemonade,Lemonade,Beverages,yes,0,2.5,2.5,0,X-Large,280,0',
      'Soda,Soda,Beverages,yes,0,2.5,2.5,0,Small,144,0',
    ]);
  });

  it('hands out copies, so a caller cannot alter the template', () => {
    const [headers, rows] = exportArgs(productTemplate);
    headers[0] = 'X';
    rows[0][0] = 'X';
    expect(productTemplate.headers[0]).toBe('Name');
    expect(productTemplate.rows[0][0]).toBe('Lemonade');
  });
});

describe('product import assembly', () => {
  it('turns the template into Lemonade with four options and Soda with one', () => {
    const entries = deepCopy(assembleProducts(templateRowsAsImported('3')));
    const data = (options) => ({
      type: 'veg',
      hsn: '0',
      cgst: 2.5,
      sgst: 2.5,
      igst: 0,
      service_charge: 0,
      items: options.map(([title, price]) => ({ optional: false, title, description: '', price, discount: 0 })),
    });
    expect(entries).toEqual([
      {
        ID: 0,
        Name: 'Lemonade',
        Description: 'Lemonade',
        CategoryID: 3,
        Data: data([
          ['Small', 150],
          ['Medium', 200],
          ['Large', 250],
          ['X-Large', 280],
        ]),
      },
      { ID: 0, Name: 'Soda', Description: 'Soda', CategoryID: 3, Data: data([['Small', 144]]) },
    ]);
  });

  it.each([
    ['Yes', 'veg'],
    ['VEG', 'veg'],
    ['1', 'veg'],
    ['veg', 'veg'],
    ['no', 'non-veg'],
    ['0', 'non-veg'],
    ['semi-veg', 'non-veg'],
    ['', 'non-veg'],
    [' yes', 'non-veg'],
    ['yes ', 'non-veg'],
  ])('veg mark of %j is %s', (cell, mark) => {
    expect(vegMark(cell)).toBe(mark);
    const [entry] = assembleProducts([['Tea', 'd', '1', cell, '', '0', '0', '0', 'Cup', '10', '0']]);
    expect(entry.Data.type).toBe(mark);
  });

  it.each([
    ['2.5', 2.5],
    ['2.5%', 2.5],
    ['  12', 12],
    ['-3.75abc', -3.75],
    ['abc', NaN],
    ['', NaN],
  ])('decimal value of %j is %s', (cell, value) => {
    expect(decimalValue(cell)).toBe(value);
  });

  it('reads the category ID as a whole number', () => {
    expect(integerValue('42')).toBe(42);
    expect(integerValue('7.9')).toBe(7);
    expect(integerValue('x')).toBeNaN();
  });

  it('unreadable rates become 0, unreadable prices are stored as null', () => {
    const [entry] = deepCopy(assembleProducts([['Tea', 'Hot', '2', 'yes', '', 'abc', '', 'n/a', 'Cup', '', 'x']]));
    expect(entry.Data).toMatchObject({ cgst: 0, sgst: 0, service_charge: 0, igst: 0, hsn: '' });
    expect(entry.Data.items).toEqual([{ optional: false, title: 'Cup', description: '', price: null, discount: null }]);
  });

  it('groups by the exact name, in order of first appearance, ignoring later product cells', () => {
    const rows = [
      ['Soda', 'first', '1', 'yes', 'A', '5', '5', '1', 'S', '10', '0'],
      ['soda', 'lower', '1', 'no', 'B', '0', '0', '0', 'S', '11', '0'],
      ['Soda', 'second', '2', 'no', 'C', '9', '9', '9', 'L', '20', '1'],
      ['Soda ', 'spaced', '1', 'yes', 'D', '0', '0', '0', 'S', '12', '0'],
    ];
    const entries = assembleProducts(rows);
    expect(entries.map((e) => e.Name)).toEqual(['Soda', 'soda', 'Soda ']);
    const [soda] = entries;
    expect(soda).toMatchObject({
      Description: 'first',
      CategoryID: 1,
      Data: { type: 'veg', hsn: 'A', cgst: 5, sgst: 5, service_charge: 1 },
    });
    expect(soda.Data.items.map((o) => [o.title, o.price, o.discount])).toEqual([
      ['S', 10, 0],
      ['L', 20, 1],
    ]);
  });

  it('keeps an empty size as an empty option title', () => {
    const [entry] = assembleProducts([['Tea', 'd', '1', 'yes', '', '0', '0', '0', '', '10', '0']]);
    expect(entry.Data.items[0].title).toBe('');
  });

  it('gives nothing for no rows or a null answer', () => {
    expect(assembleProducts(null)).toEqual([]);
    expect(assembleProducts([])).toEqual([]);
  });
});

// The test page as the printer must receive it, written out command by
// command; "Date : 7/31/2024, 2:05:09 PM" has its comma printed as a space.
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));
const hex = (s) => s.split(' ').map((h) => parseInt(h, 16));
const TEST_PAGE_FIXTURE = [
  ...hex('1B 40 0A 0A 0A'), // initialize
  ...hex('1B 45 01'), // bold on
  ...hex('1B 61 01'), // centre
  ...hex('1B 4D 00'), // font A
  ...hex('1D 21 22'), // size 3 x 3
  ...ascii('POS Printing'),
  0x0a,
  ...hex('1D 21 00'), // size 1 x 1
  ...ascii('Congratulation'),
  0x0a,
  ...ascii('If you can read this text'),
  0x0a,
  ...ascii('printer is working correctly.'),
  0x0a,
  ...ascii('Date : 7/31/2024  2:05:09 PM'),
  0x0a,
  ...hex('1B 45 00'), // bold off
  ...hex('0A 0A 0A 0A 0A 0A'), // six line feeds
  ...hex('0A 0A 0A 0A 0A 0A 1D 56 00 1B 3F 0A 00'), // cut
];

describe('printer test page', () => {
  it('is exactly the documented byte sequence', () => {
    expect(testPageBytes('7/31/2024, 2:05:09 PM')).toEqual(TEST_PAGE_FIXTURE);
  });

  const printer = (...outcomes) => {
    const dispatch = vi.fn(async () => outcomes.shift() ?? { ok: true });
    const notify = vi.fn();
    return { dispatch, notify };
  };

  it('goes the way every ticket goes, with the saved settings and the current date', async () => {
    const p = printer({ ok: true });
    const now = new Date(2024, 6, 31, 14, 5, 9);
    const config = { printer: { identification: 'Kitchen' } };
    await expect(printTestPage(config, p, now)).resolves.toEqual({ ok: true });
    expect(p.dispatch).toHaveBeenCalledTimes(1);
    const [bytes, given] = p.dispatch.mock.calls[0];
    expect(given).toBe(config);
    expect(bytes).toEqual(testPageBytes(printableDateTime(now)));
    expect(p.notify).not.toHaveBeenCalled();
  });

  it('prints the time with plain spaces, never a narrow no-break space', async () => {
    // Newer locale data writes a narrow no-break space before PM, whose low
    // byte would print as "/".
    const now = { toLocaleString: () => '7/31/2024, 2:05:09\u202fPM\u200e' };
    expect(printableDateTime(now)).toBe('7/31/2024, 2:05:09 PM');
    const p = printer();
    await printTestPage({}, p, now);
    expect(p.dispatch.mock.calls[0][0]).toEqual(TEST_PAGE_FIXTURE);
  });

  it('tells a failure with its reason and a Retry that sends the same page again', async () => {
    const p = printer({ ok: false, error: 'No printer is chosen.' }, { ok: true });
    await printTestPage({}, p);
    expect(p.notify).toHaveBeenCalledTimes(1);
    const [severity, summary, detail, action] = p.notify.mock.calls[0];
    expect([severity, summary, detail, action.label]).toEqual([
      'error',
      'Test page not printed',
      'No printer is chosen.',
      'Retry',
    ]);
    await action.run();
    expect(p.dispatch).toHaveBeenCalledTimes(2);
    expect(p.dispatch.mock.calls[1][0]).toEqual(p.dispatch.mock.calls[0][0]);
    expect(p.notify).toHaveBeenCalledTimes(1);
  });
});

describe('invoice preview', () => {
  it.each([
    ['', 1, 0, '1'],
    ['', null, 0, '0'],
    ['', undefined, 0, '0'],
    ['', '', 41, '41'],
    ['', 1, 41, '42'],
    ['INV-', 1, 5, 'INV-6'],
    ['A/', 12.7, 0, 'A/12'],
    ['', '007', 1, '8'],
  ])('prefix %j, start %j, %i invoices reads %j', (invoicePrefix, invoiceStartNumber, count, text) => {
    expect(invoicePreview({ invoicePrefix, invoiceStartNumber }, count)).toBe(text);
  });

  it('asks once per change and shows the latest state whichever answer comes last', async () => {
    const answers = [];
    const countInvoices = vi.fn(() => {
      const d = deferred();
      answers.push(d);
      return d.promise;
    });
    const settings = { invoicePrefix: '', invoiceStartNumber: 1 };
    const shown = [];
    const refresh = previewUpdater(
      countInvoices,
      () => settings,
      (t) => shown.push(t),
    );

    refresh();
    settings.invoicePrefix = 'B-';
    refresh();
    await flush();
    expect(countInvoices).toHaveBeenCalledTimes(2);

    answers[1].resolve(4);
    await flush();
    settings.invoiceStartNumber = 10;
    answers[0].resolve(4); // the older request answers last
    await flush();
    expect(shown).toEqual(['B-5', 'B-14']);
  });

  it('leaves the preview alone when counting fails', async () => {
    const show = vi.fn();
    await previewUpdater(
      () => Promise.reject('database is locked'),
      () => ({}),
      show,
    )();
    expect(show).not.toHaveBeenCalled();
  });
});

describe('working copy', () => {
  const shared = () => ({
    business: { name: 'Cafe', address: { city: 'Pune' }, extra: 'kept' },
    settings: { invoicePrefix: '', invoiceStartNumber: 1, tableCount: 3 },
    product: { food_type: 'veg' },
    printer: { identification: 'Front' },
  });

  it('shares nothing with the shared document, and reset drops every edit', () => {
    const doc = shared();
    const working = assignSections({}, doc);
    expect(working).toEqual(doc);
    working.business.address.city = 'Goa';
    working.printer.identification = 'Kitchen';
    expect(doc.business.address.city).toBe('Pune');
    expect(doc.printer.identification).toBe('Front');
    assignSections(working, doc);
    expect(working).toEqual(doc);
  });

  it('save hands every section back, unknown keys included, as an independent copy', () => {
    const doc = shared();
    const working = assignSections({}, doc);
    working.business.name = 'Tea House';
    const before = { business: doc.business, settings: doc.settings };
    assignSections(doc, working);
    expect(doc.business).toEqual({ name: 'Tea House', address: { city: 'Pune' }, extra: 'kept' });
    expect(doc.settings.tableCount).toBe(3);
    // Each section is replaced whole, which the shared document's observer
    // counts as a change even when nothing was edited.
    expect(doc.business).not.toBe(before.business);
    expect(doc.settings).not.toBe(before.settings);
    working.business.name = 'Later edit';
    expect(doc.business.name).toBe('Tea House');
  });
});

describe('settings form fields', () => {
  it('every field edits a key inside the section its tab is shown for', () => {
    for (const tab of variablesTabs) {
      for (const field of tab.fields.filter((f) => f.path)) {
        const section = field.path.split('.')[0];
        // The Setting tab also carries the two comma-separated lists of `product`.
        expect([tab.section, 'product']).toContain(section);
      }
    }
  });
});

describe('accepted payment methods', () => {
  const CHOICES = ['Due', 'Cash', 'Card', 'UPI', 'Other'];
  it.each([
    ["ticked in reverse order, stored in the choices' order", ['Other'], 'Cash', true, ['Cash', 'Other']],
    ['a box ticked before the rest', ['Card', 'UPI'], 'Due', true, ['Due', 'Card', 'UPI']],
    ['a stored list out of order is put in order', ['UPI', 'Cash'], 'Card', true, ['Cash', 'Card', 'UPI']],
    ['cleared', ['Cash', 'Card', 'UPI'], 'Card', false, ['Cash', 'UPI']],
    ['the last one cleared leaves an empty list', ['UPI'], 'UPI', false, []],
    ['ticking a ticked box adds no second entry', ['Cash'], 'Cash', true, ['Cash']],
    ['a missing list', undefined, 'UPI', true, ['UPI']],
    ['a list that is not one', 'Cash', 'UPI', true, ['UPI']],
    [
      'entries that are no choice stay, after the choices',
      ['Wallet', 'Cash', 'Coupon'],
      'Due',
      true,
      ['Due', 'Cash', 'Wallet', 'Coupon'],
    ],
  ])('%s', (_, list, option, on, expected) => {
    expect(withChoice(list, CHOICES, option, on)).toStrictEqual(expected);
  });

  it('hands back a new list and leaves the stored one as it was', () => {
    const stored = ['Cash', 'UPI'];
    const next = withChoice(stored, CHOICES, 'Card', true);
    expect(next).not.toBe(stored);
    expect(stored).toStrictEqual(['Cash', 'UPI']);
  });
});

describe('list rows', () => {
  it('carries the record fields, a display time and actions bound to that record', () => {
    const record = { ID: 7, Name: 'Tea', Description: '', Data: {}, UpdatedAt: '2024-07-31T14:05:09+05:30' };
    const edit = vi.fn();
    const destroy = vi.fn();
    const row = toRow(record, ['ID', 'Name', 'Description', 'Data', 'UpdatedAt'], edit, destroy);
    expect(row).toMatchObject({ ID: 7, Name: 'Tea', Description: '' });
    expect(row.DisplayUpdatedOn).toBe(new Date('2024-07-31T14:05:09+05:30').toLocaleString());
    row.onClick();
    row.onDestroy();
    expect(edit).toHaveBeenCalledWith(record);
    expect(destroy).toHaveBeenCalledWith(record);
  });

  it('applies only the latest load when answers come back out of order', async () => {
    const answers = [];
    const applied = [];
    const load = listLoader(
      () => {
        const d = deferred();
        answers.push(d);
        return d.promise;
      },
      (list) => applied.push(list),
    );
    load();
    load();
    await flush();
    answers[1].resolve(['new']);
    answers[0].resolve(['old']);
    await flush();
    expect(applied).toEqual([['new']]);
  });
});

describe('the two kinds of record', () => {
  const models = new Proxy(
    {},
    {
      get:
        (_, method) =>
        (...args) => [method, ...args],
    },
  );
  it.each([
    ['category', { ID: 0, Name: 'Tea', Description: 'hot', Data: {} }, ['CreateCategory', 'Tea', 'hot', {}]],
    ['category', { ID: 4, Name: 'Tea', Description: '', Data: null }, ['UpdateCategory', 4, 'Tea', '', null]],
    [
      'product',
      { ID: 0, Name: 'Chai', Description: '', CategoryID: 3, Data: { items: [] } },
      ['CreateProduct', 'Chai', '', 3, { items: [] }],
    ],
    [
      'product',
      { ID: 9, Name: 'Chai', Description: 'd', CategoryID: 0, Data: {} },
      ['UpdateProduct', 9, 'Chai', 'd', 0, {}],
    ],
  ])('a %s is stored by the call of its kind: %o', (kind, record, call) => {
    expect(storeRecord(models, kind, record)).toEqual(call);
  });

  it('gives each editor its own copy of a listed record', () => {
    const stored = { ID: 2, Name: 'Tea', Description: '', Data: { a: [1] } };
    const category = RECORD_KINDS.category.forEditor(stored, RECORD_KINDS.category.blank());
    expect(category).toEqual(stored);
    category.Data.a.push(2);
    expect(stored.Data.a).toEqual([1]);
    // A product's missing document becomes an empty one the editor can bind into.
    expect(RECORD_KINDS.product.forEditor({ ID: 5, Name: 'Chai', Data: null }).Data).toEqual({});
    expect(RECORD_KINDS.product.forEditor({ ID: 5, Name: 'Chai', Data: [] }).Data).toEqual({});
    expect(RECORD_KINDS.product.blank()).toMatchObject({ ID: 0, Name: 'Untitled', CategoryID: 0 });
  });
});

describe('record editor actions', () => {
  function setup({ refuse = false } = {}) {
    const editor = { visible: true, saving: false, record: { ID: 0, Name: 'Tea', Data: {} } };
    const questions = [];
    const calls = [];
    const told = [];
    const actions = editorActions(editor, {
      store: async (r) => {
        calls.push(['store', r]);
        if (refuse) throw 'database is locked';
      },
      remove: async (id) => {
        calls.push(['remove', id]);
        if (refuse) throw 'record not found';
      },
      reload: () => calls.push(['reload']),
      askDelete: (question) => questions.push(question),
      notify: (...toast) => told.push(toast),
    });
    return { editor, questions, calls, told, actions };
  }

  it('stores a copy and closes; a refused store keeps the dialog and the input', async () => {
    const ok = setup();
    await ok.actions.onSave();
    expect(ok.calls).toEqual([['store', { ID: 0, Name: 'Tea', Data: {} }], ['reload']]);
    expect(ok.calls[0][1]).not.toBe(ok.editor.record);
    expect(ok.editor).toMatchObject({ visible: false, saving: false });

    const refused = setup({ refuse: true });
    await refused.actions.onSave();
    expect(refused.calls.map((c) => c[0])).toEqual(['store']);
    expect(refused.editor).toMatchObject({ visible: true, saving: false, record: { Name: 'Tea' } });
    expect(refused.told).toEqual([['error', 'Not saved', 'database is locked']]);
    expect(ok.told).toEqual([]);
  });

  it('deletes only once the question is answered, then closes and reloads', async () => {
    const { questions, calls, editor, actions } = setup();
    actions.onDestroy({ ID: 7 });
    expect(calls).toEqual([]);
    expect(questions).toHaveLength(1);
    expect(questions[0].message).toBe('Are you sure you want to proceed?');
    await questions[0].accept();
    expect(calls).toEqual([['remove', 7], ['reload']]);
    expect(editor.visible).toBe(false);

    const refused = setup({ refuse: true });
    refused.actions.onDestroy({ ID: 8 });
    await refused.questions[0].accept();
    expect(refused.calls).toEqual([['remove', 8]]);
    expect(refused.editor.visible).toBe(true);
    expect(refused.told).toEqual([['error', 'Not deleted', 'record not found']]);
  });
});

describe('next number preview', () => {
  it.each([
    ['nothing issued yet', { invoicePrefix: '', invoiceStartNumber: 1 }, 0, null, '2'],
    ['the highest stored', { invoicePrefix: 'AB/', invoiceStartNumber: 1 }, 151, null, 'AB/152'],
    [
      'a number only printed',
      { invoicePrefix: 'AB/', invoiceStartNumber: 1 },
      151,
      { prefix: 'AB/', number: 170 },
      'AB/171',
    ],
    ['a start above both', { invoicePrefix: 'AB/', invoiceStartNumber: 500 }, 151, null, 'AB/501'],
    ['an emptied start', { invoicePrefix: 'INV-', invoiceStartNumber: '' }, 0, null, 'INV-1'],
  ])('shows what "New Invoice" gives after %s', async (_, settings, highest, last, text) => {
    const asked = [];
    const shown = [];
    await nextNumberUpdater(
      (prefix) => {
        asked.push(prefix);
        return Promise.resolve(highest);
      },
      () => settings,
      () => last,
      (t) => shown.push(t),
    )();
    expect(asked).toEqual([settings.invoicePrefix]);
    expect(shown).toEqual([text]);
  });

  it('drops an answer for a prefix changed meanwhile, and a failed question', async () => {
    const settings = { invoicePrefix: 'A/', invoiceStartNumber: 1 };
    const answers = [];
    const shown = [];
    const refresh = nextNumberUpdater(
      () => new Promise((resolve, reject) => answers.push({ resolve, reject })),
      () => settings,
      () => null,
      (t) => shown.push(t),
    );
    const first = refresh();
    settings.invoicePrefix = 'B/';
    const second = refresh();
    answers[1].resolve(7);
    answers[0].resolve(40);
    await Promise.all([first, second]);
    expect(shown).toEqual(['B/8']);
    const third = refresh();
    answers[2].reject('database is locked');
    await third;
    expect(shown).toEqual(['B/8']);
  });
});

describe('settings list keys', () => {
  // A tab's keys over a stand-in list and editor; every call is recorded.
  function tab(record = { ID: 7, Name: 'Snacks', Description: '', Data: {} }) {
    const calls = [];
    const questions = [];
    const editor = { visible: false, saving: false, record: deepCopy(record) };
    const list = {
      value: {
        moveFocus: (step) => calls.push(`move ${step}`),
        turnPage: (step) => calls.push(`page ${step}`),
        openFocused: () => calls.push('open'),
        focusRecord: (id) => (calls.push(`focus row ${id}`), id !== 404),
        focusNew: () => calls.push('focus New'),
      },
    };
    const keys = recordKeyActions({
      list,
      editor,
      create: () => calls.push('create'),
      save: () => calls.push('save'),
      close: () => calls.push('close'),
      ask: (question) => questions.push(question),
      noun: 'category',
      commit: () => calls.push('commit'),
      settle: () => Promise.resolve(),
    });
    const open = () => {
      editor.visible = true;
      keys.opened();
    };
    return { keys, calls, questions, editor, open };
  }

  it.each([
    ['new-record', 'create'],
    ['row-next', 'move 1'],
    ['row-prev', 'move -1'],
    ['row-open', 'open'],
    ['page-next', 'page 1'],
    ['page-prev', 'page -1'],
    ['save-record', 'commit', 'save'],
  ])('%s runs %s', (action, ...expected) => {
    const { keys, calls } = tab();
    keys.run(action);
    expect(calls).toEqual(expected);
  });

  it('a save on its way takes no second one', () => {
    const { keys, calls, editor } = tab();
    editor.saving = true;
    keys.run('save-record');
    expect(calls).toEqual([]);
  });

  it.each([
    ['unedited', () => {}, false],
    ['a field changed', (r) => (r.Name = 'Light Bites'), true],
    ['a field inside the document added', (r) => (r.Data.note = 'x'), true],
    ['changed and changed back', (r) => ((r.Name = 'x'), (r.Name = 'Snacks')), false],
  ])('Escape on an entry %s: asks first = %s', (_, change, asks) => {
    const { keys, calls, questions, editor, open } = tab();
    open();
    change(editor.record);
    keys.run('close-record');
    expect(questions).toHaveLength(asks ? 1 : 0);
    expect(calls).toEqual(asks ? [] : ['close']);
    if (!asks) return;
    expect(questions[0]).toMatchObject({
      header: 'Close this category?',
      message: 'The category has changes that are not saved. Close it and lose them?',
      acceptLabel: 'Close without saving',
      destructive: true,
    });
    questions[0].accept();
    expect(calls).toEqual(['close']);
  });

  it('compares with the entry as it was opened, not as the last one was', () => {
    const { keys, calls, questions, editor, open } = tab();
    open();
    editor.record.Name = 'Edited';
    editor.visible = false;
    editor.record = { ID: 0, Name: '', Description: '', Data: {} }; // "New"
    open();
    keys.run('close-record');
    expect(questions).toEqual([]);
    expect(calls).toEqual(['close']);
  });

  it.each([
    ['an edited entry on the page shown: its row', { ID: 7 }, ['focus row 7']],
    ['an edited entry on another page: "New"', { ID: 404 }, ['focus row 404', 'focus New']],
    ['a new entry: "New"', { ID: 0 }, ['focus New']],
  ])('focus after the editor closed goes to %s', async (_, record, expected) => {
    const { keys, calls, editor, open } = tab(record);
    open();
    editor.visible = false;
    await keys.editorClosed();
    expect(calls).toEqual(expected);
  });

  it('focus goes back only once the list has been read again, and not over a reopened editor', async () => {
    const { keys, calls, editor, open } = tab();
    open();
    const reload = deferred();
    keys.track(reload.promise);
    editor.visible = false;
    const closed = keys.editorClosed();
    await flush();
    expect(calls).toEqual([]);
    reload.resolve();
    await closed;
    expect(calls).toEqual(['focus row 7']);

    calls.length = 0;
    const again = deferred();
    keys.track(again.promise);
    const second = keys.editorClosed();
    open();
    again.reject(new Error('list refused'));
    await second;
    expect(calls).toEqual([]);
  });
});
