#pragma once
// Downloads over HTTP and HTTPS (libcurl, certificates and host names always
// checked). A request runs on the caller's thread (Download) or on a worker of
// its own (DownloadAsync, then Wait with the request number). The response
// body reaches a Handler block by block, in pooled 1,000,000-byte buffers.
// Result codes: 0 success; -1 HTTP status other than 200 and 404, or a file
// that cannot be opened or written; -2 a system call failed; -8 a URL that
// cannot be parsed; -9 not initialised, or the output file not open; -11 HTTP
// status 404; -12 cancelled (receiver or worker stop); other negative codes
// come from the thread start or from the handler's data callback.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/System/vuCriticalSection.h"

class vucDownloadManager {
 public:
  enum : int {
    Result_HttpFailed = -1,
    Result_SystemCall = -2,
    Result_BadUrl = -8,
    Result_NotReady = -9,
    Result_NotFound = -11,
    Result_Cancelled = -12,
  };
  enum : int { Scheme_Http = 0, Scheme_Https = 1, Scheme_Ftp = 2 };
  /// Status codes of Progress::OnStatus.
  enum : int {
    Status_Started = 0,
    Status_Received = 1,  ///< the response (received 0, total announced), then before each block
    Status_Finished = 2,
    Status_Failed = 3,
    Status_Stopping = 4,  ///< the worker thread is being stopped
  };
  static constexpr size_t kReadBufferSize = 1000000;

  /// Status receiver. Called on the thread that downloads.
  class Progress {
   public:
    virtual ~Progress() = default;
    /// received: bytes so far; total: the announced length (0 when unknown).
    /// False cancels the download (-12).
    virtual bool OnStatus(int status, const uint64_t* received, const uint64_t* total) = 0;
  };
  /// Status and body receiver.
  class Handler : public Progress {
   public:
    /// 0 goes on; any other value ends the download and becomes its result.
    virtual int OnData(const char* data, const size_t* length) = 0;
  };

  vucDownloadManager();
  /// Stops and joins every running worker before anything is freed.
  virtual ~vucDownloadManager();
  vucDownloadManager(const vucDownloadManager&) = delete;
  vucDownloadManager& operator=(const vucDownloadManager&) = delete;

  /// Synchronous download; a result code.
  virtual int Download(const std::string& url, Handler* handler) = 0;
  /// The body into the file at `path` (its folders are made first); `inner`
  /// receives the status calls and is deleted afterwards when deleteInner is set.
  virtual int DownloadToFile(const std::string& url, const std::string& path, Progress* inner,
                             bool deleteInner);
  /// Starts a worker; the request number (1 or more), or the thread start's error.
  /// The handler is deleted by Wait when deleteHandler is set.
  virtual int DownloadAsync(const std::string& url, Handler* handler, bool deleteHandler) = 0;
  virtual int DownloadToFileAsync(const std::string& url, const std::string& path, Progress* inner,
                                  bool deleteInner);
  /// Waits for the request's worker and frees the request; the worker's result,
  /// or the wait's error (the request then stays). -9 for an unknown number.
  virtual int Wait(int requestNumber) = 0;
  /// 0, or -2 when the library cannot be set up.
  virtual int Initialize() = 0;
  virtual int Shutdown() = 0;

  /// Splits "scheme://[user@]host[:port]/path". False when the URL has no
  /// "://", an unknown scheme or no '/' after the authority. Port 0: none given.
  static bool ParseUrl(const std::string& url, int& port, std::string& path, int& scheme,
                       std::string& host);

  /// The process-wide manager, made and initialised on first use; one use is
  /// counted per call. Null when it cannot be initialised.
  static vucDownloadManager* GetInstance();

 protected:
  struct Request;
  /// Enters the request in the table; its number.
  int AddRequest(std::unique_ptr<Request> request);
  /// Removes and answers the entry of the number (null when there is none).
  std::unique_ptr<Request> TakeRequest(int requestNumber);
  /// Stops and joins every worker of the table and frees the requests.
  void StopAllRequests();

  friend struct Request;
  std::vector<std::unique_ptr<Request>> m_requests;  // number = index + 1; freed entries null
  vucCriticalSection m_requestLock;
};

/// Releases one use of the process-wide manager; the last one shuts it down
/// and deletes it. The shut-down's result, 0 when there was nothing to release.
int DownloadManagerRelease();

/// The manager used, over libcurl. Its name is kept from the Windows build: the
/// agent text and the worker's thread name carry it.
class vucDownloadManagerWin32 : public vucDownloadManager {
 public:
  vucDownloadManagerWin32();
  ~vucDownloadManagerWin32() override;

  int Download(const std::string& url, Handler* handler) override;
  int DownloadAsync(const std::string& url, Handler* handler, bool deleteHandler) override;
  int Wait(int requestNumber) override;
  int Initialize() override;
  int Shutdown() override;

  class DownloadThread;

 private:
  struct Session;
  struct Transfer;
  /// The download itself; `worker` is the running worker or null (synchronous).
  int Run(const std::string& url, Handler* handler, DownloadThread* worker);
  std::unique_ptr<char[]> TakeBuffer();
  void ReturnBuffer(std::unique_ptr<char[]> buffer);

  std::vector<std::unique_ptr<char[]>> m_bufferPool;
  vucCriticalSection m_bufferLock;
  std::unique_ptr<Session> m_session;  // the root handle; null until Initialize
  std::mutex m_sessionLock;
};

/// Writes the body to a binary file; status calls go to an optional inner receiver.
class vucDefaultDownloadHandler : public vucDownloadManager::Handler {
 public:
  vucDefaultDownloadHandler(vucDownloadManager::Progress* inner, bool deleteInner);
  ~vucDefaultDownloadHandler() override;
  bool Open(const std::string& path);
  bool IsOpen() const { return m_file.is_open(); }
  bool OnStatus(int status, const uint64_t* received, const uint64_t* total) override;
  /// -9 when no file is open, -1 after a failed write ("failed to write").
  int OnData(const char* data, const size_t* length) override;

 private:
  std::ofstream m_file;
  vucDownloadManager::Progress* m_inner;
  bool m_deleteInner;
};

/// Collects the body as text.
class CollectingDownloadHandler : public vucDownloadManager::Handler {
 public:
  bool OnStatus(int status, const uint64_t*, const uint64_t*) override;
  int OnData(const char* data, const size_t* length) override;
  const std::string& Text() const { return m_text; }
  bool IsFinished() const { return m_finished; }

 private:
  std::string m_text;
  bool m_finished = false;
};
