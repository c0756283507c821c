/*
 * Checks how named folders become absolute paths, how variables in their values are expanded, and
 * how file names move between absolute and relative form. An entry holds a raw value, a parent
 * name and a resolved value; ResolveAll joins the raw values along the parents and stores the
 * results, so a changed relative value shows after the next ResolveAll. The tests use managers of
 * their own beside the global one that the fixture creates. Undefined variables are reported in
 * the log, while loops, unknown names and too deep nesting go to standard error, so the tests
 * capture the two separately.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/Configuration/vuPathManager.h"
#include "core/System/vuFile.h"
#include "tests/core/Configuration/vuConfigTestSection.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

using vuTest::ScopedEnvironment;

std::string CurrentDirectory() {
  std::string cwd;
  EXPECT_EQ(GetCurrentDirectoryPath(cwd), 0);
  return cwd;
}

class PathManagerTest : public vuTest::ConfigFixture {
 protected:
  // The base fixture goes first, because PathManagerInit registers its PATH section with the
  // configuration manager created there.
  void SetUp() override {
    vuTest::ConfigFixture::SetUp();
    ASSERT_EQ(PathManagerInit(), 0);
    ASSERT_NE(g_PathManager, nullptr);
  }
  void TearDown() override {
    // Shutdown comes before the configuration manager is destroyed, and the pointer is checked
    // after both steps.
    PathManagerShutdown();
    vuTest::ConfigFixture::TearDown();
    EXPECT_EQ(g_PathManager, nullptr);  // deleted with the configuration manager
  }
};

TEST_F(PathManagerTest, NamedDirectoriesResolveToAbsoluteFolders) {
  vucPathManager manager;
  manager.ResolveAll();
  // With no base directory set, the base path falls back to the current directory.
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_BASEPATH), CurrentDirectory());

  std::string exe;
  ASSERT_EQ(GetEngineModuleDirectory(exe), 0);
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_EXEC), exe);
  // A built-in folder can hang below another: this one is Video/ under the module's directory.
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_VIDEO_DLL), exe + "Video/");

  vuTest::ScratchDirectory dir;
  const std::string folder = dir.Path() + "/tracking/";
  // The argument names a file: its last part is dropped, the backslash becomes a slash, and the
  // folder keeps its trailing slash.
  ASSERT_TRUE(manager.SetBaseDirectory(dir.Path("tracking\\context.xml")));
  EXPECT_EQ(manager.GetBaseDirectory(), folder);
  EXPECT_TRUE(
      manager.AddPath("VUMLTPATH_KEYFRAME", "KEYFRAME_PATH", "keys\\", VUPATH_BASEPATH, false));
  // A name can be added once. The refused call leaves the first entry as it was, which the keys/
  // result below confirms.
  EXPECT_FALSE(manager.AddPath("VUMLTPATH_KEYFRAME", "OTHER", "x/", "", false));
  manager.ResolveAll();
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_BASEPATH), folder);
  EXPECT_EQ(manager.GetResolvedPath("VUMLTPATH_KEYFRAME"), folder + "keys/");

  // The value is joined to the base directory before it is normalised: tracking/../up/./ comes out
  // as up/ beside tracking. The child entry follows its parent on the same ResolveAll.
  ASSERT_TRUE(manager.SetPath(VUPATH_BASEPATH, "../up/./"));
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_BASEPATH), folder);  // stale until resolved
  manager.ResolveAll();
  const std::string above = dir.Path() + "/up/";
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_BASEPATH), above);
  EXPECT_EQ(manager.GetResolvedPath("VUMLTPATH_KEYFRAME"), above + "keys/");

  ASSERT_TRUE(manager.SetPath("VUMLTPATH_KEYFRAME", "/data/keys"));
  // An absolute value is stored as resolved at once, exactly as given; ResolveAll later adds the
  // trailing slash. The parent name is kept although it no longer affects the result.
  EXPECT_EQ(manager.GetResolvedPath("VUMLTPATH_KEYFRAME"), "/data/keys");
  EXPECT_EQ(manager.FindPath("VUMLTPATH_KEYFRAME")->parent, VUPATH_BASEPATH);
  manager.ResolveAll();
  EXPECT_EQ(manager.GetResolvedPath("VUMLTPATH_KEYFRAME"), "/data/keys/");

  vuLogCapture log;
  EXPECT_FALSE(manager.SetPath("UNKNOWN", "x"));
  std::string resolved;
  EXPECT_FALSE(manager.Resolve("UNKNOWN", resolved));
  // An unknown name gives an empty text here, where Resolve answers false.
  EXPECT_EQ(manager.GetResolvedPath("UNKNOWN"), "");
}

// A parent loop, a name with no entry and a second global path manager
// fail, said on standard error only.
TEST_F(PathManagerTest, ParentLoopsAndUnknownNamesFailOnStandardErrorOnly) {
  // AddPath accepts entries whose parents form a loop, even before the parent exists; the loop is
  // noticed when a path is resolved.
  vucPathManager manager;
  manager.AddPath("A", "A_PATH", "a/", "B", false);
  manager.AddPath("B", "B_PATH", "b/", "A", false);
  // Each function returns false for the expected failure. The loop case also returns true if any
  // text is left in the result, so one check covers both. The last case relies on the fixture
  // having registered the global path manager already.
  const struct {
    const char* what;
    std::function<bool()> run;
    const char* line;
  } cases[] = {
      {"loop", [&] { std::string r; return manager.Resolve("A", r) || !r.empty(); },
       "The parents of the path A form a loop\n"},
      {"Resolve", [&] { std::string r; return manager.Resolve("NONE", r); }, "Unknown path NONE\n"},
      {"SetPath", [&] { return manager.SetPath("NONE", "x/"); }, "Unknown path NONE\n"},
      {"MakeAbsolute", [&] { std::string p = "f.txt"; return manager.MakeAbsolute(p, "NONE"); },
       "Unknown path NONE\n"},
      {"MakeRelative", [&] { std::string p = "/a/f.txt"; return manager.MakeRelative(p, "NONE"); },
       "Unknown path NONE\n"},
      {"second PathManagerInit", [] { return PathManagerInit() == 0; },
       "A PATH section is registered already\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // New captures for each case keep one case's message from satisfying the next.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(c.run());
    EXPECT_NE(console.Error().find(c.line), std::string::npos) << console.Error();
    EXPECT_EQ(log.Text(), "");
  }
}

// The value is expanded before the name is looked up: a name with no entry
// still reports the undefined variable of its value (log), then the unknown
// name (standard error), and answers false.
TEST_F(PathManagerTest, SetPathOfAnUnknownNameReportsItsUndefinedVariables) {
  ScopedEnvironment undefined("VU_TEST_UNDEFINED", std::nullopt);
  // Both expansion rules must report in the same way when the name has no entry.
  for (vuePathRules rules : {vuePathRules::Engine, vuePathRules::FolderList}) {
    SCOPED_TRACE(static_cast<int>(rules));
    // The rules are set while the manager is built, before SetPath expands anything.
    struct RuledManager : vucPathManager {
      explicit RuledManager(vuePathRules r) { SetRules(r); }
    } manager(rules);
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(manager.SetPath("NONE", "$(VU_TEST_UNDEFINED)/x/"));
    EXPECT_TRUE(log.Contains("Undefined environment variable : $(VU_TEST_UNDEFINED)"))
        << log.Text();
    EXPECT_NE(console.Error().find("Unknown path NONE\n"), std::string::npos) << console.Error();
  }
}

// A directory that cannot be normalised (the current one is gone) resolves
// to the directory as joined, and ResolveAll stores that, not the old value.
TEST_F(PathManagerTest, UnnormalisedDirectoriesAreStoredAsJoined) {
  vucPathManager manager;
  manager.AddPath("VUMLTPATH_KEYFRAME", "KEYFRAME_PATH", "keys/", VUPATH_BASEPATH, false);
  vuTest::ScratchDirectory scratch;
  std::filesystem::create_directory(scratch.Path("gone"));
  // Declared after scratch and so destroyed before it, which lets the process leave the folder
  // before the scratch directory is cleaned up.
  vuTest::ScopedCurrentDirectory cd(scratch.Path("gone"));
  // This first pass stores an absolute path, so the later check can tell a newly stored value from
  // one left over.
  manager.ResolveAll();
  EXPECT_EQ(manager.GetResolvedPath("VUMLTPATH_KEYFRAME"), scratch.Path("gone") + "/keys/");

  // POSIX systems allow the current directory to be removed, after which asking for its path
  // fails.
  std::filesystem::remove(scratch.Path("gone"));
  manager.ResolveAll();
  EXPECT_EQ(manager.GetResolvedPath(VUPATH_BASEPATH), "./");
  EXPECT_EQ(manager.GetResolvedPath("VUMLTPATH_KEYFRAME"), "./keys/");
  std::string resolved;
  // False means that the path could not be normalised, but the joined text is still handed back.
  EXPECT_FALSE(manager.Resolve("VUMLTPATH_KEYFRAME", resolved));
  EXPECT_EQ(resolved, "./keys/");
}

// A text, what an expansion makes of it and how many warnings it logs.
struct ExpansionCase {
  const char* text;
  const char* expected;
  int warnings;
};

// Taking the array by reference lets the compiler supply its length. The warnings counted are log
// records, so messages on standard error do not add to them.
template <size_t N>
void ExpectExpansions(const ExpansionCase (&cases)[N], void (*expand)(std::string&)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vuLogCapture log;
    std::string text = c.text;
    expand(text);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(static_cast<int>(log.Records().size()), c.warnings) << log.Text();
  }
}

TEST(PathManagerExpandTest, EnvironmentReferencesExpandOnce) {
  // The quotes belong to the value; expansion strips them, so the text around it joins on
  // directly.
  ScopedEnvironment quoted("VU_TEST_QUOTED", std::string("\"/opt/my data\""));
  ScopedEnvironment plain("VU_TEST_PLAIN", std::string("plain"));
  ScopedEnvironment nested("VU_TEST_NESTED", std::string("$(VU_TEST_PLAIN)/inner"));
  ScopedEnvironment self("VU_TEST_SELF", std::string("x$(VU_TEST_SELF)"));
  ScopedEnvironment undefined("VU_TEST_UNDEFINED", std::nullopt);
  ScopedEnvironment percent("VU_TEST_PERCENT", std::string("5%"));
  // An opening without its end: followed by _PLAIN) it becomes $(VU_TEST_PLAIN), which shows that
  // the joined text is scanned again.
  ScopedEnvironment open("VU_TEST_OPEN", std::string("$(VU_TEST"));
  ScopedEnvironment inner("VU_TEST_INNER_UNDEFINED", std::string("$(VU_TEST_UNDEFINED)"));
  ScopedEnvironment percents("VU_TEST_PERCENTS", std::string("%VU_TEST_INNER_UNDEFINED%%VU_TEST_PLAIN%"));
  // An undefined reference stays as written, logs a warning and stops that pass: in
  // $(VU_TEST_UNDEFINED)/%VU_TEST_PLAIN% the second reference is left too. An unclosed reference
  // or a lone percent sign stays without a warning.
  const ExpansionCase cases[] = {
      {"$(VU_TEST_QUOTED)/keys", "/opt/my data/keys", 0},
      {"%VU_TEST_PLAIN%/a/%VU_TEST_PLAIN%", "plain/a/plain", 0},
      {"$(VU_TEST_NESTED)", "plain/inner", 0},
      {"$(VU_TEST_UNDEFINED)/%VU_TEST_PLAIN%", "$(VU_TEST_UNDEFINED)/%VU_TEST_PLAIN%", 1},
      {"%VU_TEST_UNDEFINED%/b", "%VU_TEST_UNDEFINED%/b", 1},
      {"$(VU_TEST_PLAIN", "$(VU_TEST_PLAIN", 0},
      {"100%", "100%", 0},
      {"$(VU_TEST_SELF)", "xxxxxxxx$(VU_TEST_SELF)", 0},  // said on standard error, below
      // Each replacement is scanned again with the text around it.
      {"%VU_TEST_PERCENT%%VU_TEST_PLAIN%", "5%%VU_TEST_PLAIN%", 1},
      {"$(VU_TEST_OPEN)_PLAIN)", "plain", 0},
      // A reference that stops the expansion of a value stops only that: the
      // text around it goes on with its %...% reference (the undefined one is
      // met again in the new text).
      {"$(VU_TEST_INNER_UNDEFINED)%VU_TEST_PLAIN%", "$(VU_TEST_UNDEFINED)plain", 2},
      {"$(VU_TEST_OPEN)%VU_TEST_PLAIN%", "$(VU_TESTplain", 0},
      // The text around a value always goes on with its own %...% step,
      // even when the value's expansion came to that step already.
      {"$(VU_TEST_PLAIN)%VU_TEST_UNDEFINED%", "plain%VU_TEST_UNDEFINED%", 2},
      {"$(VU_TEST_NESTED)%VU_TEST_UNDEFINED%/%VU_TEST_PLAIN%",
       "plain/inner%VU_TEST_UNDEFINED%/%VU_TEST_PLAIN%", 3},
      {"$(VU_TEST_PERCENTS)", "$(VU_TEST_UNDEFINED)plain", 2},
      {"%VU_TEST_PLAIN%%VU_TEST_PLAIN%%VU_TEST_PLAIN%%VU_TEST_PLAIN%%VU_TEST_PLAIN%"
       "%VU_TEST_PLAIN%%VU_TEST_PLAIN%%VU_TEST_PLAIN%%VU_TEST_PLAIN%",
       "plainplainplainplainplainplainplainplainplain", 0},  // nine, none nested
  };
  ExpectExpansions(cases, &ExpandEnvironmentVariables);
  {
    vuLogCapture log;
    vuConsoleCapture console;
    // The value contains its own reference, so each replacement puts one more x in front. After
    // eight replacements expansion gives up and leaves the last reference in the text.
    std::string text = "$(VU_TEST_SELF)";
    ExpandEnvironmentVariables(text);
    EXPECT_NE(console.Error().find("Environment variables nested too deeply, left unexpanded : "
                                   "xxxxxxxx$(VU_TEST_SELF)\n"),
              std::string::npos)
        << console.Error();
    EXPECT_EQ(log.Text(), "");
  }
  // One capture serves all three texts below: each expects a different message, so earlier records
  // cannot satisfy a later check.
  vuLogCapture log;
  std::string text = "$(VU_TEST_UNDEFINED)";
  ExpandEnvironmentVariables(text);
  EXPECT_TRUE(log.Contains("Undefined environment variable : $(VU_TEST_UNDEFINED)"));
  text = "%VU_TEST_UNDEFINED%";
  ExpandEnvironmentVariables(text);
  EXPECT_TRUE(log.Contains("Undefined environment variable : %VU_TEST_UNDEFINED%"));
  // The first replacement gives 5%%VU_TEST_PLAIN%. The next pair of percent signs then encloses
  // nothing, and that empty reference is the one reported.
  text = "%VU_TEST_PERCENT%%VU_TEST_PLAIN%";
  ExpandEnvironmentVariables(text);
  EXPECT_TRUE(log.Contains("Undefined environment variable : %%"));
}

// The folder-list variant: a $(...) replacement ends the expansion once the
// new text has been expanded again from the start.
TEST(PathManagerExpandTest, FolderListExpansionEndsAfterADollarValue) {
  ScopedEnvironment plain("VU_TEST_PLAIN", std::string("plain"));
  ScopedEnvironment undefined("VU_TEST_UNDEFINED", std::nullopt);
  ScopedEnvironment inner("VU_TEST_INNER_UNDEFINED", std::string("$(VU_TEST_UNDEFINED)"));
  ScopedEnvironment percents("VU_TEST_PERCENTS", std::string("%VU_TEST_INNER_UNDEFINED%%VU_TEST_PLAIN%"));
  // With these rules the text around a dollar value gets no further percent step of its own.
  // $(VU_TEST_PLAIN)%VU_TEST_UNDEFINED% therefore warns once instead of twice, and an undefined
  // reference inside a value leaves a following %VU_TEST_PLAIN% unexpanded.
  const ExpansionCase cases[] = {
      {"$(VU_TEST_PLAIN)%VU_TEST_PLAIN%", "plainplain", 0},
      {"%VU_TEST_PLAIN%/%VU_TEST_PLAIN%", "plain/plain", 0},
      {"$(VU_TEST_PLAIN)%VU_TEST_UNDEFINED%", "plain%VU_TEST_UNDEFINED%", 1},
      {"$(VU_TEST_INNER_UNDEFINED)%VU_TEST_PLAIN%", "$(VU_TEST_UNDEFINED)%VU_TEST_PLAIN%", 1},
      {"$(VU_TEST_PERCENTS)", "$(VU_TEST_UNDEFINED)%VU_TEST_PLAIN%", 1},
      {"$(VU_TEST_UNDEFINED)/%VU_TEST_PLAIN%", "$(VU_TEST_UNDEFINED)/%VU_TEST_PLAIN%", 1},
  };
  ExpectExpansions(cases, &ExpandEnvironmentVariablesEndingAfterValue);
}

TEST(PathManagerRelativeTest, RelativePathsClimbFromTheCommonPart) {
  // The common part ends at a slash, not at the last equal character: /base/dirt/ and /base/dir/
  // share /base/ alone, which gives ./../dir/file.txt. Each folder left over in the directory adds
  // one ../, so dir/deeper/ adds two.
  const struct {
    const char* directory;
    const char* target;
    bool result;
    const char* expected;
  } cases[] = {
      {"/base/dir/", "/base/dir/sub/file.txt", true, "./sub/file.txt"},
      {"/base/dir/", "/base/other/file.txt", true, "./../other/file.txt"},
      {"/base/dir/deeper/", "/base/other/file.txt", true, "./../../other/file.txt"},
      {"/base/dirt/", "/base/dir/file.txt", true, "./../dir/file.txt"},
      {"/base/dir/", "/base/dir/", true, "./"},
      {"/base/", "relative/file", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string result;
    EXPECT_EQ(MakeRelativePath(c.directory, c.target, result), c.result);
    // A relative target cannot be compared with an absolute directory, and the result text is not
    // checked after that failure.
    if (c.result) {
      EXPECT_EQ(result, c.expected);
    }
  }
}

TEST_F(PathManagerTest, FileNamesMoveBetweenAbsoluteAndRelative) {
  vucPathManager manager;
  vuTest::ScratchDirectory dir;
  // The trailing slash makes the whole path a folder; without it the last part would be dropped as
  // a file name.
  ASSERT_TRUE(manager.SetBaseDirectory(dir.Path() + "/"));
  manager.ResolveAll();
  const std::string base = dir.Path() + "/";

  // Backslashes become slashes and keys/.. cancels out. Going back gives the normalised
  // ./models/box.wrl, not the original text.
  std::string path = "keys\\..\\models/box.wrl";
  ASSERT_TRUE(manager.MakeAbsolute(path, VUPATH_BASEPATH));
  EXPECT_EQ(path, base + "models/box.wrl");
  ASSERT_TRUE(manager.MakeRelative(path, VUPATH_BASEPATH));
  EXPECT_EQ(path, "./models/box.wrl");

  path = "/elsewhere/file";
  // An absolute name is left as it is, whatever folder is named.
  ASSERT_TRUE(manager.MakeAbsolute(path, VUPATH_BASEPATH));
  EXPECT_EQ(path, "/elsewhere/file");

  std::string empty;
  // An empty name fails in both directions, and MakeRelative also refuses a name that is not
  // absolute.
  EXPECT_FALSE(manager.MakeAbsolute(empty, VUPATH_BASEPATH));
  EXPECT_FALSE(manager.MakeRelative(empty, VUPATH_BASEPATH));
  path = "relative/file";
  EXPECT_FALSE(manager.MakeRelative(path, VUPATH_BASEPATH));

  // An unresolved (relative) directory joins without normalising.
  manager.AddPath("RAW", "RAW_PATH", "raw/", "", false);
  path = "file";
  // RAW was added after ResolveAll, so its raw/ has not been resolved and does not appear in the
  // result.
  ASSERT_TRUE(manager.MakeAbsolute(path, "RAW"));
  EXPECT_EQ(path, "file");
}

TEST_F(PathManagerTest, PathSectionLoadsSavesCopiesAndCompares) {
  ScopedEnvironment data("VU_TEST_DATA_ROOT", std::string("\"/srv/vu\""));
  vuTest::ScratchDirectory dir;
  vucConfigManager context;
  vucPathManager* paths = new vucPathManager();
  // The first name is used for lookups in code, the second is the element name in the file. The
  // entry is added before loading so that MODEL_PATH has somewhere to go.
  paths->AddPath("VUMLTPATH_MODEL", "MODEL_PATH", "./", VUPATH_BASEPATH, false);
  ASSERT_TRUE(context.AddSection(paths));
  // Relative values are resolved from the folder of this file, which matters again when the
  // defaults return at the end.
  ASSERT_TRUE(paths->SetBaseDirectory(dir.Path("context.xml")));

  dir.WriteFile("context.xml",
                "<VU><MiradorRUD><PATH><BASE_PATH>$(VU_TEST_DATA_ROOT)/scene</BASE_PATH>"
                "<MODEL_PATH>models\\</MODEL_PATH></PATH></MiradorRUD></VU>");
  ASSERT_TRUE(context.LoadFile(dir.Path("context.xml"), "VU/MiradorRUD"));
  EXPECT_TRUE(paths->IsLoaded());
  // The raw value is stored already expanded and without its quotes. Loading also resolves the
  // paths, so the next checks need no ResolveAll.
  EXPECT_EQ(paths->FindPath(VUPATH_BASEPATH)->rawValue, "/srv/vu/scene");
  EXPECT_EQ(paths->GetResolvedPath(VUPATH_BASEPATH), "/srv/vu/scene/");
  EXPECT_EQ(paths->GetResolvedPath("VUMLTPATH_MODEL"), "/srv/vu/scene/models/");

  vucPathManager copy;
  // Assignment brings over the added entry as well as the values, or the comparison would fail.
  copy = *paths;
  EXPECT_TRUE(copy.IsEqual(*paths));
  copy.ResolveAll();
  copy.FindPath("VUMLTPATH_MODEL")->resolvedValue = "/changed/";
  EXPECT_TRUE(copy.IsEqual(*paths));  // resolved values take no part
  // Raw values do count: one changed entry makes the managers differ.
  copy.SetPath("VUMLTPATH_MODEL", "other/");
  EXPECT_FALSE(copy.IsEqual(*paths));
  // A new manager lacks the added entry and still has the default base path.
  vucPathManager fresh;
  EXPECT_FALSE(fresh.IsEqual(*paths));

  ASSERT_TRUE(context.SaveFile(dir.Path("saved.xml"), "VU/MiradorRUD"));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(dir.Path("saved.xml").c_str(), text, "rb"));
  // The expanded folder is written, not the variable reference from the loaded file. The added
  // entry comes before the built-in base path, and the built-in module folders are not written.
  EXPECT_NE(text.find("        <PATH>\n"
                      "            <MODEL_PATH>models/</MODEL_PATH>\n"
                      "            <BASE_PATH>/srv/vu/scene</BASE_PATH>\n"
                      "        </PATH>\n"),
            std::string::npos)
      << text;

  // A file without the section puts the defaults back.
  ASSERT_TRUE(context.LoadText("<VU><MiradorRUD/></VU>", "VU/MiradorRUD"));
  // The default ./ is resolved against the base directory set earlier, which loading from text
  // leaves in place.
  EXPECT_EQ(paths->FindPath(VUPATH_BASEPATH)->rawValue, "./");
  EXPECT_EQ(paths->GetResolvedPath(VUPATH_BASEPATH), dir.Path() + "/");
}

}  // namespace
