#pragma once
// Name table of an enumerated configuration key: name -> index.

#include <cstdint>
#include <map>
#include <string>

class vucEnumNames {
 public:
  /// Adds the name with the index equal to the number of names before it;
  /// false when the name is present. The name is stored as given.
  bool Add(const std::string& name);
  /// Adds the name with an explicit index; false when the name is present.
  bool Add(const std::string& name, int32_t index);
  /// The index of the upper-cased text, -1 when absent: only names added in
  /// capitals can be found.
  int32_t IndexOf(const std::string& text) const;
  /// The name holding the index; null for an index below 0, not below the
  /// number of names, or held by no name.
  const char* NameOf(int32_t index) const;
  int32_t GetCount() const { return static_cast<int32_t>(m_names.size()); }

 private:
  std::map<std::string, int32_t> m_names;
};
