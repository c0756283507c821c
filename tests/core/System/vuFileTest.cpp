/*
 * Exercises the path and file helpers in three groups: functions that work on path strings,
 * lookups of the program's module and the user's folders, and operations on disk. Tables of inputs
 * and expected results drive many of the tests. Disk tests work in scratch folders, and
 * environment variables and the current directory are changed through scoped objects, because both
 * belong to the whole process. Status functions answer 0 on success and a negative code on
 * failure. Outputs are often preset to a marker, since some helpers clear them on failure and
 * others leave them alone.
 */
#include "core/System/vuFile.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/Base/vuException.h"
#include "core/System/vuSharedLibrary.h"
#include "platform/vuPlatformFileSystem.h"
#include "vuLogCapture.h"
#include "vuSystemTestSupport.h"

namespace fs = std::filesystem;
using vuTest::ScopedCurrentDirectory;
using vuTest::ScopedEnvironment;
using vuTest::ScratchDirectory;

namespace {

// Taken from the standard library, so the expected values do not come from the code under test. It
// has no closing separator; the tests add one where they need it.
std::string CurrentDirectory() { return fs::current_path().string(); }

// --- path strings ----------------------------------------------------------

TEST(FilePathTest, JoinPath) {
  // A name that starts with a separator replaces the directory: "/d/" and "/z" give "/z".
  // Backslashes on either side become slashes. An empty directory adds no separator, which would
  // turn a relative name into a rooted one, while an empty name still leaves "/d/".
  struct Case {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"", "x.ini", "x.ini"},
      {"/d", "y.ini", "/d/y.ini"},
      {"/d/", "y.ini", "/d/y.ini"},
      {"/d/", "/z", "/z"},
      {"/d", "sub/y.ini", "/d/sub/y.ini"},
      {"rel", "y.ini", "rel/y.ini"},
      {"\\d\\e", "y.ini", "/d/e/y.ini"},
      {"/d", "\\z", "/z"},
      {"/d", "", "/d/"},
  };
  for (const Case& c : cases) {
    std::string directory = c.directory;
    JoinPath(directory, c.name);
    EXPECT_EQ(directory, c.expected) << c.directory << " + " << c.name;
  }
}

TEST(FilePathTest, EnsureTrailingSeparatorAndIsAbsolute) {
  // A backslash counts as a separator here but is not converted: "a\" stays as it is, and "\a" is
  // absolute and becomes "\a/". An empty path stays empty, because a separator would make it the
  // root. Drive letters have no meaning, so "C:x" is relative.
  struct Case {
    const char* path;
    const char* withSeparator;
    bool absolute;
  } cases[] = {
      {"", "", false},          {"/", "/", true},         {"/a", "/a/", true},
      {"/a/", "/a/", true},     {"a\\", "a\\", false},    {"a/b", "a/b/", false},
      {"\\a", "\\a/", true},    {"C:x", "C:x/", false},   {"./a", "./a/", false},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    EnsureTrailingSeparator(path);
    EXPECT_EQ(path, c.withSeparator) << c.path;
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
  }
}

TEST(FilePathTest, GetFileNameFromPath) {
  // The extension is cut at the last dot, so "b.c.ini" gives "b.c". The answer tells whether
  // anything follows the last separator, which is how "/a/" and "/a/.ini" differ although both
  // give an empty name.
  struct Case {
    const char* path;
    bool keepExtension;
    const char* expected;
    bool result;
  } cases[] = {
      {"/a/b.c.ini", false, "b.c", true},
      {"/a/b.c.ini", true, "b.c.ini", true},
      {"/a/", false, "", false},
      {"/a/", true, "", false},
      {"\\a\\b.txt", false, "b", true},
      {"name", true, "name", true},
      {"name", false, "name", true},
      {"", true, "", false},
      // Only an extension: the empty name still counts as found.
      {"/a/.ini", false, "", true},
  };
  for (const Case& c : cases) {
    // The marker shows that a path without a file name clears the result.
    std::string result = "stale";
    EXPECT_EQ(GetFileNameFromPath(c.path, result, c.keepExtension), c.result) << c.path;
    EXPECT_EQ(result, c.expected) << c.path;
  }
}

