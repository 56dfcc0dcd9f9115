// X protocol errors: logged and counted, never fatal.
#include <X11/Xlib.h>
#include <cstdio>
#include "velko_win32/native.h"

namespace {

unsigned g_xErrors = 0;

// Xlib ignores the value returned here; returning at all is what lets the process go on. The text
// is looked up locally, as an error handler must not send requests to the display.
int LogXError(Display* display, XErrorEvent* e) {
    char text[256] = "";
    XGetErrorText(display, e->error_code, text, sizeof text);
    ++g_xErrors;
    std::fprintf(stderr, "window layer: X error: %s (request %u.%u, resource 0x%lx)\n", text,
                 unsigned(e->request_code), unsigned(e->minor_code), e->resourceid);
    return 0;
}

}  // namespace

namespace vewin32 {

void InstallXErrorHandler() { XSetErrorHandler(LogXError); }

}  // namespace vewin32

unsigned VeWin32XErrorCount() { return g_xErrors; }
