/*
 * Exercises the error report, the assertion report and the check-site macro with no user, keyboard
 * or real process end involved. The fixture installs a box handler, a Shift query and an exit
 * hook; a test queues answers, runs the failing call and compares the recorded boxes with the log
 * records held by vuLogCapture. A decision to end the process arrives as a thrown ExitCalled, a
 * raise or a break as a vucStructuredException, so each outcome can be told apart. The last test
 * removes the handler to reach the platform's own box.
 */
#include "core/Error/vuErrorReporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/Error/vuStructuredException.h"
#include "core/Log/vuLog.h"
#include "platform/vuPlatformMessageBox.h"
#include "vuLogCapture.h"

namespace {

struct Box {
  std::string caption;
  std::string text;
  int kind;
  int icon;
};

// Carries the exit code out of the hook. It has no base class, so a handler for another exception
// type cannot take it by mistake.
struct ExitCalled {
  int code;
};

// The query lambda captures nothing, so the key state has to live in static storage and not in the
// fixture.
bool s_shiftDown = false;

/// Scripts the answers of the boxes and the Shift key; records every box.
class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageBoxHandler([this](const char* caption, const char* text, int kind, int icon) {
      boxes.push_back({caption, text, kind, icon});
      // Without a queued answer the box says Ok. That is enough for ReportError, but for an
      // assertion Ok is an unexpected answer that ends in the exit hook with -1, so assertion
      // tests queue one answer for each box.
      int answer = answers.empty() ? vucMessageBoxAnswer_Ok : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return answer;
    });
    s_shiftDown = false;
    SetAssertionShiftKeyQuery([] { return s_shiftDown; });
    // Throwing keeps the hook from returning into the dialog, which has already decided to end the
    // process.
    SetAssertionExitHook([](int code) { throw ExitCalled{code}; });
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture and must not outlive it.
    SetMessageBoxHandler(nullptr);
    SetAssertionShiftKeyQuery(nullptr);
    SetAssertionExitHook(nullptr);
  }

  std::vector<Box> boxes;
  std::vector<int> answers;
};

TEST_F(ErrorReporterTest, ReportErrorLogsCriticalShowsBoxAndRaises) {
  vuLogCapture capture;
  try {
    ReportError(42, "src/a.cpp", true, VU_CRITICAL_ERROR_CAPTION, "bad %s %d%%", "thing", 7);
    FAIL() << "no raise";
  } catch (const vucStructuredException& raised) {
    EXPECT_EQ(raised.GetCode(), 0u);
    EXPECT_EQ(raised.GetFlags(), 0u);
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "CRITICAL ERROR MIRADOR");
  EXPECT_EQ(boxes[0].text, "bad thing 7%");
  EXPECT_EQ(boxes[0].kind, vucMessageBoxKind_Ok);
  EXPECT_EQ(boxes[0].icon, vucMessageBoxIcon_Error);

  // Guards the loop below: with no critical record at all, its checks would never run and the test
  // would pass.
  bool logged = false;
  for (const auto& record : capture.Records())
    if (record.level == vucLogLevel_Critical) {
      EXPECT_EQ(record.message, "bad thing 7%");
      EXPECT_EQ(record.line, 42);
      EXPECT_EQ(record.file, "src/a.cpp");
      logged = true;
    }
  EXPECT_TRUE(logged);
}

