// A tax invoice's number may have at most 16 characters. The number grows
// with every bill, so the warning looks ahead: the prefix must leave room for
// a number of at least NUMBER_ROOM digits (a busy restaurant's year of bills).
export const INVOICE_NUMBER_LIMIT = 16;
export const NUMBER_ROOM = 6;

// The warning's text, or '' when the numbering fits. `preview` is the number
// the next bill would get (prefix and number).
export function invoiceNumberWarning(prefix, preview) {
  const prefixLength = [...String(prefix ?? '')].length;
  const previewLength = [...String(preview ?? '')].length;
  const numberLength = Math.max(previewLength - prefixLength, NUMBER_ROOM);
  if (previewLength <= INVOICE_NUMBER_LIMIT && prefixLength + numberLength <= INVOICE_NUMBER_LIMIT) return '';
  const room = INVOICE_NUMBER_LIMIT - prefixLength;
  if (previewLength > INVOICE_NUMBER_LIMIT) {
    return `Invoice numbers such as ${preview} have ${previewLength} characters; a tax invoice allows at most ${INVOICE_NUMBER_LIMIT}. Choose a shorter prefix.`;
  }
  return `With this prefix an invoice number can have at most ${room} digits before it passes the ${INVOICE_NUMBER_LIMIT} characters a tax invoice allows. A shorter prefix leaves room for more bills.`;
}
