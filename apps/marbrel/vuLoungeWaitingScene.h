#pragma once
// marbrel's waiting scene, drawn by the shared waiting render in the splash
// window; its operations run on the waiting-render thread.

#include <memory>

#include "apps/lounge/vuWaitingScene.h"

/// The lounge's splash: a background picture and a progress bar that grows
/// from the left end at 0 to the full width at 100.
class LoungeWaitingScene : public vucWaitingScene {
 public:
  /// The bar in normalised screen coordinates.
  static constexpr double BarLeft = -0.635, BarRight = 0.635, BarTop = 0.17, BarBottom = 0.13;
  static constexpr double BarWidth = 1.27;

  LoungeWaitingScene();
  ~LoungeWaitingScene() override;

  void Build(Ogre::SceneManager* sceneManager) override;
  void Update(Ogre::SceneManager* sceneManager, const Ogre::FrameEvent& event) override;
  void SetupViewport(Ogre::Viewport* viewport) override;
  void Destroy() override;

  /// The bar's right end at a progress of 0..100.
  static double BarRightAt(double progress) { return BarLeft + BarWidth * progress / 100.0; }

 private:
  std::unique_ptr<Ogre::Rectangle2D> m_background;
  std::unique_ptr<Ogre::Rectangle2D> m_barBack;
  std::unique_ptr<Ogre::Rectangle2D> m_bar;
};
