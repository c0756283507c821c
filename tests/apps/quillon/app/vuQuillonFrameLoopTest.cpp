/*
 * Checks the timing, key handling and target callbacks behind quillon's frame loop. Keys take two
 * steps: an Immediate call to PumpMessages logs and queues the key, and a later Drain call logs it
 * again and passes it to the hook or the bindings. The key tests share a fixture that installs a
 * quillon profile and captures the console; pacing, tracking hooks and pose conversion are called
 * directly with fixed numbers.
 */
#include "apps/quillon/app/vuQuillonFrameLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/lounge/vuMiradorLite.h"
#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuProgramProfile.h"
#include "apps/lounge/vuTargetStates.h"
#include "core/Log/vuLogConsole.h"

namespace {

// The sleep is the time left rounded down to a multiple of 8 ms: 33.5 ms gives 4 steps, 32, while
// 5 ms gives none. A period already overrun by 10 ms gives 0, not a negative sleep.
TEST(QuillonFrameLoop, PacingSleepsWholeStepsOfEightMilliseconds) {
  struct Case {
    double remaining;  // seconds of the period left
    int sleep;
  } cases[] = {{0.0335, 32}, {0.005, 0}, {0.0085, 8}, {0.040, 40}, {0.0, 0}, {-0.010, 0}};
  // The last frame time is worked back from the time left: with 33.5 ms remaining of 40, 6.5 ms
  // have passed, so it is 99.9935.
  for (const Case& c : cases)
    EXPECT_EQ(QuillonFramePacing(0.04, 100.0, 100.0 - (0.04 - c.remaining)), c.sleep) << c.remaining;
  // The first frame (no last time) does not sleep.
  EXPECT_EQ(QuillonFramePacing(0.04, 3.0, 0.0), 0);
}

class QuillonKeyQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    UseQuillonFrameLoop(m_profile);
    // The profile is installed by address, so TearDown must uninstall it before the member is
    // destroyed.
    SetProgramProfile(&m_profile);
    LogSetConsoleWriter(
        [](int, const char* text, void* context) { *static_cast<std::string*>(context) += text; },
        &console);
  }
  void TearDown() override {
    LogSetConsoleWriter(nullptr, nullptr);
    SetProgramProfile(nullptr);
    // This is set on the class, not on a window, so a change made by one test would carry over to
    // the next.
    vucMiradorLiteWindow::SetMenuAndProhibition(true);
  }
  vusProgramProfile m_profile;
  std::string console;
};

// quillon's fullscreen setting is a truth value: Alt+Enter always switches.
TEST_F(QuillonKeyQueue, AltEnterSwitchesFullScreenWhateverTheSetting) {
  ASSERT_TRUE(m_profile.selectEngineVariants);
  m_profile.selectEngineVariants();
  vucMiradorLiteWindow window;
  window.fullScreen = vucFullScreenSetting_Prohibited;
  int toggles = 0;
  window.toggleFullScreen = [&] { ++toggles; };
  // Bit 29 of a key message's last parameter says that Alt is held down. The result 0 means the
  // window handled the message itself.
  EXPECT_EQ(window.PumpMessages(vucWindowMessage_SysKeyDown, vucMiradorLiteWindow::Immediate,
                                vucVirtualKey_Return, 1 << 29),
            0);
  EXPECT_EQ(toggles, 1);
}

TEST_F(QuillonKeyQueue, TheHundredAndFirstKeyIsDroppedWithTheOverflowLine) {
  vucMiradorLiteWindow window;
  std::string keys;
  window.keyHook = [&keys](double, char c) {
    keys += c;
    return true;
  };
  // The last parameter, 1000 + i, differs for each key, so the overflow line shows which one was
  // dropped: 1100 belongs to i = 100.
  for (int i = 0; i < 101; ++i)
    window.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'A' + i % 26,
                        1000 + i);
  EXPECT_EQ(window.queue.Size(), 100u);
  EXPECT_NE(console.find("Stroked key: a\n"), std::string::npos);
  // The 101st key is 'A' + 100 % 26 = 'W'.
  EXPECT_NE(console.find("WM_FIFO overflow. Skipping the message256 87 1100\n"), std::string::npos)
      << console;
  // Searching again from one character past the first match proves that the overflow was reported
  // once.
  EXPECT_EQ(console.find("WM_FIFO overflow", console.find("WM_FIFO overflow") + 1), std::string::npos);
  window.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
  ASSERT_EQ(keys.size(), 100u);
  // The queue keeps arrival order and the hook receives lower case: i = 27 was sent as 'B' and
  // arrives as 'b'.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(keys[i], 'a' + i % 26);

  // A failing hook stops the drain at its key: the next one stays queued.
  window.keyHook = [](double, char) { return false; };
  window.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'Q', 0);
  window.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'R', 0);
  // Q leaves the queue before its hook fails, so the size of 1 afterwards is R alone.
  EXPECT_ANY_THROW(window.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0));
  EXPECT_EQ(window.queue.Size(), 1u);
}

