/*
 * Draws the start-up picture in memory and shows it in a borderless window. The constructor does
 * the whole work in order: picture, screen size, window, show, paint. Hiding only takes the window
 * off the screen; it is released with the object. A refused window leaves the constructor by an
 * exception, so a finished splash owns one.
 */
#include "apps/frostel/vuFrostelSplash.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "core/Base/vuException.h"
#include "core/Error/vuFailureCause.h"
#include "platform/vuPlatformWindow.h"

namespace {

const char kNoSplash[] = "Could not create a splash window";

}  // namespace

const char* const vucFrostelSplash::kTitle = "Mirador Lounge is starting";

// A screen of 1920 and a size of 400 give 760. A screen of 300 gives -50, raised to 0 so that the
// window's left or top edge stays on the screen.
int vucFrostelSplash::Place(int screen, int size) {
  const int place = (screen - size) / 2;
  return place < 0 ? 0 : place;
}

std::vector<uint8_t> vucFrostelSplash::Picture() {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
  // A view on the vector, not a copy: the drawing lands in the returned bytes, in rows of 1200
  // without padding. The ground runs from (90, 40, 20) in row 0 to (140, 65, 20) in row 125.
  cv::Mat picture(kHeight, kWidth, CV_8UC3, pixels.data());
  // A dark blue ground lightening downwards, a frame and the product's name.
  for (int y = 0; y < kHeight; ++y)
    picture.row(y).setTo(cv::Scalar(90 + y * 100 / kHeight, 40 + y * 50 / kHeight, 20));
  cv::rectangle(picture, cv::Point(6, 6), cv::Point(kWidth - 7, kHeight - 7),
                cv::Scalar(220, 200, 170), 2);
  cv::putText(picture, "Mirador Lounge", cv::Point(70, 120), cv::FONT_HERSHEY_DUPLEX, 1.2,
              cv::Scalar(255, 255, 255), 2, cv::LINE_AA);
  cv::putText(picture, "starting...", cv::Point(150, 165), cv::FONT_HERSHEY_SIMPLEX, 0.7,
              cv::Scalar(230, 220, 200), 1, cv::LINE_AA);
  return pixels;
}

vucFrostelSplash::vucFrostelSplash() : m_picture(Picture()) {
  int screenWidth = 0, screenHeight = 0;
  vucPlatformWindow::GetScreenSize(screenWidth, screenHeight);
  vusPlatformWindowDesc desc;
  desc.title = kTitle;
  desc.width = kWidth;
  desc.height = kHeight;
  desc.x = Place(screenWidth, kWidth);
  desc.y = Place(screenHeight, kHeight);
  desc.borderless = true;
  desc.toolWindow = true;
  std::string error;
  m_window = vucPlatformWindow::Create(desc, &error);
  if (!m_window) {
    // Standard error says why; the box and the log keep the splash's text.
    std::string noDisplay;
    // Asking for the display separately tells a missing display from a window that was refused on
    // a working one.
    SetFailureCause(vucPlatformWindow::IsDisplayAvailable(&noDisplay)
                        ? "cannot open the splash window: " + error
                        : noDisplay);
    throw vucApplicationError(kNoSplash);
  }
  m_window->Show();
  m_window->Sync();
  // Drawn once shown: the main thread is busy until the splash is hidden.
  vucPlatformWindow::PumpMessages();
  m_window->PaintBGR(m_picture.data(), kWidth, kHeight, kWidth * 3);
  m_window->Sync();
}

// Defined here because the header only declares vucPlatformWindow, and the unique_ptr needs the
// complete type to delete it.
vucFrostelSplash::~vucFrostelSplash() = default;

void vucFrostelSplash::Hide() {
  if (!m_window) return;
  m_window->Hide();
  m_window->Sync();
}

std::unique_ptr<vucStartupWindow> MakeFrostelSplash() {
  return std::make_unique<vucFrostelSplash>();
}
