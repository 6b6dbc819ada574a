import { describe, expect, it } from 'vitest';
import {
  ariaKeysOf,
  BINDINGS,
  chordOf,
  helpRows,
  hintOf,
  isTextField,
  listenForKeys,
  resolveKey,
} from '../../src/shared/keys.js';

// A keydown as a browser reports it. `code` defaults to the US key the
// character sits on.
function key(k, { code, ctrl = false, alt = false, shift = false, altGraph = false, ...rest } = {}) {
  let guess = '';
  if (/^[a-z]$/i.test(k)) guess = `Key${k.toUpperCase()}`;
  else if (/^[0-9]$/.test(k)) guess = `Digit${k}`;
  else if (k.length > 1) guess = k;
  return {
    key: k,
    code: code ?? guess,
    ctrlKey: ctrl,
    altKey: alt,
    shiftKey: shift,
    getModifierState: (m) => m === 'AltGraph' && altGraph,
    ...rest,
  };
}

const dashboard = { editor: false };
const tiles = { editor: false, area: 'tiles' };
const editor = { editor: true };
const typingName = { editor: true, typing: true }; // customer name, note, quantity field
const search = { editor: true, typing: true, area: 'search' };
const lines = { editor: true, area: 'lines' };
const picker = { editor: true, overlay: true, area: 'picker' };
const dialog = { editor: true, overlay: true };
// the settings screen: a list, its rows, the buttons in a row, an entry open
const list = { screen: 'settings' };
const rows = { screen: 'settings', area: 'rows' };
const rowButtons = { screen: 'settings', area: 'row-buttons' };
const entry = { screen: 'settings', editor: true };
const entryTyping = { screen: 'settings', editor: true, typing: true };
const entryPopup = { screen: 'settings', editor: true, overlay: true };

