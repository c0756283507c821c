#pragma once
// frostel's splash: a plain 400 x 250 picture window titled "Mirador Lounge
// is starting", centred on the screen, made and drawn on the main thread
// before the application object exists and hidden once the initialisation
// ends. No splash thread and no waiting render go with it.

#include <cstdint>
#include <memory>
#include <vector>

#include "apps/lounge/vuStartupWindow.h"

class vucPlatformWindow;

class vucFrostelSplash : public vucStartupWindow {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 250;
  static const char* const kTitle;

  /// Makes, draws and shows the window; vucApplicationError "Could not create
  /// a splash window" when the window system refuses it.
  vucFrostelSplash();
  ~vucFrostelSplash() override;
  void Hide() override;
  vucPlatformWindow* GetWindow() const { return m_window.get(); }

  /// One axis of the window's place: centred on a screen of `screen` pixels,
  /// 0 when the screen is smaller than the window.
  static int Place(int screen, int size);
  /// The splash picture: kWidth x kHeight pixels, blue, green, red, top row first.
  static std::vector<uint8_t> Picture();

 private:
  std::unique_ptr<vucPlatformWindow> m_window;
  std::vector<uint8_t> m_picture;
};

/// The profile's factory of the splash.
std::unique_ptr<vucStartupWindow> MakeFrostelSplash();
