/*
 * Checks the header that ties a configuration file to its own name, its XML and the files it
 * lists. The header is 32 hexadecimal digits, then the file's name and the listed names, each
 * after a "|", closed by "||" with the XML right behind. The tests sign files in a scratch folder,
 * damage the text or a listed file, and expect the check to hand back the XML or refuse. The last
 * ones run the signing tool as a separate process and are built only when VU_SIGN_CONFIG_TOOL
 * gives its path.
 */
#include "apps/lounge/vuConfigIntegrity.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apps/lounge/vuLiteConfiguration.h"
#include "core/Base/vuException.h"
#include "tests/apps/lounge/vuLiteConfigTestSupport.h"
#include "vuLogCapture.h"
#include "vuTestFiles.h"

namespace {

const char kXml[] = "<?xml version=\"1.0\"?><MRL><RUD><scenario>a.xml</scenario></RUD></MRL>";

TEST(ConfigIntegrity, SignedTextChecksAndHandsBackTheXml) {
  vuConfigScratch scratch;
  scratch.Write("model.dat", "mesh bytes");
  scratch.Write("sub_keyframe.kf", "keyframe");
  std::filesystem::create_directories(scratch.Path("sub"));
  scratch.Write("sub/k.kf", "k");
  // Listed names are relative to the configuration's folder, and a backslash works as a separator:
  // "sub\k.kf" finds sub/k.kf.
  for (const std::vector<std::string>& listed :
       {std::vector<std::string>{}, {"model.dat"}, {"model.dat", "sub/k.kf"}, {"sub\\k.kf"}}) {
    const std::string path = scratch.WriteSigned("Scene.xml", kXml, listed);
    const std::string text = vuReadFile(path);
    std::string xml;
    EXPECT_TRUE(CheckConfigIntegrity(path, text, xml)) << text;
    EXPECT_EQ(xml, kXml);
    // Stripping is given no path, so it cannot look at listed files: it only cuts the header off,
    // and must yield the same XML as the full check.
    EXPECT_EQ(StripConfigIntegrityHeader(text), kXml);
  }
}

TEST(ConfigIntegrity, HeaderLayoutAndUpperCaseDigits) {
  vuConfigScratch scratch;
  scratch.Write("model.dat", "mesh bytes");
  const std::string path = scratch.WriteSigned("Scene.xml", kXml, {"model.dat"});
  std::string text = vuReadFile(path);
  ASSERT_GT(text.size(), 33u);
  // The digest fills positions 0 to 31, so the part from 32 up to the XML is the list of names
  // with its closing "||".
  EXPECT_EQ(text.substr(32, text.find(kXml) - 32), "|Scene.xml|model.dat||");
  // Only the 32 digits are raised to upper case. The names behind them must keep theirs, since
  // they have to match files.
  std::transform(text.begin(), text.begin() + 32, text.begin(),
                 [](char c) { return static_cast<char>(std::toupper(c)); });
  std::string xml;
  EXPECT_TRUE(CheckConfigIntegrity(path, text, xml));
}

TEST(ConfigIntegrity, EveryBrokenHeaderOrCoveredFileFails) {
  // Each case spoils either the signed text in memory or a file in the folder; the signed file on
  // disk stays as written.
  struct Case {
    const char* what;
    std::function<void(vuConfigScratch&, std::string&)> spoil;
  };
  // Offsets used below: 32 is the first "|", and the own name takes the 9 characters from 33 to
  // 41. An extra "|" at 33 therefore closes the header before any name, and a cut at 40 ends
  // inside the name, before the closing "||".
  const std::vector<Case> cases = {
      {"a byte of the XML", [](vuConfigScratch&, std::string& t) { t[t.size() - 3] ^= 1; }},
      {"a byte of a listed file", [](vuConfigScratch& s, std::string&) { s.Write("model.dat", "mesh bytez"); }},
      {"a deleted listed file", [](vuConfigScratch& s, std::string&) { std::filesystem::remove(s.Path("model.dat")); }},
      {"an empty listed file", [](vuConfigScratch& s, std::string&) { s.Write("model.dat", ""); }},
      {"a digit of the digest", [](vuConfigScratch&, std::string& t) { t[0] = t[0] == '0' ? '1' : '0'; }},
      {"a digit that is not hex", [](vuConfigScratch&, std::string& t) { t[5] = 'g'; }},
      {"under 36 bytes", [](vuConfigScratch&, std::string& t) { t.resize(35); }},
      {"|| after the digest", [](vuConfigScratch&, std::string& t) { t.insert(33, "|"); }},
      {"another first name", [](vuConfigScratch&, std::string& t) { t.replace(33, 9, "Other.xml"); }},
      {"the own name by another path", [](vuConfigScratch&, std::string& t) { t.replace(33, 9, "./Scene.xml"); }},
      {"the own name through ..", [](vuConfigScratch&, std::string& t) { t.replace(33, 9, "x/../Scene.xml"); }},
      {"no || at all", [](vuConfigScratch&, std::string& t) { t = t.substr(0, 40); }},
      {"no header", [](vuConfigScratch&, std::string& t) { t = kXml; }},
      {"a device", [](vuConfigScratch&, std::string& t) {
         const size_t at = t.find("model.dat");
         // Surplus ".." at the root stay at the root, so the path reaches /dev/zero. That device
         // never ends, and a check that read it to its end would hang.
         t.replace(at, 9, "../../../../../../../../dev/zero");
       }},
  };
  for (const Case& c : cases) {
    // A new folder per case, so a listed file deleted or changed in one does not fail the next.
    vuConfigScratch scratch;
    scratch.Write("model.dat", "mesh bytes");
    const std::string path = scratch.WriteSigned("Scene.xml", kXml, {"model.dat"});
    std::string text = vuReadFile(path);
    c.spoil(scratch, text);
    // A refused check must leave the output alone, so a caller never gets XML that did not pass.
    std::string xml = "untouched";
    vuLogCapture log;
    EXPECT_FALSE(CheckConfigIntegrity(path, text, xml)) << c.what;
    EXPECT_EQ(xml, "untouched") << c.what;
    // The cause goes to standard error with the load's failure, not to the log.
    EXPECT_FALSE(log.Contains(path)) << c.what << ": " << log.Text();
  }
}

// Each digit pair is read as a hexadecimal number as far as it goes: a pair
// whose partial read gives the digest's byte checks, another fails.
TEST(ConfigIntegrity, DigestPairsAreReadAsFarAsTheyGo) {
  vuConfigScratch scratch;
  // A signed text with a digest byte below 16 ("0x" in the header).
  std::string path, text;
  // 16 means that no suitable pair was found, as the digest has the pairs 0 to 15.
  size_t pair = 16;
  // Each variant changes the XML and with it the digest. With evenly spread digits about 64 in 100
  // digests have a pair that starts with 0, so 200 tries are ample.
  for (int variant = 0; pair == 16 && variant < 200; ++variant) {
    path = scratch.WriteSigned("Scene.xml", std::string(kXml) + "<!--" + std::to_string(variant) + "-->");
    text = vuReadFile(path);
    for (pair = 0; pair < 16 && text[2 * pair] != '0'; ++pair) {
    }
  }
  ASSERT_LT(pair, 16u);
  const char low = text[2 * pair + 1];
  // Take the byte 7, written "07". "7g" and "7z" stop at the letter and still read as 7, and " 7"
  // skips the space. "1g" reads as 1 and fails; for a low digit of 1 the wrong one is 2 instead.
  struct Case {
    std::string digits;
    bool checks;
  } cases[] = {{std::string(1, low) + "g", true},
               {std::string(1, low) + "z", true},
               {std::string(" ") + low, true},
               {std::string(1, low == '1' ? '2' : '1') + "g", false}};
  for (const Case& c : cases) {
    std::string changed = text;
    changed.replace(2 * pair, 2, c.digits);
    std::string xml;
    EXPECT_EQ(CheckConfigIntegrity(path, changed, xml), c.checks) << c.digits << " for 0" << low;
  }
}

TEST(ConfigIntegrity, SigningRefusesUnusableNamesAndMissingFiles) {
  vuConfigScratch scratch;
  std::string header, error;
  // An empty name or one with "|" in it would break the header apart, as "|" separates the names
  // and "||" closes them. A missing file has no bytes to sign.
  for (const std::vector<std::string>& listed :
       {std::vector<std::string>{""}, {"a|b"}, {"missing.dat"}}) {
    EXPECT_FALSE(MakeConfigIntegrityHeader(scratch.Path("Scene.xml"), kXml, listed, header, error));
    EXPECT_FALSE(error.empty());
  }
}

#ifdef VU_SIGN_CONFIG_TOOL
/// Starts the signing tool on `arguments`; its process id, or -1.
pid_t StartSigningTool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), VU_SIGN_CONFIG_TOOL);
  std::vector<char*> argv;
  // The pointers lead into the strings of arguments, so that vector must not change until the tool
  // is started. The null pushed afterwards ends the list.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns an error number rather than setting errno, so anything but 0 means that no
  // child exists.
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return child;
}

