/* What the smoke test needs from the X server without a window manager:
 *   x11_window find TITLE     prints "ID WIDTH HEIGHT" of each viewable
 *                             top-level window with that title, a line each,
 *                             oldest first; status 1 when there is none
 *   x11_window close ID       asks the window to close, as a window
 *                             manager's close button does (WM_DELETE_WINDOW)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

static char* window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
      data != NULL && type == utf8) {
    return (char*)data;
  }
  if (data) XFree(data);
  char* name = NULL;
  if (XFetchName(d, w, &name) && name != NULL) return name;
  return NULL;
}

static int find(Display* d, const char* title) {
  Window root = DefaultRootWindow(d), parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 1;
  int found = 1;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
    char* name = window_title(d, children[i]);
    if (name != NULL && strcmp(name, title) == 0) {
      printf("%lu %d %d\n", (unsigned long)children[i], attrs.width, attrs.height);
      found = 0;
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

static int close_window(Display* d, Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
  ev.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(d, w, False, NoEventMask, &ev)) return 1;
  XSync(d, False);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "find") != 0 && strcmp(argv[1], "close") != 0)) {
    fputs("usage: x11_window find TITLE | close ID\n", stderr);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fputs("x11_window: cannot open the display\n", stderr);
    return 2;
  }
  int status = strcmp(argv[1], "find") == 0 ? find(d, argv[2]) : close_window(d, (Window)strtoul(argv[2], NULL, 0));
  XCloseDisplay(d);
  return status;
}