describe('what a key does where', () => {
  it.each([
    // the dashboard
    ['F2 opens a new bill', key('F2'), dashboard, 'new-bill'],
    ['F1 opens the help', key('F1'), dashboard, 'help'],
    ['? opens the help', key('?', { code: 'Slash', shift: true }), dashboard, 'help'],
    ['Escape does nothing without an editor', key('Escape'), dashboard, null],
    ['F9 does nothing without an editor', key('F9'), dashboard, null],
    ['+ does nothing without an editor', key('+'), dashboard, null],
    // the tables view
    ['F6 switches tables and cards', key('F6'), dashboard, 'switch-view'],
    ['Alt+T switches tables and cards', key('t', { alt: true }), dashboard, 'switch-view'],
    ['Alt+T on a Hindi layout switches too', key('क', { code: 'KeyT', alt: true }), tiles, 'switch-view'],
    ['F6 does nothing over an open bill', key('F6'), editor, null],
    ['→ on a table moves right', key('ArrowRight'), tiles, 'tile-right'],
    ['↓ on a table moves down', key('ArrowDown'), tiles, 'tile-down'],
    ['Home on a table goes to the first', key('Home'), tiles, 'tile-first'],
    ['Enter on a table opens it', key('Enter'), tiles, 'tile-open'],
    ['a letter on a table goes to a name', key('t'), tiles, 'type-table'],
    ['a digit on a table goes to a name', key('1'), tiles, 'type-table'],
    ['a Devanagari letter on a table goes to a name', key('छ', { code: 'KeyX' }), tiles, 'type-table'],
    ['? on a table is still the help', key('?', { code: 'Slash', shift: true }), tiles, 'help'],
    ['F2 on a table still starts a bill', key('F2'), tiles, 'new-bill'],
    ['arrows off the tables are left alone', key('ArrowRight'), dashboard, null],
    ['a letter off the tables is left alone', key('t'), dashboard, null],
    ["Space on a table is the button's own", key(' ', { code: 'Space' }), tiles, null],
    ['the tiles take no key while a dialog is open', key('ArrowRight'), { ...tiles, overlay: true }, null],
    // the editor, focus on no text field
    ['F2 does not start a second bill over the open one', key('F2'), editor, null],
    ['F9 saves', key('F9'), editor, 'save'],
    ['Ctrl+S saves', key('s', { ctrl: true }), editor, 'save'],
    ['F12 prints receipt and KOT', key('F12'), editor, 'print-both'],
    ['Ctrl+P prints receipt and KOT', key('p', { ctrl: true }), editor, 'print-both'],
    ['F7 prints the receipt', key('F7'), editor, 'print-receipt'],
    ['F8 prints the KOT', key('F8'), editor, 'print-kot'],
    ['Escape closes', key('Escape'), editor, 'close'],
    ['F3 goes to the search', key('F3'), editor, 'focus-search'],
    ['F4 goes to the lines', key('F4'), editor, 'focus-lines'],
    ['Alt+P is Paid', key('p', { alt: true }), editor, 'paid'],
    ['Alt+D is Due', key('d', { alt: true }), editor, 'due'],
    ['Alt+1 is the first method', key('1', { alt: true }), editor, 'method-1'],
    ['Alt+4 is the fourth method', key('4', { alt: true }), editor, 'method-4'],
    ['Alt+5 is no method', key('5', { alt: true }), editor, null],
    ['+ raises the quantity', key('+', { code: 'Equal', shift: true }), editor, 'quantity-up'],
    ['= (the + key unshifted) raises it too', key('=', { code: 'Equal' }), editor, 'quantity-up'],
    ['keypad + raises it', key('+', { code: 'NumpadAdd' }), editor, 'quantity-up'],
    ['- lowers the quantity', key('-', { code: 'Minus' }), editor, 'quantity-down'],
    ['keypad - lowers it', key('-', { code: 'NumpadSubtract' }), editor, 'quantity-down'],
    ['Delete removes the line', key('Delete'), editor, 'remove-line'],
    ['arrows outside the lines move nothing', key('ArrowDown'), editor, null],
    ['a letter outside the lines is left alone', key('a'), editor, null],
    // the order lines have focus
    ['↓ selects the next line', key('ArrowDown'), lines, 'line-next'],
    ['↑ selects the line before', key('ArrowUp'), lines, 'line-prev'],
    ['+ works in the lines', key('+', { code: 'Equal', shift: true }), lines, 'quantity-up'],
    ['Delete works in the lines', key('Delete'), lines, 'remove-line'],
    ['a letter starts a product search', key('p'), lines, 'type-search'],
    ['a Devanagari letter starts a search too', key('प', { code: 'KeyH' }), lines, 'type-search'],
    ['a digit starts a product search', key('7'), lines, 'type-search'],
    ['a space does not', key(' ', { code: 'Space' }), lines, null],
    ['? still opens the help', key('?', { code: 'Slash', shift: true }), lines, 'help'],
    // typing in a text field: the key is text
    ['+ types in a text field', key('+', { code: 'Equal', shift: true }), typingName, null],
    ['keypad + types in a text field', key('+', { code: 'NumpadAdd' }), typingName, null],
    ['- types in a text field', key('-', { code: 'Minus' }), typingName, null],
    ['a digit types in a text field', key('5'), typingName, null],
    ['? types in a text field', key('?', { code: 'Slash', shift: true }), typingName, null],
    ['Delete edits a text field', key('Delete'), typingName, null],
    ['arrows move the caret of a text field', key('ArrowDown'), typingName, null],
    ['F1 still opens the help', key('F1'), typingName, 'help'],
    ['F9 still saves', key('F9'), typingName, 'save'],
    ['Escape still closes', key('Escape'), typingName, 'close'],
    ['Alt+P still is Paid', key('p', { alt: true }), typingName, 'paid'],
    ['Ctrl+S still saves', key('s', { ctrl: true }), typingName, 'save'],
    ['AltGr+4 types ₹, not a method', key('₹', { code: 'Digit4', ctrl: true, alt: true }), typingName, null],
    ['AltGr reported on its own types too', key('₹', { code: 'Digit4', alt: true, altGraph: true }), typingName, null],
    // the search box: a text field whose arrows and Enter are ours
    ['↓ marks the next product', key('ArrowDown'), search, 'product-next'],
    ['↑ marks the product before', key('ArrowUp'), search, 'product-prev'],
    ['Enter picks the marked product', key('Enter'), search, 'product-pick'],
    ['+ is text in the search', key('+', { code: 'Equal', shift: true }), search, null],
    ['a letter is text in the search', key('a'), search, null],
    ['Delete is text in the search', key('Delete'), search, null],
    ['F12 prints from the search', key('F12'), search, 'print-both'],
    // the option picker
    ['1 takes the first option', key('1'), picker, 'option-1'],
    ['keypad 3 takes the third', key('3', { code: 'Numpad3' }), picker, 'option-3'],
    ['9 takes the ninth', key('9'), picker, 'option-9'],
    ['0 takes nothing', key('0'), picker, null],
    ['→ moves to the next option', key('ArrowRight'), picker, 'option-next'],
    ['← moves to the option before', key('ArrowLeft'), picker, 'option-prev'],
    ['Escape is left to the picker', key('Escape'), picker, null],
    ['Enter is left to the focused option', key('Enter'), picker, null],
    ['F9 does not save past the picker', key('F9'), picker, null],
    ['+ does not reach the lines past the picker', key('+', { code: 'Equal', shift: true }), picker, null],
    // another dialog or pop-up is open
    ['Escape is left to the dialog', key('Escape'), dialog, null],
    ['F9 does nothing under a dialog', key('F9'), dialog, null],
    ['F1 does nothing under a dialog', key('F1'), dialog, null],
    ['F2 does nothing under a dialog', key('F2'), { editor: false, overlay: true }, null],
    ['a digit in a dialog is not an option', key('1'), dialog, null],
    // a settings list, no entry open
    ['F2 makes a new entry', key('F2'), list, 'new-record'],
    ['F2 makes a new entry from a row', key('F2'), rows, 'new-record'],
    ['F1 opens the help', key('F1'), list, 'help'],
    ['? opens the help', key('?', { code: 'Slash', shift: true }), rows, 'help'],
    ['F9 saves nothing without an entry open', key('F9'), list, null],
    ['Escape closes nothing without an entry open', key('Escape'), list, null],
    ['↓ moves to the next row', key('ArrowDown'), rows, 'row-next'],
    ['↑ moves to the row before', key('ArrowUp'), rows, 'row-prev'],
    ['Enter edits the row', key('Enter'), rows, 'row-open'],
    ['Page Down turns to the next page', key('PageDown'), rows, 'page-next'],
    ['Page Up turns to the page before', key('PageUp'), rows, 'page-prev'],
    ['Enter outside the rows is left to the control', key('Enter'), list, null],
    ['Enter on a row button presses the button', key('Enter'), rowButtons, null],
    ['↓ on a row button is left alone', key('ArrowDown'), rowButtons, null],
    ['bill keys are not list keys', key('F12'), list, null],
    ['a letter in a list is left alone', key('a'), rows, null],
    // a settings entry open
    ['F9 saves the entry', key('F9'), entry, 'save-record'],
    ['Ctrl+S saves the entry', key('s', { ctrl: true }), entry, 'save-record'],
    ['Ctrl+S with a Hindi layout saves', key('स', { code: 'KeyS', ctrl: true }), entryTyping, 'save-record'],
    ['F9 saves from a text field', key('F9'), entryTyping, 'save-record'],
    ['Escape closes the entry', key('Escape'), entry, 'close-record'],
    ['Escape closes from a text field', key('Escape'), entryTyping, 'close-record'],
    ['F2 makes no second entry over the open one', key('F2'), entry, null],
    ['Enter in a text field is text', key('Enter'), entryTyping, null],
    ['Delete in a text field is text', key('Delete'), entryTyping, null],
    ['bill keys do nothing in an entry', key('p', { alt: true }), entry, null],
    ['Escape is left to a pop-up over the entry', key('Escape'), entryPopup, null],
    ['F9 does nothing under a pop-up', key('F9'), entryPopup, null],
    // the bill keys stay on the billing screen, entry keys on the settings screen
    ['F9 in the bill is still Save & Close', key('F9'), editor, 'save'],
    ['Enter in the bill lines is not a row', key('Enter'), lines, null],
    ['PageDown on the dashboard does nothing', key('PageDown'), dashboard, null],
  ])('%s', (_, event, context, action) => {
    expect(resolveKey(event, context)).toBe(action);
  });
});

