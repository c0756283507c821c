#pragma once
// quillon as the shared application layer sees it.

#include <string>

struct vusProgramProfile;
class vucVideoCaptureConfig;

/// quillon's profile: no splash, its session log "log.txt", its progress
/// lines on standard output, its failure report, its engine variants and
/// libraries at start, its application object and configuration keys, and
/// the usage record after a normal run.
const vusProgramProfile& QuillonProfile();

/// quillon's start: the engine variants, the channel policy of the video
/// services, the video-service libraries of VIDEO_DLL_PATH and the tracking
/// binders, after the progress lines of the command line.
void QuillonStartUp(const std::string& commandLine);

/// quillon's own "videocap" settings in a capture configuration: the pixel
/// format (video_capture_pixel_format) and the driver number
/// (video_capture_num_driver).
void FillQuillonCaptureSettings(vucVideoCaptureConfig& config);
