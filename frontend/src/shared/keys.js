// The page's keyboard shortcuts, all in one table: which key does what, on
// which screen (billing, settings) and in which part of it. Buttons take their key hints and
// aria-keyshortcuts from here, the help overlay lists this table, and
// resolveKey() decides what a key press means. Nothing here touches the DOM
// except listenForKeys(), which only reads events and the focused element.
//
// Chords are written as this module names them: "F2", "Ctrl+S", "Alt+P",
// "Escape", "ArrowDown", or a single character ("+", "?"). Letters and digits
// with Ctrl or Alt are read from the key's place on the keyboard (event.code),
// not from the character it types: with a Hindi or Tamil layout on, Alt+P is
// still Alt+P.
import { PAYMENT_METHODS } from './payment.js';

// Where a binding applies:
//   scope  'any' (every screen that listens, in every state); on the billing
//          screen 'dashboard' (the editor closed) or 'editor' (the editor
//          open); on the settings screen 'list' (a category or product list,
//          no entry open) or 'record' (an entry's editor open)
//   area   the part of the screen focus must be in: 'search' (product search
//          box), 'lines' (the order lines), 'picker' (the option picker),
//          'rows' (a settings list's rows, not the buttons in them), 'tiles'
//          (the billing screen's table tiles); none
//          means anywhere in its scope
//   inText true when the key works inside a text field too (the search box's
//          own arrows and Enter); otherwise a key that types a character, or
//          edits text, never fires while a text field has focus
// `group` and `what` are the help overlay's words; a binding without `what`
// is a second chord of the one above it or not listed.
const methodKeys = PAYMENT_METHODS.map((method, i) => ({
  action: `method-${i + 1}`,
  keys: [`Alt+${i + 1}`],
  scope: 'editor',
  group: 'Payment',
  what: `Payment method ${method}`,
}));
const optionKeys = Array.from({ length: 9 }, (_, i) => ({
  action: `option-${i + 1}`,
  keys: [String(i + 1)],
  scope: 'editor',
  area: 'picker',
}));

