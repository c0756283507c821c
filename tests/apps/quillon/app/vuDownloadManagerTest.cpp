#include "apps/quillon/app/vuDownloadManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/apps/quillon/app/vuLoopbackHttpServer.h"
#include "vuLogCapture.h"
#include "vuRunProgram.h"
#include "vuSanitizer.h"

extern char** environ;

namespace {

using vuTest::LoopbackHttpServer;

// Records every status and data call, in order.
class RecordingHandler : public vucDownloadManager::Handler {
 public:
  struct Call {
    int status;  // -1 for a data call
    uint64_t received;
    uint64_t total;
    size_t length;
  };
  explicit RecordingHandler(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~RecordingHandler() override {
    if (m_destroyed) *m_destroyed = true;
  }
  bool OnStatus(int status, const uint64_t* received, const uint64_t* total) override {
    calls.push_back({status, *received, *total, 0});
    return status != cancelAt;
  }
  int OnData(const char* data, const size_t* length) override {
    calls.push_back({-1, 0, 0, *length});
    body.append(data, *length);
    return 0;
  }
  std::vector<int> Statuses() const {
    std::vector<int> statuses;
    for (const Call& call : calls)
      if (call.status >= 0) statuses.push_back(call.status);
    return statuses;
  }

  std::vector<Call> calls;
  std::string body;
  int cancelAt = -1;

 private:
  bool* m_destroyed;
};

class DownloadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only: no proxy of the machine in between.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    ASSERT_EQ(manager.Initialize(), 0);
  }
  vucDownloadManagerWin32 manager;
};

TEST(DownloadManagerParseUrl, SplitsSchemeHostPortAndPath) {
  struct Case {
    const char* url;
    bool ok;
    int scheme, port;
    const char* host;
    const char* path;
  } cases[] = {
      {"http://example.test:8080/a/b?x=1", true, 0, 8080, "example.test", "/a/b?x=1"},
      {"HTTPS://example.test/", true, 1, 0, "example.test", "/"},
      {"ftp://user:secret@files.test:2121/pub", true, 2, 2121, "files.test", "/pub"},
      {"http://[::1]:81/x", true, 0, 81, "[::1]", "/x"},
      {"http://example.test", false, 0, 0, "", ""},
      {"gopher://example.test/", false, 0, 0, "", ""},
      {"example.test/a", false, 0, 0, "", ""},
      {"http://example.test:80x/", true, 0, 80, "example.test", "/"},  // a decimal read
      {"http://example.test:/", true, 0, 0, "example.test", "/"},      // no digits: the scheme's port
      {"http://example.test:65536/", false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    int port = -1, scheme = -1;
    std::string path, host;
    ASSERT_EQ(vucDownloadManager::ParseUrl(c.url, port, path, scheme, host), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(scheme, c.scheme);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
  }
}

TEST_F(DownloadManagerTest, RequestsThePortAndPathAsWritten) {
  LoopbackHttpServer server(8080);
  server.SetReply({200, "hello", true, false});
  CollectingDownloadHandler handler;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/a/b/../c?x=1";
  ASSERT_EQ(manager.Download(url, &handler), 0);
  EXPECT_EQ(handler.Text(), "hello");
  EXPECT_TRUE(handler.IsFinished());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET /a/b/../c?x=1 HTTP/1.1");
  EXPECT_NE(requests[0].find("Host: 127.0.0.1:" + std::to_string(server.Port())), std::string::npos);
  EXPECT_NE(requests[0].find("User-Agent: vucDownloadManagerWin32"), std::string::npos);

  // A blank is requested too, escaped as the library needs it.
  ASSERT_EQ(manager.Download(server.Url("/a b"), &handler), 0);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1].substr(0, server.Requests()[1].find("\r\n")), "GET /a%20b HTTP/1.1");
}

