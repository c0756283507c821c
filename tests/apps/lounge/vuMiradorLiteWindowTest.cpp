/*
 * Checks the single-instance lock, the bounded event queue, the message pump and the own window of
 * vucMiradorLiteWindow. The pump tests drive two phases: Immediate offers a message, which is
 * queued or acted on at once, and Drain later runs the hooks for what was queued. One group calls
 * PumpMessages directly and needs no display; the other sends real X key presses and clicks and
 * waits through PumpUntil for their effect. Lock, menu setting, program profile, dialog handlers
 * and environment belong to the whole process, so tests set what they need first and put it back
 * at the end.
 */
#include "apps/lounge/vuMiradorLiteWindow.h"

#include <OgreRenderWindow.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "apps/lounge/vuOgreManager.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "apps/lounge/vuProgramProfile.h"
#include "vuLogCapture.h"
#include "vuLoungeTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Compared in full, line break included, both in the parent and in the forked child, so a change
// of wording turns the child's answer from 1 into 2.
const char* const kAlreadyRunning =
    "Another Mirador Lounge application is already running.\nOnly one instance can be in "
    "execution at the same time.";

// Pumps the window system until `done` holds or the time runs out.
template <class Condition>
bool PumpUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  // The steady clock keeps the limit unaffected by changes of the system time. The condition is
  // tested after each pump, so an effect of the messages just handled is seen without another
  // sleep. A condition that stays false turns the call into a plain wait that keeps pumping.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    vucPlatformWindow::PumpMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The child's answer to CreateSingleInstanceMutex: 0 taken, 1 refused with
