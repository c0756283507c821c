/*
 * Loads a small test plugin and the system's libm through vucSharedLibrary, and follows what the
 * object holds through load, replacement, failure, unload and destruction. Return codes show
 * whether a load worked, while /proc/self/maps shows whether the plugin has really left the
 * process. The mapping checks rely on each test releasing its library, since a handle kept by one
 * would keep the plugin mapped for the next.
 */
#include "core/System/vuSharedLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/System/vuFile.h"
#include "vuLogCapture.h"
#include "vuSystemTestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kPluginPath = VU_TEST_PLUGIN_PATH;  // beside vu_core_tests
const char* kAnswer = "vuTestPluginAnswer";

// Whether the file is mapped into this process.
bool IsMapped(const std::string& path) {
  // The maps file lists resolved paths, so links and relative parts must go first. canonical
  // throws when the file does not exist.
  const std::string wanted = fs::canonical(path).string();
  std::ifstream maps("/proc/self/maps");
  std::string line;
  // The path is the last field of a maps line, so comparing line ends is enough and the address
  // columns need no parsing.
  while (std::getline(maps, line))
    if (line.size() >= wanted.size() && line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
      return true;
  return false;
}

// The pointer must belong to a function that takes nothing and returns int, because the cast
// checks nothing.
int CallAnswer(void* function) { return reinterpret_cast<int (*)()>(function)(); }

TEST(SharedLibraryTest, NameForms) {
  // Cuts the three characters of ".so", so ".../vuTestPlugin.so" becomes ".../vuTestPlugin.dll", a
  // file name the loader has to translate.
  std::string asDll = kPluginPath.substr(0, kPluginPath.size() - 3) + ".dll";
  std::string withBackslashes = asDll;
  for (char& c : withBackslashes)
    if (c == '/') c = '\\';
  // A bare name is found in the program's folder, where the plugin is built.
  for (const std::string& name :
       {kPluginPath, asDll, withBackslashes, std::string("vuTestPlugin.dll"),
        std::string("vuTestPlugin.DLL"), std::string("vuTestPlugin")}) {
    // Declared inside the loop so that each name starts with an empty object and its destructor
    // releases the plugin before the next one. The mapping check after the loop depends on that.
    vucSharedLibrary library;
    ASSERT_EQ(library.Load(name.c_str()), 0) << name;
    EXPECT_TRUE(library.IsLoaded());
    void* answer = library.GetFunction(kAnswer);
    ASSERT_NE(answer, nullptr) << name;
    EXPECT_EQ(CallAnswer(answer), 42);
  }
  EXPECT_FALSE(IsMapped(kPluginPath));
}

TEST(SharedLibraryTest, SystemLoaderFindsOtherBareNames) {
  vucSharedLibrary library;
  ASSERT_EQ(library.Load("libm.so.6"), 0);
  EXPECT_NE(library.GetFunction("cos"), nullptr);
}

TEST(SharedLibraryTest, SecondLoadReplacesTheFirst) {
  vucSharedLibrary library;
  ASSERT_EQ(library.Load(kPluginPath.c_str()), 0);
  EXPECT_TRUE(IsMapped(kPluginPath));
  // No Unload comes between the two loads, so Load itself has to let go of the plugin.
  ASSERT_EQ(library.Load("libm.so.6"), 0);
  EXPECT_FALSE(IsMapped(kPluginPath));
  vuLogCapture cap;
  // The plugin's function must be gone while cos is found, which shows that lookups go to the new
  // library.
  EXPECT_EQ(library.GetFunction(kAnswer), nullptr);
  EXPECT_NE(library.GetFunction("cos"), nullptr);
}

TEST(SharedLibraryTest, DestructorAndUnloadRelease) {
  {
    vucSharedLibrary library;
    ASSERT_EQ(library.Load(kPluginPath.c_str()), 0);
    EXPECT_TRUE(IsMapped(kPluginPath));
  }
  EXPECT_FALSE(IsMapped(kPluginPath));

  vucSharedLibrary library;
  ASSERT_EQ(library.Load(kPluginPath.c_str()), 0);
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_FALSE(IsMapped(kPluginPath));
  library.Unload();  // nothing held: no effect
}

TEST(SharedLibraryTest, FailedLoadIsReportedAndLeavesNothing) {
  vuTest::ScratchDirectory scratch;
  scratch.WriteFile("NotALibrary.so", "plain text");
  vucSharedLibrary library;
  // Starts with a library held, so the failures below also show that a failed Load drops the
  // earlier one.
  ASSERT_EQ(library.Load(kPluginPath.c_str()), 0);
  // One name has no file at all. The other leads to NotALibrary.so, which exists but holds plain
  // text.
  for (const std::string& name :
       {std::string("vuNoSuchLibrary.dll"), scratch.Path("NotALibrary.dll")}) {
    vuLogCapture cap;
    EXPECT_EQ(library.Load(name.c_str()), -2) << name;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(cap.Contains("system call failed: dlopen [0:")) << cap.Text();
  }
  EXPECT_FALSE(IsMapped(kPluginPath));

  // No name is a failed load like any other (dlopen would give the program itself).
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    vuLogCapture cap;
    EXPECT_EQ(library.Load(name), -2);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(cap.Contains("system call failed: dlopen [0:no library name]")) << cap.Text();
  }

  vuLogCapture masked(0);
  // The failure still answers -2 when the capture is set up with 0, but no record arrives.
  EXPECT_EQ(library.Load("vuNoSuchLibrary.dll"), -2);
  EXPECT_TRUE(masked.Records().empty());
}

