/*
 * Keeps the names in a sorted map and searches it both ways: by upper-cased text through the key,
 * by index through a scan of the entries.
 */
#include "core/Configuration/vuEnumNames.h"

#include "core/Base/vuString.h"

bool vucEnumNames::Add(const std::string& name) { return Add(name, GetCount()); }

bool vucEnumNames::Add(const std::string& name, int32_t index) {
  return m_names.emplace(name, index).second;
}

int32_t vucEnumNames::IndexOf(const std::string& text) const {
  std::string key(text);
  ToUpperString(key);
  auto it = m_names.find(key);
  return it == m_names.end() ? -1 : it->second;
}

const char* vucEnumNames::NameOf(int32_t index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  // Explicit indices may repeat; the first name in sort order then wins.
  for (const auto& entry : m_names)
    if (entry.second == index) return entry.first.c_str();
  return nullptr;
}