TEST(FilePathTest, PathFolder) {
  // Keeps everything up to and including the last separator of either kind, unconverted: "a/b\c"
  // gives "a/b\". Without a separator the folder is empty.
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/a/b/c.ini", "/a/b/"},  {"/a/b/", "/a/b/"},  {"/c.ini", "/"},
      {"a\\b\\c.ini", "a\\b\\"}, {"a\\b/c", "a\\b/"}, {"a/b\\c", "a/b\\"},
      {"name.ini", ""},         {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFolder(c.path), c.folder) << c.path;
}

TEST(FilePathTest, GetFileExtension) {
  // The dot must come after the last separator, so "/a.d/b" has no extension, and a dot with
  // nothing behind it does not count. The letters keep their case.
  struct Case {
    const char* path;
    bool found;
    const char* extension;
  } cases[] = {
      {"/a/b.c.ini", true, "ini"}, {"x.TXT", true, "TXT"}, {"/a/b.", false, ""},
      {"/a/b", false, ""},         {"/a.d/b", false, ""},  {"\\a.d\\b", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string extension;
    EXPECT_EQ(GetFileExtension(c.path, extension), c.found) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
  }
}

TEST(FilePathTest, GetFullPathAndDirectory) {
  // Full paths are worked out from the text, so the files need not exist: "/a/./c/../b.txt" gives
  // "/a/b.txt", and ".." at the root stays at the root. A closing slash is kept and marks the last
  // name as a folder: the directory of "/a/b" is "/a/", that of "/a/b/" is itself.
  const std::string cwd = CurrentDirectory();
  struct Case {
    std::string path;
    std::string full;
    std::string directory;
  } cases[] = {
      {"/a/b.txt", "/a/b.txt", "/a/"},
      {"/a/b", "/a/b", "/a/"},
      {"/a/b/", "/a/b/", "/a/b/"},
      {"\\a\\b.txt", "/a/b.txt", "/a/"},
      {"/a/./c/../b.txt", "/a/b.txt", "/a/"},
      {"//a///b", "/a/b", "/a/"},
      {"/..", "/", "/"},
      {"/", "/", "/"},
      {"b.txt", cwd + "/b.txt", cwd + "/"},
      {"sub/", cwd + "/sub/", cwd + "/sub/"},
      {"../x", fs::path(cwd).parent_path().string() + "/x",
       fs::path(cwd).parent_path().string() + "/"},
  };
  for (const Case& c : cases) {
    // Both functions rewrite their argument, so each gets its own copy.
    std::string full = c.path;
    std::string directory = c.path;
    EXPECT_TRUE(GetFullPath(full)) << c.path;
    EXPECT_EQ(full, c.full) << c.path;
    EXPECT_TRUE(GetFullDirectoryPath(directory)) << c.path;
    EXPECT_EQ(directory, c.directory) << c.path;
  }

  // An empty path is a failure and does not stand for the current directory.
  std::string empty;
  EXPECT_FALSE(GetFullPath(empty));
  EXPECT_FALSE(GetFullDirectoryPath(empty));
  EXPECT_EQ(empty, "");
}

// --- module and special folders ---------------------------------------------

TEST(FilePathTest, FindPathIgnoringCase) {
  ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("Media/Sub"));
  dir.WriteFile("Media/Sub/Some File.wav", "x");
  // These two names can exist side by side only on a file system that distinguishes case.
  dir.WriteFile("Media/twin.txt", "a");
  dir.WriteFile("Media/TWIN.txt", "b");

  // Each step of the path is replaced by the spelling found on disk, folders included.
  std::string path = dir.Path("MEDIA/SUB/SOME FILE.WAV");
  EXPECT_TRUE(FindPathIgnoringCase(path));
  EXPECT_EQ(path, dir.Path("Media/Sub/Some File.wav"));
  path = dir.Path("media\\sub/");  // backslashes and a trailing separator
  EXPECT_TRUE(FindPathIgnoringCase(path));
  EXPECT_EQ(path, dir.Path("Media/Sub/"));
  {
    vuTest::ScopedCurrentDirectory inside(dir.Path());
    // A relative path is searched from the current directory and stays relative.
    std::string relative = "MEDIA/sub";
    EXPECT_TRUE(FindPathIgnoringCase(relative));
    EXPECT_EQ(relative, "Media/Sub");
  }
  // Exact names win; names that differ only by case are ambiguous; missing ones stay.
  path = dir.Path("Media/TWIN.txt");
  EXPECT_TRUE(FindPathIgnoringCase(path));
  EXPECT_EQ(path, dir.Path("Media/TWIN.txt"));
  // "Twin.TXT" fits both twin files and neither exactly, so there is no answer. On failure the
  // path comes back untouched, even where its first folder could be found.
  for (const char* name : {"Media/Twin.TXT", "Media/none.wav", "Nothing/Sub"}) {
    path = dir.Path(name);
    EXPECT_FALSE(FindPathIgnoringCase(path)) << name;
    EXPECT_EQ(path, dir.Path(name));
  }
}