TEST(SharedLibraryTest, GetFunctionWarnings) {
  vucSharedLibrary library;
  {
    vuLogCapture cap;
    EXPECT_EQ(library.GetFunction(kAnswer), nullptr);
    // A single record means the lookup stopped at the warning and made no dlsym call that could
    // add an error.
    ASSERT_EQ(cap.Records().size(), 1u) << cap.Text();
    EXPECT_EQ(cap.Records()[0].level, vucLogLevel_Warning);
    EXPECT_EQ(cap.Records()[0].message,
              "Sharedlibray not loaded. Cannot find function:vuTestPluginAnswer");
  }
  ASSERT_EQ(library.Load(kPluginPath.c_str()), 0);
  {
    vuLogCapture cap;
    EXPECT_EQ(library.GetFunction("vuMissing"), nullptr);
    // With a library held there are two records in a fixed order: the warning with the function's
    // name, then the failed dlsym.
    ASSERT_EQ(cap.Records().size(), 2u) << cap.Text();
    EXPECT_EQ(cap.Records()[0].level, vucLogLevel_Warning);
    EXPECT_EQ(cap.Records()[0].message, "Sharedlibray cannot find function:vuMissing");
    EXPECT_EQ(cap.Records()[1].level, vucLogLevel_Error);
    // rfind with position 0 matches only at the start of the message, which leaves the system's
    // own error text free to vary.
    EXPECT_EQ(cap.Records()[1].message.rfind("system call failed: dlsym [0:", 0), 0u)
        << cap.Records()[1].message;
  }
  {
    vuLogCapture cap;
    EXPECT_EQ(library.GetFunction(nullptr), nullptr);
    EXPECT_TRUE(cap.Contains("Sharedlibray cannot find function:")) << cap.Text();
  }
}

TEST(SharedLibraryTest, ModulePathsOfALoadedLibrary) {
  vucSharedLibrary library;
  ASSERT_EQ(library.Load("vuTestPlugin.dll"), 0);
  std::string path, directory, name;
  ASSERT_EQ(GetModulePath(path, library.GetHandle()), 0);
  ASSERT_EQ(GetModuleDirectory(directory, library.GetHandle()), 0);
  ASSERT_EQ(GetModuleName(name, library.GetHandle()), 0);
  EXPECT_EQ(fs::canonical(path), fs::canonical(kPluginPath));
  EXPECT_EQ(name, "vuTestPlugin.so");
  // Holds only if the directory ends with its separator, since nothing is put between the two
  // parts.
  EXPECT_EQ(directory + name, path);

  std::string program;
  ASSERT_EQ(GetEngineModuleDirectory(program), 0);
  EXPECT_EQ(fs::canonical(directory), fs::canonical(program));
}

}  // namespace
