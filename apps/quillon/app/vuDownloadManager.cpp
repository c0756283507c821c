/*
 * Fetches a URL with libcurl and passes the body in large blocks to a receiver, which may write a
 * file, collect text or drop the data. Synchronous and threaded downloads share one path, Run,
 * whose Transfer object carries the state that libcurl's callbacks read and change. Threaded
 * requests sit in a locked table, and their number is the key for waiting. Initialize must come
 * before a download, because Run needs the shared curl handle. Workers must end before the
 * manager's session and buffer pool are destroyed.
 */
#include "apps/quillon/app/vuDownloadManager.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "core/System/vuThread.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

constexpr const char* kAgent = "vucDownloadManagerWin32";
constexpr const char* kThreadName = "vucDownloadManagerWin32Thread";
constexpr long kConnectTimeoutSeconds = 60;
// A transfer that moves less than one byte a second for this long is dropped.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

// The file and line passed on are those of this function for every caller, so the call name is
// what tells one failure from another. The returned value becomes the download's result.
int ReportCurlFailure(const char* call, int code, const char* text) {
  return ReportSystemErrorText(call, code, text, __FILE__, __LINE__);
}

// CR and LF in a URL would end the request line and start headers of the
// caller's choosing.
bool HasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 would be negative and
    // count as a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// libcurl takes no blank in a URL: a path's blanks travel as "%20".
std::string BlanksEscaped(const std::string& path) {
  std::string escaped;
  // Blanks alone are replaced, so "/a b" becomes "/a%20b" while a "%20" already present stays as
  // it is and is not escaped twice.
  for (char c : path) escaped += c == ' ' ? std::string("%20") : std::string(1, c);
  return escaped;
}

}  // namespace

// --- requests -----------------------------------------------------------------

// The worker of one asynchronous request; its exit code is the download's result.
class vucDownloadManagerWin32::DownloadThread : public vucThreadStoppable {
 public:
  // The URL is copied because the worker may run after the caller's string is gone. Manager and
  // handler are plain pointers and must outlive the worker.
  DownloadThread(vucDownloadManagerWin32* manager, const std::string& url, Handler* handler)
      : m_manager(manager), m_url(url), m_handler(handler) {}
  // A worker already waited for holds no thread: nothing to stop or wait for.
  ~DownloadThread() override {
    if (HasHandle()) StopAndWait(nullptr);
  }
  int Run(void*) override { return m_manager->Run(m_url, m_handler, this); }

 private:
  vucDownloadManagerWin32* m_manager;
  std::string m_url;
  Handler* m_handler;
};

// One table entry of an asynchronous download. It owns the worker, and owns the handler just when
// deleteHandler is set.
struct vucDownloadManager::Request {
  vucDownloadManager::Handler* handler = nullptr;
  bool deleteHandler = false;
  std::string url;
  std::unique_ptr<vucThreadStoppable> worker;
  vucDownloadManager* manager = nullptr;

  /// Stops and joins the worker first: the handler may still be in use.
  void Free() {
    worker.reset();
    if (deleteHandler) delete handler;
    handler = nullptr;
  }
  ~Request() { Free(); }
};

vucDownloadManager::vucDownloadManager() = default;

vucDownloadManager::~vucDownloadManager() { StopAllRequests(); }

// The lowest free slot is used before the table grows. With entries 1 and 3 taken and 2 freed, the
// new request gets number 2; with three taken it gets 4.
int vucDownloadManager::AddRequest(std::unique_ptr<Request> request) {
  vucScopedLock<void> lock(nullptr, &m_requestLock);
  for (size_t i = 0; i < m_requests.size(); ++i) {
    if (!m_requests[i]) {
      m_requests[i] = std::move(request);
      return static_cast<int>(i) + 1;
    }
  }
  m_requests.push_back(std::move(request));
  return static_cast<int>(m_requests.size());
}

