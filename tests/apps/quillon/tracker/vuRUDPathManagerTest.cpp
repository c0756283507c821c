/*
 * Checks how raw folder entries become resolved folders and how file names are then completed from
 * them. Entries are set by index, by name or from an XML section. Relative ones hang under the
 * base entry, and values set by index reach the resolved folders only when ResolveAll runs.
 * ResolvePath and MakeRelative convert names in both directions against a resolved entry. The
 * process's working folder is state shared by the whole program, so tests that change it either
 * hold a ScopedCurrentDirectory or put the old folder back by hand.
 */
#include "apps/quillon/tracker/vuRUDPathManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/Configuration/vuConfigManager.h"
#include "core/System/vuFile.h"
#include "tests/core/Configuration/vuConfigTestSection.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

namespace fs = std::filesystem;

// Carries no trailing separator, so tests append "/" before comparing it with a resolved folder,
// which ends in one.
std::string Current() { return fs::current_path().string(); }

// The scratch folder is entered before the manager is built and ResolveAll is not called, so the
// resolved values checked here are those a manager has from the start. The executable entry is the
// one exception: it names the engine module's folder.
TEST(RUDPathManager, FreshManagerResolvesEveryEntryToTheWorkingFolder) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedCurrentDirectory inside(dir.Path());
  const std::string folder = Current() + "/";
  vucRUDPathManager paths;
  std::string program;
  GetEngineModuleDirectory(program);
  EnsureTrailingSeparator(program);
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i) {
    std::string raw;
    ASSERT_TRUE(paths.GetRawPath(raw, i));
    EXPECT_EQ(raw, i == VU_TPATH_EXEC ? program : "./") << i;
    EXPECT_EQ(paths.GetResolvedPath(i), i == VU_TPATH_EXEC ? program : folder)
        << vucRUDPathManager::GetEntryName(i);
  }
  EXPECT_EQ(vucRUDPathManager::GetEntryName(VU_TPATH_FACETRACKING), std::string("FACETRACKING_PATH"));
  // The two getters answer a bad index differently: GetResolvedPath gives an empty string,
  // GetRawPath returns false.
  EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_COUNT), "");
  std::string raw;
  EXPECT_FALSE(paths.GetRawPath(raw, -1));
}