TEST_F(DownloadManagerTest, FailuresGiveTheirCodes) {
  LoopbackHttpServer server;
  struct Case {
    int status;
    int expected;
  } cases[] = {{404, vucDownloadManager::Result_NotFound}, {500, vucDownloadManager::Result_HttpFailed},
               {301, vucDownloadManager::Result_HttpFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.SetReply({c.status, "not for the receiver", true, false});
    vuLogCapture log;
    RecordingHandler handler;
    EXPECT_EQ(manager.Download(server.Url("/missing"), &handler), c.expected);
    EXPECT_TRUE(handler.body.empty());
    EXPECT_EQ(handler.Statuses(), (std::vector<int>{0, 3}));
    EXPECT_TRUE(log.Contains("HTTP Request Failed : /missing (" + std::to_string(c.status) + ")"));
  }
  RecordingHandler handler;
  EXPECT_EQ(manager.Download("http://127.0.0.1:" + std::to_string(server.Port()), &handler),
            vucDownloadManager::Result_BadUrl);
  // Control characters are refused (CR LF would carry headers of their own).
  for (const char* path : {"/a\r\nX-Injected: 1", "/a\tb", "/a\x7f"})
    EXPECT_EQ(manager.Download(server.Url(path), &handler), vucDownloadManager::Result_BadUrl)
        << path;
  // An empty host fails at the connection, logged with the call's name.
  for (const char* url : {"http:///x", "http://user@:8080/x"}) {
    SCOPED_TRACE(url);
    vuLogCapture log;
    RecordingHandler none;
    EXPECT_EQ(manager.Download(url, &none), vucDownloadManager::Result_SystemCall);
    EXPECT_EQ(none.Statuses(), (std::vector<int>{0, 3}));
    EXPECT_TRUE(log.Contains("system call failed: InternetConnect [")) << log.Text();
  }

  vucDownloadManagerWin32 notInitialised;
  EXPECT_EQ(notInitialised.Download(server.Url("/"), &handler), vucDownloadManager::Result_NotReady);
}

TEST_F(DownloadManagerTest, RedirectsAreFollowed) {
  LoopbackHttpServer target, first;
  target.SetReply({200, "moved here", true, false});
  first.SetReply({302, "elsewhere", true, false});
  first.SetLocation(target.Url("/new"));
  CollectingDownloadHandler handler;
  ASSERT_EQ(manager.Download(first.Url("/old"), &handler), 0);
  EXPECT_EQ(handler.Text(), "moved here");
  ASSERT_EQ(target.Requests().size(), 1u);
  EXPECT_EQ(target.Requests()[0].substr(0, target.Requests()[0].find("\r\n")), "GET /new HTTP/1.1");

  // A redirect to itself ends after the limit, as a failed request.
  first.SetReply({302, "", true, false});
  first.SetLocation(first.Url("/old"));
  RecordingHandler looping;
  EXPECT_EQ(manager.Download(first.Url("/old"), &looping), vucDownloadManager::Result_HttpFailed);
  EXPECT_EQ(first.Requests().size(), 1u + 11u);
}

TEST_F(DownloadManagerTest, CancelFromTheFirstStatusConnectsNowhere) {
  LoopbackHttpServer server;
  RecordingHandler handler;
  handler.cancelAt = vucDownloadManager::Status_Started;
  EXPECT_EQ(manager.Download(server.Url("/"), &handler), vucDownloadManager::Result_Cancelled);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(handler.Statuses(), (std::vector<int>{0}));
}

TEST_F(DownloadManagerTest, LargeBodyArrivesInBlocksWithRunningTotals) {
  std::string body(2500000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 9973);
  for (bool announce : {true, false}) {
    SCOPED_TRACE(announce);
    LoopbackHttpServer server;
    server.SetReply({200, body, announce, false});
    RecordingHandler handler;
    ASSERT_EQ(manager.Download(server.Url("/big"), &handler), 0);
    EXPECT_TRUE(handler.body == body);
    const uint64_t total = announce ? body.size() : 0;
    // 0, the response, then (status 1, data) per block, then 2.
    ASSERT_GE(handler.calls.size(), 3u + 2 * 3);
    EXPECT_EQ(handler.calls[0].status, 0);
    EXPECT_EQ(handler.calls[1].status, 1);
    EXPECT_EQ(handler.calls[1].received, 0u);
    EXPECT_EQ(handler.calls[1].total, total);
    uint64_t running = 0;
    int blocks = 0;
    for (size_t i = 2; i + 1 < handler.calls.size(); i += 2) {
      const auto& status = handler.calls[i];
      const auto& data = handler.calls[i + 1];
      ASSERT_EQ(status.status, 1);
      ASSERT_EQ(data.status, -1);
      running += data.length;
      EXPECT_EQ(status.received, running);
      EXPECT_EQ(status.total, total);
      ++blocks;
    }
    EXPECT_GE(blocks, 3);
    EXPECT_EQ(handler.calls.back().status, 2);
    EXPECT_EQ(handler.calls.back().received, body.size());
  }
}

TEST_F(DownloadManagerTest, AsynchronousDownloadsReturnTheirWorkersResults) {
  LoopbackHttpServer server;
  server.SetReply({200, "async body", true, false});
  auto* handler = new CollectingDownloadHandler;
  const int first = manager.DownloadAsync(server.Url("/one"), handler, false);
  ASSERT_GE(first, 1);
  {
    // The worker waited for goes without a failed wait of its own.
    vuLogCapture log;
    EXPECT_EQ(manager.Wait(first), 0);
    EXPECT_FALSE(log.Contains("WAITFORSINGLEOBJECT")) << log.Text();
  }
  EXPECT_EQ(handler->Text(), "async body");
  delete handler;
  EXPECT_EQ(manager.Wait(first), vucDownloadManager::Result_NotReady);  // freed

  server.SetReply({404, "", true, false});
  bool destroyed = false;
  const int second = manager.DownloadAsync(server.Url("/two"), new RecordingHandler(&destroyed), true);
  EXPECT_EQ(second, first);  // the freed entry is taken again
  EXPECT_EQ(manager.Wait(second), vucDownloadManager::Result_NotFound);
  EXPECT_TRUE(destroyed);
}

TEST_F(DownloadManagerTest, DownloadsToFilesMakingTheirFolders) {
  char pattern[] = "/tmp/vu_download_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  LoopbackHttpServer server;
  server.SetReply({200, std::string("bytes\0\r\nkept", 12), true, false});
  const std::string path = folder + "/deep/er/file.bin";
  ASSERT_EQ(manager.DownloadToFile(server.Url("/f"), path, nullptr, false), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), std::string("bytes\0\r\nkept", 12));

  bool destroyed = false;
  const int number = manager.DownloadToFileAsync(server.Url("/f"), folder + "/async.bin",
                                                 new RecordingHandler(&destroyed), true);
  ASSERT_GE(number, 1);
  EXPECT_EQ(manager.Wait(number), 0);
  EXPECT_TRUE(destroyed);

  vuLogCapture log;
  EXPECT_EQ(manager.DownloadToFile(server.Url("/f"), folder, nullptr, false),
            vucDownloadManager::Result_HttpFailed);  // a folder is no file
  EXPECT_TRUE(log.Contains("failed to open " + folder));
  vuTest::RunProgram({"rm", "-rf", folder});
}

