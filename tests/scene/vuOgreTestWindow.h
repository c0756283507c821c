#pragma once
// An OGRE window for the render tests and benchmarks: OGRE's GL render
// system (and, on request, the particle plug-in) loaded by name from OGRE's
// plug-in folder, and a square window without vsync whose pixels are read
// back. Needs a display (tests/support/vuPrivateDisplay.h).

#include <OgrePixelFormat.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreWorkQueue.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vuOgreTest {

/// Initialises the root with the GL render system and opens the window; null
/// when the render system is not there.
inline Ogre::RenderWindow* OpenGLWindow(Ogre::Root& root, const std::string& title, int size,
                                        bool particles = false) {
  root.loadPlugin(std::string(VU_OGRE_PLUGIN_DIR) + "/RenderSystem_GL");
  if (particles) root.loadPlugin(std::string(VU_OGRE_PLUGIN_DIR) + "/Plugin_ParticleFX");
  if (root.getAvailableRenderers().empty()) return nullptr;
  root.setRenderSystem(root.getAvailableRenderers().front());
  // No work-queue threads, as in the program: OGRE's log has no lock, and
  // idle workers announcing themselves would write it beside the test.
  if (auto* queue = dynamic_cast<Ogre::DefaultWorkQueueBase*>(root.getWorkQueue()))
    queue->setWorkerThreadCount(0);
  root.initialise(false);
  Ogre::NameValuePairList options;
  options["vsync"] = "false";
  return root.createRenderWindow(title, size, size, false, &options);
}

/// Renders a frame and reads the window back (top row first, RGB).
inline std::vector<uint8_t> RenderAndRead(Ogre::Root& root, Ogre::RenderWindow& window, int size) {
  root.renderOneFrame();
  std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 3);
  Ogre::PixelBox box(size, size, 1, Ogre::PF_BYTE_RGB, pixels.data());
  window.copyContentsToMemory(box, box);
  return pixels;
}

}  // namespace vuOgreTest