TEST(RUDPathManager, AbsoluteValuesAreFoldersOfTheirOwn) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedCurrentDirectory inside(dir.Path());
  // Only "here" is made, and "work" stays missing. That is why the second row below expects a full
  // path and the third keeps "work/".
  fs::create_directories("here");
  const std::string cwd = Current() + "/";
  // A folder that cannot be entered keeps its raw value, ending with '/'.
  const struct {
    const char* base;
    std::string resolvedBase, resolvedModel;
  } cases[] = {
      {"/srv/base", "/srv/base/", "/srv/base/models/"},
      {"here", cwd + "here/", cwd + "here/models/"},
      {"work", "work/", "work/models/"},
      {"C:\\data", "C:/data/", "C:/data/models/"},
  };
  // The model entry is relative and must follow each base: with base "here" it becomes cwd +
  // "here/models/", although that folder does not exist. The video, calibration and keyframe
  // entries are absolute, so they must come out the same for every base. Backslashes turn into
  // slashes, and a missing final separator is added.
  for (const auto& c : cases) {
    vucRUDPathManager paths;
    ASSERT_TRUE(paths.SetRawPath(VU_TPATH_BASE, c.base));
    ASSERT_TRUE(paths.SetRawPath(VU_TPATH_MODEL, "models/"));
    ASSERT_TRUE(paths.SetRawPath(VU_TPATH_VIDEO, "/data/videos"));
    ASSERT_TRUE(paths.SetRawPath(VU_TPATH_CALIB, "C:\\data\\"));
    ASSERT_TRUE(paths.SetRawPath(VU_TPATH_KEYFRAME, dir.Path("here")));
    EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_MODEL), cwd);  // not resolved yet
    paths.ResolveAll();
    EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_BASE), c.resolvedBase) << c.base;
    EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_MODEL), c.resolvedModel) << c.base;
    EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_VIDEO), "/data/videos/");
    EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_CALIB), "C:/data/");
    EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_KEYFRAME), cwd + "here/");
  }
  // A drive letter counts as absolute just as a leading slash does, whatever the platform.
  EXPECT_TRUE(IsTrackingAbsolutePath("/a") && IsTrackingAbsolutePath("C:\\a"));
  EXPECT_FALSE(IsTrackingAbsolutePath("a/b"));

  // A file made under a relative entry folder gets its full name.
  vucRUDPathManager paths;
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_BASE, "work"));
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_MODEL, "models/"));
  paths.ResolveAll();
  std::string name = "a.wrl";
  // The third argument says that the name ends in a file, the fourth that missing parts may be
  // created. The entry itself is still the relative "work/models/", yet the name comes back
  // absolute.
  EXPECT_TRUE(paths.ResolvePath(name, VU_TPATH_MODEL, true, true));
  EXPECT_EQ(name, cwd + "work/models/a.wrl");

  // No ResolveAll follows these two calls. The copy still answers "/srv/base/models/", so the
  // assigned raw values get resolved without the caller asking for it.
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_BASE, "/srv/base"));
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_EXEC, "/elsewhere/"));
  vucRUDPathManager copy;
  copy = paths;
  std::string raw, program;
  copy.GetRawPath(raw, VU_TPATH_EXEC);
  GetEngineModuleDirectory(program);
  EnsureTrailingSeparator(program);
  EXPECT_EQ(raw, program);  // the executable entry is never copied
  EXPECT_EQ(copy.GetResolvedPath(VU_TPATH_MODEL), "/srv/base/models/");
}

// By name: upper-cased, the value expanded before the name is looked up, so
// an unknown name still reports its value's undefined variable, then answers
// false without changing anything.
TEST(RUDPathManager, SetByNameExpandsTheValueBeforeTheLookUp) {
  // The value is wrapped in double quotes and the stored path below has none, so expansion drops
  // them.
  vuTest::ScopedEnvironment root("VU_RUDPATH_ROOT", std::string("\"/srv/root\""));
  vuTest::ScopedEnvironment undefined("VU_RUDPATH_UNDEFINED", std::nullopt);
  vucRUDPathManager paths;
  vuLogCapture log;
  ASSERT_TRUE(paths.SetRawPathByName("model_path", "$(VU_RUDPATH_ROOT)/models/"));
  std::string raw;
  ASSERT_TRUE(paths.GetRawPath(raw, VU_TPATH_MODEL));
  EXPECT_EQ(raw, "/srv/root/models/");
  // An empty log here means that the message looked for below can come only from the second call.
  EXPECT_EQ(log.Text(), "");

  EXPECT_FALSE(paths.SetRawPathByName("NO_SUCH_PATH", "$(VU_RUDPATH_UNDEFINED)/x/"));
  EXPECT_TRUE(log.Contains("Undefined environment variable : $(VU_RUDPATH_UNDEFINED)"))
      << log.Text();
  for (int32_t i = 0; i < VU_TPATH_COUNT; ++i) {
    ASSERT_TRUE(paths.GetRawPath(raw, i));
    EXPECT_EQ(raw.find("VU_RUDPATH_UNDEFINED"), std::string::npos) << i;
  }
}

