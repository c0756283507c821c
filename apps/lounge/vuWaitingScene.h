#pragma once
// The scene that the waiting render draws in the splash window. One waiting
// scene exists at a time; its operations run on the waiting-render thread.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Ogre {
class AnimationState;
class SceneManager;
class Viewport;
class Rectangle2D;
struct FrameEvent;
}  // namespace Ogre

/// Stores the value (the initialisation progress, 0 to 100) into the waiting
/// scene that exists, if any; the waiting render's progress callback.
void SetWaitingSceneValue(float value);

class vucWaitingScene {
 public:
  /// Throws vucException when another waiting scene exists.
  vucWaitingScene();
  virtual ~vucWaitingScene();
  vucWaitingScene(const vucWaitingScene&) = delete;
  vucWaitingScene& operator=(const vucWaitingScene&) = delete;

  virtual void Build(Ogre::SceneManager* sceneManager) = 0;
  virtual void Update(Ogre::SceneManager* sceneManager, const Ogre::FrameEvent& event) = 0;
  virtual void SetupViewport(Ogre::Viewport* viewport) = 0;
  /// Drops what Build made before its scene manager goes.
  virtual void Destroy() {}

  /// The progress the scene shows, any thread.
  void SetValue(float value) { m_value = value; }
  float GetValue() const { return m_value; }

 protected:
  /// The stored value as a progress of 0 to 100.
  double Progress() const;

  /// Ambient light and the camera "Waiting/Camera/0" of every waiting scene.
  static void SetUpLightAndCamera(Ogre::SceneManager* sceneManager);

  /// A rectangle showing one picture through a material of its own (made
  /// anew, unlit), in normalised screen coordinates, on a new child node of
  /// the root.
  struct RectangleSpec {
    const char* material;
    const char* picture;
    double left, top, right, bottom;
    uint8_t queueGroup;
    const char* node;
  };
  static std::unique_ptr<Ogre::Rectangle2D> MakeRectangle(Ogre::SceneManager* sceneManager,
                                                          const RectangleSpec& spec);
  /// Detaches each rectangle from its node and deletes it.
  static void DropRectangles(std::initializer_list<std::unique_ptr<Ogre::Rectangle2D>*> rectangles);

 private:
  std::atomic<float> m_value{0.0f};
};

/// The scene of a splash that brings none: a sky picture, an animated model,
/// a picture and a progress bar. Its failures are shown in a message box
/// ("Error") before they pass on.
class vucDefaultWaitingScene : public vucWaitingScene {
 public:
  static constexpr double BarLeft = -0.8, BarTop = -0.35, BarBottom = -0.4, BarWidth = 1.6;

  vucDefaultWaitingScene();
  ~vucDefaultWaitingScene() override;

  void Build(Ogre::SceneManager* sceneManager) override;
  void Update(Ogre::SceneManager* sceneManager, const Ogre::FrameEvent& event) override;
  void SetupViewport(Ogre::Viewport* viewport) override;
  void Destroy() override;

 private:
  std::unique_ptr<Ogre::Rectangle2D> m_barBack;
  std::unique_ptr<Ogre::Rectangle2D> m_bar;
  std::unique_ptr<Ogre::Rectangle2D> m_picture;
  Ogre::AnimationState* m_timeline = nullptr;
  double m_elapsed = 0;  // seconds of animation
};
