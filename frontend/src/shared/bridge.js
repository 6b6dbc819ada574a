// The page's one way to the backend. The transport is picked once, at the
// first call: the WebKit message handler inside the desktop window, loopback
// HTTP in the browser host. Both carry the same request text and the same
// reply shape, {"result": ...} or {"error": "text"}, so screens never see the
// difference.

function desktopHandler() {
  return globalThis.window?.webkit?.messageHandlers?.pelmora ?? null;
}

// The loopback host opens the page at /#launch=CODE. The code is good for one
// exchange against the session token, which the tab keeps (a reload still
// works); the served page itself never carries the token.
const TOKEN_KEY = 'pelmora-bridge-token';
const NO_SESSION = 'This window is not connected to Pelmora any more. Close it and start Pelmora again.';

function storage() {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null; // storage switched off: the token lives only as long as the page
  }
}

// The launch code of the address, taken out of it as the page loads, so that
// it is neither bookmarked nor shown.
function takeLaunchCode() {
  const location = globalThis.location;
  const match = /^#launch=([0-9a-f]+)$/.exec(location?.hash ?? '');
  if (!match) return '';
  globalThis.history?.replaceState(globalThis.history.state, '', location.pathname + location.search);
  return match[1];
}

const launchCode = takeLaunchCode();

async function exchangeLaunchCode(code) {
  const res = await fetch('/session', { method: 'POST', headers: { 'X-Pelmora-Launch': code } });
  if (res.status !== 200) return '';
  const { token } = await res.json();
  return typeof token === 'string' ? token : '';
}

async function sessionToken() {
  let token = '';
  if (launchCode) {
    try {
      token = await exchangeLaunchCode(launchCode);
    } catch {
      // the host is gone: the token kept from before will not do better
    }
  }
  if (token) {
    try {
      storage()?.setItem(TOKEN_KEY, token);
    } catch {
      // not kept: this page still has it, a reload will not
    }
    return token;
  }
  // A spent code (a reload that kept the address, say): the tab's token.
  token = storage()?.getItem(TOKEN_KEY) ?? '';
  if (!token) throw NO_SESSION;
  return token;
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
  const token = sessionToken();
  // Settled here so that a failed exchange is not reported as unhandled
  // before the first call awaits it.
  token.catch(() => {});
  return async (request) => {
    let text;
    let status;
    const key = await token;
    try {
      const res = await fetch('/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Pelmora-Token': key },
        body: request,
      });
      status = res.status;
      text = await res.text();
    } catch (e) {
      throw failureText(e);
    }
    // Refused for the token (or the address): the tab lost its session, and
    // only a new start of the program gives it one.
    if (status === 403) throw NO_SESSION;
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
