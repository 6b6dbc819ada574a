// Full screen in either window. The desktop (GTK) window is made full screen
// by the backend. A browser window, the Windows program's Edge window among
// them, cannot be made full screen from outside: there the page asks for it
// itself, while still inside the user's click, since browsers grant full
// screen only then. The backend is asked in both cases, so a host that can do
// more than the page still does it.

function inDesktopWindow(scope) {
  return Boolean(scope?.webkit?.messageHandlers?.pelmora);
}

// A refusal leaves the screen as it was: nothing the user has to act on.
function quietly(promise) {
  promise?.catch?.(() => {});
}

export function enterFullScreen(backendCall, scope = globalThis) {
  const doc = scope?.document;
  if (!inDesktopWindow(scope) && doc?.fullscreenEnabled && !doc.fullscreenElement) {
    quietly(doc.documentElement.requestFullscreen());
  }
  return backendCall();
}

export function leaveFullScreen(backendCall, scope = globalThis) {
  const doc = scope?.document;
  if (doc?.fullscreenElement) quietly(doc.exitFullscreen());
  return backendCall();
}
