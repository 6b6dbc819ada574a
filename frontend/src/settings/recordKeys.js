// Keys of the settings screen's lists (categories, products). The keys are in
// shared/keys.js; the screen holds the one listener and the help overlay
// (provideRecordKeys), and the list tab on show says what they do there
// (useRecordKeys). Only one list tab exists at a time: tabs are built lazily.
import { inject, nextTick, onBeforeUnmount, onMounted, provide, watch } from 'vue';
import { listenForKeys } from '../shared/keys.js';

const RECORD_KEYS = Symbol('settings list keys');

// Pop-ups that take their own keys (a confirmation, the help, the import
// preview, a drop-down list), but not the entry's own editor: its keys are
// ours. One on its way out (its closing animation) no longer counts.
const OVERLAYS = ['.p-overlay-mask', '.p-popover', '.p-select-overlay']
  .map((s) => `${s}:not([class*="-leave-active"])`)
  .join(', ');
export const RECORD_EDITOR_CLASS = 'record-editor';

export function otherOverlayOpen(root) {
  return [...root.querySelectorAll(OVERLAYS)].some((el) => !el.querySelector(`.${RECORD_EDITOR_CLASS}`));
}

// An entry's fields as text, to tell an edited entry from the one opened.
export const snapshotOf = (record) => JSON.stringify(record ?? null);

// A number field hands its value over only as focus leaves it: before a save
// by key, focus leaves the field and comes straight back, so that the number
// typed last is stored and, should the save be refused, typing goes on there.
export function commitFocused(doc = globalThis.document) {
  const field = doc?.activeElement;
  if (!field || field === doc.body) return;
  field.blur();
  field.focus({ preventScroll: true });
}

/**
 * In the settings screen's setup: listens to the page's keys while the screen
 * is shown. `openHelp()` shows the key help; every other action goes to the
 * list tab registered now, if any.
 */
export function provideRecordKeys({ openHelp }) {
  let active = null;
  provide(RECORD_KEYS, {
    register(list) {
      active = list;
      return () => {
        if (active === list) active = null;
      };
    },
    openHelp,
  });
  let stop = null;
  onMounted(() => {
    stop = listenForKeys(
      () => ({ screen: 'settings', editor: active?.editing() ?? false, overlay: otherOverlayOpen(document) }),
      (action) => (action === 'help' ? openHelp() : active?.run(action)),
    );
  });
  onBeforeUnmount(() => stop?.());
}

/**
 * What the keys do on one list tab, apart from Vue: `list` is the
 * RecordList's ref ({ value }); `editor` the tab's editor state ({ visible,
 * saving, record }); `create()` opens a new entry, `save()`/`close()` are the
 * editor's actions; `ask` is the confirmation host's. `noun` names the entry
 * in the question before unsaved changes are thrown away ("product").
 *
 * `commit()` hands the focused field's value over before a save (commitFocused).
 *
 * Gives `run(action)`; `opened()`, to call as the editor opens; `track(promise)`,
 * to wrap the list's reload in; and `editorClosed()`, for the editor's
 * after-hide: focus goes back to the row of the entry that was open, or else
 * to "New", once the list has been read again.
 */
export function recordKeyActions({
  list,
  editor,
  create,
  save,
  close,
  ask,
  noun,
  commit = commitFocused,
  settle = nextTick,
}) {
  let openedAs = snapshotOf(editor.record);
  let openedId = 0;
  let reloaded = Promise.resolve();

  function requestClose() {
    if (snapshotOf(editor.record) === openedAs) {
      close();
      return;
    }
    ask({
      header: `Close this ${noun}?`,
      message: `The ${noun} has changes that are not saved. Close it and lose them?`,
      acceptLabel: 'Close without saving',
      destructive: true,
      accept: close,
    });
  }

  const ACTIONS = {
    'new-record': create,
    'row-next': () => list.value?.moveFocus(1),
    'row-prev': () => list.value?.moveFocus(-1),
    'row-open': () => list.value?.openFocused(),
    'page-next': () => list.value?.turnPage(1),
    'page-prev': () => list.value?.turnPage(-1),
    // A second F9 while the first save is on its way stores nothing twice.
    'save-record': () => {
      if (editor.saving) return;
      commit();
      save();
    },
    'close-record': requestClose,
  };

  return {
    run: (action) => ACTIONS[action]?.(),
    opened() {
      openedAs = snapshotOf(editor.record);
      openedId = editor.record?.ID ?? 0;
    },
    track(promise) {
      reloaded = Promise.resolve(promise).catch(() => {});
      return promise;
    },
    async editorClosed() {
      const id = openedId;
      await reloaded;
      await settle();
      if (editor.visible) return; // opened again meanwhile
      if (!(id && list.value?.focusRecord(id))) list.value?.focusNew();
    },
  };
}

/**
 * In a list tab's setup, with recordKeyActions' options: registers the tab's
 * keys with the screen while the tab is shown. Gives `track`, `editorClosed`
 * and `openHelp()`.
 */
export function useRecordKeys(options) {
  const screen = inject(RECORD_KEYS, null);
  const keys = recordKeyActions(options);
  const { editor } = options;
  // Taken as the editor opens, before any edit.
  watch(
    () => editor.visible,
    (shown) => shown && keys.opened(),
    { flush: 'sync' },
  );
  if (screen) {
    let unregister = null;
    onMounted(() => {
      unregister = screen.register({ editing: () => editor.visible, run: keys.run });
    });
    onBeforeUnmount(() => unregister?.());
  }
  return { track: keys.track, editorClosed: keys.editorClosed, openHelp: () => screen?.openHelp() };
}
