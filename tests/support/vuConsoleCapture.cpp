#include "vuConsoleCapture.h"

#include "core/Log/vuLogConsole.h"

vuConsoleCapture::vuConsoleCapture() { LogSetConsoleWriter(&vuConsoleCapture::Receive, this); }

vuConsoleCapture::~vuConsoleCapture() { LogSetConsoleWriter(nullptr, nullptr); }

void vuConsoleCapture::Receive(int stream, const char* text, void* context) {
  auto* self = static_cast<vuConsoleCapture*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  (stream == vucConsoleStream_Error ? self->m_error : self->m_out) += text;
}

std::string vuConsoleCapture::Out() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_out;
}

std::string vuConsoleCapture::Error() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_error;
}