/// The exit code of a started tool, or -1.
int ExitCode(pid_t child) {
  if (child < 0) return -1;
  int status = 0;
  waitpid(child, &status, 0);
  // A tool ended by a signal gives -1, so a crash can never pass for an orderly refusal with code
  // 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunSigningTool(std::vector<std::string> arguments) {
  return ExitCode(StartSigningTool(std::move(arguments)));
}

TEST(ConfigIntegrity, SigningToolSignsAndResignsAUsersFile) {
  vuConfigScratch scratch;
  scratch.Write("model.dat", "mesh bytes");
  const std::string xml = "<MRL><window><title>mine</title></window></MRL>";
  const std::string path = scratch.Write("Scene.xml", xml);
  ASSERT_EQ(RunSigningTool({path, "model.dat"}), 0);
  LiteConfiguration settings;
  settings.Load(path, "", "");
  EXPECT_EQ(settings.title, "mine");

  // Edited data refuses the load until the file is signed again.
  scratch.Write("model.dat", "new mesh bytes");
  // A fresh configuration for each load, so nothing from the first successful one can carry over.
  EXPECT_THROW(LiteConfiguration().Load(path, "", ""), vucException);
  ASSERT_EQ(RunSigningTool({path, "model.dat"}), 0);
  EXPECT_NO_THROW(LiteConfiguration().Load(path, "", ""));
  // Signing a file again replaces its header: a second one put in front of the first would still
  // be there after stripping.
  EXPECT_EQ(StripConfigIntegrityHeader(vuReadFile(path)), xml);

  EXPECT_NE(RunSigningTool({path, "missing.dat"}), 0);
  EXPECT_NE(RunSigningTool({}), 0);
}