TEST(RUDPathManager, EmptyBaseStaysEmptyAndItsChildrenRelative) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedCurrentDirectory inside(dir.Path());
  fs::create_directories("models");
  // The file must exist beforehand, because the ResolvePath call below is not allowed to create
  // it.
  dir.WriteFile("models/a.wrl", "");
  vucRUDPathManager paths;
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_BASE, ""));
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_MODEL, "models/"));
  paths.ResolveAll();
  EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_BASE), "");
  EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_MODEL), "models/");
  // Never set, so it keeps its default "./", with nothing put in front by the empty base.
  EXPECT_EQ(paths.GetResolvedPath(VU_TPATH_KEYFRAME), "./");
  // Children are taken from the working folder of the moment; the base names no folder.
  std::string name = "a.wrl";
  EXPECT_TRUE(paths.ResolvePath(name, VU_TPATH_MODEL, true, false));
  EXPECT_EQ(name, Current() + "/models/a.wrl");
  // This file does exist under the working folder, so the refusal comes from the empty entry and
  // not from a missing file.
  name = "models/a.wrl";
  EXPECT_FALSE(paths.ResolvePath(name, VU_TPATH_BASE, true, false));
}

TEST(RUDPathManager, LoadsAndSavesThePathSection) {
  vuTest::ScratchDirectory dir;
  vuTest::ScopedCurrentDirectory inside(dir.Path());
  ConfigManagerCreate();
  vucXMLParser xml;
  RegisterParser("xml", &xml);
  vucConfigManager context;
  auto* paths = new vucRUDPathManager();
  ASSERT_TRUE(context.AddSection(paths));
  dir.WriteFile("t.xml",
                "<VU><MiradorRUD><PATH><KEYFRAME_PATH>keyframes/</KEYFRAME_PATH>"
                "<EXEC_PATH>/elsewhere/</EXEC_PATH></PATH></MiradorRUD></VU>");
  // The element path stops at the parent of PATH. No ResolveAll follows, so the folders checked
  // below show that loading resolves the entries too.
  ASSERT_TRUE(context.LoadFile(dir.Path("t.xml"), "VU/MiradorRUD"));
  EXPECT_TRUE(paths->IsLoaded());
  const std::string base = Current() + "/";
  EXPECT_EQ(paths->GetResolvedPath(VU_TPATH_KEYFRAME), base + "keyframes/");
  EXPECT_EQ(paths->GetResolvedPath(VU_TPATH_MODEL), base);

  ASSERT_TRUE(context.SaveFile(dir.Path("saved.xml"), "VU/MiradorRUD"));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(dir.Path("saved.xml"), text));
  // The loaded file did set this entry, so its absence shows that the executable folder is left
  // out on saving.
  EXPECT_EQ(text.find("EXEC_PATH"), std::string::npos);
  int values = 0;
  for (size_t at = text.find("_PATH>"); at != std::string::npos; at = text.find("_PATH>", at + 1))
    ++values;
  // Entries that the loaded file did not name are written as well. One more saved entry would
  // raise this number by two.
  EXPECT_EQ(values, 20);  // ten entries, opening and closing tags
  EXPECT_NE(text.find("<KEYFRAME_PATH>keyframes/</KEYFRAME_PATH>"), std::string::npos) << text;
  // The parser was registered by the address of a local, so it is taken out before xml leaves
  // scope and before the configuration manager is destroyed.
  UnregisterParser("xml");
  ConfigManagerDestroy();
}

