// The page's two ways of talking to the user: toasts and confirmations.
//
// Toasts: postToast(severity, summary, detail) from anywhere, a component or
// a module outside the component tree (the shared state documents, a billing
// session); the root component shows each through PrimeVue's toast host for
// TOAST_LIFE ms.
//
// Confirmations: useConfirmation() in a component's setup gives ask() and
// askDelete(), which open the root component's confirmation host with the
// page's buttons: "Cancel" secondary and outlined, a destructive answer red.
import { useConfirm } from 'primevue/useconfirm';

export const TOAST_LIFE = 3000;
// A message with an action ("Retry") stays long enough to be acted on.
export const ACTION_TOAST_LIFE = 10000;
export const TOAST_EVENT = 'pelmora:toast';

const SEVERITIES = new Set(['info', 'error']);

// The message as the toast host takes it: severity "info" or "error" (anything
// else is shown as "info"), a summary text, an optional detail text, an
// optional action ({ label, run }: a button on the message) and the page's
// fixed life.
export function toastMessage({ severity, summary, detail, action } = {}) {
  const message = {
    severity: SEVERITIES.has(severity) ? severity : 'info',
    summary: summary == null ? '' : String(summary),
    life: TOAST_LIFE,
  };
  if (detail != null && detail !== '') message.detail = String(detail);
  if (action && typeof action.run === 'function') {
    message.action = { label: String(action.label ?? ''), run: action.run };
    message.life = ACTION_TOAST_LIFE;
  }
  return message;
}

// Posts a toast from anywhere in the page.
export function postToast(severity, summary, detail, action) {
  globalThis.window?.dispatchEvent(new CustomEvent(TOAST_EVENT, { detail: { severity, summary, detail, action } }));
}

// The options of a question for the confirmation host. `destructive` makes
// the accept button red; "Cancel" is always there, secondary and outlined.
export function confirmation({
  header = 'Confirmation',
  message,
  icon = 'pi pi-exclamation-triangle',
  acceptLabel,
  rejectLabel = 'Cancel',
  destructive = false,
  accept,
  reject,
  onHide,
}) {
  return {
    header,
    message,
    icon,
    rejectProps: { label: rejectLabel, severity: 'secondary', outlined: true },
    acceptProps: destructive ? { label: acceptLabel, severity: 'danger' } : { label: acceptLabel },
    accept,
    reject,
    onHide,
  };
}

// A deletion: the question answered by "Delete" in red.
export function deleteConfirmation(question) {
  return confirmation({ ...question, acceptLabel: 'Delete', destructive: true });
}

// Asked before a bill goes, on the billing and the report screens alike;
// "Cancel" is acknowledged with a toast.
export function invoiceDeleteQuestion(accept) {
  return {
    header: 'Danger Zone',
    message: 'Do you want to delete this invoice?',
    icon: 'pi pi-info-circle',
    accept,
    reject: () => postToast('error', 'Rejected', 'You have rejected'),
  };
}

// The confirmation host's questions; call in a component's setup.
export function useConfirmation() {
  const confirm = useConfirm();
  return {
    ask: (question) => confirm.require(confirmation(question)),
    askDelete: (question) => confirm.require(deleteConfirmation(question)),
  };
}
