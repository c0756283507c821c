/*
 * Keeps one service object, built on first request, that allocates movie-file captures and senders
 * which then belong to the caller, while the object itself stays owned here.
 */
#include "video/Video/vuVideoServiceFile.h"

#include <memory>
#include <new>

#include "core/Log/vuLog.h"
#include "video/Video/vuVideoCaptureFile.h"
#include "video/Video/vuVideoSenderFile.h"

namespace {

// The source name of this file's log records.
const char kServiceFileSource[] = "vuVideoServiceFile";

const char kServiceDevices[] = "[VIDEO DEVICES]";
const char kFileCapture[] = "File Capture\n";

std::unique_ptr<vucVideoServiceFile> s_service;

}  // namespace

vucVideoServiceFile::vucVideoServiceFile() : vucVideoService("Video File", "1.0", Kind) {}

vucVideoCapture* vucVideoServiceFile::CreateCapture() {
  return new (std::nothrow) vucVideoCaptureFile();
}

vucVideoSender* vucVideoServiceFile::CreateSender() {
  return new (std::nothrow) vucVideoSenderFile();
}

void vucVideoServiceFile::EnumerateDevices() {
  VU_LOG_AT(vucLogLevel_Warning, __LINE__, kServiceFileSource, kServiceDevices);
  VU_LOG_AT(vucLogLevel_Warning, __LINE__, kServiceFileSource, kFileCapture);
}

vucVideoService* FileVideoServiceGet() {
  // A failed allocation leaves the pointer null, so the next call tries again. After a delete the
  // next call builds a new object, and pointers handed out earlier no longer point to one.
  if (!s_service) s_service.reset(new (std::nothrow) vucVideoServiceFile());
  return s_service.get();
}

void FileVideoServiceDelete() { s_service.reset(); }
