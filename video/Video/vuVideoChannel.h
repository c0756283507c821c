#pragma once
// The 64 capture channels through which every consumer of video reaches a
// capture. A channel pairs a capture configuration (VIDEOCAP section) with a
// capture object. Opening a configuration equal to that of an open channel
// shares the channel (reference count); one that differs only in its picture
// rectangle and display options shares the capture under a new channel
// number; anything else creates a capture through the video services.
// Channels whose configurations carry the same non-zero VIDEO_CAPTURE_SYNCALL
// start and stop together.
//
// Threads: open, close and the sender registry run on the start-up thread;
// start, stop, grab, current frame and pace on the tracking and main threads.
// Only an open or a close holds the table's lock through a capture's work;
// the other calls pin the captures they use and run them outside it, so none
// waits behind another channel's start or grab. A close that would delete a
// pinned capture waits for its users, so a channel closed on one thread is
// never used half-released on another. A frame handed out is
// the calling thread's own copy (see vucVideoCapture), valid until the
// channel closes.

#include <cstdint>
#include <memory>
#include <string>

class vucVideoCapture;
class vucVideoCaptureConfig;
class vucVideoSender;
class vucVideoSenderConfig;
struct vusImageBuffer;

constexpr int VideoChannelCount = 64;
/// Video-sender slots that channels attach by VIDEO_SENDER_CHANNEL.
constexpr int VideoSenderSlotCount = 5;

/// How a program's channels prepare a request and open a new capture: the
/// steps in which the programs differ. The channel table asks the policy in
/// force; everything else (sharing, counts, start and stop, frames) is common.
class vucVideoChannelPolicy {
 public:
  virtual ~vucVideoChannelPolicy() = default;
  /// Makes the request consistent before it is matched or opened: a file
  /// source has no driver (-1), a negative delay becomes 0, the slots become
  /// at least delay + 5 (2 x delay + 5 interlaced) and even, a capture type
  /// above GetMaxCaptureType or below 0 becomes 0, an input outside -1..2
  /// becomes 0, channel number 0 becomes -2.
  virtual void Normalise(vucVideoCaptureConfig& config) const;
  /// The name a file source is opened with: here the full path of a
  /// relative name in the folder its configuration was loaded from (the
  /// current folder for a configuration loaded from no file).
  virtual std::string FileToOpen(const vucVideoCaptureConfig& config) const;
  virtual int GetMaxCaptureType() const { return 6; }
  /// Before a device channel opens: here every available service lists its devices.
  virtual void RefreshDevices() const;
};

/// The channels of the programs whose captures all come from the video
/// services (cameras, the movie-file service, service libraries): capture
/// types 0..5, and a movie file opened by its name as configured (a relative
/// name from the current directory).
class vucServiceChannelPolicy : public vucVideoChannelPolicy {
 public:
  std::string FileToOpen(const vucVideoCaptureConfig& config) const override;
  int GetMaxCaptureType() const override { return 5; }
  /// Only the services of kind 0 refresh their device lists.
  void RefreshDevices() const override;
};

/// Puts a policy in force (the program's profile, at start-up, before any
/// channel opens); null restores the common one.
void VideoChannelSetPolicy(std::unique_ptr<vucVideoChannelPolicy> policy);
const vucVideoChannelPolicy& VideoChannelGetPolicy();

/// The 64 channel configurations, made when the video module starts (after
/// the capture binder is up) and deleted when it stops; the deletion closes
/// channels still open, then releases the video-service libraries. The video
/// module calls both through its hooks.
void CreateVideoCaptureConfigs();
void DeleteVideoCaptureConfigs();
/// Puts the two functions above into the video module's start and stop. Done
/// when the program is loaded; offered for a host that cleared the hooks.
void VideoChannelsInstallHooks();

/// Normalises the request in place, then opens or shares a channel; its
/// number, or -1 (null request, no configurations, no free channel, no
/// service of the type, the capture refused to open).
int VideoChannelOpen(vucVideoCaptureConfig* config);
/// After a VideoChannelOpen that answered -1: true, with the capture's reason,
/// when the device cannot be opened at any size or pixel format.
bool VideoChannelOpenFailureIsFinal(std::string* reason);
/// Drops one reference; the last one releases the channel, and the capture
/// when no other channel shares it.
void VideoChannelClose(int channel);
void VideoChannelCloseAll();
/// Starts the channel or its whole group; the argument goes to the capture.
void VideoChannelStart(int channel, int argument);
void VideoChannelStop(int channel);
/// Restarts the group of a grouped channel whose file was rewound.
void VideoChannelRewindAtEnd(int channel);
/// Null for a free or out-of-range channel.
vusImageBuffer* VideoChannelGrabFrame(int channel, int64_t frameIndex);
vusImageBuffer* VideoChannelGetCurrentFrame(int channel);
vucVideoCaptureConfig* VideoChannelGetConfig(int channel);
/// Measured frame rate, -1 for a free channel.
float VideoChannelGetFrameRate(int channel);
/// One pace step at `tick` for the capture of every open channel, in order.
/// The other two arguments are kept for the callers and not used.
void VideoChannelsPace(int64_t tick, float window, bool measure);
/// The calling thread gives back the frames the channel's capture handed it.
void VideoChannelReleaseFrames(int channel);
/// VIDEO_CAPTURE_CHANNEL uniqueness: -2 passes; a value another open
/// channel's configuration uses fails and is replaced by -2.
bool VideoCaptureChannelIsUnique(vucVideoCaptureConfig* config);

/// Registers a sender (not owned) with its configuration's channel; channels
/// opened later with that VIDEO_CAPTURE_CHANNEL feed it. Its slot, or -1.
int VideoChannelRegisterSender(vucVideoSender* sender);
/// Forgets the sender of the slot and detaches it from the channels.
void VideoChannelUnregisterSender(int slot);

/// Table state, for the capture's users and tests.
int VideoChannelGetReferenceCount(int channel);
vucVideoCapture* VideoChannelGetCapture(int channel);
bool VideoChannelIsStarted(int channel);
int VideoChannelGetOpenCount();