std::unique_ptr<vucDownloadManager::Request> vucDownloadManager::TakeRequest(int requestNumber) {
  vucScopedLock<void> lock(nullptr, &m_requestLock);
  // The test for numbers below 1 comes first, so a negative error code is never converted to a
  // huge unsigned index.
  if (requestNumber < 1 || static_cast<size_t>(requestNumber) > m_requests.size()) return nullptr;
  // Moving out leaves a null entry, which keeps the other numbers valid and lets AddRequest use
  // the slot again.
  return std::move(m_requests[requestNumber - 1]);
}

void vucDownloadManager::StopAllRequests() {
  std::vector<std::unique_ptr<Request>> requests;
  {
    vucScopedLock<void> lock(nullptr, &m_requestLock);
    // The swap empties the table under the lock, while the joins happen after it is released, so a
    // slow worker does not block other table users.
    requests.swap(m_requests);
  }
  // Each request stops and joins its worker before it frees its handler.
  requests.clear();
}

namespace {

// Makes the folders of the path and opens the file; 0 or the failure's code (logged).
int OpenDownloadFile(vucDefaultDownloadHandler& handler, const std::string& path) {
  // The separators are changed in a copy, used just to find the folder; the file is opened under
  // the path as given.
  std::string normal = path;
  NormalisePathSeparators(normal);
  const std::string folder = PathFolder(normal);
  if (folder.size() > 1) {  // not the root folder alone
    const int made = CreateDirectoryRecursive(folder);
    if (made != 0) {
      VU_LOG_ERROR("failed to create %s", path.c_str());
      return made;
    }
  }
  if (!handler.Open(path)) {
    VU_LOG_ERROR("failed to open %s", path.c_str());
    VU_LOG_ERROR("failed to create %s", path.c_str());
    return vucDownloadManager::Result_HttpFailed;
  }
  return 0;
}

}  // namespace

int vucDownloadManager::DownloadToFile(const std::string& url, const std::string& path,
                                       Progress* inner, bool deleteInner) {
  // The handler lives on this stack frame, which is enough because Download returns after the last
  // callback. Its destructor closes the file and deletes the inner receiver if asked, also when
  // opening failed.
  vucDefaultDownloadHandler handler(inner, deleteInner);
  const int opened = OpenDownloadFile(handler, path);
  return opened != 0 ? opened : Download(url, &handler);
}

int vucDownloadManager::DownloadToFileAsync(const std::string& url, const std::string& path,
                                            Progress* inner, bool deleteInner) {
  auto handler = std::make_unique<vucDefaultDownloadHandler>(inner, deleteInner);
  const int opened = OpenDownloadFile(*handler, path);
  if (opened != 0) return opened;
  const int number = DownloadAsync(url, handler.get(), true);
  // Without a positive number the unique_ptr keeps the handler and deletes it on return, closing
  // the file. This relies on DownloadAsync not deleting the handler when the thread fails to
  // start.
  if (number > 0) handler.release();  // the request owns it now
  return number;
}

// The outputs are filled step by step, so after a false return some may already be changed: an
// out-of-range port, for instance, leaves scheme and host set. Callers should use them on success
// only.
bool vucDownloadManager::ParseUrl(const std::string& url, int& port, std::string& path,
                                  int& scheme, std::string& host) {
  const size_t separator = url.find("://");
  if (separator == std::string::npos) return false;
  std::string name = url.substr(0, separator);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "http")
    scheme = Scheme_Http;
  else if (name == "https")
    scheme = Scheme_Https;
  else if (name == "ftp")
    scheme = Scheme_Ftp;
  else
    return false;

  const size_t authorityStart = separator + 3;
  const size_t slash = url.find('/', authorityStart);
  if (slash == std::string::npos) return false;
  std::string authority = url.substr(authorityStart, slash - authorityStart);
  // The last '@' ends the user part, so one inside a password does not cut the host short:
  // "me@x@host:81" leaves "host:81". The user part is dropped and does not reach the request.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  // A bracketed IPv6 literal keeps its colons.
  size_t colon = std::string::npos;
  // In "[::1]:81" the bracket closes at index 4, so the search from there finds the port's colon
  // at 5 and skips those inside the literal. The host keeps its brackets.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close != std::string::npos) colon = authority.find(':', close);
  } else {
    colon = authority.find(':');
  }
  port = 0;
  if (colon != std::string::npos) {
    host = authority.substr(0, colon);
    // A decimal read: leading digits, none reads 0 (the scheme's port).
    const long number = std::strtol(authority.c_str() + colon + 1, nullptr, 10);
    // A port past 16 bits would connect somewhere else.
    if (number < 0 || number > 65535) return false;
    port = static_cast<int>(number);
  } else {
    host = authority;
  }
  // The path starts with its slash and keeps everything after it, a query included.
  path = url.substr(slash);
  return true;
}

