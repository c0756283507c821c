/*
 * Checks when a usage record is sent and what its address holds. The fixture points the
 * process-wide setup at a scratch configuration folder, a loopback server and a scripted adapter
 * list, so a test writes the flag, calls the sender and reads back the requests the server
 * received. The setup, counters and configuration variable are shared by the whole process, so
 * they are saved before each fixture test and put back after it. The plain tests at the end call
 * the address builder, the adapter search and the update page opener directly.
 */
#include "apps/quillon/app/vuUsageMetrics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/Base/vuException.h"
#include "platform/vuPlatformShellOpen.h"
#include "tests/apps/quillon/app/vuLoopbackHttpServer.h"
#include "vuRunProgram.h"

namespace {

using Adapters = std::vector<std::vector<uint8_t>>;

// The edition's registry in a scratch configuration folder, the record service
// on a loopback server and a scripted adapter list.
class UsageMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy named in the environment could take the request away from the loopback server.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    char pattern[] = "/tmp/vu_usage_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Kept apart from the saved text, so that a variable set to an empty string is not confused
    // with one that was unset.
    m_hadConfig = previous != nullptr;
    if (previous) m_savedConfig = previous;
    setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    m_savedSetup = UsageMetricsSetup();
    m_savedCounters = UsageCounters();
    UsageMetricsSetup().registryKey = "Maker/Product/Edition";
    UsageMetricsSetup().recordService = m_server.Url("/index.php/record/data/");
    SetAdapters({{0, 0, 0, 0, 0, 0}, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}});
    // Object 1 found twice for 3 s each, D pressed once, last frame at 41.7 s.
    vusUsageCounters counters;
    counters.lastFrameSecond = 41;
    counters.foundCount[1] = 2;
    counters.seenSeconds[1] = 6;
    counters.dPresses = 1;
    UsageCounters() = counters;
  }
  void TearDown() override {
    UsageMetricsSetup() = m_savedSetup;
    UsageCounters() = m_savedCounters;
    if (m_hadConfig)
      setenv("XDG_CONFIG_HOME", m_savedConfig.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    vuTest::RunProgram({"rm", "-rf", m_folder});
  }

  void SetAdapters(const Adapters& adapters) {
    // The list is captured by value because the callback outlives the caller's argument.
    UsageMetricsSetup().listAdapters = [adapters](Adapters& out) {
      out = adapters;
      return true;
    };
  }
  // Each call truncates the file, so a null value leaves it without a Metrics line. The folders
  // may remain from an earlier call, so the mkdir results are not checked.
  void WriteFlag(const char* value) {
    mkdir((m_folder + "/Maker").c_str(), 0755);
    mkdir((m_folder + "/Maker/Product").c_str(), 0755);
    std::ofstream file(m_folder + "/Maker/Product/Edition.reg");
    if (value) file << "Metrics=" << value << "\n";
  }
  std::vector<std::string> RequestLines() const {
    std::vector<std::string> lines;
    for (const std::string& request : m_server.Requests()) lines.push_back(request.substr(0, request.find("\r\n")));
    return lines;
  }

  vuTest::LoopbackHttpServer m_server;
  std::string m_folder;

 private:
  bool m_hadConfig = false;
  std::string m_savedConfig;
  vusUsageMetricsSetup m_savedSetup;
  vusUsageCounters m_savedCounters;
};

TEST_F(UsageMetricsTest, TheFlagAloneSendsTheRecord) {
  // After the address come second 41, a found count and seen seconds for objects 0 to 3 (0_0, 2_6,
  // 0_0, 0_0), then the xz, D and A presses (0_1_0).
  const std::string expected = "GET /index.php/record/data/0-1a-2b-3c-4d-5e_41_0_0_2_6_0_0_0_0_0_1_0 HTTP/1.1";
  struct Case {
    const char* flag;  // null: no value
    // "10" sends but " 1" does not: text after the leading 1 is accepted, a space before it is
    // not.
    bool sent;
  } cases[] = {{"1", true}, {"10", true}, {"0", false}, {" 1", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag ? c.flag : "(none)");
    WriteFlag(c.flag);
    // The server keeps the requests of earlier cases, so each case is judged by how far the count
    // grows.
    const size_t before = m_server.Requests().size();
    SendUsageMetrics();
    const auto lines = RequestLines();
    ASSERT_EQ(lines.size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      EXPECT_EQ(lines.back(), expected);
    }
  }
}

TEST_F(UsageMetricsTest, NothingIsSentWithoutAnAdapterAddressOrAfterAPlannedExit) {
  WriteFlag("1");
  SetAdapters({{0, 0, 0, 0, 0, 0}});
  SendUsageMetrics();
  UsageMetricsSetup().listAdapters = [](Adapters&) { return false; };
  SendUsageMetrics();
  EXPECT_TRUE(m_server.Requests().empty());

  // With a usable address back in place, only the exceptions can hold the record back; the normal
  // return at the end shows that this same setup does send.
  SetAdapters({{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}});
  EXPECT_THROW(RunThenSendUsageMetrics([] { throw vucException_PlanifiedExit(); }),
               vucException_PlanifiedExit);
  EXPECT_THROW(RunThenSendUsageMetrics([] { throw vucException("run failed"); }), vucException);
  EXPECT_TRUE(m_server.Requests().empty());
  RunThenSendUsageMetrics([] {});
  EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST(UsageRecordAddress, WritesBytesWithoutLeadingZerosThenTheCounters) {
  vusUsageCounters counters;
  counters.lastFrameSecond = 7;
  for (int i = 0; i < 4; ++i) {
    counters.foundCount[i] = i + 1;
    counters.seenSeconds[i] = 10 * (i + 1);
  }
  counters.xzPresses = 3;
  counters.dPresses = 4;
  counters.aPresses = 5;
  EXPECT_EQ(BuildUsageRecordAddress("s/", {0x00, 0x0f, 0xf0, 0xff}, counters),
            "s/0-f-f0-ff_7_1_10_2_20_3_30_4_40_3_4_5");
  std::vector<uint8_t> address;
  // The all-zero entry is passed over and {0, 1} is taken before {2}: one non-zero byte is enough,
  // and the first match wins.
  EXPECT_TRUE(FindAdapterAddress({{0, 0}, {0, 1}, {2}}, address));
  EXPECT_EQ(address, (std::vector<uint8_t>{0, 1}));
  EXPECT_FALSE(FindAdapterAddress({{0, 0, 0}, {}}, address));
}

TEST(UpdatePage, OpensThePageThroughTheDesktop) {
  std::vector<std::string> opened;
  SetShellOpenHandler([&opened](const std::string& address) {
    opened.push_back(address);
    return 0;
  });
  OpenUpdatePage();
  // The handler holds a reference to the local vector, so it is removed before a failing assertion
  // can leave the test.
  SetShellOpenHandler(nullptr);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], UsageMetricsSetup().updatePage);
  EXPECT_NE(opened[0].find("/updates/updates.htm"), std::string::npos);
}

}  // namespace
