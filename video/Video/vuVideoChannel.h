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
// start, stop, grab, current frame and pace on the tracking and main threads,
// which only read the table. A frame handed out is the calling thread's own
// copy (see vucVideoCapture).

#include <cstdint>
#include <string>

class vucVideoCapture;
class vucVideoCaptureConfig;
class vucVideoSender;
class vucVideoSenderConfig;
struct vusImageBuffer;

constexpr int VideoChannelCount = 64;
/// Video-sender slots that channels attach by VIDEO_SENDER_CHANNEL.
constexpr int VideoSenderSlotCount = 5;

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
