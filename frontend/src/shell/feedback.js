// Toast messages of the page. Components usually post through PrimeVue's
// useToast(); modules that live outside the component tree (the shared state
// documents, print dispatch) post through postToast, which the root component
// hands to the same toast host. Either way a message lives TOAST_LIFE ms.

export const TOAST_LIFE = 3000;
export const TOAST_EVENT = 'pelmora:toast';

const SEVERITIES = new Set(['info', 'error']);

// The message as the toast host takes it: severity "info" or "error" (anything
// else is shown as "info"), a summary text, an optional detail text and the
// page's fixed life.
export function toastMessage({ severity, summary, detail } = {}) {
  const message = {
    severity: SEVERITIES.has(severity) ? severity : 'info',
    summary: summary == null ? '' : String(summary),
    life: TOAST_LIFE,
  };
  if (detail != null && detail !== '') message.detail = String(detail);
  return message;
}

// Posts a toast from anywhere in the page.
export function postToast(severity, summary, detail) {
  globalThis.window?.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: { severity, summary, detail } }));
}