// --- process-wide manager ---------------------------------------------------------

namespace {
std::mutex g_instanceLock;
vucDownloadManager* g_instance = nullptr;
int g_instanceUses = 0;
}  // namespace

// A failed set-up leaves the global pointer null and counts no use, so the next call tries again
// and the failed one needs no release.
vucDownloadManager* vucDownloadManager::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (!g_instance) {
    auto manager = std::make_unique<vucDownloadManagerWin32>();
    if (manager->Initialize() != 0) return nullptr;
    g_instance = manager.release();
  }
  ++g_instanceUses;
  return g_instance;
}

int DownloadManagerRelease() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (!g_instance) return 0;
  // With two uses counted, the first release lowers the count to 1 and returns; the second reaches
  // 0 and deletes the manager. Pointers from GetInstance are invalid from then on.
  if (--g_instanceUses > 0) return 0;
  const int result = g_instance->Shutdown();
  delete g_instance;
  g_instance = nullptr;
  g_instanceUses = 0;
  return result;
}

// --- receivers ----------------------------------------------------------------------

vucDefaultDownloadHandler::vucDefaultDownloadHandler(vucDownloadManager::Progress* inner,
                                                     bool deleteInner)
    : m_inner(inner), m_deleteInner(deleteInner) {}

vucDefaultDownloadHandler::~vucDefaultDownloadHandler() {
  if (m_file.is_open()) m_file.close();
  if (m_deleteInner) delete m_inner;
}

bool vucDefaultDownloadHandler::Open(const std::string& path) {
  // Truncation happens at opening, before any network traffic, so the old content is gone even
  // when the download later fails.
  m_file.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
  return m_file.is_open();
}

bool vucDefaultDownloadHandler::OnStatus(int status, const uint64_t* received,
                                         const uint64_t* total) {
  return m_inner ? m_inner->OnStatus(status, received, total) : true;
}

int vucDefaultDownloadHandler::OnData(const char* data, const size_t* length) {
  if (!m_file.is_open()) return vucDownloadManager::Result_NotReady;
  m_file.write(data, static_cast<std::streamsize>(*length));
  if (!m_file) {
    VU_LOG_ERROR("failed to write");
    return vucDownloadManager::Result_HttpFailed;
  }
  return 0;
}

// Text may hold part of a body after a failed or cancelled download. This flag, set by the final
// status alone, tells a whole text from a partial one.
bool CollectingDownloadHandler::OnStatus(int status, const uint64_t*, const uint64_t*) {
  if (status == vucDownloadManager::Status_Finished) m_finished = true;
  return true;
}

int CollectingDownloadHandler::OnData(const char* data, const size_t* length) {
  m_text.append(data, *length);
  return 0;
}

namespace {

// Inside a worker: status calls reach the caller's receiver only while the
// worker runs (false otherwise, which cancels); data calls always.
class HandlerForDownloadThread : public vucDownloadManager::Handler {
 public:
  HandlerForDownloadThread(vucDownloadManager::Handler* handler, const vucThreadStoppable* worker)
      : m_handler(handler), m_worker(worker) {}
  bool OnStatus(int status, const uint64_t* received, const uint64_t* total) override {
    // The worker is used without a null test, so the wrapper may be called for threaded downloads
    // only; Transfer::Reader chooses it on that condition.
    if (!m_worker->IsRunning()) return false;
    return m_handler ? m_handler->OnStatus(status, received, total) : true;
  }
  int OnData(const char* data, const size_t* length) override {
    return m_handler ? m_handler->OnData(data, length) : 0;
  }