describe('an input method composing never fires a key', () => {
  it.each([
    ['isComposing on the event', key('F9', { isComposing: true })],
    ['the IME key code 229', key('Process', { keyCode: 229 })],
    ['Enter that ends a composition', key('Enter', { isComposing: true })],
  ])('%s', (_, event) => {
    expect(resolveKey(event, search)).toBeNull();
    expect(resolveKey(event, editor)).toBeNull();
  });

  it('between compositionstart and compositionend, by the listener', () => {
    // A window of the page: listeners by type, as many as were added and not removed.
    const listeners = [];
    const target = {
      document: { activeElement: null },
      addEventListener: (type, fn, capture) => listeners.push({ type, fn, capture }),
      removeEventListener: (type, fn, capture) => {
        const at = listeners.findIndex((l) => l.type === type && l.fn === fn && l.capture === capture);
        if (at >= 0) listeners.splice(at, 1);
      },
      dispatchEvent: (event) => listeners.filter((l) => l.type === event.type).forEach((l) => l.fn(event)),
    };
    const ran = [];
    const stop = listenForKeys(
      () => ({ editor: true, overlay: false }),
      (action) => ran.push(action),
      target,
    );
    const press = (k) => {
      const event = new Event('keydown', { cancelable: true });
      Object.assign(event, key(k));
      target.dispatchEvent(event);
      return event;
    };
    target.dispatchEvent(new Event('compositionstart'));
    expect(press('F9').defaultPrevented).toBe(false);
    target.dispatchEvent(new Event('compositionend'));
    expect(press('F9').defaultPrevented).toBe(true);
    stop();
    press('F9');
    expect(ran).toEqual(['save']);
    expect(listeners).toEqual([]);
  });
});

