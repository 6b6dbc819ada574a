import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextTick, reactive, ref } from 'vue';
import { fieldModels, getPath, setPath } from '../../src/shared/edits.js';
import { failureText } from '../../src/shared/failure.js';
import { latestOnly } from '../../src/shared/latest.js';
import { plainNumber } from '../../src/shared/numbers.js';
import { ACCEPTED_METHOD_CHOICES, PAYMENT_METHODS } from '../../src/shared/payment.js';
import { plainSpaces } from '../../src/shared/text.js';
import { typedFirst } from '../../src/shared/typedFirst.js';
import { parseRecordTime } from '../../src/shared/time.js';
import { TOAST_EVENT, confirmation, deleteConfirmation, invoiceDeleteQuestion } from '../../src/shell/feedback.js';

describe('plainNumber', () => {
  it.each([
    [1234.5, '1234.5'],
    [105, '105'],
    [0.1 + 0.2, '0.30000000000000004'],
    [-0, '0'],
    [1e21, '1000000000000000000000'],
    [1e-7, '0.0000001'],
    [null, ''],
    [undefined, ''],
  ])('%s -> %s', (value, text) => {
    expect(plainNumber(value)).toBe(text);
  });
});

describe('latestOnly', () => {
  function deferred() {
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  }

  it("marks every answer but the latest call's as stale, whatever order they arrive in", async () => {
    const pending = [];
    const seen = [];
    const load = latestOnly((...args) => {
      seen.push(args);
      const d = deferred();
      pending.push(d);
      return d.promise;
    });

    const older = load('june', 1);
    const newer = load('july', 2);
    expect(seen).toEqual([
      ['june', 1],
      ['july', 2],
    ]);
    pending[1].resolve(['july list']);
    pending[0].resolve(['june list']);
    expect(await newer).toEqual({ current: true, value: ['july list'] });
    expect(await older).toEqual({ current: false, value: ['june list'] });

    // A refused older call stays a refusal; the latest answer still counts.
    const failing = load('x');
    const latest = load('y');
    pending[2].reject('database is locked');
    await expect(failing).rejects.toBe('database is locked');
    pending[3].resolve([]);
    expect(await latest).toEqual({ current: true, value: [] });

    // One call on its own is current.
    const alone = load('z');
    pending[4].resolve([1]);
    expect(await alone).toEqual({ current: true, value: [1] });
  });
});

describe('typedFirst: a late answer never replaces what the user typed', () => {
  // A form shown at once, its stored value asked for as it is shown (the
  // backup folder's first read), the answer held back by the test.
  function showForm() {
    let answer;
    const asked = new Promise((resolve) => {
      answer = resolve;
    });
    const form = reactive({ folder: '' });
    const typed = typedFirst();
    const loaded = asked.then((stored) => typed.fill(form, 'folder', stored));
    return { form, typed, answer, loaded };
  }

  it('keeps the text typed before the first read answers, and fills an untouched field', async () => {
    const late = showForm();
    late.typed.edit(late.form, 'folder', '/media/usb');
    late.answer('');
    expect(await late.loaded).toBe(false);
    expect(late.form.folder).toBe('/media/usb');

    const untouched = showForm();
    untouched.answer('/mnt/old');
    expect(await untouched.loaded).toBe(true);
    expect(untouched.form.folder).toBe('/mnt/old');
  });

  it('lets the stored value back in once the typed one is saved (forget)', () => {
    const form = reactive({ folder: '' });
    const typed = typedFirst();
    typed.edit(form, 'folder', ' /media/usb ');
    expect(typed.fill(form, 'folder', '/old')).toBe(false);
    typed.forget('folder');
    expect(typed.fill(form, 'folder', '/media/usb')).toBe(true);
    expect(form.folder).toBe('/media/usb');
  });

  it('fills a working copy from a document read again, field by field, around the edited ones', () => {
    const working = reactive({
      business: { name: 'Typed Cafe', address: { city: 'Pune', pincode: '411001' } },
      payment: { acceptedMethods: ['Cash'] },
      printer: { identification: '' },
    });
    const typed = typedFirst();
    typed.edit(working, 'business.address.city', 'Nashik');
    typed.edit(working, 'printer', { identification: 'Counter' });
    const restored = {
      business: { name: 'Restored Cafe', address: { city: 'Mumbai', pincode: '400001' }, tagline: 'new' },
      payment: { acceptedMethods: ['Cash', 'UPI'] },
      printer: { identification: 'Kitchen' },
    };
    typed.fillFrom(working, restored);
    expect(working).toEqual({
      business: { name: 'Restored Cafe', address: { city: 'Nashik', pincode: '400001' }, tagline: 'new' },
      payment: { acceptedMethods: ['Cash', 'UPI'] },
      printer: { identification: 'Counter' },
    });
    // A copy: the document read and the form share nothing afterwards.
    working.payment.acceptedMethods.push('Card');
    expect(restored.payment.acceptedMethods).toEqual(['Cash', 'UPI']);
    // A section the working copy lacks is built around the edited field in it.
    const bare = {};
    const t2 = typedFirst();
    t2.edit(bare, 'taxes.cgst', 9);
    t2.fillFrom(bare, { taxes: { cgst: 2.5, sgst: 2.5 } });
    expect(bare).toEqual({ taxes: { cgst: 9, sgst: 2.5 } });
  });
});

