/*
 * Collects console texts by registering a static callback with the object as its context, and
 * separates them by stream into two strings.
 */
#include "vuConsoleCapture.h"

#include "core/Log/vuLogConsole.h"

std::mutex& vuConsoleCapture::Lock() {
  static std::mutex lock;
  return lock;
}

vuConsoleCapture::vuConsoleCapture() { LogSetConsoleWriter(&vuConsoleCapture::Receive, this); }

vuConsoleCapture::~vuConsoleCapture() { LogSetConsoleWriter(nullptr, nullptr); }

void vuConsoleCapture::Receive(int stream, const char* text, void* context) {
  auto* self = static_cast<vuConsoleCapture*>(context);
  // Out and Error take this same lock, so their copies never catch a string halfway through an
  // append.
  std::lock_guard<std::mutex> guard(Lock());
  (stream == vucConsoleStream_Error ? self->m_error : self->m_out) += text;
}

std::string vuConsoleCapture::Out() const {
  std::lock_guard<std::mutex> guard(Lock());
  return m_out;
}

std::string vuConsoleCapture::Error() const {
  std::lock_guard<std::mutex> guard(Lock());
  return m_error;
}
