#pragma once
// The file video service (kind 5, "Video File" "1.0"): makes the movie-file
// captures (vucVideoCaptureFile) and the movie-file senders
// (vucVideoSenderFile, sender type 1). One process-wide instance, registered
// with the video manager as a built-in service by the modules that use it:
// VideoManagerLoad(FileVideoServiceGet), and
// VideoManagerReleaseService(FileVideoServiceGet, FileVideoServiceDelete).

#include "video/Video/vuVideoService.h"

class vucVideoServiceFile : public vucVideoService {
 public:
  static constexpr int Kind = 5;

  vucVideoServiceFile();

  /// A new vucVideoCaptureFile (null when it cannot be allocated).
  vucVideoCapture* CreateCapture() override;
  /// A new vucVideoSenderFile (null when it cannot be allocated).
  vucVideoSender* CreateSender() override;
  bool IsAvailable() override { return true; }
  /// Logs "[VIDEO DEVICES]" and "File Capture".
  void EnumerateDevices() override;
};

/// The process-wide file service, made on first use (null when it cannot be).
vucVideoService* FileVideoServiceGet();
/// Deletes it and forgets it.
void FileVideoServiceDelete();
