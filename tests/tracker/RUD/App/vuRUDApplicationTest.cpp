/*
 * Checks that a command text is split into a name and arguments, that the callback registered
 * under that name runs, and that messages and log lines come out as they went in. Most callbacks
 * here leave a trace in g_calls or in the answer, and the tests read that trace to see which one
 * ran and with what text. g_calls is shared by the whole file and outlives a test, so it has to be
 * cleared before a command whose calls are counted.
 */
#include "tracker/RUD/App/vuRUDApplication.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/Log/vuLogManager.h"
#include "tracker/RUD/App/vuRUDCommandArgs.h"
#include "vuLogCapture.h"

namespace {

// What the recording callbacks saw, in call order.
std::vector<std::string> g_calls;

// The letter before the arguments tells which of two callbacks ran when both are registered under
// one name.
void RecordA(std::string arguments, vucRUDApplication&) { g_calls.push_back("A:" + arguments); }
void RecordB(std::string arguments, vucRUDApplication&) { g_calls.push_back("B:" + arguments); }
void Throwing(std::string, vucRUDApplication&) { throw std::runtime_error("boom"); }
void Echo(std::string arguments, std::string& answer, vucRUDApplication&) {
  AnswerText(answer, "<" + arguments + ">");
}
// Leaves the answer alone, so an empty answer after it can only come from the dispatch itself.
void Silent(std::string, std::string&, vucRUDApplication&) {}
void PushArguments(std::string arguments, vucRUDApplication& app) { app.PushMessage(arguments); }

// setPose's six fields as the command reads them.
void SixFields(std::string arguments, vucRUDApplication&) {
  vucRUDCommandFields fields(arguments);
  std::string seen;
  // Always asks for six fields; those past the end come back empty, so "1;2;3" is recorded as
  // "[1][2][3][][][]".
  for (int i = 0; i < 6; ++i) seen += "[" + fields.Next() + "]";
  g_calls.push_back(seen);
}

class Dispatcher : public ::testing::Test {
 protected:
  // TablesKeepRegistrationOrder counts these entries and reads some by index, so adding, removing
  // or moving a registration means changing that test too.
  void SetUp() override {
    g_calls.clear();
    app.RegisterSetCommand(RecordA, "setDisplayAxis");
    app.RegisterSetCommand(SixFields, "setPose");
    app.RegisterSetCommand(RecordA, "dup");
    app.RegisterSetCommand(RecordB, "dup");
    // An empty name is a valid entry; it is what "" and ";;;" reach once no name is left.
    app.RegisterSetCommand(RecordB, "");
    app.RegisterSetCommand(Throwing, "fail");
    app.RegisterSetCommand(PushArguments, "push");
    // A null callback still takes a place in the table, so the name is found but there is nothing
    // to run.
    app.RegisterSetCommand(nullptr, "notBuilt");
    app.RegisterGetCommand(Echo, "GetFx");
    app.RegisterGetCommand(Silent, "SetOuputMode");
    app.RegisterGetCommand(nullptr, "GetNotBuilt");
  }
  vucRUDApplication app;
};

// For ";;setDisplayAxis;;1" the leading semicolons go, the name runs to the next one, and the
// arguments lose theirs too, leaving "1". Semicolons further in stay, as in "1;2". Names must
// match exactly, in case and blanks.
TEST_F(Dispatcher, SplitsNameAndArgumentsSkippingLeadingSemicolons) {
  struct Case {
    const char* command;
    const char* expected;  // "" when nothing runs
  } cases[] = {
      {";;setDisplayAxis;;1", "A:1"},
      {"setDisplayAxis;1;2", "A:1;2"},
      {"setDisplayAxis", "A:"},
      {"setDisplayAxis;", "A:"},
      {"setDisplayAxis;;;", "A:"},
      {"setPose", "[][][][][][]"},
      {"setPose;1;2;3", "[1][2][3][][][]"},
      {"setPose;;;;;5;6;7", "[5][6][7][][][]"},  // the arguments lose their leading semicolons
      {"SETDISPLAYAXIS;1", ""},
      {"setDisplayAxis ;1", ""},
      {" setDisplayAxis;1", ""},
      {"dup;x", "A:x"},  // the first entry of a repeated name, and only it
      {";;;", "B:"},     // separators only: an empty name
      {"", "B:"},
      {"unknown;1", ""},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    app.ExecuteSetCommand(c.command);
    // An empty expectation can't be mistaken for a recorded call, since even a call without
    // arguments records "A:" or "B:".
    if (*c.expected) {
      ASSERT_EQ(1u, g_calls.size()) << c.command;
      EXPECT_EQ(c.expected, g_calls[0]) << c.command;
    } else {
      EXPECT_TRUE(g_calls.empty()) << c.command;
    }
  }
}

TEST_F(Dispatcher, GetAnswersAreEmptiedFirstAndStayEmptyWithoutAnAnswer) {
  struct Case {
    const char* command;
    const char* answer;
  } cases[] = {
      {"GetFx;a;b", "<a;b>"},
      {"GetFx", "<>"},
      {"GetFx ", ""},         // trailing blank: no such name
      {"getfx", ""},
      {"SetOuputMode;1", ""},  // registered, writes nothing
      {"GetNotBuilt;1", ""},
      {"setDisplayAxis;1", ""},  // set names are not get names
  };
  for (const Case& c : cases) {
    // The old text must vanish in every case, also when no command has the name or the callback
    // writes nothing.
    std::string answer = "stale";
    app.ExecuteGetCommand(c.command, answer);
    EXPECT_EQ(c.answer, answer) << c.command;
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Dispatcher, CommandWithoutBodyDoesNothingAndExceptionsReachTheHost) {
  app.ExecuteSetCommand("notBuilt;1");
  EXPECT_TRUE(g_calls.empty());
  // The exception passes through ExecuteSetCommand to its caller, so a host has to be ready to
  // catch it.
  EXPECT_THROW(app.ExecuteSetCommand("fail"), std::runtime_error);
}

TEST_F(Dispatcher, TablesKeepRegistrationOrder) {
  const auto& sets = app.GetSetCommands();
  // Eight counts both "dup" entries, the empty name and the null callback.
  ASSERT_EQ(8u, sets.size());
  EXPECT_EQ("setDisplayAxis", sets[0].name);
  EXPECT_EQ("dup", sets[2].name);
  EXPECT_EQ("dup", sets[3].name);
  ASSERT_EQ(3u, app.GetGetCommands().size());
  EXPECT_EQ("SetOuputMode", app.GetGetCommands()[1].name);
}

TEST(RUDApplication, MessageQueueIsFirstInFirstOut) {
  vucRUDApplication app;
  std::string text = "untouched";
  EXPECT_FALSE(app.PopMessage(text));
  EXPECT_EQ("untouched", text);

  app.RegisterSetCommand(PushArguments, "push");
  app.PushMessage("one");
  app.ExecuteSetCommand("push;two");
  // An empty text is a message like the others, so the result of PopMessage, not the text, tells
  // whether the queue was empty.
  app.PushMessage("");
  ASSERT_EQ(3u, app.GetMessageCount());
  for (const char* expected : {"one", "two", ""}) {
    ASSERT_TRUE(app.PopMessage(text));
    EXPECT_EQ(expected, text);
  }
  text = "kept";
  EXPECT_FALSE(app.PopMessage(text));
  EXPECT_EQ("kept", text);
}

}  // namespace

namespace {

// A command host's console: the log's console listener once a log runs, and
// info lines under the application's source name.
TEST(RUDApplication, HostConsoleTakesTheLogsConsoleListenerAndInfoLines) {
  vuLogCapture log(-1);  // starts the log when none runs
  ASSERT_NE(nullptr, g_LogManager);
  EXPECT_TRUE(vucRUDApplication::OpenLogConsole());
  EXPECT_NE(nullptr, g_LogManager->m_console);
  // The percent sign must reach the record unchanged, which shows that the text isn't used as a
  // format.
  vucRUDApplication::LogInfo("host 50% ready");
  ASSERT_EQ(1u, log.Records().size());
  const vuLogCapture::Record& record = log.Records()[0];
  EXPECT_EQ(vucLogLevel_Info, record.level);
  EXPECT_EQ("vuRUDApplication", record.file);
  EXPECT_EQ("host 50% ready", record.message);
}

}  // namespace
