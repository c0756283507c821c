// A 640 x 480 movie played as a video texture, frames per second: decoding
// into the texture's format on the movie's streaming thread and uploading
// each new frame into the OGRE texture at the start of a frame, next to the
// same movie source decoding alone. Each step advances the movie clock by one
// picture and waits for that picture, so the figures are the pipeline's
// throughput, not the movie's own rate.
//
// The movie (100 pictures of numbered blocks over a moving texture, MPEG-4
// Part 2 with B pictures) is written once into a scratch folder. The upload
// runs in OGRE's GL render system in a small window on a private X server.

#include <benchmark/benchmark.h>

#include <OgreControllerManager.h>
#include <OgreRoot.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "scene/OgreVideo/vuOgreVideo.h"
#include "tests/scene/vuOgreTestWindow.h"
#define VU_PRIVATE_DISPLAY_WITHOUT_GTEST
#include "tests/support/vuPrivateDisplay.h"
#include "tests/video/Video/vuMovieTestClip.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kPictures = 100, kRate = 25;

// The movie, written on first use; "" when it cannot be.
const std::string& Movie() {
  static vuTest::ScratchFolder folder;
  static const std::string path = [] {
    vuTest::ClipSpec spec = vuTest::LossyClipSpec(kPictures);
    spec.width = kWidth;
    spec.height = kHeight;
    spec.rate = kRate;
    spec.paint = vuTest::PaintNumberedPicture;
    const std::string name = folder.File("movie.avi");
    return vuTest::WriteClip(name, spec) ? name : std::string();
  }();
  return path;
}

// Counts the pictures a source delivers.
class Counter : public vucOgreVideoSource::Listener {
 public:
  void onEvent(const vucOgreVideoSource::Event& event) override {
    if (event.audio) return;
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_count;
    m_changed.notify_all();
  }
  uint64_t Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_count;
  }
  /// False when no picture beyond `seen` comes within a second.
  bool WaitBeyond(uint64_t seen) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_count > seen; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_count = 0;
};

// The middle of the movie's slot k: one new picture per step, whatever the
// rounding of the frame time.
double SlotMiddle(int64_t k) { return (k + 0.5) / kRate; }

vusOgreVideoSourceParams LoopingMovie() {
  vusOgreVideoSourceParams params;
  params.fileName = Movie();
  params.status = SS_LOOP;
  return params;
}

void BM_OgreVideoDecode(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("the movie could not be written");
  Counter counter;  // outlives the source
  std::unique_ptr<vucOgreVideoSource> source = createSource(LoopingMovie());
  source->addListener(&counter);
  source->setStatus(SS_LOOP);
  int64_t step = 0;
  for (auto _ : state) {
    const uint64_t seen = counter.Count();
    source->frameStarted(SlotMiddle(++step));
    if (!counter.WaitBeyond(seen)) return state.SkipWithError("no picture came");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OgreVideoDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// OGRE with its GL render system in a small window, made once per process:
// the private X server ends with the process's last connection.
struct OgreRig {
  vuTest::ScratchFolder scratch;
  std::unique_ptr<Ogre::Root> root;
  std::string error;
  OgreRig() {
    if (!vuUsePrivateDisplay()) {
      error = "no X server (Xvfb)";
      return;
    }
    root = std::make_unique<Ogre::Root>("", "", scratch.File("ogre.log"));
    if (!vuOgreTest::OpenGLWindow(*root, "vuOgreVideoBench", 64)) error = "no GL render system";
  }
};

void BM_OgreVideoDecodeAndUpload(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("the movie could not be written");
  static OgreRig rig;
  if (!rig.error.empty()) return state.SkipWithError(rig.error.c_str());
  Ogre::ControllerManager& controllers = Ogre::ControllerManager::getSingleton();
  // The steps set OGRE's frame time themselves; real time adds nothing.
  controllers.setTimeFactor(0);
  controllers.setElapsedTime(0);
  Counter counter;  // outlives the source
  vucOgreVideo video;
  vucOgreVideo::TextureParams params;
  params.textureName = "Movie";
  params.resourceGroup = Ogre::RGN_DEFAULT;
  params.source = LoopingMovie();
  video.createTexture(params);
  video.getSource("Movie")->addListener(&counter);
  int64_t step = 0;
  for (auto _ : state) {
    const uint64_t seen = counter.Count();
    // The movie clock follows OGRE's frame time; the frame start uploads the
    // picture that came during the previous step.
    controllers.setElapsedTime(static_cast<Ogre::Real>(SlotMiddle(++step)));
    rig.root->_fireFrameStarted();
    if (!counter.WaitBeyond(seen)) return state.SkipWithError("no picture came");
  }
  video.shutDown();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OgreVideoDecodeAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
