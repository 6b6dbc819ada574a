import { afterEach, describe, expect, it, vi } from 'vitest';

// Each test loads the bridge afresh, since it picks its transport once.
async function freshModules() {
  vi.resetModules();
  const bridge = await import('../../src/shared/bridge.js');
  const backend = await import('../../src/shared/backend.js');
  return { ...bridge, ...backend };
}

function pageWithToken(token) {
  vi.stubGlobal('document', {
    querySelector: (sel) =>
      sel === 'meta[name="pelmora-bridge-token"]' ? { getAttribute: (a) => (a === 'content' ? token : null) } : null,
  });
}

function answerHttp(status, body) {
  const fetch = vi.fn(async () => ({ status, text: async () => body }));
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('browser host transport', () => {
  it('posts the call as JSON with the page token and resolves with the result', async () => {
    pageWithToken('f00dfeed');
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
    ['a refused call without explanation', 403, 'forbidden', 'the backend refused the call (HTTP 403)'],
    ['an answer that is not JSON', 200, '<html>', 'the backend answered with something that is not JSON'],
    ['an answer without result or error', 200, '{}', 'the backend answered without a result'],
  ])('rejects with a text on %s', async (_, status, body, text) => {
    pageWithToken('t');
    answerHttp(status, body);
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'DeleteInvoice', [7])).rejects.toBe(text);
  });

  it('rejects with the network failure text when the host is gone', async () => {
    pageWithToken('t');
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))),
    );
    const { call } = await freshModules();
    await expect(call('ModelsCollection', 'CountInvoices', [])).rejects.toBe('Failed to fetch');
  });

  it('sends nothing for arguments JSON cannot carry', async () => {
    pageWithToken('t');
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