// Destroying the manager while a worker waits on the network stops and joins
// the worker before the handler and the buffers go.
TEST_F(DownloadManagerTest, DestroyingTheManagerStopsItsWorkersFirst) {
  LoopbackHttpServer server;
  server.SetReply({200, std::string(100, 'x'), true, true});
  bool destroyed = false;
  auto running = std::make_unique<vucDownloadManagerWin32>();
  ASSERT_EQ(running->Initialize(), 0);
  ASSERT_GE(running->DownloadAsync(server.Url("/slow"), new RecordingHandler(&destroyed), true), 1);
  while (server.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  running.reset();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(destroyed);
  EXPECT_LT(took.count(), vuTest::ScaledBound(5.0));
}

TEST_F(DownloadManagerTest, ProcessWideManagerCountsItsUses) {
  vucDownloadManager* first = vucDownloadManager::GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(vucDownloadManager::GetInstance(), first);
  EXPECT_EQ(DownloadManagerRelease(), 0);
  EXPECT_EQ(DownloadManagerRelease(), 0);  // the last use: shut down and deleted
  EXPECT_EQ(DownloadManagerRelease(), 0);  // nothing left to release
}

// An HTTPS server whose certificate nobody signed is refused before any data.
TEST_F(DownloadManagerTest, RefusesASelfSignedServer) {
  char pattern[] = "/tmp/vu_tls_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  if (!vuTest::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                           "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                           "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"}))
    GTEST_SKIP() << "openssl is not installed";
  // A free port, released for the TLS server.
  const int finder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t boundLength = sizeof bound;
  ASSERT_EQ(bind(finder, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  getsockname(finder, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  close(finder);
  const std::string port = std::to_string(ntohs(bound.sin_port));
  std::vector<std::string> arguments = {"openssl", "s_server", "-quiet", "-www", "-accept",
                                        "127.0.0.1:" + port, "-cert", folder + "/cert.pem",
                                        "-key", folder + "/key.pem"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Wait until the TLS server listens.
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  vuLogCapture log;
  RecordingHandler handler;
  const int result = manager.Download("https://127.0.0.1:" + port + "/", &handler);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  vuTest::RunProgram({"rm", "-rf", folder});
  ASSERT_TRUE(listening);
  EXPECT_EQ(result, vucDownloadManager::Result_SystemCall);
  EXPECT_TRUE(handler.body.empty());
  EXPECT_EQ(handler.Statuses(), (std::vector<int>{0, 3}));
  EXPECT_TRUE(log.Contains("system call failed: HttpSendRequest"));
}

}  // namespace