export const BINDINGS = Object.freeze([
  { action: 'help', keys: ['F1', '?'], scope: 'any', group: 'Anywhere', what: 'Show these keys' },
  { action: 'new-bill', keys: ['F2'], scope: 'dashboard', group: 'Anywhere', what: 'New bill (from the bill cards)' },
  // The billing screen's tables view: the tiles are one grid for the arrows.
  {
    action: 'switch-view',
    keys: ['F6', 'Alt+T'],
    scope: 'dashboard',
    group: 'Tables',
    what: 'Switch between the tables and the bill cards',
  },
  {
    action: 'tile-right',
    keys: ['ArrowRight'],
    scope: 'dashboard',
    area: 'tiles',
    group: 'Tables',
    what: 'Move between the tables (on a table)',
    also: ['ArrowLeft', 'ArrowDown', 'ArrowUp'],
  },
  { action: 'tile-left', keys: ['ArrowLeft'], scope: 'dashboard', area: 'tiles' },
  { action: 'tile-down', keys: ['ArrowDown'], scope: 'dashboard', area: 'tiles' },
  { action: 'tile-up', keys: ['ArrowUp'], scope: 'dashboard', area: 'tiles' },
  {
    action: 'tile-first',
    keys: ['Home'],
    scope: 'dashboard',
    area: 'tiles',
    group: 'Tables',
    what: 'First / last table',
    also: ['End'],
  },
  { action: 'tile-last', keys: ['End'], scope: 'dashboard', area: 'tiles' },
  {
    action: 'tile-open',
    keys: ['Enter'],
    scope: 'dashboard',
    area: 'tiles',
    group: 'Tables',
    what: 'Open the table: a new bill on a free one, its bill on an occupied one',
  },
  { action: 'focus-search', keys: ['F3', 'Ctrl+F'], scope: 'editor', group: 'Products', what: 'Go to product search' },
  {
    action: 'product-next',
    keys: ['ArrowDown'],
    scope: 'editor',
    area: 'search',
    inText: true,
    group: 'Products',
    what: 'Next / previous product (in the search box)',
    also: ['ArrowUp'],
  },
  { action: 'product-prev', keys: ['ArrowUp'], scope: 'editor', area: 'search', inText: true },
  {
    action: 'product-pick',
    keys: ['Enter'],
    scope: 'editor',
    area: 'search',
    inText: true,
    group: 'Products',
    what: 'Add the marked product',
  },
  ...optionKeys,
  { action: 'option-next', keys: ['ArrowRight', 'ArrowDown'], scope: 'editor', area: 'picker' },
  { action: 'option-prev', keys: ['ArrowLeft', 'ArrowUp'], scope: 'editor', area: 'picker' },
  { action: 'focus-lines', keys: ['F4'], scope: 'editor', group: 'Order lines', what: 'Go to the order lines' },
  {
    action: 'line-next',
    keys: ['ArrowDown'],
    scope: 'editor',
    area: 'lines',
    group: 'Order lines',
    what: 'Select the next / previous line',
    also: ['ArrowUp'],
  },
  { action: 'line-prev', keys: ['ArrowUp'], scope: 'editor', area: 'lines' },
  {
    action: 'quantity-up',
    keys: ['+', '=', 'NumpadAdd'],
    scope: 'editor',
    group: 'Order lines',
    what: 'One more of the selected line',
  },
  {
    action: 'quantity-down',
    keys: ['-', 'NumpadSubtract'],
    scope: 'editor',
    group: 'Order lines',
    what: 'One less of the selected line',
  },
  { action: 'remove-line', keys: ['Delete'], scope: 'editor', group: 'Order lines', what: 'Remove the selected line' },
  { action: 'paid', keys: ['Alt+P'], scope: 'editor', group: 'Payment', what: 'Paid' },
  { action: 'due', keys: ['Alt+D'], scope: 'editor', group: 'Payment', what: 'Due' },
  ...methodKeys,
  { action: 'print-both', keys: ['F12', 'Ctrl+P'], scope: 'editor', group: 'Bill', what: 'Print receipt & KOT' },
  { action: 'print-receipt', keys: ['F7'], scope: 'editor', group: 'Bill', what: 'Print receipt' },
  { action: 'print-kot', keys: ['F8'], scope: 'editor', group: 'Bill', what: 'Print KOT' },
  { action: 'save', keys: ['F9', 'Ctrl+S'], scope: 'editor', group: 'Bill', what: 'Save & Close' },
  {
    action: 'close',
    keys: ['Escape'],
    scope: 'editor',
    group: 'Bill',
    what: 'Close the bill (asks first when it has unsaved changes)',
  },
  // The settings lists: the same keys for new, save and close as a bill.
  { action: 'new-record', keys: ['F2'], scope: 'list', group: 'Lists', what: 'New entry' },
  {
    action: 'row-next',
    keys: ['ArrowDown'],
    scope: 'list',
    area: 'rows',
    group: 'Lists',
    what: 'Next / previous row (in the list)',
    also: ['ArrowUp'],
  },
  { action: 'row-prev', keys: ['ArrowUp'], scope: 'list', area: 'rows' },
  { action: 'row-open', keys: ['Enter'], scope: 'list', area: 'rows', group: 'Lists', what: 'Edit the row' },
  {
    action: 'page-next',
    keys: ['PageDown'],
    scope: 'list',
    area: 'rows',
    group: 'Lists',
    what: 'Next / previous page (in the list)',
    also: ['PageUp'],
  },
  { action: 'page-prev', keys: ['PageUp'], scope: 'list', area: 'rows' },
  { action: 'save-record', keys: ['F9', 'Ctrl+S'], scope: 'record', group: 'Entry', what: 'Save' },
  {
    action: 'close-record',
    keys: ['Escape'],
    scope: 'record',
    group: 'Entry',
    what: 'Close (asks first when it has unsaved changes)',
  },
]);

