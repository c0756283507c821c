/*
 * Keeps the listener list of a movie source and builds sources with uniform error texts. Adding,
 * removing and dispatching share one non-recursive mutex, so no call to a listener is still
 * running once its removal returns, and a listener must not add or remove listeners from inside
 * onEvent.
 */
#include "scene/OgreVideo/vuOgreVideoSource.h"

#include <OgrePixelFormat.h>

#include <algorithm>

#include "scene/OgreVideo/vuOgreMovieSource.h"

namespace {
const char* const kCreateError = "Error while creating video texture '";
const char* const kCreateUnknownError = "Unknown error while creating video texture '";

std::string BaseName(const std::string& fileName) {
  // Either slash counts: "media/intro.avi" gives "intro.avi", and a name without one stays whole.
  const size_t slash = fileName.find_last_of("/\\");
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}
}  // namespace

vusOgreVideoSourceParams::vusOgreVideoSourceParams() : sourceFormat(Ogre::PF_X8R8G8B8) {}

void vucOgreVideoSource::addListener(Listener* listener) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void vucOgreVideoSource::removeListener(Listener* listener) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void vucOgreVideoSource::dispatch(const Event& event) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (Listener* listener : m_listeners) listener->onEvent(event);
}

std::unique_ptr<vucOgreVideoSource> createSource(const vusOgreVideoSourceParams& params) {
  try {
    return std::make_unique<vucOgreMovieSource>(params);
  } catch (const vucOgreVideoException& e) {
    throw vucOgreVideoException(kCreateError + BaseName(params.fileName) + "': " + e.what());
  } catch (...) {
    // Anything else thrown, a failed allocation included, also reaches the caller as a
    // vucOgreVideoException.
    throw vucOgreVideoException(kCreateUnknownError + BaseName(params.fileName) + "'");
  }
}
