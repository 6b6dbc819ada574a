// Wraps an asynchronous call so that only the latest call's answer counts:
// each call resolves with { current, value }, and `current` is false once a
// later call has been made. The desktop host runs every call on a thread of
// its own, so answers can arrive out of order; a slow answer to an older
// request must not replace what a newer one brought. A refusal stays a
// refusal.
export function latestOnly(call) {
  let latest = 0;
  return async (...args) => {
    const ticket = ++latest;
    const value = await call(...args);
    return { current: ticket === latest, value };
  };
}
