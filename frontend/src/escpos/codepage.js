// Characters of user text as printer bytes. Printable ASCII goes as it is;
// the Latin letters and signs of code page PC858 (PC850 with the euro sign)
// go as that page's bytes, after the printer was switched to it with ESC t 19;
// nothing a user types can become a control byte.

export const CODE_PAGE_PC858 = 19;

// Bytes 0x80..0xFF of PC858, in order.
export const PC858_HIGH =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø×ƒ' +
  'áíóúñÑªº¿®¬½¼¡«»░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐' +
  '└┴┬├─┼ãÃ╚╔╩╦╠═╬¤ðÐÊËÈ€ÍÎÏ┘┌█▄¦Ì▀' +
  'ÓßÔÒõÕµþÞÚÛÙýÝ¯´\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0';

const PC858_BYTE = new Map();
for (let i = 0; i < PC858_HIGH.length; i++) {
  const ch = PC858_HIGH[i];
  // The no-break space and the soft hyphen are handled as spacing below.
  if (ch !== '\u00a0' && ch !== '\u00ad') PC858_BYTE.set(ch, 0x80 + i);
}

// Signs typed often in bills that the page has no byte for, in ASCII.
const SUBSTITUTES = new Map([
  ['\u20b9', 'Rs.'], // rupee sign
  ['\u2013', '-'],
  ['\u2014', '-'],
  ['\u2212', '-'],
  ['\u2018', "'"],
  ['\u2019', "'"],
  ['\u201c', '"'],
  ['\u201d', '"'],
  ['\u2026', '...'],
  ['\u00a0', ' '],
]);

export const UNPRINTABLE = '?';

const isControl = (code) => code < 0x20 || (code >= 0x7f && code <= 0x9f);
const isFormat = (ch) => /\p{Cf}/u.test(ch);

// One character (a code point) as { bytes, codePage }: `codePage` is true when
// the bytes mean something only in PC858. Control characters become a space
// and invisible format characters nothing.
export function characterBytes(ch) {
  const code = ch.codePointAt(0);
  if (code >= 0x20 && code <= 0x7e) return { bytes: [code], codePage: false };
  if (isControl(code)) return { bytes: [0x20], codePage: false };
  // Marks that sit on a letter the page could not print go with it.
  if (isFormat(ch) || /^\p{M}$/u.test(ch)) return { bytes: [], codePage: false };
  if (PC858_BYTE.has(ch)) return { bytes: [PC858_BYTE.get(ch)], codePage: true };
  if (SUBSTITUTES.has(ch)) return { bytes: asciiBytes(SUBSTITUTES.get(ch)), codePage: false };
  // A letter with a mark the page lacks prints as its plain letter (ā as a).
  const base = ch.normalize('NFD').replace(/\p{M}/gu, '');
  if (base && base !== ch && [...base].every((c) => PC858_BYTE.has(c) || /^[\x20-\x7e]$/.test(c))) {
    const parts = [...base].map(characterBytes);
    return { bytes: parts.flatMap((p) => p.bytes), codePage: parts.some((p) => p.codePage) };
  }
  return { bytes: [UNPRINTABLE.charCodeAt(0)], codePage: false };
}

function asciiBytes(text) {
  return [...text].map((c) => c.charCodeAt(0));
}

// A text as printer bytes, and whether those need PC858 selected.
export function encodeText(value) {
  const bytes = [];
  let codePage = false;
  for (const ch of String(value ?? '')) {
    const r = characterBytes(ch);
    bytes.push(...r.bytes);
    codePage ||= r.codePage;
  }
  return { bytes, codePage };
}

// The character a PC858 byte prints, for reading streams back.
export function pc858Character(byte) {
  if (byte >= 0x20 && byte <= 0x7e) return String.fromCharCode(byte);
  if (byte >= 0x80 && byte <= 0xff) return PC858_HIGH[byte - 0x80];
  return null;
}
