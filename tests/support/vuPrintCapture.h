#pragma once
// A printer for the configuration dumps: appends each formatted text to the
// std::string given as its context.

#include <cstdarg>
#include <string>

#include "core/Base/vuString.h"

inline int vuPrintToString(void* context, const char* format, ...) {
  std::string line;
  va_list args;
  va_start(args, format);
  const int count = FormatStringV(line, format, args);
  va_end(args);
  *static_cast<std::string*>(context) += line;
  return count;
}
