/*
 * Turns a message number and its arguments into finished text by way of one shared va_list
 * formatter. Callers get an empty string both for a number without text and for a message that
 * formats to nothing.
 */
#include "apps/quillon/tracker/vuTrackerMessages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/Log/vuLog.h"
#include "core/Log/vuRUD_MessageManager.h"

namespace {

std::string Format(int32_t number, va_list arguments) {
  std::string format;
  if (!vucRUD_MessageManager::Get().GetMessage(format, number)) return std::string();
  // Measuring uses up the list it is given, so it runs on a copy and leaves the arguments whole
  // for the second pass.
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  // A negative length is a formatting error; the unfilled text is returned then, so the message
  // still gets out.
  if (length <= 0) return length == 0 ? std::string() : format;
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format.c_str(), arguments);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

std::string FormatTrackerMessage(int32_t number, ...) {
  va_list arguments;
  va_start(arguments, number);
  std::string text = Format(number, arguments);
  va_end(arguments);
  return text;
}

bool LogTrackerMessage(int32_t number, ...) {
  va_list arguments;
  va_start(arguments, number);
  const std::string text = Format(number, arguments);
  va_end(arguments);
  if (text.empty()) return false;
  VU_LOG_WARNING("%s", text.c_str());
  return true;
}