// the text, 2 anything else.
int TryMutexInChild(bool crashAfterTaking) {
  // The attempt needs a real second process, and the child can answer only through its exit
  // status, since a test assertion failing there would not be counted in the parent.
  pid_t child = fork();
  if (child == 0) {
    int code = 2;
    try {
      // A new process inherits nothing: drop the parent's copy of the lock file.
      vucMiradorLiteWindow::ReleaseSingleInstanceMutex();
      vucMiradorLiteWindow::CreateSingleInstanceMutex();
      // Ends the process while it holds the lock, with no release and no unwinding, as a real
      // crash would.
      if (crashAfterTaking) abort();
      code = 0;
    } catch (const vucApplicationError& e) {
      code = std::string(e.what()) == kAlreadyRunning ? 1 : 2;
    }
    // _exit skips the exit handlers and the buffered output copied from the parent, which would
    // otherwise run or be printed a second time.
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A death by signal comes back negative, so it can't be confused with the codes 0 to 2: an abort
  // gives -SIGABRT.
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

TEST(SingleInstanceMutexTest, SecondProcessIsRefusedUntilTheFirstEndsEvenByACrash) {
  vuLoungeScratch scratch;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards that pointer serves
  // only to tell whether the variable was set.
  const std::string kept = runtime ? runtime : "";
  // Puts the lock file in the scratch folder, so an application really running on this machine
  // can't disturb the result.
  setenv("XDG_RUNTIME_DIR", scratch.Path().c_str(), 1);
  vucMiradorLiteWindow::CreateSingleInstanceMutex();
  EXPECT_TRUE(std::filesystem::exists(scratch.Path() / "6A0D4E21-93B7-4F5C-A812-D7C35E90B14F.lock"));
  EXPECT_EQ(TryMutexInChild(false), 1);
  // A second application object of this process is refused too, and the
  // first one's hold stays.
  try {
    vucMiradorLiteWindow::CreateSingleInstanceMutex();
    ADD_FAILURE() << "taken twice";
  } catch (const vucApplicationError& e) {
    EXPECT_STREQ(e.what(), kAlreadyRunning);
  }
  // Still 1 after the refused second attempt and after the first child released its inherited
  // copy: neither may free the parent's hold.
  EXPECT_EQ(TryMutexInChild(false), 1);
  vucMiradorLiteWindow::ReleaseSingleInstanceMutex();
  EXPECT_EQ(TryMutexInChild(false), 0);
  // A holder that crashes leaves nothing held behind.
  EXPECT_EQ(TryMutexInChild(true), -SIGABRT);
  // The parent can take the lock again itself after the child crashed with it.
  vucMiradorLiteWindow::CreateSingleInstanceMutex();
  vucMiradorLiteWindow::ReleaseSingleInstanceMutex();

  // A folder that does not exist makes the creation fail for a reason other than a running
  // instance, which must give the other message.
  setenv("XDG_RUNTIME_DIR", (scratch.Path() / "missing").c_str(), 1);
  // Emptied first, so that the cause checked below can only come from this failure.
  ClearFailureCause();
  vuLogCapture log;
  try {
    vucMiradorLiteWindow::CreateSingleInstanceMutex();
    FAIL() << "no failure";
  } catch (const vucApplicationError& e) {
    EXPECT_STREQ(e.what(), "Could not create mutex");
  }
  // Its cause goes with the failure's report, not to the log beforehand.
  EXPECT_EQ(FailureCause().rfind("single-instance mutex: ", 0), 0u) << FailureCause();
  EXPECT_FALSE(log.Contains("single-instance mutex")) << log.Text();
  ClearFailureCause();
  // An unset variable is removed again rather than left as an empty string, which is a different
  // state for later readers.
  if (runtime) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

TEST(LockedEventQueueTest, KeepsTheFirstHundredInOrder) {
  LockedEventQueue queue;
  // Pushes 0 to 99 are accepted and 100 to 104 refused. The running number travels in lparam, so
  // the pops below can prove the order.
  for (uint32_t i = 0; i < 105; ++i)
    EXPECT_EQ(queue.Push({vucWindowMessage_KeyDown, 'A' + i % 26, static_cast<int32_t>(i)}), i < 100);
  EXPECT_EQ(queue.Size(), 100u);
  vusEventRecord record;
  // Getting 0 to 99 back shows that a full queue refuses the newest records instead of overwriting
  // the oldest.
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(queue.Pop(record));
    EXPECT_EQ(record.lparam, i);
  }
  EXPECT_FALSE(queue.Pop(record));
}

// Pump rules that need no display: records offered by the window procedure.
TEST(MessagePumpTest, QueuesCharactersAndHookedMouseMessagesForTheFrame) {
  vucMiradorLiteWindow lite;
  // Set by hand because no loop runs here; the end of the test needs it true to see Close clear
  // it.
  lite.running = true;
  std::string typed;
  lite.keyBindings = [&](char c) { typed += c; };
  std::vector<int32_t> clicks;
  lite.mouseHooks[leftButtonDownHook] = [&](double, uint32_t, int32_t lparam) {
    clicks.push_back(lparam);
    return true;
  };
  // Bit 25 of a key message's lparam marks Shift here: 'A' without it is delivered as 'a', 'B'
  // with it stays 'B'.
  const int32_t shift = 1 << 25;
  EXPECT_EQ(lite.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'A', 0), 0);
  lite.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'B', shift);
  lite.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 0x170, 0);  // F-key
  EXPECT_EQ(lite.PumpMessages(vucWindowMessage_LButtonDown, vucMiradorLiteWindow::Immediate, 1, 0x00050007), 1);
  // No hook for these: neither queued nor dispatched.
  lite.PumpMessages(vucWindowMessage_RButtonUp, vucMiradorLiteWindow::Immediate, 0, 1);
  lite.PumpMessages(vucWindowMessage_MouseMove, vucMiradorLiteWindow::Immediate, 0, 1);
  // The three are A, B and the left click; the key 0x170 is no character and left no record.
  EXPECT_EQ(lite.queue.Size(), 3u);
  // Offering a message only stores it. The callbacks wait for Drain, so they run at a point the
  // frame chooses.
  EXPECT_TRUE(typed.empty());
  lite.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
  EXPECT_EQ(typed, "aB");
  EXPECT_EQ(clicks, std::vector<int32_t>{0x00050007});
  EXPECT_EQ(lite.queue.Size(), 0u);

  // A full queue drops further records until the frame drains it.
  for (int i = 0; i < 120; ++i)
    lite.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'C', 0);
  // Of the 120 offered, the last 20 are lost without an error.
  EXPECT_EQ(lite.queue.Size(), 100u);

  // A key hook sees every character; key bindings then see none.
  std::string hooked;
  lite.keyHook = [&](double, char c) {
    hooked += c;
    return true;
  };
  typed.clear();
  lite.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
  // One call for each of the 100 kept records, in lower case since Shift was not given.
  EXPECT_EQ(hooked, std::string(100, 'c'));
  EXPECT_TRUE(typed.empty());

  // A hook reports failure by returning false, which Drain turns into an exception.
  lite.keyHook = [](double, char) { return false; };
  lite.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'Z', 0);
  try {
    lite.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
    FAIL() << "no failure";
  } catch (const vucApplicationError& e) {
    EXPECT_STREQ(e.what(), "Error : key processing function not successful.");
  }
  // The failure itself does not end the loop; that is left to whoever catches the exception.
  EXPECT_TRUE(lite.running);
  // Close acts at once in the Immediate phase, with no Drain needed.
  EXPECT_EQ(lite.PumpMessages(vucWindowMessage_Close, vucMiradorLiteWindow::Immediate, 0, 0), 0);
  EXPECT_FALSE(lite.running);
}

