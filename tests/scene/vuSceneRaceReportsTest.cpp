// The thread-sanitizer entries for OGRE and Mesa hide those libraries' own
// thread traffic only: two of our threads racing on an OGRE object or on a GL
// buffer of ours are still reported. Each case runs in a child (a death test
// runs this program again), whose sanitizer report is read back.

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <OgreImage.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "geometry/Geometry/vuGLBufferCalls.h"
#include "platform/vuPlatformGL.h"
#include "tests/support/vuSanitizer.h"
#include "tests/support/vuSanitizerChildren.h"

namespace {

constexpr int kSize = 64;

/// Mesa draws and reads back frames of an offscreen context of ours on its
/// own threads, then the context goes away with them.
void RenderThroughMesa() {
  auto context = vucPlatformGLContext::CreateOffscreen(kSize, kSize);
  if (!context || !context->MakeCurrent()) std::_Exit(2);
  std::vector<uint8_t> pixels;
  for (int frame = 0; frame < 4; ++frame) {
    glClearColor(0.1f * frame, 0.5f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
    if (!context->ReadPixelsRGBA(pixels)) std::_Exit(2);
  }
  context->DoneCurrent();
}

/// A pixel buffer of ours, mapped through Mesa: a worker of ours fills the
/// mapping while the GL thread reads it back, with nothing ordering the two
/// (the flag is relaxed). Both go a whole 8-byte word at a time: the
/// sanitizer keeps four accesses per word, and eight byte accesses of one
/// thread could push out the other's before the two overlap, whenever one
/// thread ends before the other starts (a mapping is at least 64-byte aligned).
void RaceOnAMappedGLBuffer() {
  auto context = vucPlatformGLContext::CreateOffscreen(kSize, kSize);
  vusGLBufferCalls gl;
  if (!context || !context->MakeCurrent() || !gl.Load()) std::_Exit(2);
  GLuint buffer = 0;
  gl.gen(1, &buffer);
  gl.bind(GL_PIXEL_UNPACK_BUFFER, buffer);
  gl.data(GL_PIXEL_UNPACK_BUFFER, kSize * kSize * 4, nullptr, GL_STREAM_DRAW);
  auto* mapped = static_cast<uint64_t*>(gl.map(GL_PIXEL_UNPACK_BUFFER, GL_READ_WRITE));
  if (!mapped) std::_Exit(2);
  constexpr int kWords = kSize * kSize * 4 / 8;
  std::atomic<bool> started{false};
  std::thread filler([&] {
    started.store(true, std::memory_order_relaxed);
    for (int i = 0; i < kWords; ++i) mapped[i] = static_cast<uint64_t>(i);
  });
  while (!started.load(std::memory_order_relaxed)) std::this_thread::yield();
  uint64_t sum = 0;
  for (int i = 0; i < kWords; ++i) sum += mapped[i];
  filler.join();
  gl.unmap(GL_PIXEL_UNPACK_BUFFER);
  gl.del(1, &buffer);
  context->DoneCurrent();
  if (sum == 1) std::_Exit(2);
}

/// An OGRE image of ours: one thread paints its pixels while another flips
/// it through OGRE, with nothing ordering the two.
void RaceOnAnOgreImage() {
  Ogre::Image image(Ogre::PF_L8, kSize, kSize);
  uint8_t* const pixels = image.getData();
  std::atomic<bool> painted{false};
  std::thread painter([&] {
    for (int i = 0; i < kSize * kSize; ++i) pixels[i] = static_cast<uint8_t>(i);
    painted.store(true, std::memory_order_relaxed);
  });
  std::thread flipper([&] {
    while (!painted.load(std::memory_order_relaxed)) std::this_thread::yield();
    image.flipAroundX();
  });
  painter.join();
  flipper.join();
}

/// The same image, painted and flipped one after the other.
void PaintThenFlipAnOgreImage() {
  Ogre::Image image(Ogre::PF_L8, kSize, kSize);
  uint8_t* const pixels = image.getData();
  std::thread painter([&] {
    for (int i = 0; i < kSize * kSize; ++i) pixels[i] = static_cast<uint8_t>(i);
  });
  painter.join();
  std::thread flipper([&] { image.flipAroundX(); });
  flipper.join();
}

using vuTest::AnyExit;

class SceneRaceReports : public vuTest::SanitizerChildren {};

TEST_F(SceneRaceReports, LibraryThreadsAreHiddenAndRacesOfOursThroughOgreAreReported) {
  VU_SKIP_WITHOUT_THREAD_SANITIZER();
  const struct Case {
    const char* name;
    void (*run)();
    bool reported;
  } cases[] = {
      {"Mesa's own threads rendering a context of ours", &RenderThroughMesa, false},
      {"an OGRE image painted, then flipped by another thread", &PaintThenFlipAnOgreImage, false},
      {"an OGRE image flipped through OGRE while painted", &RaceOnAnOgreImage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reported) {
      EXPECT_EXIT(
          {
            c.run();
            std::exit(0);
          },
          AnyExit, "ThreadSanitizer: data race");
    } else {
      EXPECT_EXIT(
          {
            c.run();
            std::exit(0);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

TEST_F(SceneRaceReports, ARaceOfOursOnAGLBufferMappedThroughMesaIsReported) {
  VU_SKIP_WITHOUT_THREAD_SANITIZER();
  EXPECT_EXIT(
      {
        RaceOnAMappedGLBuffer();
        std::exit(0);
      },
      AnyExit, "ThreadSanitizer: data race");
}

}  // namespace
