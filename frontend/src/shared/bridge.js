// The page's one way to the backend. The transport is picked once, at the
// first call: the WebKit message handler inside the desktop window, loopback
// HTTP in the browser host. Both carry the same request text and the same
// reply shape, {"result": ...} or {"error": "text"}, so screens never see the
// difference.

function desktopHandler() {
  return globalThis.window?.webkit?.messageHandlers?.pelmora ?? null;
}

function bridgeToken() {
  return globalThis.document?.querySelector('meta[name="pelmora-bridge-token"]')?.getAttribute('content') ?? '';
}

// A rejection is always a text, whatever went wrong on the way.
function failureText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

// Result of a reply, or throws its failure text.
export function unwrapReply(replyText) {
  let reply;
  try {
    reply = typeof replyText === 'string' ? JSON.parse(replyText) : replyText;
  } catch {
    throw 'the backend answered with something that is not JSON';
  }
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) {
    throw 'the backend answered without a result';
  }
  if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw failureText(reply.error);
  if (!Object.prototype.hasOwnProperty.call(reply, 'result')) throw 'the backend answered without a result';
  return reply.result;
}

function desktopTransport(handler) {
  return async (request) => {
    let reply;
    try {
      reply = await handler.postMessage(request);
    } catch (e) {
      throw failureText(e);
    }
    return unwrapReply(reply);
  };
}

function httpTransport() {
  const token = bridgeToken();
  return async (request) => {
    let text;
    let status;
    try {
      const res = await fetch('/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': token },
        body: request,
      });
      status = res.status;
      text = await res.text();
    } catch (e) {
      throw failureText(e);
    }
    if (status !== 200) {
      // The host explains a refused call in the same shape when it can.
      let explained = null;
      try {
        const reply = JSON.parse(text);
        if (reply && typeof reply.error === 'string') explained = reply.error;
      } catch {
        // not JSON: fall through to the status
      }
      throw explained ?? `the backend refused the call (HTTP ${status})`;
    }
    return unwrapReply(text);
  };
}

let transport = null;

// Replaces the transport: fn(requestText) -> Promise of the result (tests).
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

// Calls object.method with args; resolves with the result or rejects with the
// backend's failure text.
export function call(object, method, args = []) {
  let request;
  try {
    request = JSON.stringify({ object, method, args });
  } catch (e) {
    // A cycle or a BigInt among the arguments: nothing is sent.
    return Promise.reject(failureText(e));
  }
  try {
    return Promise.resolve(currentTransport()(request));
  } catch (e) {
    return Promise.reject(failureText(e));
  }
}
