import { afterEach, describe, expect, it, vi } from 'vitest';

// Each test loads the bridge afresh, since it picks its transport once.
async function freshModules() {
  vi.resetModules();
  const bridge = await import('../../src/shared/bridge.js');
  const backend = await import('../../src/shared/backend.js');
  return { ...bridge, ...backend };
}

const NO_SESSION = 'This window is not connected to Pelmora any more. Close it and start Pelmora again.';

// A tab of the loopback host: its address fragment and what its session
// storage holds from before (a reload).
function tab({ hash = '', stored = null } = {}) {
  const items = new Map(stored ? [['pelmora-bridge-token', stored]] : []);
  const location = { pathname: '/', search: '', hash };
  const history = {
    state: null,
    replaceState: vi.fn((state, title, url) => {
      location.hash = '';
      location.url = url;
    }),
  };
  vi.stubGlobal('location', location);
  vi.stubGlobal('history', history);
  vi.stubGlobal('sessionStorage', {
    getItem: (k) => items.get(k) ?? null,
    setItem: (k, v) => items.set(k, String(v)),
  });
  return { location, history, items };
}

// Answers /session with `session` ([status, body]) and /bridge with `bridge`.
function host({ session = [403, '{"error":"spent"}'], bridge = [200, '{"result":null}'] } = {}) {
  const fetch = vi.fn(async (url) => {
    const [status, body] = url === '/session' ? session : bridge;
    return { status, text: async () => body, json: async () => JSON.parse(body) };
  });
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

function answerHttp(status, body) {
  return host({ bridge: [status, body] });
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('browser host session', () => {
  it('exchanges the launch code once, takes it out of the address and keeps the token for the tab', async () => {
    const { history, location, items } = tab({ hash: '#launch=0a1b2c' });
    const fetch = host({ session: [200, '{"token":"f00dfeed"}'], bridge: [200, '{"result":2}'] });
    const { call } = await freshModules();
    // Out of the address as soon as the page has loaded, before any call.
    expect(location.url).toBe('/');
    expect(fetch).not.toHaveBeenCalled();

    // Calls made before the exchange has finished all wait for its one token.
    await expect(
      Promise.all([call('ModelsCollection', 'CountInvoices'), call('ModelsCollection', 'CountInvoices')]),
    ).resolves.toEqual([2, 2]);

    const sessions = fetch.mock.calls.filter(([url]) => url === '/session');
    expect(sessions).toEqual([['/session', { method: 'POST', headers: { 'X-Pelmora-Launch': '0a1b2c' } }]]);
    expect(history.replaceState).toHaveBeenCalledTimes(1);
    expect(location.url).toBe('/');
    expect(items.get('pelmora-bridge-token')).toBe('f00dfeed');
    const bridged = fetch.mock.calls.filter(([url]) => url === '/bridge');
    expect(bridged).toHaveLength(2);
    for (const [, init] of bridged) expect(init.headers['X-Pelmora-Token']).toBe('f00dfeed');
  });

  it('uses the token kept by the tab after a reload, without an exchange', async () => {
    const { history } = tab({ stored: 'cafe01' });
    const fetch = host({ bridge: [200, '{"result":0}'] });
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'CountInvoices')).resolves.toBe(0);
    expect(fetch.mock.calls.map(([url]) => url)).toEqual(['/bridge']);
    expect(fetch.mock.calls[0][1].headers['X-Pelmora-Token']).toBe('cafe01');
    expect(history.replaceState).not.toHaveBeenCalled();
  });

  // Without a token nothing is called, and the cashier reads what to do.
  it.each([
    ['no launch code and nothing kept', {}, {}],
    ['a spent launch code', { hash: '#launch=0a1b2c' }, { session: [403, '{"error":"spent"}'] }],
    ['a host that is gone', { hash: '#launch=0a1b2c' }, { session: [0, ''] }],
    ['a launch code that is not ours', { hash: '#launch=<script>' }, {}],
  ])('rejects every call with a message to start again on %s', async (_, page, answers) => {
    tab(page);
    const fetch = host(answers);
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'CountInvoices')).rejects.toBe(NO_SESSION);
    await expect(call('ModelsCollection', 'ListProducts')).rejects.toBe(NO_SESSION);
    expect(fetch.mock.calls.filter(([url]) => url === '/bridge')).toHaveLength(0);
  });

  it('keeps the kept token when a fresh launch code cannot be exchanged', async () => {
    tab({ hash: '#launch=0a1b2c', stored: 'cafe01' });
    const fetch = host({ session: [403, '{"error":"spent"}'], bridge: [200, '{"result":1}'] });
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'CountInvoices')).resolves.toBe(1);
    expect(fetch.mock.calls.at(-1)[1].headers['X-Pelmora-Token']).toBe('cafe01');
  });
});

