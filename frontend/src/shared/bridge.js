// The page's one way to the backend. The transport is picked once at start:
// the WebKit message handler inside the desktop window, loopback HTTP in the
// browser host. Screens never see the difference.

function desktopHandler() {
  return globalThis.window?.webkit?.messageHandlers?.pelmora ?? null;
}

function bridgeToken() {
  return globalThis.document?.querySelector('meta[name="pelmora-bridge-token"]')?.getAttribute('content') ?? '';
}

function unwrap(replyText) {
  const reply = typeof replyText === 'string' ? JSON.parse(replyText) : replyText;
  if (reply && Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
  return reply ? reply.result ?? undefined : undefined;
}

function desktopTransport(handler) {
  return async (request) => unwrap(await handler.postMessage(request));
}

function httpTransport() {
  const token = bridgeToken();
  return async (request) => {
    let res;
    try {
      res = await fetch('/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': token },
        body: request,
      });
    } catch (e) {
      throw String(e?.message ?? e);
    }
    const text = await res.text();
    if (!res.ok) {
      try {
        return unwrap(text);
      } catch (e) {
        throw typeof e === 'string' ? e : `bridge answered ${res.status}`;
      }
    }
    return unwrap(text);
  };
}

let transport = null;

// Replaces the transport (tests).
export function setTransport(fn) {
  transport = fn;
}

function currentTransport() {
  if (!transport) {
    const handler = desktopHandler();
    transport = handler ? desktopTransport(handler) : httpTransport();
  }
  return transport;
}

// Calls object.method with args; resolves with the result (undefined for
// methods without one) or rejects with the backend's failure text.
export function call(object, method, args = []) {
  const request = JSON.stringify({ object, method, args });
  return currentTransport()(request);
}
