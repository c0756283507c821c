#pragma once
// One animation entry of the application configuration (elements name,
// persistent, keyboardkey and rate).

#include <cstdint>
#include <string>

class vucConfigFieldDescriptor {
 public:
  vucConfigFieldDescriptor(const std::string& name, int32_t persistent, double rate,
                           char keyboardKey)
      : m_name(name), m_persistent(persistent), m_rate(rate), m_keyboardKey(keyboardKey) {}

  const std::string& GetName() const { return m_name; }
  /// 0 or 1.
  int32_t GetPersistent() const { return m_persistent; }
  double GetRate() const { return m_rate; }
  /// The first character of the keyboardkey element's text.
  char GetKeyboardKey() const { return m_keyboardKey; }

 private:
  std::string m_name;
  int32_t m_persistent;
  double m_rate;
  char m_keyboardKey;
};
