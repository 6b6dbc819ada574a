// The printer test page of the business settings form.
import { EscPosEncoder } from '../escpos/index.js';
import { plainSpaces } from '../shared/text.js';

// Bytes of the test page as a list of numbers; `dateText` is the local date
// and time as the web view writes it.
export function testPageBytes(dateText) {
  const encoder = new EscPosEncoder();
  encoder
    .initialize()
    .setBoldOn()
    .alignCenter()
    .setFontA()
    .setFontSize(3, 3)
    .text('POS Printing')
    .setFontSize(1, 1)
    .text('Congratulation')
    .text('If you can read this text')
    .text('printer is working correctly.')
    .text(`Date : ${dateText}`)
    .setBoldOff()
    .addHorizontalSpace(6);
  encoder.cut();
  return Array.from(encoder.getBuffer());
}

// The local date and time as the web view writes it, in characters the
// printer has.
export function printableDateTime(date) {
  return plainSpaces(date.toLocaleString());
}

// The test page goes where every ticket goes (`dispatch`: the Windows printer
// saved in the shared settings, never an unsaved choice, or the Linux printer
// device). A failure is told with its reason and a "Retry". Resolves with the
// outcome of the print.
export async function printTestPage(config, { dispatch, notify }, now = new Date()) {
  const bytes = testPageBytes(printableDateTime(now));
  const send = async () => {
    let outcome;
    try {
      outcome = await dispatch(bytes, config);
    } catch (error) {
      outcome = { ok: false, error: String(error?.message ?? error) };
    }
    if (outcome?.ok !== true) {
      notify('error', 'Test page not printed', outcome?.error || 'The printer did not answer.', {
        label: 'Retry',
        run: send,
      });
    }
    return outcome;
  };
  return send();
}
