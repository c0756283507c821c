/*
 * Splits a command text into name and arguments, finds the name in the set or get table and calls
 * the body stored there with this application. Both kinds share one lookup and differ only in the
 * call handed to it. The message queue is independent of the commands.
 */
#include "tracker/RUD/App/vuRUDApplication.h"

#include <utility>

#include "core/Base/vuString.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogManager.h"

namespace {

const char* const kLogSource = "vuRUDApplication";
const char* const kMsgCommandNotBuilt = "Script command \"%s\" is not built in this program\n";

// Runs the first entry of the command's name with its argument text; an
// unknown name does nothing, an entry without a body is logged.
template <class Entry, class Call>
void RunCommand(const std::vector<Entry>& table, const std::string& command, Call call) {
  std::string name, arguments;
  SplitCommandText(command, name, arguments);
  for (const Entry& entry : table) {
    if (entry.name != name) continue;
    if (entry.callback)
      call(entry.callback, arguments);
    else
      VU_LOG_WARNING(kMsgCommandNotBuilt, name.c_str());
    // Leaving at the first match means a later registration of the same name is not reached, even
    // when the first has no body. The loop also does not touch the table again after the call, so
    // a body may register commands itself.
    return;
  }
}

}  // namespace

// For example ";;Move;;1;2" gives the name "Move" and the arguments "1;2".
void SplitCommandText(const std::string& command, std::string& name, std::string& arguments) {
  arguments.clear();
  SplitFirst(command, name, &arguments, ';', true);
}

vucRUDApplication::~vucRUDApplication() = default;

int vucRUDApplication::CreateGLContext(void*) { return 0; }

void vucRUDApplication::PushMessage(std::string text) { m_messages.push_back(std::move(text)); }

bool vucRUDApplication::PopMessage(std::string& destination) {
  if (m_messages.empty()) return false;
  destination = std::move(m_messages.front());
  m_messages.pop_front();
  return true;
}

void vucRUDApplication::ExecuteSetCommand(const std::string& command) {
  RunCommand(m_setCommands, command, [this](vucRUDSetCommand callback, std::string& arguments) {
    callback(arguments, *this);
  });
}

void vucRUDApplication::ExecuteGetCommand(const std::string& command, std::string& answer) {
  answer.clear();
  RunCommand(m_getCommands, command,
             [this, &answer](vucRUDGetCommand callback, std::string& arguments) {
               callback(arguments, answer, *this);
             });
}

void vucRUDApplication::RegisterSetCommand(vucRUDSetCommand callback, const char* name) {
  // A null name is stored as empty text, because a std::string must not be built from a null
  // pointer.
  m_setCommands.push_back({name ? name : "", callback});
}

void vucRUDApplication::RegisterGetCommand(vucRUDGetCommand callback, const char* name) {
  m_getCommands.push_back({name ? name : "", callback});
}

bool vucRUDApplication::OpenLogConsole() { return LogEnableConsole(); }

void vucRUDApplication::LogInfo(const std::string& text) {
  // The text is passed as an argument and not as the format, so a percent sign in it is logged
  // literally.
  VU_LOG_AT(vucLogLevel_Info, __LINE__, kLogSource, "%s", text.c_str());
}