TEST_F(ErrorReporterTest, ReportErrorWithoutRaiseReturnsAfterTheBox) {
  EXPECT_NO_THROW(ReportError(1, "f", false, "Caption", "text"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Caption");
}

TEST_F(ErrorReporterTest, ReportErrorWithCriticalMaskedStillShowsTheBox) {
  // The mask leaves critical out, so no such record may be captured; the box and the raise must
  // not depend on whether the record was taken.
  vuLogCapture capture(vucLogLevel_Warning | vucLogLevel_Error);
  EXPECT_THROW(VU_REPORT_ERROR("%s", "masked"), vucStructuredException);
  for (const auto& record : capture.Records()) EXPECT_NE(record.level, vucLogLevel_Critical);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "masked");
}

TEST_F(ErrorReporterTest, ReportErrorWithoutLogManagerStillShowsAndRaises) {
  // With a log manager present the path without one cannot be reached, so the test is skipped
  // instead of passing for the wrong reason.
  if (g_LogManager) GTEST_SKIP() << "a log manager runs in this process";
  EXPECT_THROW(ReportError(1, "f", true, VU_CRITICAL_ERROR_CAPTION, "no log"),
               vucStructuredException);
  EXPECT_EQ(boxes.size(), 1u);
}

// A check site in its own function, so each call reaches the same site flag.
int s_parameterSiteLine = 0;
std::string s_parameterSiteSignature;
bool ParameterSite(bool condition) {
  s_parameterSiteSignature = __PRETTY_FUNCTION__;
  // The value is the line of the check that follows, and the expected box text is built from it,
  // so these two statements must stay on neighbouring lines.
  s_parameterSiteLine = __LINE__ + 1;
  VU_CHECK_SITE(condition, VU_CHECK_PARAMETER, "Array of vertices is null!");
  return true;
}

// A second place with a flag of its own, needed to show that silencing one site leaves the others
// reporting.
bool OtherSite(bool condition) {
  VU_CHECK_SITE(condition, VU_CHECK_ALLOCATION, "Unable to allocate memory!");
  return true;
}

// The site's name as the compiler spells the anonymous namespace: gcc writes
// "{anonymous}", clang "(anonymous namespace)".
std::string ParameterSiteName() {
  // Needs an earlier call of ParameterSite, which stores the signature; before that the string is
  // empty and neither spelling is found.
  for (const char* spelling : {"{anonymous}", "(anonymous namespace)"})
    if (s_parameterSiteSignature.find(std::string(spelling) + "::ParameterSite(") !=
        std::string::npos)
      return std::string(spelling) + "::ParameterSite";
  ADD_FAILURE() << "unknown spelling: " << s_parameterSiteSignature;
  return "?";
}

TEST_F(ErrorReporterTest, CheckSiteShowsFormatAndShiftIgnoreSilencesOnlyThatSite) {
  vuLogCapture capture;
  // The passing check shows no box, but the call also stores the signature and the line number
  // that the expected texts below are built from.
  EXPECT_TRUE(ParameterSite(true));
  EXPECT_TRUE(boxes.empty());
  const std::string site = ParameterSiteName();

  // Ignore without Shift: the next failure asks again.
  answers = {vucMessageBoxAnswer_Ignore};
  // The result is true because an ignored failure lets the function run on past the check.
  EXPECT_TRUE(ParameterSite(false));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ASSERT FAILURE MIRADOR");
  EXPECT_EQ(boxes[0].kind, vucMessageBoxKind_AbortRetryIgnore);
  EXPECT_EQ(boxes[0].icon, vucMessageBoxIcon_Warning);
  EXPECT_EQ(boxes[0].text, "ASSERT FAILURE: Parameter Check Failed -> Array of vertices is null!\n"
                           "File: " __FILE__ "(" + std::to_string(s_parameterSiteLine) +
                               ")\nFunction: " + site + "\n\n"
                               "(Use Shift+Ignore to ignore always)");
  EXPECT_TRUE(capture.Contains(
      "[ASSERT FAILURE] Problem: \"Parameter Check Failed -> Array of vertices is null!\" in "
      "function \"" + site + "\""));

  // Ignore with Shift: this site goes silent, another site still reports.
  answers = {vucMessageBoxAnswer_Ignore};
  s_shiftDown = true;
  EXPECT_TRUE(ParameterSite(false));
  EXPECT_EQ(boxes.size(), 2u);
  // The key is up again before the next failure, so the silence that follows comes from the site's
  // stored flag and not from the key.
  s_shiftDown = false;
  EXPECT_TRUE(ParameterSite(false));
  EXPECT_EQ(boxes.size(), 2u);

  // This site still shows a box and therefore needs an answer; the default Ok would lead to the
  // exit hook.
  answers = {vucMessageBoxAnswer_Ignore};
  EXPECT_TRUE(OtherSite(false));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[2].text.find("Allocation Failed -> Unable to allocate memory!"),
            std::string::npos);
}

