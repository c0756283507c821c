#include "platform/vuPlatformWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vuPrivateDisplay.h"

namespace {

// The client area as the X server shows it, once it has the given size (the
// window system may take a moment); false after two seconds.
bool ShownAtSize(const vucPlatformWindow& window, int width, int height) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<uint8_t> rgb;
  int shownWidth = 0, shownHeight = 0;
  do {
    if (window.ReadClientPixels(rgb, shownWidth, shownHeight) && shownWidth == width &&
        shownHeight == height)
      return true;
    vucPlatformWindow::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Without a window manager full screen is the window itself over the whole
// screen, borderless; ended, the window goes where the caller puts it.
TEST(PlatformWindowFullScreen, CoversTheScreenAndGivesTheWindowBack) {
  VU_REQUIRE_DISPLAY();
  int screenWidth = 0, screenHeight = 0;
  ASSERT_TRUE(vucPlatformWindow::GetScreenSize(screenWidth, screenHeight));
  vusPlatformWindowDesc desc;
  desc.title = "full screen";
  desc.x = 40;
  desc.y = 30;
  desc.width = 320;
  desc.height = 240;
  std::unique_ptr<vucPlatformWindow> window = vucPlatformWindow::Create(desc);
  ASSERT_NE(window, nullptr);
  window->Show();
  window->Sync();
  ASSERT_TRUE(ShownAtSize(*window, 320, 240));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    window->SetFullScreen(true);
    window->Sync();
    EXPECT_TRUE(ShownAtSize(*window, screenWidth, screenHeight));
    int x = -1, y = -1, width = 0, height = 0;
    window->GetPosition(x, y);
    window->GetClientSize(width, height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, screenWidth);
    EXPECT_EQ(height, screenHeight);

    window->SetFullScreen(false);
    window->SetBordered(true);
    window->SetPosition(100, 80);
    window->SetClientSize(320, 240);
    window->Sync();
    EXPECT_TRUE(ShownAtSize(*window, 320, 240));
    window->GetPosition(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
  }
  // Minimising with nobody to do it changes nothing, and a restore keeps the window shown.
  window->Minimize();
  window->Restore();
  window->Show();
  EXPECT_TRUE(ShownAtSize(*window, 320, 240));
}

}  // namespace
