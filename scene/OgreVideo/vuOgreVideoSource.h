#pragma once
// The frame source behind a video texture: it decodes one movie and hands
// every decoded sample to its listeners, on its own streaming thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Base/vuException.h"

/// Failure of the video texture source and its movie sources.
class vucOgreVideoException : public vucException {
 public:
  explicit vucOgreVideoException(const std::string& message) : vucException(message) {}
};

/// Statuses of a source.
enum : int32_t { SS_PLAY = 0, SS_LOOP = 1, SS_PAUSE = 2, SS_STOP = 3, SS_NONE = 4 };

/// What a movie source is built from. Formats are OGRE pixel formats.
struct vusOgreVideoSourceParams {
  std::string fileName;
  int32_t status = SS_NONE;  ///< 4: not set
  int32_t type = 0;          ///< 0 movie, 1 camera
  float framesPerSecond = 0.0f;
  float rate = 1.0f;
  uint32_t width = 0;
  uint32_t height = 0;
  bool flipHorizontal = false;
  bool flipVertical = false;
  int sourceFormat;  ///< Ogre::PF_X8R8G8B8 unless set
  int32_t audioMode = 0;  ///< 0 off, 1 on, 2 external
  uint32_t audioStream = 0;
  std::string misc;
  vusOgreVideoSourceParams();
};

class vucOgreVideoSource {
 public:
  /// One decoded sample, valid during the listener call only.
  struct Event {
    int32_t kind = 4;  ///< a new sample (the only kind)
    float time = 0.0f;  ///< seconds of stream time
    int32_t audio = 0;
    int32_t stream = 0;
    const uint8_t* data = nullptr;
    int32_t size = 0;
  };
  class Listener {
   public:
    virtual ~Listener() = default;
    /// Called on the source's streaming thread with the source's lock held.
    virtual void onEvent(const Event& event) = 0;
  };

  virtual ~vucOgreVideoSource() = default;
  virtual void setStatus(int32_t status) = 0;
  virtual int32_t getStatus() = 0;
  virtual void setRate(float rate) = 0;
  virtual float getRate() = 0;
  virtual uint32_t getWidth() const = 0;
  virtual uint32_t getHeight() const = 0;
  /// OGRE pixel format of the samples (rows packed, top row first).
  virtual int getFormat() const = 0;
  /// Bit 0: an audio stream is connected.
  virtual uint32_t getFlags() const = 0;
  /// Once per rendered frame on the main thread, with OGRE's elapsed frame
  /// time in seconds: the movie's clock and its looping.
  virtual void frameStarted(double elapsedSeconds) = 0;

  void addListener(Listener* listener);
  void removeListener(Listener* listener);

 protected:
  void dispatch(const Event& event);

 private:
  std::mutex m_lock;  // guards the list and every dispatch
  std::vector<Listener*> m_listeners;
};

/// Builds the movie source of the parameters; throws vucOgreVideoException
/// ("Error while creating video texture '<base name>': ...").
std::unique_ptr<vucOgreVideoSource> createSource(const vusOgreVideoSourceParams& params);