TEST(MessagePumpTest, AltEnterSwitchesFullScreenUnlessProhibited) {
  // Each setting gets two Alt+Enter presses, so the count is 2 where switching is allowed and 0
  // where it is prohibited.
  struct Case {
    vucFullScreenSetting setting;
    int toggles;
  } cases[] = {{vucFullScreenSetting_False, 2},
               {vucFullScreenSetting_True, 2},
               {vucFullScreenSetting_Prohibited, 0}};
  // The reference program's rule (another program's set-up earlier in the
  // process may have turned it off).
  vucMiradorLiteWindow::SetMenuAndProhibition(true);
  for (const Case& c : cases) {
    vucMiradorLiteWindow lite;
    lite.fullScreen = c.setting;
    int toggles = 0;
    lite.toggleFullScreen = [&] { ++toggles; };
    const int32_t alt = 1 << 29;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(lite.PumpMessages(vucWindowMessage_SysKeyDown, vucMiradorLiteWindow::Immediate,
                                  vucVirtualKey_Return, alt), 0);
    // Alt with another key must not add to the count.
    lite.PumpMessages(vucWindowMessage_SysKeyDown, vucMiradorLiteWindow::Immediate, 'X', alt);
    EXPECT_EQ(toggles, c.toggles);
  }
}

// Real X input under Xvfb through the own window's procedure.
class OwnWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VU_REQUIRE_DISPLAY();
    vucMiradorLiteWindow::SetMenuAndProhibition(true);  // the reference program's window
    m_window = m_lite.CreateOwnWindow(false, "MiradorLounge", 320, 240);
    ASSERT_NE(m_window, nullptr);
    m_inputDevice = std::make_unique<vuFakeInput>();
    ASSERT_TRUE(m_inputDevice->Valid());
    m_lite.running = true;
    m_window->Show();
    // The window must be visible before it gets the focus, since X refuses the focus to a window
    // that is not viewable.
    ASSERT_TRUE(PumpUntil([&] { return m_window->IsShown(); }));
    Input().Focus(m_window->GetNativeHandle());
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));  // focus and exposure settle
  }

  vucMiradorLiteWindow m_lite;
  // Comes from m_lite.CreateOwnWindow; the fixture never deletes it.
  vucPlatformWindow* m_window = nullptr;
  std::unique_ptr<vuFakeInput> m_inputDevice;
  // Usable only once SetUp has created the device, which happens after the display check.
  vuFakeInput& Input() { return *m_inputDevice; }
};

// A windowed own window is kept above the others (_NET_WM_STATE_ABOVE) unless
// the profile says otherwise; a full-screen one never is.
TEST(OwnWindowStyle, KeptAboveTheOthersAsTheProfileSays) {
  VU_REQUIRE_DISPLAY();
  // A connection of the test's own, so the state is read back from the X server rather than from
  // the window object.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  // The last row asks for both topmost and full screen: full screen wins and the state must be
  // missing.
  const struct Case {
    bool topmost, fullScreen, above;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const Case& c : cases) {
    vusProgramProfile profile;
    profile.ownWindowTopmost = c.topmost;
    // Set before the window is created, as the style is checked right after creation.
    SetProgramProfile(&profile);
    vucMiradorLiteWindow lite;
    vucPlatformWindow* window = lite.CreateOwnWindow(c.fullScreen, "MiradorLounge", 64, 48);
    ASSERT_NE(window, nullptr);
    XSync(display, False);
    bool isAbove = false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for up to 16 atoms. A window without the property yields format 0 and so counts as not
    // above.
    if (XGetWindowProperty(display, static_cast<Window>(window->GetNativeHandle()), state, 0, 16,
                           False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Xlib hands out format 32 items as longs, even where a long has 64 bits, so reading them as
      // 32-bit integers would go wrong.
      const auto* atoms = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i) isAbove = isAbove || atoms[i] == above;
    }
    if (data) XFree(data);
    EXPECT_EQ(isAbove, c.above) << c.topmost << c.fullScreen;
    if (c.fullScreen) vucPlatformWindow::ShowCursor(true);
  }
  SetProgramProfile(nullptr);
  XCloseDisplay(display);
}