TEST(ConfigIntegrity, SigningToolRefusesAFileTheProgramCannotLoad) {
  vuConfigScratch scratch;
  // 100000 nested elements that are never closed: a reader that recurses without a limit would run
  // out of stack, and ExitCode would give -1 instead of the expected 1.
  std::string deep = "<MRL>";
  for (int i = 0; i < 100000; ++i) deep += "<window>";
  const std::vector<std::string> texts = {std::string(), std::string(" \n"),
                                          std::string("<MRL><window></MRL>"), std::string("<LRM/>"), deep};
  // Each text in a folder of its own, two tools side by side (more would
  // load the machine under suites that count time beside this one).
  for (size_t first = 0; first < texts.size(); first += 2) {
    std::vector<std::string> paths;
    std::vector<pid_t> tools;
    // The bound covers an odd count: five texts run as 2, 2 and 1.
    for (size_t i = first; i < std::min(first + 2, texts.size()); ++i) {
      std::filesystem::create_directories(scratch.Path(std::to_string(i)));
      paths.push_back(scratch.Write(std::to_string(i) + "/Scene.xml", texts[i]));
      tools.push_back(StartSigningTool({paths.back()}));
    }
    for (size_t k = 0; k < tools.size(); ++k) {
      EXPECT_EQ(ExitCode(tools[k]), 1) << texts[first + k].substr(0, 40);
      // A refused file keeps its bytes, so a failed signing never costs the user the text.
      EXPECT_EQ(vuReadFile(paths[k]), texts[first + k]) << "written";
    }
  }
}

// --help prints the usage on standard output and ends with code 0; a file
// named after it is not looked for.
TEST(ConfigIntegrity, SigningToolHelpPrintsTheUsage) {
  vuConfigScratch scratch;
  const std::string output = scratch.Path("stdout.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens the file as its descriptor 1, so the tool's standard output lands there while
  // that of the tests stays as it is.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> arguments = {VU_SIGN_CONFIG_TOOL, "--help"};
  std::vector<char*> argv = {arguments[0].data(), arguments[1].data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Waiting comes before reading: the usage is complete in the file only once the tool has ended.
  EXPECT_EQ(ExitCode(child), 0);
  const std::string usage = vuReadFile(output);
  // rfind from position 0 can match only at the start, so this asks that the output begins with
  // "usage: ".
  EXPECT_EQ(usage.rfind("usage: ", 0), 0u) << usage;
  EXPECT_NE(usage.find("<configuration file> [listed file ...]\n"), std::string::npos) << usage;
}
#endif

}  // namespace