TEST(QualifiedFunctionNameTest, KeepsOnlyTheQualifiedName) {
  struct Case {
    const char* signature;
    const char* name;
  };
  // The rows hold traps for a simple split. The space in "std::map<int, float>" must not start the
  // name, the parentheses of "(anonymous)" must not end it, and the "<" of "operator<" opens no
  // template list. The text "[with T = double]" after the arguments is dropped.
  const Case cases[] = {
      {"void vucMesh3D::init(int)", "vucMesh3D::init"},
      {"vucMesh3D::vucMesh3D(const char*, int)", "vucMesh3D::vucMesh3D"},
      {"static bool vucImage::Load(const std::string&)", "vucImage::Load"},
      {"int vucMesh3D::count() const", "vucMesh3D::count"},
      {"std::map<int, float> vucTable<T>::get(int) [with T = double]", "vucTable<T>::get"},
      {"void (anonymous)::Draw(void (*)(int))", "(anonymous)::Draw"},
      {"bool (anonymous namespace)::Site(bool)", "(anonymous namespace)::Site"},
      {"bool {anonymous}::Site(bool)", "{anonymous}::Site"},
      {"bool operator<(const A&, const A&)", "operator<"},
      {"main", "main"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QualifiedFunctionName(c.signature), c.name) << c.signature;
  // A null signature is accepted and gives the same result as an empty one.
  EXPECT_EQ(QualifiedFunctionName(nullptr), "");
}

TEST_F(ErrorReporterTest, RetryBreaksWhichRaisesWithoutDebugger) {
  answers = {vucMessageBoxAnswer_Retry};
  bool ignore = false;
  // A result of true asks the caller to break; ReportAssertion does not break by itself. The check
  // site below acts on it, and without a debugger the break arrives as a raise with the breakpoint
  // code.
  EXPECT_TRUE(ReportAssertion(&ignore, "f.cpp", 3, "F", "x"));

  answers = {vucMessageBoxAnswer_Retry};
  try {
    OtherSite(false);
    FAIL() << "no break";
  } catch (const vucStructuredException& raised) {
    EXPECT_EQ(raised.GetCode(), static_cast<uint32_t>(vucStructuredException::Code_Breakpoint));
  }
}

TEST_F(ErrorReporterTest, AbortAndUnknownAnswersEndTheProcess) {
  struct Case {
    int answer;
    int exitCode;
  };
  // Abort ends with 1. None and Ok are not among the dialog's three buttons, and both end with -1.
  for (Case c : {Case{vucMessageBoxAnswer_Abort, 1}, Case{vucMessageBoxAnswer_None, -1},
                 Case{vucMessageBoxAnswer_Ok, -1}}) {
    answers = {c.answer};
    bool ignore = false;
    try {
      ReportAssertion(&ignore, "f.cpp", 3, "F", "x");
      // Records the failure without leaving the test, so the remaining answers are still tried.
      ADD_FAILURE() << "answer " << c.answer << " returned";
    } catch (const ExitCalled& exit) {
      EXPECT_EQ(exit.code, c.exitCode) << "answer " << c.answer;
    }
  }
}

TEST_F(ErrorReporterTest, AssertionWithoutFormatUsesTheShortText) {
  vuLogCapture capture;
  answers = {vucMessageBoxAnswer_Ignore};
  bool ignore = false;
  EXPECT_FALSE(ReportAssertion(&ignore, "src/g.cpp", 12, "vucMesh3D::Load", nullptr));
  ASSERT_EQ(boxes.size(), 1u);
  // With no format there is no problem text, so file and line move up into the first line and the
  // separate File line is missing.
  EXPECT_EQ(boxes[0].text,
            "ASSERT FAILURE in src/g.cpp(12)\nFunction: vucMesh3D::Load\n\n"
            "(Use Shift+Ignore to ignore always)");
  bool found = false;
  for (const auto& record : capture.Records())
    if (record.level == vucLogLevel_Warning &&
        record.message == "[ASSERT FAILURE] in function \"vucMesh3D::Load\"") {
      EXPECT_EQ(record.line, 12);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(ErrorReporterTest, PercentInProblemIsShownAndLoggedUnchanged) {
  vuLogCapture capture;
  answers = {vucMessageBoxAnswer_Ignore};
  bool ignore = false;
  // The problem reaches the report as an argument and contains percent signs itself. If the
  // finished text were used as a format again on its way to the box or the log, %d and %s would
  // read arguments that were never passed.
  ReportAssertion(&ignore, "f", 1, "F", "%s", "100%d done %s");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "ASSERT FAILURE: 100%d done %s\nFile: f(1)\nFunction: F\n\n"
            "(Use Shift+Ignore to ignore always)");
  EXPECT_TRUE(capture.Contains("[ASSERT FAILURE] Problem: \"100%d done %s\" in function \"F\""));
}

bool s_handlerCalled = false;
// Replaces the dialog altogether: it clears the log flag, which suppresses the log line, and
// answers false, so no break is asked for.
bool QuietHandler(const char*, const char*, int, const char*, bool*, bool* log) {
  s_handlerCalled = true;
  *log = false;
  return false;
}

TEST_F(ErrorReporterTest, HandlerCanSilenceTheLogLine) {
  vuLogCapture capture;
  // The handler is a global variable, so it is put back right after the call; otherwise later
  // tests would get no boxes.
  vucAssertionHandler previous = AssertionHandler;
  AssertionHandler = QuietHandler;
  bool ignore = false;
  EXPECT_FALSE(ReportAssertion(&ignore, "f", 1, "F", "quiet"));
  AssertionHandler = previous;
  EXPECT_TRUE(s_handlerCalled);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(capture.Contains("ASSERT FAILURE"));
}

// The variables a case changes, restored when it ends.
class SavedEnvironment {
 public:
  // Reads the values at once, so the object has to be created before the test changes any of the
  // variables.
  explicit SavedEnvironment(std::vector<std::string> names) {
    for (std::string& name : names) {
      const char* value = std::getenv(name.c_str());
      m_saved.push_back({name, value != nullptr, value ? value : ""});
    }
  }
  // As a destructor this also runs when a failed ASSERT returns early or an exception leaves the
  // test.
  ~SavedEnvironment() {
    for (const Saved& saved : m_saved) {
      if (saved.set)
        setenv(saved.name.c_str(), saved.value.c_str(), 1);
      else
        unsetenv(saved.name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name;
    // Tells an unset variable from one set to an empty text, which value alone could not; the
    // first has to be removed again, not set to "".
    bool set;
    std::string value;
  };
  std::vector<Saved> m_saved;
};

// With no display a box cannot be shown: it answers 0, the error report
// still raises and a failed assertion ends the process abnormally. An
// unattended run (VU_HEADLESS) answers each box's default, its first button:
// a failed assertion is aborted (exit code 1).
TEST_F(ErrorReporterTest, ABoxThatCannotBeShownAnswersNone) {
  // From here on the calls reach the platform's own box. The exit hook stays installed, so an
  // ending process is still seen as ExitCalled.
  SetMessageBoxHandler(nullptr);
  SavedEnvironment saved({"DISPLAY", "WAYLAND_DISPLAY", "VU_HEADLESS"});
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("VU_HEADLESS");
  std::string failure;
  for (const int kind : {vucMessageBoxKind_Ok, vucMessageBoxKind_YesNo,
                         vucMessageBoxKind_AbortRetryIgnore}) {
    EXPECT_EQ(PlatformMessageBox("Caption", "Text", kind, vucMessageBoxIcon_None, &failure),
              vucMessageBoxAnswer_None)
        << kind;
  }
  EXPECT_EQ(failure, "no display");
  EXPECT_THROW(ReportError(1, "a.cpp", true, VU_CRITICAL_ERROR_CAPTION, "bad"),
               vucStructuredException);
  bool ignoreAlways = false;
  bool log = false;
  try {
    // Calls the dialog directly, without a check site; the None answer of the box has to end in
    // the hook with -1.
    AssertionDialog("problem", "a.cpp", 3, "F", &ignoreAlways, &log);
    FAIL() << "the process goes on";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, -1);
  }

  setenv("VU_HEADLESS", "1", 1);
  // The display variables are still unset, so Yes, the first button, can only come from
  // VU_HEADLESS.
  EXPECT_EQ(PlatformMessageBox("Caption", "Text", vucMessageBoxKind_YesNo, vucMessageBoxIcon_None),
            vucMessageBoxAnswer_Yes);
  try {
    AssertionDialog("problem", "a.cpp", 3, "F", &ignoreAlways, &log);
    FAIL() << "the assertion was not aborted";
  } catch (const ExitCalled& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  // The same flag went through both dialogs and must still be false: neither a box that fails nor
  // an abort may silence a site.
  EXPECT_FALSE(ignoreAlways);
}

}  // namespace
