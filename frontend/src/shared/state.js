// The page's two persistent settings documents, `configVariables` and
// `CarryCounters`. Each is one live reactive object shared by every screen;
// an assignment at any depth is all it takes to store the whole document
// again through the sealed settings store.
import { computed, reactive, ref, watch } from 'vue';
import { UtilsCollection } from './backend.js';
import { failureText } from './failure.js';
import { deepCopy } from './helpers.js';

// An inline picture, so the default never points at a hashed build asset
// that a later version of the page would no longer carry.
export const DEFAULT_LOGO =
  'data:image/svg+xml;utf8,' +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="250" height="250" viewBox="0 0 250 250">' +
      '<rect width="250" height="250" rx="32" fill="#16a34a"/>' +
      '<circle cx="125" cy="112" r="58" fill="none" stroke="#ffffff" stroke-width="14"/>' +
      '<path d="M95 112h60M125 82v60" stroke="#ffffff" stroke-width="14" stroke-linecap="round"/>' +
      '<text x="125" y="222" font-family="sans-serif" font-size="30" font-weight="700" fill="#ffffff" ' +
      'text-anchor="middle">LOGO</text></svg>',
  );

const DEFAULT_TABLE_OPTIONS = 'Table-1,Table-2,Table-3,Table-4,Table-5';

// Defaults, key order as the screens and the stored documents expect.
export function configDefaults() {
  return {
    business: {
      logo: DEFAULT_LOGO,
      name: 'Business Name',
      tagline: 'Your catchy tagline here',
      legalName: 'Legal Business Name Pvt Ltd',
      address: {
        street: '123 Main Street',
        city: 'City Name',
        state: 'State Name',
        pincode: '123456',
      },
      contact: {
        phone: '+91 12345 67890',
        email: 'info@example.com',
        website: 'https://www.example.com',
      },
      description: 'A brief description of your business and what you offer to customers.',
      openingHours: 'Mon-Sat: 9:00 AM - 6:00 PM',
      establishedYear: '20XX',
      ownerName: 'Owner Name',
      fssai_license: '',
    },
    product: {
      food_type: 'veg',
      assign_to: 'Chef 1, Chef 2',
      valid_table_options: DEFAULT_TABLE_OPTIONS,
    },
    taxes: {
      gstn: '',
      cgst: 2.5,
      sgst: 2.5,
      service_charges: 0,
      cess: 0,
    },
    payment: {
      acceptedMethods: ['Cash', 'Card', 'UPI'],
      upiId: 'yourbusiness@upi',
      bankDetails: {
        accountName: 'Account Holder Name',
        accountNumber: '1234567890',
        ifscCode: 'ABCD0123456',
        bankName: 'Bank Name',
        branchName: 'Branch Name',
      },
    },
    settings: {
      currency: 'INR',
      languagePreference: 'English',
      timeZone: 'Asia/Kolkata',
      invoicePrefix: '',
      invoiceStartNumber: 1,
      tableCount: 0,
      takeawayEnabled: true,
      deliveryEnabled: false,
      kotDailyReset: false,
    },
    printer: {
      identification: '',
    },
    // Dining areas and their tables; a table's name is what a bill's
    // `Data.tableNo` holds.
    tables: tablesFromOptions(DEFAULT_TABLE_OPTIONS),
  };
}

// The one area ("Tables") that older settings' comma-separated table names
// become: each name trimmed, empty pieces dropped, a repeated name kept once.
export function tablesFromOptions(text) {
  const names = [];
  for (const piece of (typeof text === 'string' ? text : '').split(',')) {
    const name = piece.trim();
    if (name && !names.includes(name)) names.push(name);
  }
  return { areas: [{ name: 'Tables', tables: names }] };
}

// A stored configVariables written before tables had areas: its table names
// become the first area. `valid_table_options` stays as it is for older
// readers; a stored `tables` of any shape is the owner's and is kept.
function upgradeConfig(merged, stored) {
  if (!Object.prototype.hasOwnProperty.call(stored, 'tables')) {
    merged.tables = tablesFromOptions(merged.product?.valid_table_options);
  }
}

export function carryDefaults() {
  return { kot: 0, tables: [] };
}

function isJsonObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// Plain data property even for a key such as "__proto__", so that an odd
// stored key is kept as a key rather than changing the object's prototype.
function put(target, key, value) {
  Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
}

// Stored document over base: objects merge key by key at every depth; lists,
// scalars and null replace; keys only in base or only in stored are kept.
export function mergeDocuments(base, stored) {
  const result = {};
  if (isJsonObject(base)) for (const key of Object.keys(base)) put(result, key, base[key]);
  if (!isJsonObject(stored)) return result;
  for (const key of Object.keys(stored)) {
    const value = stored[key];
    if (isJsonObject(value)) {
      const under = Object.prototype.hasOwnProperty.call(result, key) ? result[key] : undefined;
      put(result, key, mergeDocuments(isJsonObject(under) ? under : {}, value));
    } else {
      put(result, key, value);
    }
  }
  return result;
}

// A stored answer worth loading: a JSON object with at least one key.
function isStoredDocument(answer) {
  return isJsonObject(answer) && Object.keys(answer).length > 0;
}