describe('browser host transport', () => {
  it('posts the call as JSON with the session token and resolves with the result', async () => {
    tab({ stored: 'f00dfeed' });
    const fetch = answerHttp(200, '{"result":[{"ID":1,"Name":"Tea"}]}');
    const { ModelsCollection } = await freshModules();

    await expect(
      ModelsCollection.ListInvoices('paid', '2024-07-01T00:00:00.000Z', '2024-07-31T23:59:59.999Z'),
    ).resolves.toEqual([{ ID: 1, Name: 'Tea' }]);

    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('/bridge');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', 'X-Pelmora-Token': 'f00dfeed' });
    expect(JSON.parse(init.body)).toEqual({
      object: 'ModelsCollection',
      method: 'ListInvoices',
      args: ['paid', '2024-07-01T00:00:00.000Z', '2024-07-31T23:59:59.999Z'],
    });
  });

  // Every way a call can go wrong ends in a rejection with a text.
  it.each([
    ['a failure of the method', 200, '{"error":"record not found"}', 'record not found'],
    [
      'a refused call explained by the host',
      400,
      '{"error":"expected 1 argument, got 0"}',
      'expected 1 argument, got 0',
    ],
    ['a refused call without explanation', 413, 'too large', 'the backend refused the call (HTTP 413)'],
    ['a call refused for its token', 403, '{"error":"the call did not carry this session\'s token"}', NO_SESSION],
    ['an answer that is not JSON', 200, '<html>', 'the backend answered with something that is not JSON'],
    ['an answer without result or error', 200, '{}', 'the backend answered without a result'],
  ])('rejects with a text on %s', async (_, status, body, text) => {
    tab({ stored: 't' });
    answerHttp(status, body);
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'DeleteInvoice', [7])).rejects.toBe(text);
  });

  it('rejects with the network failure text when the host is gone', async () => {
    tab({ stored: 't' });
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))),
    );
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'CountInvoices', [])).rejects.toBe('Failed to fetch');
  });

  it('sends nothing for arguments JSON cannot carry', async () => {
    tab({ stored: 't' });
    const fetch = answerHttp(200, '{"result":null}');
    const { UtilsCollection } = await freshModules();
    const cyclic = {};
    cyclic.self = cyclic;
    await expect(UtilsCollection.WriteJson('configVariables', cyclic)).rejects.toMatch(/circular/i);
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe('desktop host transport', () => {
  it('is used whenever the window offers the message handler', async () => {
    const fetch = answerHttp(200, '{"result":"wrong way"}');
    const postMessage = vi.fn(async () => '{"result":{"buildType":"production","platform":"windows","arch":"amd64"}}');
    vi.stubGlobal('window', { webkit: { messageHandlers: { pelmora: { postMessage } } } });
    const { Environment } = await freshModules();

    await expect(Environment()).resolves.toEqual({ buildType: 'production', platform: 'windows', arch: 'amd64' });
    expect(JSON.parse(postMessage.mock.calls[0][0])).toEqual({ object: 'runtime', method: 'Environment', args: [] });
    expect(fetch).not.toHaveBeenCalled();
  });

  it('rejects with the failure text of the reply or of the handler', async () => {
    const postMessage = vi
      .fn()
      .mockResolvedValueOnce('{"error":"cipher: message authentication failed"}')
      .mockRejectedValueOnce(new Error('handler gone'));
    vi.stubGlobal('window', { webkit: { messageHandlers: { pelmora: { postMessage } } } });
    const { UtilsCollection } = await freshModules();
    await expect(UtilsCollection.ReadJson('configVariables')).rejects.toBe('cipher: message authentication failed');
    await expect(UtilsCollection.ReadJson('configVariables')).rejects.toBe('handler gone');
  });
});

describe('backend wrappers', () => {
  // name -> [object sent, whether a null answer is a result]
  const methods = {
    ListCategories: ['ModelsCollection', true],
    CreateCategory: ['ModelsCollection', false],
    UpdateCategory: ['ModelsCollection', false],
    DeleteCategory: ['ModelsCollection', false],
    ListProducts: ['ModelsCollection', true],
    CreateProduct: ['ModelsCollection', false],
    UpdateProduct: ['ModelsCollection', false],
    DeleteProduct: ['ModelsCollection', false],
    ListInvoices: ['ModelsCollection', true],
    CountInvoices: ['ModelsCollection', true],
    HighestInvoiceNumber: ['ModelsCollection', true],
    CreateInvoice: ['ModelsCollection', false],
    UpdateInvoice: ['ModelsCollection', false],
    DeleteInvoice: ['ModelsCollection', false],
    ReadJson: ['UtilsCollection', true],
    WriteJson: ['UtilsCollection', false],
    PrintReceipt: ['UtilsCollection', false],
    WindowsGetPrinterNames: ['UtilsCollection', true],
    WindowsPrintReceipt: ['UtilsCollection', false],
    ExportCSVFile: ['App', false],
    ImportCategoryCSV: ['App', false],
    ImportProductCSV: ['App', true],
    UpdateMultipleProducts: ['App', false],
    PreviewCategoryCSV: ['App', true],
    PreviewProductCSV: ['App', true],
    CommitCSVImport: ['App', true],
    CSVImportProgress: ['App', true],
    ExportCategoryCSV: ['App', false],
    ExportProductCSV: ['App', false],
    UploadFile: ['App', true],
    SaveFile: ['App', false],
    Environment: ['runtime', true],
    WindowFullscreen: ['runtime', false],
    WindowUnfullscreen: ['runtime', false],
  };

  it('forward every argument unchanged, in order, to the method of the same name', async () => {
    const sent = [];
    const modules = await freshModules();
    modules.setTransport(async (text) => {
      sent.push(JSON.parse(text));
      return null;
    });
    const data = { items: [{ name: 'Masala Dosa', quantity: 2, price: 80.5 }], zeta: 1, alpha: 2 };
    for (const [name, [object, hasResult]] of Object.entries(methods)) {
      const wrapper = object === 'runtime' ? modules[name] : modules[object][name];
      const args = object === 'runtime' ? [] : [3, 'Dine In', data, true, 12.5];
      const result = await wrapper(...args);
      // A method without a result resolves with no value; a null result stays null.
      expect(result, name).toBe(hasResult ? null : undefined);
      expect(sent.at(-1), name).toEqual({ object, method: name, args });
    }
    // Keys of a document keep the order the page gave them.
    const createInvoice = sent.find((r) => r.method === 'CreateInvoice');
    expect(Object.keys(createInvoice.args[2])).toEqual(['items', 'zeta', 'alpha']);
  });
});
