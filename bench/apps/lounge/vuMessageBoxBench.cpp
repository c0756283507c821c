// How long a message box takes to appear: from the call to its window being
// mapped on X, measured in this program because it loads as many libraries as
// marbrel, quillon and frostel do. Needs a display (run it under Xvfb); each
// box is closed through its window manager protocol once it shows.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/vuPlatformMessageBox.h"
// Last: Xlib's macros (None, Bool, Status) clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int IgnoreBenchXError(Display*, XErrorEvent*) { return 0; }

bool BenchWindowNamed(Display* display, Window window, const char* title) {
  XTextProperty name{};
  if (!XGetWMName(display, window, &name) || !name.value) return false;
  const bool named = std::string(title) == reinterpret_cast<const char*>(name.value);
  XFree(name.value);
  return named;
}

// Waits for the top-level window named `title` to be mapped (the root's
// structure events: no polling beside the box starting); 0 when the box
// answered without one.
Window WaitForBenchBox(Display* display, const char* title, const std::atomic<bool>& answered) {
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && BenchWindowNamed(display, event.xmap.window, title))
        return event.xmap.window;
    }
    if (answered) return 0;
    pollfd waiting{ConnectionNumber(display), POLLIN, 0};
    poll(&waiting, 1, 10);
  }
}

void CloseBenchBox(Display* display, Window box) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = box;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, box, False, NoEventMask, &event);
  XFlush(display);
}

void BM_MessageBoxAppears(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no display (run under Xvfb)");
    return;
  }
  XSetErrorHandler(&IgnoreBenchXError);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  unsetenv("VU_HEADLESS");
  const char* const title = "Message box benchmark";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> answered{false};
    std::thread box([&] {
      PlatformMessageBox(title, "Exception on Lounge configuration load.\n\tUsed MRl config: x",
                         vucMessageBoxKind_Ok, vucMessageBoxIcon_Warning);
      answered = true;
    });
    const Window window = WaitForBenchBox(display, title, answered);
    const auto shown = std::chrono::steady_clock::now();
    if (window) CloseBenchBox(display, window);
    box.join();
    if (!window) {
      state.SkipWithError("the box did not show");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_MessageBoxAppears)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