// One live document: its reactive object, the read that fills it, and the
// observer that stores it.
//
// Saves of one document go out strictly one after another (each WriteJson is
// sent once the previous one has answered): the host runs calls in parallel,
// so two saves in flight could land in either order and leave an older copy
// stored. Saves also wait for the document's read to answer: a write that
// overtook the read would replace the stored document with defaults before
// it was ever loaded.
//
// A read that fails (a damaged file, kept aside by the host) leaves the
// document on defaults with every save held: defaults must never be stored
// over the owner's data unasked. `problem` holds the failure until the owner
// restores the document (then `retry`) or chooses to `startAfresh`.
function createDocument(name, defaults, store, upgrade = () => {}) {
  const doc = reactive(defaults);
  const revision = ref(0); // bumped to force a save without a value change
  const problem = ref(null);
  let reading = true;
  let savedWhileReading = false;
  let queue = Promise.resolve();

  function enqueue(copy) {
    const send = () => store.WriteJson(name, copy);
    // A failed save is dropped quietly; the next change sends the whole
    // document again.
    queue = queue.then(send).catch(() => {});
    return queue;
  }

  function save() {
    if (reading) {
      savedWhileReading = true;
      return;
    }
    let copy;
    try {
      copy = deepCopy(doc);
    } catch (e) {
      // A value JSON cannot carry (a cycle, a BigInt): keep the live state,
      // store nothing this time.
      console.error(`${name}: not saved:`, e);
      return;
    }
    enqueue(copy);
  }

  // Vue's watcher job queue runs pre-flush jobs once after the current run of
  // page code, so every change of that run ends in a single save.
  watch(
    () => {
      void revision.value;
      return doc;
    },
    save,
    { deep: true },
  );

  function load(answer) {
    reading = false;
    if (isStoredDocument(answer)) {
      // Base is the live document as it stands, early changes included; the
      // stored value wins for every key the store holds.
      const merged = mergeDocuments(deepCopy(doc), answer);
      upgrade(merged, answer);
      for (const key of Object.keys(merged)) doc[key] = merged[key];
      revision.value++; // loading is a change: the merged document is stored
    } else if (savedWhileReading) {
      revision.value++; // changes made while reading are stored now
    }
    savedWhileReading = false;
  }

  function read() {
    let readAnswered;
    try {
      readAnswered = Promise.resolve(store.ReadJson(name));
    } catch (e) {
      readAnswered = Promise.reject(e);
    }
    return readAnswered
      .then(
        (answer) => {
          problem.value = null;
          load(answer);
        },
        (e) => {
          problem.value = failureText(e); // saves stay held until the owner chooses
        },
      )
      .catch((e) => console.error(`${name}: not loaded:`, e));
  }

  const loaded = read();
  // The first save must not be sent before the read has answered.
  queue = loaded;

  // Reads the stored document again (after a restore from a backup).
  function retry() {
    queue = queue.then(read);
    return queue;
  }

  // The owner's choice to go on without the damaged copy: the host stores an
  // empty document, and the defaults on screen are saved over it.
  function startAfresh() {
    queue = queue
      .then(() => store.StartJsonAfresh(name))
      .then(() => {
        savedWhileReading = true;
        return read();
      });
    return queue;
  }

  // The newest readable copy from the backups, the bills left as they are.
  // Rejects with the host's text when no backup holds one.
  function restoreFromBackup() {
    const restored = queue.then(() => store.RestoreJsonFromBackup(name));
    queue = restored.then(read, () => {});
    return restored.then(() => queue);
  }

  return {
    doc,
    loaded,
    problem,
    retry,
    startAfresh,
    restoreFromBackup,
    // Resolves once every save issued so far has answered.
    settled: () => queue,
  };
}

// Both documents against a given store object (ReadJson / WriteJson).
// Order matters: CarryCounters is created and its read sent first.
export function createStateDocuments(store) {
  const counters = createDocument('CarryCounters', carryDefaults(), store);
  const config = createDocument('configVariables', configDefaults(), store, upgradeConfig);
  return {
    CarryCounters: counters.doc,
    configVariables: config.doc,
    // Documents whose stored copy could not be read, with the host's text,
    // in the order above; empty when both loaded.
    problems: computed(() =>
      [
        { name: 'CarryCounters', ...counters },
        { name: 'configVariables', ...config },
      ]
        .filter((d) => d.problem.value !== null)
        .map((d) => ({
          name: d.name,
          text: d.problem.value,
          retry: d.retry,
          startAfresh: d.startAfresh,
          restoreFromBackup: d.restoreFromBackup,
        })),
    ),
    // Resolves once both reads have answered and been merged.
    ready: Promise.all([counters.loaded, config.loaded]).then(() => undefined),
    // Resolves once every save issued so far has answered (the watcher of the
    // latest change must have run first, e.g. after `await nextTick()`).
    settled: () => Promise.all([counters.settled(), config.settled()]).then(() => undefined),
  };
}

const live = createStateDocuments(UtilsCollection);

export const CarryCounters = live.CarryCounters;
export const configVariables = live.configVariables;
export const stateReady = live.ready;
export const stateSettled = live.settled;
export const stateProblems = live.problems;