// ResolvePath rewrites the name in place on success and leaves it untouched on failure, so the
// tests set the name again only after a call that succeeded.
TEST(RUDPathManager, ResolvePathChecksOrCreatesWithoutMovingTheWorkingFolder) {
  vuTest::ScratchDirectory dir;
  vucRUDPathManager paths;
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_BASE, dir.Path()));
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_MODEL, "models/deep/"));
  paths.ResolveAll();
  const std::string before = Current();

  std::string name = "model.wrl";
  EXPECT_FALSE(paths.ResolvePath(name, VU_TPATH_MODEL, true, false));
  EXPECT_EQ(name, "model.wrl");
  // Creation makes both missing folders, models and deep, and then an empty file.
  EXPECT_TRUE(paths.ResolvePath(name, VU_TPATH_MODEL, true, true));
  EXPECT_EQ(name, dir.Path("models/deep/model.wrl"));
  // GetPathKind answers 0 for nothing there, 1 for a file and 2 for a folder.
  EXPECT_EQ(GetPathKind(name), 1);
  EXPECT_EQ(fs::file_size(name), 0u);
  name = "model.wrl";
  EXPECT_TRUE(paths.ResolvePath(name, VU_TPATH_MODEL, true, false));  // exists now

  name = "../other/";
  EXPECT_FALSE(paths.ResolvePath(name, VU_TPATH_MODEL, true, true));  // no file part
  // Taken as a folder, the same name is accepted: models/deep/ plus ../other/ collapses to
  // models/other/, which is created.
  EXPECT_TRUE(paths.ResolvePath(name, VU_TPATH_MODEL, false, true));
  EXPECT_EQ(name, dir.Path("models/other/"));
  EXPECT_EQ(GetPathKind(name + "/"), 2);

  dir.WriteFile("abs.tdir", "x");
  name = dir.Path("abs.tdir");
  EXPECT_TRUE(paths.ResolvePath(name, VU_TPATH_KEYFRAME, true, false));  // entry ignored
  EXPECT_EQ(name, dir.Path("abs.tdir"));
  name.clear();
  EXPECT_FALSE(paths.ResolvePath(name, VU_TPATH_MODEL, false, false));

  // A relative name climbing out of a missing entry folder is not resolved.
  ASSERT_TRUE(paths.SetRawPath(VU_TPATH_VIDEO, "missing/"));
  // A changed raw value has no effect on ResolvePath until the entries are resolved again.
  paths.ResolveAll();
  name = "../models/";
  // Worked out as text alone, missing/../models/ would give models/, which exists by now. The
  // refusal shows that the entry folder itself has to be there.
  EXPECT_FALSE(paths.ResolvePath(name, VU_TPATH_VIDEO, false, false));
  EXPECT_EQ(name, "../models/");
  EXPECT_EQ(Current(), before);
}

TEST(RUDPathManager, MakeRelativeClimbsFromTheEntryFolder) {
  vuTest::ScratchDirectory dir;
  fs::create_directories(dir.Path("keyframes"));
  vucRUDPathManager paths;
  paths.SetRawPath(VU_TPATH_BASE, dir.Path());
  paths.SetRawPath(VU_TPATH_KEYFRAME, "keyframes/");
  paths.ResolveAll();
  // Neither models nor keyframes/sub exists on disk, so the result comes from comparing the paths.
  // From keyframes/ it takes one step up to the common folder and then models/a.wrl, all behind a
  // leading "./".
  std::string name = dir.Path("models/a.wrl");
  ASSERT_TRUE(paths.MakeRelative(name, VU_TPATH_KEYFRAME, true));
  EXPECT_EQ(name, "./../models/a.wrl");
  name = dir.Path("keyframes/sub/");
  ASSERT_TRUE(paths.MakeRelative(name, VU_TPATH_KEYFRAME, false));
  EXPECT_EQ(name, "./sub/");
  // A name that is already relative is refused.
  name = "models/a.wrl";
  EXPECT_FALSE(paths.MakeRelative(name, VU_TPATH_KEYFRAME, true));
  name = "D:\\models\\a.wrl";  // another drive: no common folder
  EXPECT_FALSE(paths.MakeRelative(name, VU_TPATH_KEYFRAME, true));
  EXPECT_EQ(name, "D:\\models\\a.wrl");
}

