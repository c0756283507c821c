#include "platform/vuPlatformError.h"

#include <cstdio>
#include <cstring>

std::string PlatformErrorText(int error) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  if (!text) return std::string();
  // glibc answers "Unknown error N" for numbers it has no message for.
  char unknown[64];
  snprintf(unknown, sizeof unknown, "Unknown error %d", error);
  if (strcmp(text, unknown) == 0) return std::string();
  return text;
}