 private:
  vucDownloadManager::Handler* m_handler;
  const vucThreadStoppable* m_worker;
};

// The reader of a synchronous download without a receiver: the body is dropped.
class DiscardingHandler : public vucDownloadManager::Handler {
 public:
  bool OnStatus(int, const uint64_t*, const uint64_t*) override { return true; }
  int OnData(const char*, const size_t*) override { return 0; }
};

}  // namespace

// --- libcurl -------------------------------------------------------------------------

// The root handle: DNS answers and TLS sessions shared by every transfer.
struct vucDownloadManagerWin32::Session {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  // Each kind of shared data has its own mutex, so DNS lookups do not wait for TLS session access.
  // The access kind is ignored: readers exclude each other too.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Session*>(self)->locks[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Session*>(self)->locks[data].unlock();
  }
  ~Session() {
    // The destructor body runs before the members are destroyed, so the mutexes still exist if
    // cleanup calls the lock functions.
    if (share) curl_share_cleanup(share);
  }
};

// One transfer's state, shared with libcurl's callbacks (on the downloading thread).
struct vucDownloadManagerWin32::Transfer {
  vucDownloadManagerWin32* manager = nullptr;
  vucDownloadManager::Handler* handler = nullptr;  // null: no receiver
  const vucThreadStoppable* worker = nullptr;
  CURL* easy = nullptr;
  std::string path;
  bool headersDone = false;
  bool redirected = false;  // the answer being read names where to go next
  // Counts down alongside libcurl's own redirect limit, so that OnHeaderLine can tell a redirect
  // that will be followed from one that is the final answer.
  long redirectsLeft = 0;
  // Set once a 200 response has been accepted; OnProgress reads it to decide whether a stop is
  // still announced.
  bool reading = false;
  int result = 0;  // set by a callback that ends the transfer
  uint64_t total = 0;
  uint64_t received = 0;
  std::unique_ptr<char[]> buffer;
  // Bytes waiting in the buffer, from 0 to kReadBufferSize. They are not part of received until
  // Deliver hands them on.
  size_t fill = 0;

  bool Stopped() const { return worker && !worker->IsRunning(); }

  bool Status(int status) {
    return handler ? handler->OnStatus(status, &received, &total) : true;
  }

  /// The response is complete: its status decides. False ends the transfer.
  bool OnHeaders() {
    // Set before the checks, so a rejected response is not examined again and Run can name the
    // phase in which a transfer failed.
    headersDone = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // Only 200 passes. A 404 has its own result; others, such as 206 or a redirect that is not
    // followed, end as Result_HttpFailed.
    if (code != 200) {
      VU_LOG_WARNING("HTTP Request Failed : %s (%d)", path.c_str(), static_cast<int>(code));
      result = code == 404 ? Result_NotFound : Result_HttpFailed;
      return false;
    }
    // libcurl gives -1 when the length is not announced; the receiver then sees a total of 0.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? static_cast<uint64_t>(length) : 0;
    if (Stopped()) {
      if (handler) handler->OnStatus(Status_Stopping, &received, &total);
      result = Result_Cancelled;
      return false;
    }
    if (!Status(Status_Received)) {
      result = Result_Cancelled;
      return false;
    }
    reading = true;
    return true;
  }

  /// Hands the buffered block on, after a status call with the running total.
  bool Deliver(vucDownloadManager::Handler* reader) {
    if (fill == 0) return true;
    // Counting comes before the status call, so the receiver sees the total including this block.
    // A body of 2,500,000 bytes reports 1,000,000, then 2,000,000, then 2,500,000, the last from
    // Run's closing call.
    received += fill;
    if (!reader->OnStatus(Status_Received, &received, &total)) {
      result = Result_Cancelled;
      return false;
    }
    // The length is kept in a local because fill is cleared before the data call, which needs a
    // pointer to it.
    const size_t length = fill;
    fill = 0;
    const int answer = reader->OnData(buffer.get(), &length);
    if (answer != 0) {
      result = answer;
      return false;
    }
    return true;
  }

