// A failure as a text, whatever was thrown: the backend rejects with its
// own text, the platform with Error objects, and anything else is possible.
export function failureText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}