describe('record times', () => {
  it.each([
    ['2024-07-31T18:22:11.123456789+05:30', Date.UTC(2024, 6, 31, 12, 52, 11, 123)],
    ['2024-07-31T18:22:11+05:30', Date.UTC(2024, 6, 31, 12, 52, 11)],
    ['2024-07-31T18:22:11.5Z', Date.UTC(2024, 6, 31, 18, 22, 11, 500)],
    ['2024-07-01T00:00:00-04:00', Date.UTC(2024, 6, 1, 4, 0, 0)],
    ['2024-07-01 00:00:30.5+05:30', Date.UTC(2024, 5, 30, 18, 30, 30, 500)],
  ])('%s is read as its instant', (text, millis) => {
    expect(parseRecordTime(text)?.getTime()).toBe(millis);
  });

  it.each([['yesterday'], ['2024-07-31'], [''], [null], [12]])('%s is not a time', (text) => {
    expect(parseRecordTime(text)).toBeNull();
  });
});

describe('plainSpaces', () => {
  it.each([
    ['7/31/2024, 2:05:09\u202fPM', '7/31/2024, 2:05:09 PM'],
    ['12\u00a0000', '12 000'],
    ['\u200e31/7/2024\u200f', '31/7/2024'],
    ['\u061cplain', 'plain'],
    ['नमस्ते', 'नमस्ते'],
  ])('%j -> %j', (given, cleaned) => {
    expect(plainSpaces(given)).toBe(cleaned);
  });
});

describe('failureText', () => {
  it.each([
    ['database is locked', 'database is locked'],
    [new Error('no printer'), 'no printer'],
    [new TypeError('bad bytes'), 'bad bytes'],
    [{ message: 42 }, '[object Object]'],
    [null, 'null'],
    [undefined, 'undefined'],
    [7, '7'],
  ])('%s -> %j', (thrown, text) => {
    expect(failureText(thrown)).toBe(text);
  });
});

describe('payment methods', () => {
  it('a bill is paid by one of four methods; the accepted list may also hold "Due"', () => {
    expect(PAYMENT_METHODS).toEqual(['Cash', 'Card', 'UPI', 'Other']);
    expect(ACCEPTED_METHOD_CHOICES).toEqual(['Due', 'Cash', 'Card', 'UPI', 'Other']);
    expect(Object.isFrozen(PAYMENT_METHODS) && Object.isFrozen(ACCEPTED_METHOD_CHOICES)).toBe(true);
  });
});

