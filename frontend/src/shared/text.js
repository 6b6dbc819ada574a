// Text that leaves the page for a device that knows only plain characters.

// Newer locale data puts a narrow no-break space before AM/PM (and other
// space-like or direction marks in some locales); sent as their low byte they
// would print as "/" or as accented letters, so they become plain spaces or go.
export function plainSpaces(text) {
  return String(text)
    .replace(/[\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]/g, ' ')
    .replace(/[\u200e\u200f\u061c]/g, '');
}
