// OGRE's GL render window made inside a host window that another client
// already destroyed (the waiting render's window taken away as the start
// goes on): OGRE fails and leaves its own X error handler set as Xlib's, and
// the root unloads that handler's code with its plug-ins as it goes. An X
// error after that (the shut-down destroying windows that are gone) called
// into unmapped code: a crash at the end of the start. The window layer's
// handler takes the errors again after the failure, and OGRE's plug-ins stay
// in memory once loaded.

#include "apps/lounge/vuOgreManager.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) clash with its names.
#include <X11/Xlib.h>
#include <link.h>
#include <unistd.h>

#include <string>

#include "platform/vuPlatformWindow.h"
#include "tests/support/vuPrivateDisplay.h"
#include "vuLoungeTestSupport.h"

namespace {

int32_t AnyProcedure(vucPlatformWindow*, uint32_t, uint32_t, int32_t) { return 0; }

// Whether a library whose file name holds `name` is in memory.
bool Loaded(const char* name) {
  struct Search {
    const char* name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::string(info->dlpi_name).find(s->name) != std::string::npos)
          s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// Run in a process of its own; its exit code says how far it came.
void FailAWindowThenMeetAnXError() {
  vuLoungeScratch scratch;
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  manager.CreateRoot(scratch.Folder());
  vusPlatformWindowDesc desc;
  desc.title = "OgreManagerXErrorTest";
  desc.width = 64;
  desc.height = 48;
  std::string error;
  std::unique_ptr<vucPlatformWindow> host = vucPlatformWindow::Create(desc, &error);
  if (!host) _exit(2);
  Display* other = XOpenDisplay(nullptr);
  if (!other) _exit(3);
  const Window gone = static_cast<Window>(host->GetNativeHandle());
  XDestroyWindow(other, gone);
  XSync(other, False);
  manager.SetHostWindow("gone", host.get());
  vusRenderWindowParameters parameters;
  parameters.name = "gone";
  parameters.width = 64;
  parameters.height = 48;
  parameters.procedure = AnyProcedure;
  bool failed = false;
  try {
    manager.CreateRenderWindow(parameters);
  } catch (...) {
    failed = true;
  }
  if (!failed) _exit(4);
  manager.DestroyRoot();
  // A request about a window that does not exist: an X error for the
  // process's handler.
  XMapWindow(other, gone);
  XSync(other, False);
  XCloseDisplay(other);
  // OGRE's GL render system is still in memory.
  if (!Loaded("/RenderSystem_GL.so")) _exit(5);
  _exit(0);
}

TEST(OgreManagerXErrorTest, AnXErrorAfterAFailedWindowAndTheRootGoneIsTakenByTheProgram) {
  VU_REQUIRE_DISPLAY();
  // A fresh image of the test program: no thread or connection of other cases.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FailAWindowThenMeetAnXError(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