describe('edits of a record the component does not own', () => {
  it('reads and writes dotted keys, creating missing levels', () => {
    const doc = { business: { address: { city: 'Pune' } }, items: [{ title: 'Half' }] };
    expect(getPath(doc, 'business.address.city')).toBe('Pune');
    expect(getPath(doc, 'business.contact.email')).toBeUndefined();
    expect(getPath(doc, 'business.address.city.name')).toBeUndefined();
    setPath(doc, 'business.contact.email', 'a@b.in');
    expect(doc.business.contact).toEqual({ email: 'a@b.in' });
    const option = doc.items[0];
    setPath(doc, 'items.0.title', 'Full');
    expect(doc.items[0]).toBe(option);
    expect(option.title).toBe('Full');
  });

  it('read the current record and send writes to the owner without touching the record', async () => {
    const first = reactive({ CustomerName: 'Ravi', Data: { note: 'no onion' } });
    const shown = ref(first);
    const edits = [];
    const { name, note } = fieldModels(
      () => shown.value,
      { name: 'CustomerName', note: 'Data.note' },
      (path, value) => edits.push([path, value]),
    );
    expect([name.value, note.value]).toEqual(['Ravi', 'no onion']);

    name.value = 'Asha';
    note.value = 'extra spicy';
    expect(edits).toEqual([
      ['CustomerName', 'Asha'],
      ['Data.note', 'extra spicy'],
    ]);
    expect(first).toEqual({ CustomerName: 'Ravi', Data: { note: 'no onion' } });

    // The owner applies the edit; the field follows.
    setPath(first, ...edits[1]);
    await nextTick();
    expect(note.value).toBe('extra spicy');
    // Another record on screen: the fields read that one.
    shown.value = { CustomerName: 'Meena' };
    expect([name.value, note.value]).toEqual(['Meena', undefined]);
  });
});

describe('confirmations', () => {
  const cancel = { label: 'Cancel', severity: 'secondary', outlined: true };

  it('ask with a plain accept button and a secondary outlined "Cancel"', () => {
    const accept = () => {};
    expect(confirmation({ message: 'Are you sure to save changes?', acceptLabel: 'Save', accept })).toEqual({
      header: 'Confirmation',
      message: 'Are you sure to save changes?',
      icon: 'pi pi-exclamation-triangle',
      rejectProps: cancel,
      acceptProps: { label: 'Save' },
      accept,
      reject: undefined,
    });
  });

  it('ask before a deletion with a red "Delete"', () => {
    const question = deleteConfirmation({ message: 'Are you sure you want to proceed?' });
    expect(question).toMatchObject({
      header: 'Confirmation',
      message: 'Are you sure you want to proceed?',
      rejectProps: cancel,
      acceptProps: { label: 'Delete', severity: 'danger' },
    });
  });

  describe('before a bill is deleted', () => {
    afterEach(() => vi.unstubAllGlobals());

    it('asks in the "Danger Zone" and acknowledges "Cancel" with a toast', () => {
      const window = new EventTarget();
      vi.stubGlobal('window', window);
      const posted = [];
      window.addEventListener(TOAST_EVENT, (event) => posted.push(event.detail));
      const accept = vi.fn();

      const question = deleteConfirmation(invoiceDeleteQuestion(accept));
      expect(question).toMatchObject({
        header: 'Danger Zone',
        message: 'Do you want to delete this invoice?',
        icon: 'pi pi-info-circle',
        acceptProps: { label: 'Delete', severity: 'danger' },
        rejectProps: cancel,
      });
      question.reject();
      expect(posted).toEqual([{ severity: 'error', summary: 'Rejected', detail: 'You have rejected' }]);
      expect(accept).not.toHaveBeenCalled();
      question.accept();
      expect(accept).toHaveBeenCalledOnce();
    });
  });
});
