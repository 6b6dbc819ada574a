import { describe, expect, it, vi } from 'vitest';
import { enterFullScreen, leaveFullScreen } from '../../src/shell/fullscreen.js';

// A window scope with a document whose full-screen state the calls change.
function scope({ desktop = false, enabled = true, full = false, refuse = false } = {}) {
  const doc = {
    fullscreenEnabled: enabled,
    fullscreenElement: full ? {} : null,
    documentElement: {
      requestFullscreen: vi.fn(() => (refuse ? Promise.reject(new TypeError('denied')) : Promise.resolve())),
    },
    exitFullscreen: vi.fn(() => Promise.resolve()),
  };
  return { document: doc, webkit: desktop ? { messageHandlers: { pelmora: {} } } : undefined };
}

describe('full screen', () => {
  it.each([
    ['a browser window asks for it itself', {}, 1],
    ['the desktop window leaves it to the backend', { desktop: true }, 0],
    ['a document already full screen asks nothing more', { full: true }, 0],
    ['a browser without full screen asks nothing', { enabled: false }, 0],
  ])('%s, and the backend is asked too', async (_, options, requests) => {
    const s = scope(options);
    const backend = vi.fn(() => Promise.resolve());
    await enterFullScreen(backend, s);
    expect(s.document.documentElement.requestFullscreen).toHaveBeenCalledTimes(requests);
    expect(backend).toHaveBeenCalledTimes(1);
  });

  it('a refused request leaves the backend call as the outcome', async () => {
    const s = scope({ refuse: true });
    await expect(enterFullScreen(() => Promise.resolve('done'), s)).resolves.toBe('done');
    await expect(enterFullScreen(() => Promise.reject('no window'), s)).rejects.toBe('no window');
  });

  it.each([
    ['leaves the page full screen', { full: true }, 1],
    ['has nothing of the page to leave', { full: false }, 0],
  ])('leaving %s', async (_, options, exits) => {
    const s = scope(options);
    const backend = vi.fn(() => Promise.resolve());
    await leaveFullScreen(backend, s);
    expect(s.document.exitFullscreen).toHaveBeenCalledTimes(exits);
    expect(backend).toHaveBeenCalledTimes(1);
  });
});
