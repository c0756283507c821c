// Xlib's XGetGeometry, wrapped for the whole process: a drawable that is gone
// (a window another client destroyed) answers failure and leaves its out
// values as they were. The software GL driver asks the size of its window
// before each frame without looking at the answer, so a window destroyed
// between the program's last look and a GL call was sized from whatever its
// stack held: frames of seconds, or a crash. Here a failure sets them to 0.
// The program exports this definition (see deps.cmake), so that the GL
// libraries loaded at run time bind to it rather than to libX11's.

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {

using vufGetGeometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*,
                                  unsigned int*, unsigned int*, unsigned int*);

vufGetGeometry XlibGetGeometry() {
  static const vufGetGeometry real =
      reinterpret_cast<vufGetGeometry>(dlsym(RTLD_NEXT, "XGetGeometry"));
  return real;
}

}  // namespace

extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned int* width, unsigned int* height,
                               unsigned int* borderWidth, unsigned int* depth) {
  const vufGetGeometry real = XlibGetGeometry();
  const Status status =
      real ? real(display, drawable, root, x, y, width, height, borderWidth, depth) : 0;
  if (status == 0) {
    if (root) *root = None;
    if (x) *x = 0;
    if (y) *y = 0;
    if (width) *width = 0;
    if (height) *height = 0;
    if (borderWidth) *borderWidth = 0;
    if (depth) *depth = 0;
  }
  return status;
}
