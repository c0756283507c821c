#pragma once
// Scriptable base of the tracking application: a host sends command texts
// "name;arguments" that run a named set command, or a named get command that
// writes an answer text. Beside the commands a first-in first-out queue of
// messages for the host. No lock: commands run on the thread that runs the
// per-frame process, or between its calls.

#include <list>
#include <string>
#include <vector>

class vucRUDApplication;

/// Set command body: the argument text (its own copy) and the application.
using vucRUDSetCommand = void (*)(std::string arguments, vucRUDApplication& app);
/// Get command body: writes the answer, which the dispatcher emptied first.
using vucRUDGetCommand = void (*)(std::string arguments, std::string& answer,
                                  vucRUDApplication& app);

class vucRUDApplication {
 public:
  template <class Callback>
  struct Entry {
    std::string name;   ///< compared exactly, case-sensitively
    Callback callback;  ///< null: registered but its body is not built in this program
  };

  vucRUDApplication() = default;
  virtual ~vucRUDApplication();
  vucRUDApplication(const vucRUDApplication&) = delete;
  vucRUDApplication& operator=(const vucRUDApplication&) = delete;

  /// hdc: native drawing surface. 0 on success, -1 on failure.
  virtual int CreateGLContext(void* hdc);
  virtual void DestroyGLContext() {}
  virtual void Render(void* /*hdc*/) {}
  virtual void OnResize(int /*width*/, int /*height*/) {}
  virtual void OnKey(int /*key*/) {}

  virtual void PushMessage(std::string text);
  /// False on an empty queue (destination untouched); else moves the oldest text out.
  virtual bool PopMessage(std::string& destination);
  /// An unknown name does nothing; exceptions of the command reach the caller.
  virtual void ExecuteSetCommand(const std::string& command);
  /// The answer is emptied first and stays empty for an unknown name.
  virtual void ExecuteGetCommand(const std::string& command, std::string& answer);
  virtual void RegisterSetCommand(vucRUDSetCommand callback, const char* name);
  virtual void RegisterGetCommand(vucRUDGetCommand callback, const char* name);
  /// Fills both tables; the base registers nothing.
  virtual void RegisterCommands() {}

  /// For a command host: standard output is already its console (no window
  /// to open); adds the log's console listener when the log manager exists.
  /// False without a log manager.
  static bool OpenLogConsole();
  /// text logged at info level under the source name "vuRUDApplication".
  static void LogInfo(const std::string& text);

  const std::vector<Entry<vucRUDSetCommand>>& GetSetCommands() const { return m_setCommands; }
  const std::vector<Entry<vucRUDGetCommand>>& GetGetCommands() const { return m_getCommands; }
  size_t GetMessageCount() const { return m_messages.size(); }

 protected:
  /// Empties both tables, for a program whose own table replaces the base's.
  void ClearCommands() {
    m_setCommands.clear();
    m_getCommands.clear();
  }

 private:
  std::list<std::string> m_messages;
  std::vector<Entry<vucRUDSetCommand>> m_setCommands;
  std::vector<Entry<vucRUDGetCommand>> m_getCommands;
};

/// Name and argument text of a command: leading semicolons skipped, the name
/// up to the next ";" (blanks kept), the arguments after it without their
/// leading semicolons; no ";" gives empty arguments.
void SplitCommandText(const std::string& command, std::string& name, std::string& arguments);