  vucDownloadManager::Handler* Reader(HandlerForDownloadThread& wrapped, DiscardingHandler& none) {
    // The wrapper is chosen even without a handler, since its status call is what notices a
    // stopped worker. The answer points into the caller's locals and must not outlive them.
    if (worker) return &wrapped;
    return handler ? handler : &none;
  }

  // libcurl passes one header line per call, and a blank line ends a response. Returning anything
  // but the length makes libcurl abort the transfer.
  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t length = size * count;
    const bool blank = (length == 2 && data[0] == '\r' && data[1] == '\n') ||
                       (length == 1 && data[0] == '\n');
    // Trailers that follow a chunked body come through this callback as well and must not start a
    // second header check.
    if (transfer->headersDone) return length;
    if (!blank) {
      static const char kLocation[] = "location:";
      const size_t n = sizeof kLocation - 1;
      // Header names ignore case, and the data has no terminating zero, so the length is tested
      // before nine characters are compared.
      if (length > n && std::equal(kLocation, kLocation + n, data, [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
          }))
        transfer->redirected = true;
      return length;
    }
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return length;  // an interim answer; the real one follows
    // A 302 with a Location header and 10 redirects left is followed, leaving 9. Without that
    // header, or with none left, the same 302 is the final answer and OnHeaders rejects it.
    const bool followed = code >= 300 && code < 400 && transfer->redirected && transfer->redirectsLeft > 0;
    // Cleared for the next response, which must bring its own Location header to count as a
    // redirect.
    transfer->redirected = false;
    if (followed) {
      --transfer->redirectsLeft;
      return length;  // the answer of the new address follows
    }
    return transfer->OnHeaders() ? length : 0;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t length = size * count;
    if (!transfer->headersDone && !transfer->OnHeaders()) return 0;
    HandlerForDownloadThread wrapped(transfer->handler, transfer->worker);
    DiscardingHandler none;
    vucDownloadManager::Handler* reader = transfer->Reader(wrapped, none);
    size_t done = 0;
    // With 999,000 bytes buffered, a chunk of 16,384 gives 1,000 to fill the block, which is
    // delivered; the other 15,384 start the next one. A block that is not full waits for more data
    // or for Run.
    while (done < length) {
      const size_t part = std::min(length - done, kReadBufferSize - transfer->fill);
      std::copy(data + done, data + done + part, transfer->buffer.get() + transfer->fill);
      transfer->fill += part;
      done += part;
      if (transfer->fill == kReadBufferSize && !transfer->Deliver(reader)) return 0;
    }
    return length;
  }

  // Lets a worker's stop end a transfer that waits on the network.
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(self);
    if (!transfer->Stopped()) return 0;
    // Once the body is being read the stop is not announced; the download just ends as cancelled.
    if (!transfer->reading && transfer->handler)
      transfer->handler->OnStatus(Status_Stopping, &transfer->received, &transfer->total);
    // The nonzero return makes libcurl report an abort, so the result is recorded here for Run to
    // see a cancel and not a network failure.
    transfer->result = Result_Cancelled;
    return 1;
  }
};

vucDownloadManagerWin32::vucDownloadManagerWin32() = default;

// Stopping the workers cannot be left to the base destructor: it runs after this class's members
// are gone, and the workers still call Run on them.
vucDownloadManagerWin32::~vucDownloadManagerWin32() {
  // Workers use the pool and the session: they end before either goes.
  StopAllRequests();
  Shutdown();
}