describe('chords', () => {
  it.each([
    ['Alt with a Hindi layout reads the key place', key('प', { code: 'KeyP', alt: true }), 'Alt+P'],
    ['Ctrl with a Tamil layout reads the key place', key('ச', { code: 'KeyS', ctrl: true }), 'Ctrl+S'],
    ['Alt+Shift+P is not Alt+P', key('P', { alt: true, shift: true }), 'Alt+Shift+P'],
    ['Shift+F9 is not F9', key('F9', { shift: true }), 'Shift+F9'],
    ['a modifier alone is nothing', key('Control', { ctrl: true }), null],
    ['a dead key is nothing', key('Dead'), null],
    ['a Devanagari digit key gives its place', key('३', { code: 'Digit3' }), '3'],
  ])('%s', (_, event, chord) => {
    expect(chordOf(event)).toBe(chord);
  });
});

describe('text fields', () => {
  const el = (tagName, attrs = {}, props = {}) => ({
    tagName,
    getAttribute: (name) => attrs[name] ?? null,
    readOnly: false,
    disabled: false,
    isContentEditable: false,
    ...props,
  });
  it.each([
    ['an input without a type', el('INPUT'), true],
    ['a text input', el('INPUT', { type: 'text' }), true],
    ['a number input', el('INPUT', { type: 'number' }), true],
    ['a read-only input', el('INPUT', { type: 'text' }, { readOnly: true }), false],
    ['a checkbox', el('INPUT', { type: 'checkbox' }), false],
    ['a text area', el('TEXTAREA'), true],
    ['an editable element', el('DIV', {}, { isContentEditable: true }), true],
    ['a button', el('BUTTON'), false],
    ['nothing', null, false],
  ])('%s', (_, element, text) => {
    expect(isTextField(element)).toBe(text);
  });
});

describe('the keymap itself', () => {
  it('gives no chord two meanings in the same place', () => {
    const seen = new Map();
    for (const b of BINDINGS) {
      for (const k of b.keys) {
        const where = `${b.scope}/${b.area ?? '-'}/${k}`;
        expect(seen.get(where), where).toBeUndefined();
        seen.set(where, b.action);
      }
    }
  });

  it('hints and aria-keyshortcuts of the buttons', () => {
    expect([hintOf('new-bill'), hintOf('save'), hintOf('close'), hintOf('print-both')]).toEqual([
      'F2',
      'F9',
      'Esc',
      'F12',
    ]);
    expect(ariaKeysOf('save')).toBe('F9 Control+S');
    expect(ariaKeysOf('quantity-up')).toBe('Plus =');
    expect(ariaKeysOf('method-2')).toBe('Alt+2');
    expect(hintOf('no-such-action')).toBe('');
  });

  it('the help lists every action a cashier uses, once', () => {
    const rows = helpRows().flatMap((g) => g.rows.map((r) => `${r.keys.join(' ')}: ${r.what}`));
    for (const expected of [
      'F2: New bill (from the bill cards)',
      'F1 ?: Show these keys',
      'F9 Ctrl+S: Save & Close',
      'F12 Ctrl+P: Print receipt & KOT',
      'Alt+P: Paid',
      'Alt+3: Payment method UPI',
      '+: One more of the selected line',
      'Delete: Remove the selected line',
      'F6 Alt+T: Switch between the tables and the bill cards',
      'ArrowRight ArrowLeft ArrowDown ArrowUp: Move between the tables (on a table)',
      'Enter: Open the table: a new bill on a free one, its bill on an occupied one',
      "T 1 2 …: Type a table's name to go to it",
    ]) {
      expect(rows).toContain(expected);
    }
    expect(rows.some((r) => r.startsWith('1 … 9:'))).toBe(true);
    expect(new Set(rows).size).toBe(rows.length);
  });

  it("each screen's help lists its own keys and no other screen's", () => {
    const listed = (screen) => helpRows(screen).flatMap((g) => g.rows.map((r) => `${r.keys.join(' ')}: ${r.what}`));
    const settings = listed('settings');
    expect(settings).toEqual([
      'F1 ?: Show these keys',
      'F2: New entry',
      'ArrowDown ArrowUp: Next / previous row (in the list)',
      'Enter: Edit the row',
      'PageDown PageUp: Next / previous page (in the list)',
      'F9 Ctrl+S: Save',
      'Escape: Close (asks first when it has unsaved changes)',
    ]);
    const billing = listed('billing');
    expect(billing).toEqual(listed());
    expect(billing.filter((r) => settings.includes(r))).toEqual(['F1 ?: Show these keys']);
  });

  it('hints of the settings buttons', () => {
    expect([hintOf('new-record'), hintOf('save-record'), hintOf('close-record')]).toEqual(['F2', 'F9', 'Esc']);
    expect(ariaKeysOf('save-record')).toBe('F9 Control+S');
  });
});