TEST(RUDPathManager, DirectoryStackNests) {
  vuTest::ScratchDirectory dir;
  fs::create_directories(dir.Path("a/b"));
  const std::string start = Current();
  vucRUDPathManager paths;
  EXPECT_FALSE(paths.PopDirectory());
  ASSERT_TRUE(paths.PushDirectory(dir.Path("a")));
  // Relative names are taken from the folder just entered, so this lands in a/b.
  ASSERT_TRUE(paths.PushDirectory("b"));
  EXPECT_EQ(Current(), fs::canonical(dir.Path("a/b")).string());
  // A failed push must leave nothing on the stack, or the two pops below would not end at the
  // start folder.
  EXPECT_FALSE(paths.PushDirectory("missing"));
  std::string left;
  ASSERT_TRUE(paths.PopDirectory(&left));
  // The value handed back is a, with a trailing slash, and not a/b where the process stood before
  // the pop.
  EXPECT_EQ(left, fs::canonical(dir.Path("a")).string() + "/");
  ASSERT_TRUE(paths.PopDirectory());
  EXPECT_EQ(Current(), start);
  paths.PushDirectory(dir.Path("a"));
  paths.Reset();  // empties the stack
  EXPECT_EQ(paths.GetDirectoryDepth(), 0u);
  // Reset is not relied on to move back, and no ScopedCurrentDirectory is held here, so the test
  // restores the folder itself.
  fs::current_path(start);
}

TEST(RUDPathManager, FileHelpers) {
  vuTest::ScratchDirectory dir;
  const fs::path start = fs::current_path();
  dir.WriteFile("empty", "");
  dir.WriteFile("full", "ab\0c");
  EXPECT_EQ(GetPathKind(dir.Path() + "/"), 2);
  EXPECT_EQ(GetPathKind(dir.Path("full")), 1);
  EXPECT_EQ(GetPathKind(dir.Path("none")), 0);
  EXPECT_EQ(GetPathKind(""), 0);
  // The preset text shows that failed reads leave the output alone. An empty file counts as a
  // failed read, although FileOpensForReading accepts it further down.
  std::string text = "kept";
  EXPECT_FALSE(ReadWholeFile(dir.Path("empty"), text));
  EXPECT_FALSE(ReadWholeFile(dir.Path("none"), text));
  EXPECT_FALSE(ReadWholeFile(dir.Path(), text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(ReadWholeFile(dir.Path("full"), text));
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(FileOpensForReading(dir.Path("empty")));
  EXPECT_FALSE(FileOpensForReading(dir.Path()));
  std::string folder, file;
  // The folder x is never made: splitting a path needs nothing on disk.
  ASSERT_TRUE(GetFullDirectoryPath(dir.Path("x/y.txt"), folder));
  ASSERT_TRUE(GetFullPathFilePart(dir.Path("x/y.txt"), file));
  EXPECT_EQ(folder, dir.Path("x") + "/");
  EXPECT_EQ(file, "y.txt");
  ASSERT_TRUE(GetFullPathFilePart(dir.Path("x") + "/", file));
  EXPECT_EQ(file, "");
  EXPECT_FALSE(GetFullDirectoryPath("", folder));
  // Folders are made with their parents, "quotes" and all, by no shell.
  const std::string odd = dir.Path("p q/\"; touch hacked\"/r");
  // The scratch folder is entered first so that a shell acting on the odd name would leave its
  // "hacked" file there, where the check below looks.
  EXPECT_TRUE(ChangeCurrentDirectory(dir.Path(), false));
  {
    vuConsoleCapture console;
    EXPECT_TRUE(MakeDirectoryTree(odd));
    EXPECT_TRUE(ChangeCurrentDirectory(dir.Path("new2/deeper"), true));
    // One line is printed for the whole tree, not one for each parent made.
    EXPECT_EQ(console.Out(),
              "MKDIR \"" + odd + "\"\nMKDIR \"" + dir.Path("new2/deeper") + "\"\n");
  }
  EXPECT_EQ(GetPathKind(odd), 2);
  EXPECT_EQ(GetPathKind(dir.Path("hacked")), 0);
  // With false as second argument a missing folder is refused; the next call creates it along with
  // its child.
  EXPECT_FALSE(ChangeCurrentDirectory(dir.Path("new"), false));
  EXPECT_TRUE(ChangeCurrentDirectory(dir.Path("new/deeper"), true));
  EXPECT_FALSE(ChangeCurrentDirectory("", true));
  fs::current_path(start);
}

}  // namespace