TEST_F(OwnWindowTest, EscapeEndsTheLoopWithoutReachingHooks) {
  bool hooked = false;
  // The assignment also yields true, so the hook reports success and Drain does not throw.
  m_lite.keyHook = [&](double, char) { return hooked = true; };
  Input().Key(XK_q);
  ASSERT_TRUE(PumpUntil([&] { return m_lite.queue.Size() == 1; }));
  Input().Key(XK_Escape);
  ASSERT_TRUE(PumpUntil([&] { return !m_lite.running; }));
  // Still only the q: Escape cleared the running flag without leaving a record.
  EXPECT_EQ(m_lite.queue.Size(), 1u);
  m_lite.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
  EXPECT_TRUE(hooked);  // the q, not the Escape
}

TEST_F(OwnWindowTest, ClickWithAFailingHookEndsWithItsMessageNumber) {
  int32_t where = 0;
  m_lite.mouseHooks[leftButtonDownHook] = [&](double, uint32_t, int32_t lparam) {
    where = lparam;
    return false;
  };
  Input().Click(m_window->GetNativeHandle(), 40, 30);
  ASSERT_TRUE(PumpUntil([&] { return m_lite.queue.Size() > 0; }));
  try {
    m_lite.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
    FAIL() << "no failure";
  } catch (const vucApplicationError& e) {
    // 513 is the number of the left-button-down message, which the pump puts into the text.
    EXPECT_STREQ(e.what(), "Error : Callback on message 513 not successful");
  }
  // The position is packed with x in the low 16 bits and y above them: (40, 30) arrives as 30 *
  // 65536 + 40 = 1966120.
  EXPECT_EQ(where & 0xFFFF, 40);
  EXPECT_EQ(where >> 16, 30);
}

TEST_F(OwnWindowTest, AltEnterMovesTheRenderWindowToFullScreenAndBack) {
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  vuLoungeScratch scratch;
  manager.CreateRoot(scratch.Folder());
  vusFullScreenLayout layout;
  layout.windowWidth = 320;
  layout.windowHeight = 240;
  manager.SetFullScreenLayout(layout);
  // The host is registered under the same name that the render window is created with below, so
  // this has to come first.
  manager.SetHostWindow(vucOgreManager::ApplicationWindowName, m_window);
  vusRenderWindowParameters parameters;
  parameters.name = vucOgreManager::ApplicationWindowName;
  parameters.width = 320;
  parameters.height = 240;
  // Procedure and user data together lead the window's messages to m_lite.
  parameters.procedure = &vucMiradorLiteWindow::WindowProc;
  parameters.userData = &m_lite;
  Ogre::RenderWindow* window = manager.CreateRenderWindow(parameters);
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(vucPlatformWindow::GetScreenSize(screenWidth, screenHeight));
  // The viewports' owner lays them out again at each switch, for the new size.
  std::vector<std::pair<unsigned, unsigned>> laidOut;
  // Registered after the creation, so the list holds the sizes of the switches alone.
  manager.SetViewportLayout(vucOgreManager::ApplicationWindowName, [&] {
    laidOut.emplace_back(window->getWidth(), window->getHeight());
  });

  Input().Focus(m_window->GetNativeHandle());
  Input().Key(XK_Return, XK_Alt_L);
  ASSERT_TRUE(PumpUntil([&] { return manager.IsFullScreen(m_window); }));
  int width = 0, height = 0;
  // The client size may follow the switch with a delay. The result of the wait is ignored because
  // the checks below report the actual size on a timeout.
  PumpUntil([&] {
    m_window->GetClientSize(width, height);
    return width == screenWidth;
  });
  EXPECT_EQ(width, screenWidth);
  EXPECT_EQ(height, screenHeight);
  EXPECT_EQ(window->getWidth(), static_cast<unsigned>(screenWidth));

  // Keys go to the focused window, and the switch may have moved the focus.
  Input().Focus(m_window->GetNativeHandle());
  Input().Key(XK_Return, XK_Alt_L);
  ASSERT_TRUE(PumpUntil([&] { return !manager.IsFullScreen(m_window); }));
  PumpUntil([&] {
    m_window->GetClientSize(width, height);
    return width == 320;
  });
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_TRUE(m_lite.running);
  // Exactly one layout per switch, each already seeing the new size: first the screen's, then 320
  // by 240.
  const std::vector<std::pair<unsigned, unsigned>> sizes = {
      {static_cast<unsigned>(screenWidth), static_cast<unsigned>(screenHeight)}, {320u, 240u}};
  EXPECT_EQ(laidOut, sizes);
  // Taken down before the root, and while the host window and the list used by the layout callback
  // still exist.
  manager.DestroyRenderWindow(vucOgreManager::ApplicationWindowName);
  manager.DestroyRoot();
}