TEST(FileModuleTest, EngineModuleIsTheRunningProgram) {
  std::string path, directory, name;
  ASSERT_EQ(GetEngineModulePath(path), 0);
  ASSERT_EQ(GetEngineModuleDirectory(directory), 0);
  ASSERT_EQ(GetEngineModuleName(name), 0);
  // The system's own link to the running program gives an independent answer to compare with.
  EXPECT_EQ(path, fs::canonical("/proc/self/exe").string());
  // This is the name of the test program itself, so renaming that program means changing this
  // line.
  EXPECT_EQ(name, "vu_core_tests");
  EXPECT_EQ(directory.back(), '/');
  EXPECT_EQ(directory + name, path);

  std::string viaNull;
  // A null handle stands for the running program.
  ASSERT_EQ(GetModulePath(viaNull, nullptr), 0);
  EXPECT_EQ(viaNull, path);
}

TEST(FileModuleTest, TempDirectory) {
  std::string result;
  {
    // The variable's value is taken as it stands and gains just the closing separator.
    ScopedEnvironment env("TMPDIR", std::string("/var/scratch"));
    ASSERT_EQ(GetTempDirectory(result), 0);
    EXPECT_EQ(result, "/var/scratch/");
  }
  // An unset and an empty variable must give the same default.
  for (auto value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnvironment env("TMPDIR", value);
    ASSERT_EQ(GetTempDirectory(result), 0);
    EXPECT_EQ(result, "/tmp/");
  }
}

TEST(FileModuleTest, ApplicationDataAndDocumentsFollowXdgThenHome) {
  ScopedEnvironment home("HOME", std::string("/home/tester"));
  // Unset so that the lookup of user-dirs.dirs goes to the invented home folder. With the real
  // value, the settings of whoever runs the test could change the documents folder.
  ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  std::string result;
  {
    ScopedEnvironment data("XDG_DATA_HOME", std::string("/data/share"));
    ScopedEnvironment docs("XDG_DOCUMENTS_DIR", std::string("/data/Documents/"));
    ASSERT_EQ(GetApplicationDataDirectory(result), 0);
    EXPECT_EQ(result, "/data/share/");
    ASSERT_EQ(GetDocumentsDirectory(result), 0);
    EXPECT_EQ(result, "/data/Documents/");
  }
  // Unset, empty or relative XDG values fall back on the home folder.
  for (auto value : {std::optional<std::string>(), std::optional<std::string>(""),
                     std::optional<std::string>("relative/dir")}) {
    ScopedEnvironment data("XDG_DATA_HOME", value);
    ScopedEnvironment docs("XDG_DOCUMENTS_DIR", value);
    ASSERT_EQ(GetApplicationDataDirectory(result), 0);
    EXPECT_EQ(result, "/home/tester/.local/share/");
    ASSERT_EQ(GetDocumentsDirectory(result), 0);
    EXPECT_EQ(result, "/home/tester/");
  }
}

