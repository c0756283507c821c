// frostel's recording key, as the window sees keys go down: a blank trigger
// key records with the space bar, another key records as it is typed and
// still reaches the key bindings; a queued key does not record twice.

#include <gtest/gtest.h>

#include <string>

#include "apps/frostel/vuFrostelProfile.h"
#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuProgramProfile.h"
#include "platform/vuPlatformWindow.h"

namespace {

TEST(FrostelRecordingKey, ProfileRecordsQuietlyAndGuardsItsFrames) {
  const vusProgramProfile& profile = FrostelProfile();
  EXPECT_TRUE(profile.recordsMovies);
  EXPECT_FALSE(profile.recording.progressLines);
  EXPECT_TRUE(profile.recording.guardFrames);
}

TEST(FrostelRecordingKey, TriggerKeyTogglesAsTheKeyGoesDown) {
  vusProgramProfile profile = FrostelProfile();
  SetProgramProfile(&profile);
  struct Case {
    char trigger;
    uint32_t key;
    bool recorder;
    int toggles;
    std::string bound;  ///< what the key bindings see at the frame
  } cases[] = {
      {' ', vucVirtualKey_Space, true, 1, ""},  // the space bar, not queued
      {' ', 'R', true, 0, "r"},
      {'r', 'R', true, 1, "r"},
      {'r', vucVirtualKey_Space, true, 0, " "},
      // Without a recorder keys never record; the space bar is still taken.
      {' ', vucVirtualKey_Space, false, 0, ""},
      {' ', 'R', false, 0, "r"},
  };
  for (const Case& c : cases) {
    vucMiradorLiteWindow window;
    int toggles = 0;
    std::string bound;
    window.recordingKey = c.trigger;
    if (c.recorder) window.toggleRecording = [&] { ++toggles; };
    window.keyBindings = [&](char character) { bound += character; };
    EXPECT_EQ(window.PumpMessages(vucWindowMessage_KeyDown, vucMiradorLiteWindow::Immediate, c.key, 0), 0);
    window.PumpMessages(0, vucMiradorLiteWindow::Drain, 0, 0);
    EXPECT_EQ(toggles, c.toggles) << c.trigger << " " << c.key << " " << c.recorder;
    EXPECT_EQ(bound, c.bound) << c.trigger << " " << c.key << " " << c.recorder;
  }
  SetProgramProfile(nullptr);
}

}  // namespace