TEST_F(OwnWindowTest, RightClickMenuClosesTheApplicationOnlyWithoutARightButtonHook) {
  std::vector<std::string> offered;
  // Answers in place of a real menu, which would wait for a user. The returned number is an index
  // into the entries, where 0 is "About Vostrel".
  SetListDialogHandler([&](const char* caption, const std::vector<std::string>& entries, int) {
    EXPECT_STREQ(caption, "Menu");
    offered = entries;
    return 1;  // "Close application"
  });
  std::string aboutText;
  SetMessageBoxHandler([&](const char*, const char* text, int, int) {
    aboutText = text;
    return vucMessageBoxAnswer_Ok;
  });
  // With the right-button-up hook set the menu never shows.
  int hooked = 0;
  m_lite.mouseHooks[rightButtonUpHook] = [&](double, uint32_t, int32_t) { return ++hooked > 0; };
  // Button 3 is the right button in X.
  Input().Click(m_window->GetNativeHandle(), 10, 10, 3);
  ASSERT_TRUE(PumpUntil([&] { return m_lite.queue.Size() == 1; }));
  m_lite.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
  EXPECT_EQ(hooked, 1);
  EXPECT_TRUE(offered.empty());
  EXPECT_TRUE(m_lite.running);

  // An empty hook counts as none, so the next click brings up the menu.
  m_lite.mouseHooks[rightButtonUpHook] = nullptr;
  Input().Click(m_window->GetNativeHandle(), 200, 150, 3);  // far enough not to be a double click
  ASSERT_TRUE(PumpUntil([&] { return !m_lite.running; }));
  EXPECT_EQ(offered, (std::vector<std::string>{"About Vostrel", "Close application"}));
  EXPECT_NE(m_window, nullptr);  // closing only clears the running flag

  // Sends the command directly, without the menu, and it is still handled after the running flag
  // was cleared.
  m_window->Send(vucWindowMessage_Command, vucMiradorLiteWindow::Command_AboutVostrel);
  EXPECT_EQ(aboutText.rfind("For more informations visit ", 0), 0u);
  // The handlers refer to locals of this test and must not outlive it.
  SetListDialogHandler({});
  SetMessageBoxHandler({});
}

// A program whose window has no menu: a right click shows nothing, and the
// menu's commands do nothing.
TEST_F(OwnWindowTest, WithoutTheMenuARightClickShowsNothing) {
  bool offered = false;
  SetListDialogHandler([&](const char*, const std::vector<std::string>&, int) {
    offered = true;
    return 1;
  });
  vucMiradorLiteWindow::SetMenuAndProhibition(false);
  // A right-button-down hook queues the click: once queued, the menu would have shown.
  m_lite.mouseHooks[rightButtonDownHook] = [](double, uint32_t, int32_t) { return true; };
  Input().Click(m_window->GetNativeHandle(), 10, 10, 3);
  EXPECT_TRUE(PumpUntil([&] { return m_lite.queue.Size() >= 1; }));
  // Even a close command sent directly must have no effect while the menu is off.
  m_window->Send(vucWindowMessage_Command, vucMiradorLiteWindow::Command_Close);
  // The setting is shared by the whole process, so the menu is turned on again for later tests.
  vucMiradorLiteWindow::SetMenuAndProhibition(true);
  SetListDialogHandler({});
  EXPECT_FALSE(offered);
  EXPECT_TRUE(m_lite.running);
}

}  // namespace