// The desktop's user-directories convention: the environment, then the
// user-dirs.dirs file, then ~/Documents when it exists, then the home folder.
TEST(FileModuleTest, DocumentsFolderFollowsTheUserDirectoriesConvention) {
  ScratchDirectory scratch;
  const std::string home = scratch.Path("home");
  const std::string configHome = scratch.Path("config");
  // A line in the file counts only when its value is quoted and is absolute or begins with $HOME
  // as a whole step, which "$HOMEWORK" does not. "$HOME/" alone gives the home folder even when
  // ~/Documents exists; a line that is ignored leads on to ~/Documents.
  struct Case {
    const char* what;
    std::optional<std::string> environment;  ///< XDG_DOCUMENTS_DIR
    bool configHomeSet;                      ///< the file is in $XDG_CONFIG_HOME, else ~/.config
    const char* file;                        ///< user-dirs.dirs, null: none
    bool documentsExists;                    ///< ~/Documents
    std::string expected;                    ///< relative to home when not absolute
  } cases[] = {
      {"environment first", std::string("/data/Docs"), false,
       "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", true, "/data/Docs/"},
      {"file with $HOME", std::nullopt, false,
       "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
       true, "Docs/"},
      {"file in XDG_CONFIG_HOME", std::nullopt, true, "XDG_DOCUMENTS_DIR=\"$HOME/Cfg\"\n", false,
       "Cfg/"},
      {"absolute path, CR LF, blanks", std::nullopt, false,
       "  XDG_DOCUMENTS_DIR = \"/srv/my docs\"\r\n", false, "/srv/my docs/"},
      {"shell escapes", std::nullopt, false, "XDG_DOCUMENTS_DIR=\"$HOME/a\\\"b\\$c\"\n", false,
       "a\"b$c/"},
      {"last line wins", std::nullopt, false,
       "XDG_DOCUMENTS_DIR=\"$HOME/One\"\nXDG_DOCUMENTS_DIR=\"$HOME/Two\"\n", false, "Two/"},
      {"$HOME alone: no folder of its own", std::nullopt, false,
       "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", true, ""},
      {"commented out", std::nullopt, false, "#XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", true,
       "Documents/"},
      {"relative value ignored", std::nullopt, false, "XDG_DOCUMENTS_DIR=\"Docs\"\n", false, ""},
      {"other variables only", std::nullopt, false, "XDG_DOCUMENTS_DIRS=\"$HOME/x\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n", false, ""},
      {"$HOMEWORK is no $HOME", std::nullopt, false, "XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", false,
       ""},
      {"unquoted value ignored", std::nullopt, false, "XDG_DOCUMENTS_DIR=$HOME/Docs\n", true,
       "Documents/"},
      {"relative environment ignored", std::string("Docs"), false, nullptr, true, "Documents/"},
      {"no file, ~/Documents", std::nullopt, false, nullptr, true, "Documents/"},
      {"no file, no ~/Documents", std::nullopt, false, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are rebuilt for each case, or a file left by one case would decide the next.
    fs::remove_all(home);
    fs::remove_all(configHome);
    fs::create_directories(home);
    fs::create_directories(configHome);
    if (c.documentsExists) fs::create_directories(home + "/Documents");
    const std::string fileFolder = c.configHomeSet ? configHome : home + "/.config";
    if (c.file) {
      fs::create_directories(fileFolder);
      // Binary mode writes the CR LF case exactly as given.
      std::FILE* file = std::fopen((fileFolder + "/user-dirs.dirs").c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fputs(c.file, file);
      std::fclose(file);
    }
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment configVariable(
        "XDG_CONFIG_HOME", c.configHomeSet ? std::optional<std::string>(configHome) : std::nullopt);
    ScopedEnvironment documentsVariable("XDG_DOCUMENTS_DIR", c.environment);
    std::string result;
    ASSERT_EQ(GetDocumentsDirectory(result), 0);
    // An empty expected text is not absolute, so it becomes the home folder with its closing
    // slash.
    EXPECT_EQ(result, c.expected[0] == '/' ? c.expected : home + "/" + c.expected);
  }
}

TEST(FileModuleTest, CurrentDirectoryPath) {
  ScratchDirectory scratch;
  ScopedCurrentDirectory cd(scratch.Path());
  std::string result;
  ASSERT_EQ(GetCurrentDirectoryPath(result), 0);
  // Compared with the current directory as the system reports it, because the scratch path may
  // reach the same folder through a symbolic link.
  EXPECT_EQ(result, CurrentDirectory() + "/");
}

// Folders that cannot be found answer -2 and leave the result as it was,
// without a report: their callers say so ("failed to compute").
TEST(FileModuleTest, FoldersThatCannotBeFoundAreNotReported) {
  const std::string plugin = VU_TEST_PLUGIN_PATH;
  vucSharedLibrary library;
  {
    // Loaded by a relative path, the library's path needs the current directory.
    ScopedCurrentDirectory cd(fs::path(plugin).parent_path().string());
    // The leading "./" makes the loader take this as a path instead of searching its library
    // folders for the name.
    ASSERT_EQ(library.Load(("./" + fs::path(plugin).filename().string()).c_str()), 0);
    std::string path;
    ASSERT_EQ(GetModulePath(path, library.GetHandle()), 0);
    EXPECT_EQ(path, plugin);
  }
  ScratchDirectory scratch;
  fs::create_directory(scratch.Path("gone"));
  ScopedCurrentDirectory cd(scratch.Path("gone"));
  // The process now stands in a folder that no longer exists, so asking for the current directory
  // fails. The library was loaded by a relative path, so its full path can no longer be worked out
  // either.
  fs::remove(scratch.Path("gone"));
  vuLogCapture capture;
  std::string result = "kept";
  EXPECT_EQ(GetCurrentDirectoryPath(result), -2);
  EXPECT_EQ(GetModulePath(result, library.GetHandle()), -2);
  EXPECT_EQ(GetModuleDirectory(result, library.GetHandle()), -2);
  EXPECT_EQ(result, "kept");
  EXPECT_TRUE(capture.Records().empty()) << capture.Text();

  // No home folder: a user the system does not know, without $HOME. The
  // child's codes stay clear of 0 and of the sanitizers' own.
  const uid_t unknown = 54321;
  // Becoming another user needs root, and the number must belong to nobody. Otherwise the test
  // ends here, with its first half done.
  if (geteuid() != 0 || getpwuid(unknown)) return;
  // Giving up root cannot be undone, so it happens in a child process and the test program keeps
  // its rights and its environment.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) unsetenv(name);
    // The group goes first: once the user has changed, the process may no longer change its group.
    // Code 120 lies outside the range of the fault codes, 100 to 115.
    if (setgid(unknown) != 0 || setuid(unknown) != 0) _exit(120);
    int faults = 0;
    {
      vuLogCapture childCapture;
      std::string folder = "kept";
      // Each fault has its own bit, so one exit code can report several: a wrong answer here and a
      // changed folder give 1 + 4, exit code 105.
      if (GetApplicationDataDirectory(folder) != -2) faults |= 1;
      if (GetDocumentsDirectory(folder) != -2) faults |= 2;
      if (folder != "kept") faults |= 4;
      if (!childCapture.Records().empty()) faults |= 8;
    }
    // Ends the child at once, without running the exit handlers it inherited from the test
    // program. The block above has already closed the capture, since no destructors run here.
    _exit(100 + faults);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read, so this comes before the codes are
  // compared.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 120) << "the child could not become an unknown user";
  EXPECT_EQ(WEXITSTATUS(status), 100) << "faults (bits): " << WEXITSTATUS(status) - 100;
}

// --- directories and files on disk -------------------------------------------

TEST(FileDiskTest, CreateDirectoryRecursive) {
  ScratchDirectory scratch;
  const std::string deep = scratch.Path("x/y/z");
  ASSERT_EQ(CreateDirectoryRecursive(deep), 0);
  EXPECT_TRUE(fs::is_directory(deep));

  // Existing: success, nothing else made.
  ASSERT_EQ(CreateDirectoryRecursive(scratch.Path("x")), 0);
  // x holds one entry, y, so the second call added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.Path("x")), fs::directory_iterator()),
            1);

  // Relative paths, with either separator and with dot steps, go under the
  // current directory.
  ScopedCurrentDirectory cd(scratch.Path());
  ASSERT_EQ(CreateDirectoryRecursive("logs/a/b"), 0);
  EXPECT_TRUE(fs::is_directory(scratch.Path("logs/a/b")));
  ASSERT_EQ(CreateDirectoryRecursive("logs\\c\\d\\"), 0);
  EXPECT_TRUE(fs::is_directory(scratch.Path("logs/c/d")));
  // The dot steps are resolved before anything is made, so the folder e, which the path leaves
  // again, is not created.
  ASSERT_EQ(CreateDirectoryRecursive("./logs/e/../f"), 0);
  EXPECT_TRUE(fs::is_directory(scratch.Path("logs/f")));
  EXPECT_FALSE(fs::exists(scratch.Path("logs/e")));
}

TEST(FileDiskTest, CreateDirectoryRecursiveReportsAFileInTheWay) {
  ScratchDirectory scratch;
  scratch.WriteFile("file", "x");
  // The file is once the last step of the path and once a parent; both must fail the same way.
  for (const std::string& path : {scratch.Path("file"), scratch.Path("file/sub")}) {
    vuLogCapture cap;
    EXPECT_EQ(CreateDirectoryRecursive(path), -2) << path;
    EXPECT_TRUE(cap.Contains("system call failed: SHCreateDirectoryEx [")) << cap.Text();
  }
  // With a capture built on 0 the same failure leaves no record, but the result is still -2.
  vuLogCapture masked(0);
  EXPECT_EQ(CreateDirectoryRecursive(scratch.Path("file/sub")), -2);
  EXPECT_TRUE(masked.Records().empty());
}

TEST(FileDiskTest, ExistenceTests) {
  ScratchDirectory scratch;
  scratch.WriteFile("f.txt", "abc");
  fs::create_directory(scratch.Path("d"));
  // A link to a folder must count as a folder, not as a file.
  fs::create_symlink(scratch.Path("d"), scratch.Path("link"));
  struct Case {
    std::string path;
    bool directory;
    bool file;
  } cases[] = {
      {scratch.Path("f.txt"), false, true},
      {scratch.Path("d"), true, false},
      {scratch.Path("d") + "/", true, false},
      {scratch.Path("link"), true, false},
      {scratch.Path("missing"), false, false},
      {scratch.Path("f.txt/x"), false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryExists(c.path), c.directory) << c.path;
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
  }
}

TEST(FileDiskTest, FileSize) {
  ScratchDirectory scratch;
  scratch.WriteFile("f.bin", std::string(1234, 'x'));
  int64_t size = -1;
  ASSERT_EQ(GetFileSizeByName(scratch.Path("f.bin"), size), 0);
  EXPECT_EQ(size, 1234);

  vuLogCapture cap;
  // The marker must survive, because a failed call leaves the size alone.
  size = 7;
  EXPECT_EQ(GetFileSizeByName(scratch.Path("missing"), size), -2);
  EXPECT_EQ(size, 7);
  EXPECT_TRUE(cap.Contains("system call failed: GetFileAttributesEx [2:")) << cap.Text();
}

TEST(FileDiskTest, MakeFileWritableAndReadWrite) {
  ScratchDirectory scratch;
  scratch.WriteFile("f", "x");
  const std::string path = scratch.Path("f");
  // The group bit is there to show that adding write permission for the owner keeps the other
  // bits.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_EQ(MakeFileWritable(path), 0);
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Starting from no permissions shows that this call grants the owner both reading and writing,
  // and nobody else anything.
  fs::permissions(path, fs::perms::none);
  ASSERT_EQ(MakeFileReadWrite(path), 0);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // These two answer -1 on failure, where the size and folder functions answer -2.
  EXPECT_EQ(MakeFileWritable(scratch.Path("missing")), -1);
  EXPECT_EQ(MakeFileReadWrite(scratch.Path("missing")), -1);
}

TEST(FileDiskTest, OpenAndCloseOnlyWhenAsked) {
  ScratchDirectory scratch;
  // Null and empty both mean that no output file is wanted, so a null result here is no error.
  EXPECT_EQ(OpenFileIfPathGiven(nullptr, "w"), nullptr);
  EXPECT_EQ(OpenFileIfPathGiven("", "w"), nullptr);
  FILE* file = OpenFileIfPathGiven(scratch.Path("out.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  // Without ownership the call leaves the stream open and still answers 0, so callers can use it
  // for streams they were merely given.
  EXPECT_EQ(CloseFileIfOwned(file, false), 0);
  // Still open: writing works.
  EXPECT_EQ(PrintToFile(file, "%s=%d\n", "KEY", 12), 7);
  EXPECT_EQ(CloseFileIfOwned(file, true), 0);
  EXPECT_EQ(CloseFileIfOwned(nullptr, true), 0);
  EXPECT_EQ(PrintToFile(nullptr, "x"), -1);

  std::string text;
  // The text reaches the disk at the latest when the owned file is closed, so it is read back
  // after that.
  ASSERT_TRUE(ReadWholeFile(scratch.Path("out.txt").c_str(), text, "rb"));
  EXPECT_EQ(text, "KEY=12\n");
}

TEST(FileDiskTest, ReadWholeFile) {
  ScratchDirectory scratch;
  // Several 512-byte blocks, a CR LF at a block boundary and zero bytes.
  std::string bytes;
  // The pattern repeats every 251 bytes, which does not line up with the 512-byte blocks, so a
  // lost or swapped block shows.
  for (int i = 0; i < 1500; ++i) bytes += static_cast<char>(i % 251);
  // The length is given because the text holds a zero byte. CR lands at 510, LF at 511, the last
  // byte of the first block, and the zero at 512.
  bytes.replace(510, 3, "\r\n\0", 3);
  bytes += "end\r\nlast\r";
  scratch.WriteFile("data.bin", bytes);
  scratch.WriteFile("empty", "");

  std::string result = "stale";
  ASSERT_TRUE(ReadWholeFile(scratch.Path("data.bin").c_str(), result, "rb"));
  EXPECT_EQ(result, bytes);

  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Builds the expected text-mode result: a CR is dropped only when an LF follows. The length
    // check keeps the lone CR at the very end.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  ASSERT_TRUE(ReadWholeFileWrapper(scratch.Path("data.bin"), result, "r"));
  EXPECT_EQ(result, text);

  ASSERT_TRUE(ReadWholeFile(scratch.Path("empty").c_str(), result, "rb"));
  EXPECT_EQ(result, "");

  // Backslashes are accepted.
  std::string windowsStyle = scratch.Path("data.bin");
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  ASSERT_TRUE(ReadWholeFileWrapper(windowsStyle, result, "rb"));
  EXPECT_EQ(result, bytes);

  // A missing file, the folder itself and an empty path all fail, and each must clear the stale
  // result.
  for (const std::string& bad : {scratch.Path("missing"), scratch.Path(""), std::string()}) {
    result = "stale";
    EXPECT_FALSE(ReadWholeFileWrapper(bad, result, "rb")) << bad;
    EXPECT_EQ(result, "") << bad;
  }
  EXPECT_FALSE(ReadWholeFile(nullptr, result, "rb"));
  EXPECT_FALSE(ReadWholeFile(scratch.Path("data.bin").c_str(), result, nullptr));
}

// A read or a close that fails makes the result false; what was read stays,
// its line ends delivered as in any text-mode read.
TEST(FileDiskTest, AFailedReadKeepsWhatWasRead) {
  struct Stream {
    std::string bytes;
    size_t failAt;  // the read that would go past this offset fails
    bool failClose;
    size_t at = 0;
    static ssize_t Read(void* cookie, char* buffer, size_t size) {
      auto* stream = static_cast<Stream*>(cookie);
      // When failAt equals the size, even a read that would just find the end fails. The whole
      // cases expect success, so reading has to stop at the size passed in.
      if (stream->at >= stream->failAt) return -1;
      // Cuts the block short at failAt before the next read fails: with 512 bytes delivered and
      // failAt 700, a request for 512 gets 188.
      size_t count = std::min({size, stream->bytes.size() - stream->at, stream->failAt - stream->at});
      std::memcpy(buffer, stream->bytes.data() + stream->at, count);
      stream->at += count;
      return static_cast<ssize_t>(count);
    }
    static int Close(void* cookie) { return static_cast<Stream*>(cookie)->failClose ? -1 : 0; }
  };
  std::string bytes(1500, 'x');
  // The CR sits at 100 and the LF at 101, so the text form is one byte shorter. That is why 700
  // bytes read give 699 characters in the failing text-mode case.
  bytes.replace(100, 2, "\r\n");
  std::string text = bytes;
  text.erase(100, 1);
  const size_t all = bytes.size();
  struct Case {
    const char* what;
    size_t failAt;
    bool failClose;
    bool textMode;
    bool ok;
    std::string expected;
  } cases[] = {
      {"whole", all, false, false, true, bytes},
      {"whole, text mode", all, false, true, true, text},
      {"read fails", 700, false, false, false, bytes.substr(0, 700)},
      {"read fails, text mode", 700, false, true, false, text.substr(0, 699)},
      {"close fails", all, true, false, false, bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own stream; the position is left out and starts at 0.
    Stream stream{bytes, c.failAt, c.failClose};
    // The null entries mean the stream can neither be written nor moved, so its size has to be
    // handed to ReadOpenFile. That function also closes the file, which is how the failing close
    // reaches the result.
    FILE* file = fopencookie(&stream, "r", {&Stream::Read, nullptr, nullptr, &Stream::Close});
    ASSERT_NE(file, nullptr);
    setvbuf(file, nullptr, _IONBF, 0);  // each block its own read
    std::string result = "stale";
    EXPECT_EQ(ReadOpenFile(file, static_cast<int64_t>(all), result, c.textMode), c.ok);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(FileDiskTest, WriteDebuggerOutputOnlyWhenAsked) {
  {
    // Limited to this block, so the second half of the test starts without the variable.
    ScopedEnvironment env("VU_DEBUG_OUTPUT", std::string("1"));
    testing::internal::CaptureStderr();
    WriteDebuggerOutput("to the debugger\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to the debugger\n");
  }
  // With a debugger attached the output is written whatever the variable says, so the second half
  // could not expect silence.
  if (PlatformIsDebuggerAttached()) GTEST_SKIP() << "a debugger sees everything";
  ScopedEnvironment env("VU_DEBUG_OUTPUT", std::nullopt);
  testing::internal::CaptureStderr();
  WriteDebuggerOutput("dropped\n");
  // A null text must be ignored, not written or followed.
  WriteDebuggerOutput(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