// A key is written when it arrives and again when the frame hands it on,
// to the key hook or to the key bindings.
TEST_F(QuillonKeyQueue, EachKeyIsWrittenWhenQueuedAndWhenHandledWhetherHookedOrBound) {
  struct Case {
    const char* what;
    bool hooked;
  } cases[] = {{"key hook", true}, {"key bindings", false}};
  for (const Case& c : cases) {
    console.clear();
    // A new window for each case starts with an empty queue and with one of the two receivers set.
    vucMiradorLiteWindow window;
    std::string keys;
    if (c.hooked)
      window.keyHook = [&keys](double, char k) { return keys += k, true; };
    else
      window.keyBindings = [&keys](char k) { keys += k; };
    window.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, 'K', 0);
    EXPECT_EQ(console, "Stroked key: k\n") << c.what;
    // Arrival logs the key but hands it to nobody until the Drain call.
    EXPECT_EQ(keys, "") << c.what;
    window.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
    EXPECT_EQ(keys, "k") << c.what;
    EXPECT_EQ(console, "Stroked key: k\nStroked key: k\n") << c.what;
  }
}

TEST(QuillonTargetHooks, IdentifierChangeCallsLostThenFoundAndMirrorFlipsThePlacement) {
  GraphicsObjectList objects;
  objects.push_back(std::make_unique<GraphicsObject>());
  objects[0]->targetIndex = 0;
  vusTargetStates states;
  states.targetCount = 1;
  states.SetStatus(0, kStatusTracked | kStatusPointing | 3);
  // Has to stand between the two SetStatus calls: it makes identifier 3 the previous state that 5
  // is compared with.
  states.KeepPrevious();
  states.SetStatus(0, kStatusTracked | kStatusPointing | 5);
  std::vector<std::string> calls;
  vusTrackingHooks hooks;
  // Must stay silent here, because the target is tracked both before and after; the expected calls
  // hold no plain "found".
  hooks.objectFound = [&](double, GraphicsObject&, int32_t) { return calls.push_back("found"), true; };
  hooks.pointingLost = [&](double, GraphicsObject&, int32_t, int32_t id) {
    return calls.push_back("lost " + std::to_string(id)), true;
  };
  hooks.pointingFound = [&](double, GraphicsObject&, int32_t, int32_t id) {
    return calls.push_back("found " + std::to_string(id)), true;
  };
  EXPECT_TRUE(CallTrackingHooks(states, objects, hooks, [] { return 1.0; }));
  EXPECT_EQ(calls, std::vector<std::string>({"lost 3", "found 5"}));

  vusPosed pose;
  pose.position[0] = 1;
  pose.position[1] = 2;
  pose.position[2] = 3;
  pose.orientation[0] = 0.1;  // x, y, z, w
  pose.orientation[1] = 0.2;
  pose.orientation[2] = 0.3;
  pose.orientation[3] = 0.9;
  float position[3], orientation[4];
  // Scale 10 with mirroring turns (1, 2, 3) into (-10, 20, 30). Flipping x keeps the turn about x
  // and reverses those about y and z, and w moves from last place to first.
  PoseToPlacement(pose, 10, true, position, orientation);
  EXPECT_FLOAT_EQ(position[0], -10);
  EXPECT_FLOAT_EQ(position[1], 20);
  EXPECT_FLOAT_EQ(position[2], 30);
  const float expected[4] = {0.9f, 0.1f, -0.2f, -0.3f};  // w, x, y, z
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(orientation[k], expected[k]);
}

}  // namespace