int vucDownloadManagerWin32::Initialize() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (m_session) return 0;
  static std::once_flag once;
  static CURLcode globalResult = CURLE_OK;
  // libcurl's global set-up runs once per process and its outcome is kept, so after a failure each
  // later Initialize reports the same error.
  std::call_once(once, [] { globalResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto session = std::make_unique<Session>();
  if (globalResult != CURLE_OK || !(session->share = curl_share_init())) {
    const int code = globalResult != CURLE_OK ? globalResult : CURLE_FAILED_INIT;
    return ReportCurlFailure("InternetOpen", code, curl_easy_strerror(static_cast<CURLcode>(code)));
  }
  curl_share_setopt(session->share, CURLSHOPT_LOCKFUNC, &Session::Lock);
  curl_share_setopt(session->share, CURLSHOPT_UNLOCKFUNC, &Session::Unlock);
  // The callbacks keep a plain pointer to the session. Moving the unique_ptr into m_session leaves
  // the object where it is, so the pointer stays valid.
  curl_share_setopt(session->share, CURLSHOPT_USERDATA, session.get());
  curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(session->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  m_session = std::move(session);
  return 0;
}

int vucDownloadManagerWin32::Shutdown() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  // Downloads started after this end with Result_NotReady until Initialize has run again.
  m_session.reset();
  return 0;
}

std::unique_ptr<char[]> vucDownloadManagerWin32::TakeBuffer() {
  {
    vucScopedLock<void> lock(nullptr, &m_bufferLock);
    if (!m_bufferPool.empty()) {
      auto buffer = std::move(m_bufferPool.back());
      m_bufferPool.pop_back();
      return buffer;
    }
  }
  // Allocated outside the lock and not zeroed; just the first fill bytes of a buffer hold data.
  return std::unique_ptr<char[]>(new char[kReadBufferSize]);
}

void vucDownloadManagerWin32::ReturnBuffer(std::unique_ptr<char[]> buffer) {
  if (!buffer) return;
  vucScopedLock<void> lock(nullptr, &m_bufferLock);
  // Buffers stay in the pool until the manager is destroyed, so it grows to the number of
  // transfers that ran at once: three leave 3,000,000 bytes.
  m_bufferPool.push_back(std::move(buffer));
}

int vucDownloadManagerWin32::Download(const std::string& url, Handler* handler) {
  return Run(url, handler, nullptr);
}

int vucDownloadManagerWin32::Run(const std::string& url, Handler* handler, DownloadThread* worker) {
  // A worker stopped before it began makes no status call at all.
  if (worker && !worker->IsRunning()) return Result_Cancelled;
  Transfer transfer;
  transfer.manager = this;
  transfer.handler = handler;
  transfer.worker = worker;
  if (!transfer.Status(Status_Started)) return Result_Cancelled;
  // Reports the failure and passes the code through. The receiver's answer is ignored, as there is
  // nothing left to cancel.
  auto failed = [&transfer](int code) {
    transfer.Status(Status_Failed);
    return code;
  };

  CURLSH* share = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    if (m_session) share = m_session->share;
  }
  if (!share) return failed(Result_NotReady);
  int port = 0, scheme = 0;
  std::string host;
  if (!ParseUrl(url, port, transfer.path, scheme, host) || HasControlCharacters(url))
    return failed(Result_BadUrl);
  // Port 0 means that none was given, or that the text after the colon did not start with a
  // number; both get the scheme's usual port.
  if (port == 0) port = scheme == Scheme_Https ? 443 : scheme == Scheme_Ftp ? 21 : 80;
  if (host.empty())
    return failed(ReportCurlFailure("InternetConnect", CURLE_URL_MALFORMAT,
                                    curl_easy_strerror(CURLE_URL_MALFORMAT)));
  if (scheme == Scheme_Ftp) {
    // The request is always an HTTP GET, which an FTP connection cannot carry.
    return failed(ReportCurlFailure("HttpOpenRequest", CURLE_UNSUPPORTED_PROTOCOL,
                                    curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)));
  }

  CURL* easy = curl_easy_init();
  if (!easy)
    return failed(ReportCurlFailure("InternetConnect", CURLE_FAILED_INIT,
                                    curl_easy_strerror(CURLE_FAILED_INIT)));
  // Declared after transfer, so the handle is cleaned up first, while the object its callbacks
  // point to still exists.
  std::unique_ptr<CURL, void (*)(CURL*)> easyOwner(easy, curl_easy_cleanup);
  transfer.easy = easy;
  if (transfer.Stopped()) {
    if (handler) handler->OnStatus(Status_Stopping, &transfer.received, &transfer.total);
    return Result_Cancelled;
  }

  // The URL is put together from the parsed parts, so the scheme is in lower case, the port is
  // written out and a user part is gone.
  const std::string address = std::string(scheme == Scheme_Https ? "https://" : "http://") +
                              host + ":" + std::to_string(port) + BlanksEscaped(transfer.path);
  std::string noProxy = "localhost,127.0.0.1,::1";
  std::string extra;
  // CURLOPT_NOPROXY replaces the environment's own list, so that list is read here and added after
  // the local names. The upper-case name is tried when the lower-case one gives nothing.
  if (PlatformGetEnvironment("no_proxy", extra) || PlatformGetEnvironment("NO_PROXY", extra))
    noProxy += "," + extra;
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);  // the path is requested as written
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed, as the system's own requests do; an https request
  // never goes on in the clear.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == Scheme_Https ? "https" : "http,https");
  transfer.redirectsLeft = kMaxRedirects;
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Without this, libcurl may use signals for name lookup timeouts, which does not suit a process
  // with several downloading threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kAgent);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // The two limits drop a stalled transfer only. No overall time limit is set, so a large file may
  // take as long as it needs.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; OnProgress runs only because of this line.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  // Taken after the last early return, so the earlier exits have no buffer to give back.
  transfer.buffer = TakeBuffer();
  CURLcode code = curl_easy_perform(easy);
  HandlerForDownloadThread wrapped(handler, worker);
  DiscardingHandler none;
  // OnBody delivers full blocks only, so the remainder is handed on here. The write error set
  // below is just a marker: both calls have already stored the real reason in transfer.result.
  if (code == CURLE_OK && transfer.result == 0) {
    if (!transfer.headersDone && !transfer.OnHeaders()) code = CURLE_WRITE_ERROR;
    else if (!transfer.Deliver(transfer.Reader(wrapped, none))) code = CURLE_WRITE_ERROR;
  }
  ReturnBuffer(std::move(transfer.buffer));

  if (transfer.result == Result_Cancelled) return Result_Cancelled;  // no status 3 after a cancel
  // A callback that ends the transfer also makes libcurl return an error, so its own result is
  // checked before the curl code; otherwise a 404 would be reported as a write failure.
  if (transfer.result != 0) return failed(transfer.result);
  if (code != CURLE_OK) {
    const char* call = transfer.headersDone ? "InternetReadFile" : "HttpSendRequest";
    return failed(ReportCurlFailure(call, code, curl_easy_strerror(code)));
  }
  transfer.Status(Status_Finished);
  return 0;
}

