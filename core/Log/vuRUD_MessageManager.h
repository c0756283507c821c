#pragma once
// The numbered messages of the tracking code (101 to 136): user-facing texts
// looked up by number and used as printf formats with the caller's arguments.
// An optional resource library ("ResDll_En.dll", that is ResDll_En.so) may
// replace them: it exports vuLoadStringResource (see below).
// The manager also keeps the last text it returned. Process-wide; a lock
// guards it, since tracking threads of several contexts look texts up.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class vucSharedLibrary;

/// First and last numbers of the table.
constexpr int32_t VU_RUD_MESSAGE_FIRST = 101;
constexpr int32_t VU_RUD_MESSAGE_LAST = 136;

/// Signature of the resource library's export "vuLoadStringResource": copies
/// the text of that number (NUL-terminated, at most size bytes) into buffer and
/// answers its length, 0 when the library has no text of that number.
using vucStringResourceLoader = int32_t (*)(uint32_t number, char* buffer, int32_t size);

class vucRUD_MessageManager {
 public:
  /// The process-wide manager.
  static vucRUD_MessageManager& Get();
  /// The table's text of the number; null outside 101..136.
  static const char* GetTableText(int32_t number);

  vucRUD_MessageManager();
  ~vucRUD_MessageManager();
  vucRUD_MessageManager(const vucRUD_MessageManager&) = delete;
  vucRUD_MessageManager& operator=(const vucRUD_MessageManager&) = delete;

  /// The text of the number, which also becomes the last message. False, with
  /// an empty text, for a number outside the table (and, with a resource
  /// library, not found in it either).
  bool GetMessage(std::string& text, int32_t number);
  /// Loads the resource library when none is loaded and mode is not positive;
  /// a missing library is reported through ReportError, which raises.
  void LoadResourceLibrary(int32_t mode);
  /// Copies the last text returned and clears the pending flag.
  void GetLastMessage(std::string& text);
  bool HasLastMessage() const;
  void ClearLastMessage();

 private:
  mutable std::mutex m_lock;
  std::unique_ptr<vucSharedLibrary> m_library;  // null while no resource library is loaded
  vucStringResourceLoader m_loader = nullptr;
  std::string m_lastMessage;
  bool m_pending = false;
};

/// Shorthand: the text of a tracking message, empty when there is none.
std::string RUD_Message(int32_t number);
