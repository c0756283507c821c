/*
 * Parses numbers with strtod and strtof inside a C-locale scope, which lasts until the result has
 * been computed.
 */
#include "core/Base/vuNumberText.h"

#include <cstdlib>

#include "platform/vuPlatformLocale.h"

double CStrToDouble(const char* text, char** end) {
  vucPlatformCLocaleScope cLocale;
  return std::strtod(text, end);
}

float CStrToFloat(const char* text, char** end) {
  vucPlatformCLocaleScope cLocale;
  return std::strtof(text, end);
}

double CAtoF(const char* text) { return text ? CStrToDouble(text) : 0.0; }