int vucDownloadManagerWin32::DownloadAsync(const std::string& url, Handler* handler,
                                           bool deleteHandler) {
  auto request = std::make_unique<Request>();
  request->handler = handler;
  request->deleteHandler = deleteHandler;
  request->url = url;
  request->manager = this;
  auto worker = std::make_unique<DownloadThread>(this, url, handler);
  DownloadThread* thread = worker.get();
  request->worker = std::move(worker);
  // The request enters the table before the thread starts. The table then owns the worker, and the
  // plain pointer is used for the start.
  const int number = AddRequest(std::move(request));
  const int started = thread->Start(kThreadName, nullptr);
  if (started != 0) {
    // Taking the entry back frees its slot. The handler flag is cleared first because destroying
    // the request would otherwise delete a handler the caller still owns.
    auto failed = TakeRequest(number);
    if (failed) failed->deleteHandler = false;  // the handler stays the caller's
    return started;
  }
  return number;
}

int vucDownloadManagerWin32::Wait(int requestNumber) {
  // The table lock is held while the worker finishes, as every table user expects.
  vucScopedLock<void> lock(nullptr, &m_requestLock);
  if (requestNumber < 1 || static_cast<size_t>(requestNumber) > m_requests.size() ||
      !m_requests[requestNumber - 1])
    return Result_NotReady;
  Request& request = *m_requests[requestNumber - 1];
  int result = 0;
  const int waited = request.worker->vucThread::Wait(&result);
  // After a failed wait the entry stays, so the same number can be waited for again.
  if (waited != 0) return waited;
  // Frees the worker, and the handler if the request owns it. The slot may go to a later request,
  // so the number must not be used again.
  m_requests[requestNumber - 1].reset();
  return result;
}
