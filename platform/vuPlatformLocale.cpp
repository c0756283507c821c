#include "platform/vuPlatformLocale.h"

#include <locale.h>

namespace {
// Made once, never freed: scopes may run on any thread up to exit.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
}  // namespace

vucPlatformCLocaleScope::vucPlatformCLocaleScope() {
  if (const locale_t c = CLocale()) m_previous = uselocale(c);
}

vucPlatformCLocaleScope::~vucPlatformCLocaleScope() {
  if (m_previous) uselocale(static_cast<locale_t>(m_previous));
}