// The screen each scope belongs to, and the scopes that need its editor open.
const SCREEN_OF = { dashboard: 'billing', editor: 'billing', list: 'settings', record: 'settings' };
const EDITOR_OPEN = new Set(['editor', 'record']);
const onScreen = (binding, screen) => binding.scope === 'any' || SCREEN_OF[binding.scope] === screen;

// Number keys in the option picker are in the help as one row.
const PICKER_HELP = { group: 'Products', keys: ['1 … 9'], what: 'In the option list: take the first … ninth' };
// Typing a name on the tables is one row too.
const TABLE_TYPING_HELP = { group: 'Tables', keys: ['T 1 2 …'], what: "Type a table's name to go to it" };

const byAction = new Map(BINDINGS.map((b) => [b.action, b]));

// The chord a key press makes, or null for a press that is only a modifier.
export function chordOf(event) {
  const { key, code = '' } = event;
  if (!key || ['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'Dead', 'Process', 'Unidentified'].includes(key)) {
    return null;
  }
  // AltGr (reported as Ctrl+Alt on Windows) types characters such as ₹.
  const altGraph = event.getModifierState?.('AltGraph') || (event.ctrlKey && event.altKey);
  if (altGraph) return key.length === 1 ? key : null;
  const digit = /^(?:Digit|Numpad)([0-9])$/.exec(code)?.[1];
  if (event.ctrlKey || event.altKey) {
    const letter = /^Key([A-Z])$/.exec(code)?.[1];
    const base = letter ?? digit ?? (key.length === 1 ? key.toUpperCase() : key);
    return `${event.ctrlKey ? 'Ctrl+' : 'Alt+'}${event.shiftKey ? 'Shift+' : ''}${base}`;
  }
  if (code === 'NumpadAdd' || code === 'NumpadSubtract') return code;
  if (key.length === 1) return digit && !event.shiftKey ? digit : key;
  return event.shiftKey ? `Shift+${key}` : key;
}

// A chord that types or edits text: it belongs to a text field that has focus.
const EDITS_TEXT = new Set(['Delete', 'Backspace', 'NumpadAdd', 'NumpadSubtract', 'Enter', 'Home', 'End']);
function editsText(chord) {
  return chord.length === 1 || EDITS_TEXT.has(chord) || chord.startsWith('Arrow');
}

/**
 * What a key press means in the screen's present state: an action name from
 * BINDINGS (or 'type-search', see below), or null when the press is left to
 * the browser and the focused control.
 *
 * context:
 *   screen    'billing' (the default) or 'settings'
 *   editor    the screen's editor is open (the bill, or a settings entry)
 *   overlay   another pop-up or dialog is open (it handles its own keys)
 *   typing    focus is in a text field
 *   area      'search' | 'lines' | 'picker' | 'rows' | 'tiles' | null (see BINDINGS)
 *   composing an input method is composing text (Hindi, Tamil…)
 */
export function resolveKey(event, context) {
  if (context.composing || event.isComposing || event.keyCode === 229) return null;
  const chord = chordOf(event);
  if (!chord) return null;
  const { screen = 'billing', editor = false, overlay = false, typing = false, area = null } = context;
  // The option picker is a pop-up too, but one whose keys are ours.
  if (overlay && area !== 'picker') return null;
  for (const b of BINDINGS) {
    if (!b.keys.includes(chord)) continue;
    if (!onScreen(b, screen)) continue;
    if (b.scope !== 'any' && EDITOR_OPEN.has(b.scope) !== editor) continue;
    if (b.area ? b.area !== area : area === 'picker') continue;
    if (typing && !b.inText && editsText(chord)) continue;
    return b.action;
  }
  // A letter typed while the order lines have focus starts a product search.
  const inLines = screen === 'billing' && editor && area === 'lines';
  if (inLines && !typing && chord.length === 1 && chord.trim() !== '') return 'type-search';
  // A character typed on the tables is part of a table's name to go to.
  const onTiles = screen === 'billing' && !editor && area === 'tiles';
  if (onTiles && !typing && chord.length === 1 && chord.trim() !== '') return 'type-table';
  return null;
}

// A chord as a cashier reads it on a key cap.
const KEY_LABELS = {
  Escape: 'Esc',
  Delete: 'Del',
  ArrowDown: '↓',
  ArrowUp: '↑',
  ArrowLeft: '←',
  ArrowRight: '→',
  PageDown: 'PgDn',
  PageUp: 'PgUp',
};
export function keyLabel(chord) {
  return KEY_LABELS[chord] ?? chord;
}

// Hint shown on a button: its action's first key.
export function hintOf(action) {
  const key = byAction.get(action)?.keys[0];
  return key ? keyLabel(key) : '';
}

// aria-keyshortcuts of a button: every chord of its action, in ARIA's words.
export function ariaKeysOf(action) {
  const keys = byAction.get(action)?.keys ?? [];
  return keys
    .filter((k) => !k.startsWith('Numpad'))
    .map((k) => k.replace(/^Ctrl\+/, 'Control+').replace(/^\+$/, 'Plus'))
    .join(' ');
}

// The help overlay's rows of one screen ('billing' or 'settings'), grouped in
// the order groups first appear: [{ group, rows: [{ keys: [...], what }] }].
export function helpRows(screen = 'billing') {
  const groups = new Map();
  const add = (group, keys, what) => {
    if (!groups.has(group)) groups.set(group, []);
    groups.get(group).push({ keys, what });
  };
  for (const b of BINDINGS) {
    if (!b.what || !onScreen(b, screen)) continue;
    const keys = [...b.keys, ...(b.also ?? [])].filter((k) => !k.startsWith('Numpad') && k !== '=');
    add(b.group, keys, b.what);
    if (b.action === 'product-pick') add(PICKER_HELP.group, PICKER_HELP.keys, PICKER_HELP.what);
    if (b.action === 'tile-open') add(TABLE_TYPING_HELP.group, TABLE_TYPING_HELP.keys, TABLE_TYPING_HELP.what);
  }
  return [...groups].map(([group, rows]) => ({ group, rows }));
}

// A field where keys are text: an editable input of a text kind, a text area
// or an editable element.
const TEXT_INPUTS = new Set(['', 'text', 'search', 'number', 'tel', 'email', 'password', 'url']);
export function isTextField(element) {
  if (!element) return false;
  if (element.isContentEditable) return true;
  const tag = element.tagName;
  if (tag === 'TEXTAREA') return !element.readOnly && !element.disabled;
  if (tag !== 'INPUT') return false;
  return TEXT_INPUTS.has((element.getAttribute('type') ?? '').toLowerCase()) && !element.readOnly && !element.disabled;
}

/**
 * Listens to the whole page's key presses (before any control sees them) and
 * runs `run(action, event)` for those resolveKey() gives a meaning. The
 * default action of a press that ran is prevented (F1 opens no browser help,
 * Ctrl+P no print dialog), except for 'type-search'. `state()` gives { screen, editor, overlay }; area and
 * typing are read from the focused element: an ancestor's data-key-area
 * names the area. Returns the function that stops listening.
 */
export function listenForKeys(state, run, target = globalThis.window) {
  let composing = false;
  const onCompositionStart = () => (composing = true);
  const onCompositionEnd = () => (composing = false);
  const onKeydown = (event) => {
    const focused = target.document.activeElement;
    const area = focused?.closest?.('[data-key-area]')?.getAttribute('data-key-area') ?? null;
    const action = resolveKey(event, { ...state(), area, typing: isTextField(focused), composing });
    if (!action) return;
    // A letter that starts a search is typed into the search box, which
    // run() has just focused.
    if (action !== 'type-search') {
      event.preventDefault();
      event.stopPropagation();
    }
    run(action, event);
  };
  target.addEventListener('compositionstart', onCompositionStart, true);
  target.addEventListener('compositionend', onCompositionEnd, true);
  target.addEventListener('keydown', onKeydown, true);
  return () => {
    target.removeEventListener('compositionstart', onCompositionStart, true);
    target.removeEventListener('compositionend', onCompositionEnd, true);
    target.removeEventListener('keydown', onKeydown, true);
  };
}
