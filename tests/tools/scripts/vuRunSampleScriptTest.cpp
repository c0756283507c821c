// scripts/run-sample as a user calls it: --help prints its options, and each
// bad argument is refused before anything is built or started, with a line
// naming the argument and what is wrong with it.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Starts the script as a child process and compares its exit code, standard output and standard
// error with exact expectations. RunSampleScript builds the argument list, sends both streams to
// files, waits for the end and reads the files back into a vuScriptRun. The fixture gives each
// test a folder of its own for these files and for the inputs a case needs. Runs in one folder
// share out.txt and error.txt, so they must follow one another.
extern char** environ;

namespace {

struct vuScriptRun {
  int status = -1;  ///< exit code; -1 when it did not run or end normally
  std::string out, error;
};

std::string vuReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, the same as an empty file.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The script with these arguments, no shell between; its output through files
// in `folder`.
vuScriptRun RunSampleScript(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<std::string> all = {VU_RUN_SAMPLE_SCRIPT};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so `all` must be complete before this loop and
  // stay unchanged until the spawn; adding an element later could move the strings.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = folder + "out.txt", error = folder + "error.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as standard input, a script that tries to read gets end of file instead of
  // waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC drops the text of the previous run, which matters because the tests call the script
  // repeatedly with the same folder.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, error.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  vuScriptRun run;
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Done before the early return so that a failed start releases the actions too.
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. The untouched status of -1 matches neither the
  // 0 nor the 2 the tests expect.
  if (started != 0) return run;
  int status = 0;
  // A signal can interrupt the wait; without the retry the output might be read while the script
  // is still writing.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A script ended by a signal has no exit code and keeps -1.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = vuReadWholeFile(out);
  run.error = vuReadWholeFile(error);
  return run;
}

class RunSampleScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart, and the closing slash lets
    // callers append a file name directly.
    m_folder = ::testing::TempDir() + "vuRunSampleScriptTest_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Clears what an interrupted earlier run may have left; the cases below rely on absent.mp4 and
    // none/ not existing.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string m_folder;
};

TEST_F(RunSampleScriptTest, HelpPrintsEveryOption) {
  for (const char* help : {"--help", "-h"}) {
    const vuScriptRun run = RunSampleScript({help}, m_folder);
    EXPECT_EQ(run.status, 0) << help;
    // rfind with position 0 can match only at the very start, so this is a prefix test: text
    // printed before the usage line fails it.
    EXPECT_EQ(run.out.rfind("usage: scripts/run-sample", 0), 0u) << run.out;
    for (const char* option : {"--program NAME", "--sample FOLDER", "--webcam", "--movie FILE", "--screenshot FILE",
                               "--seconds N", "--help"})
      EXPECT_NE(run.out.find(option), std::string::npos) << option << " in:\n" << run.out;
    EXPECT_EQ(run.error, "");
  }
}

TEST_F(RunSampleScriptTest, ABadArgumentIsNamedWithWhatIsWrong) {
  const std::string empty = m_folder + "empty.mp4";
  // Creates a file of zero bytes, so that the path exists and the case reaches the "empty" message
  // rather than "no such file".
  std::ofstream(empty).close();
  const std::string folder = m_folder + "pictures/";
  std::filesystem::create_directories(folder);
  struct Case {
    std::vector<std::string> arguments;
    std::string line;  ///< the first line on standard error
  };
  // Neighbouring cases mark where one message gives way to another. After --movie, the word
  // --seconds counts as an option and not as a value, while -3 after --seconds is taken as a value
  // and refused as a number. "0.00" is well formed but still not above 0.
  const Case cases[] = {
      {{"--movie"}, "run-sample: --movie needs a value"},
      {{"--movie", "--seconds", "3"}, "run-sample: --movie needs a value (not the option --seconds)"},
      {{"--movie", m_folder + "absent.mp4"},
       "run-sample: --movie " + m_folder + "absent.mp4: no such file or folder"},
      {{"--movie", empty}, "run-sample: --movie " + empty + ": the file is empty"},
      {{"--seconds"}, "run-sample: --seconds needs a value"},
      {{"--seconds", "abc"}, "run-sample: --seconds abc: not a number of seconds (such as 8 or 2.5)"},
      {{"--seconds", "-3"}, "run-sample: --seconds -3: not a number of seconds (such as 8 or 2.5)"},
      {{"--seconds", "1.2.3"},
       "run-sample: --seconds 1.2.3: not a number of seconds (such as 8 or 2.5)"},
      {{"--seconds", "0"}, "run-sample: --seconds 0: it must be above 0"},
      {{"--seconds", "0.00"}, "run-sample: --seconds 0.00: it must be above 0"},
      {{"--screenshot"}, "run-sample: --screenshot needs a value"},
      {{"--screenshot", m_folder + "none/shot.png"},
       "run-sample: --screenshot " + m_folder + "none/shot.png: the folder " + m_folder +
           "none does not exist"},
      {{"--screenshot", m_folder + "shot.jpg"},
       "run-sample: --screenshot " + m_folder +
           "shot.jpg: the picture is saved as PNG: give a name ending in .png"},
      {{"--screenshot", folder},
       "run-sample: --screenshot " + folder + ": a file name is needed, not a folder"},
      {{"--program", "other"},
       "run-sample: --program other: unknown program (marbrel, quillon or frostel)"},
      {{"--sample"}, "run-sample: --sample needs a value"},
      {{"--sample", "absent"},
       "run-sample: --sample absent: samples/absent is not a start directory (no Scene.xml)"},
      {{"--sample", "planar_target"},
       "run-sample: --sample planar_target: samples/planar_target is not a start directory (no "
       "Scene.xml)"},
      {{"--sample", "../samples/marbrel"},
       "run-sample: --sample ../samples/marbrel: the name of a folder of samples/, such as "
       "marbrel_shadows"},
      {{"--fast"}, "run-sample: unknown option: --fast"},
      // A good argument before a bad one: the bad one is still refused.
      {{"--seconds", "2.5", "--movie", m_folder + "absent.mp4"},
       "run-sample: --movie " + m_folder + "absent.mp4: no such file or folder"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " " + a;
    // All cases fail at the same lines, so the trace is what tells which arguments were in use.
    SCOPED_TRACE(shown);
    const vuScriptRun run = RunSampleScript(c.arguments, m_folder);
    EXPECT_EQ(run.status, 2);
    // Compares the whole stream, so any extra line fails. For --fast it must be "run-sample:
    // unknown option: --fast", then the hint, each ended by a newline.
    EXPECT_EQ(run.error, c.line + "\nrun-sample --help shows the options\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
