/*
 * Maps channel numbers to captures and keeps count of who uses them. An open first looks for a
 * channel whose capture settings fit, then shares that channel, lends its capture to a new channel
 * with another display, or creates a capture. Starts, stops, grabs and paces look up the table
 * under its lock, pin the captures found and call them after releasing it. The last close of a
 * channel drops its use of the capture, and the last use deletes the capture once its pins are
 * gone. Configurations must be made before a channel can open.
 */
#include "video/Video/vuVideoChannel.h"

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Base/vuMainModule.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/System/vuFile.h"
#include "video/Video/vuVideoCapture.h"
#include "video/Video/vuVideoClock.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVideoSender.h"

namespace {

constexpr int32_t kNoChannelNumber = -2;  // VIDEO_CAPTURE_CHANNEL: none requested

// Two counts are in play: referenceCount counts the opens answered with this channel number, while
// the capture's own use count counts the channels pointing at it. Two opens with equal settings
// give one channel with 2 references and a capture with 1 use.
struct Channel {
  int referenceCount = 0;
  vucVideoCapture* capture = nullptr;
  int startCount = 0;  ///< ungrouped: starts minus stops; grouped: 1 started, 0 not
  int senderIndex = -1;
};

struct SenderSlot {
  bool registered = false;
  vucVideoSender* sender = nullptr;
};

// Guards everything below: the start-up thread opens and closes channels
// while tracking and main threads grab, pace and read. Recursive: a rewind
// stops and starts its group, and the capture configuration's channel check
// may run inside an open. Only an open or a close holds it across a capture's
// work; every other call holds it just long enough to find its captures and
// pin them, then calls them outside it, so that no thread waits behind
// another channel's start (a movie's first picture) or grab (a genlock wait).
std::recursive_mutex s_tableLock;
using TableGuard = std::lock_guard<std::recursive_mutex>;

// Captures in use outside the table lock, with their count of users. A close
// that would delete a capture waits, holding the table lock (so no new user
// comes), until its count is back to 0. Pinned work never takes the table lock.
std::mutex s_pinLock;
std::condition_variable s_unpinned;
std::unordered_map<const vucVideoCapture*, int> s_pins;

void Pin(const vucVideoCapture* capture) {
  std::lock_guard<std::mutex> lock(s_pinLock);
  ++s_pins[capture];
}

void Unpin(const vucVideoCapture* capture) {
  {
    std::lock_guard<std::mutex> lock(s_pinLock);
    auto it = s_pins.find(capture);
    // The entry is erased at zero rather than kept, because WaitUnpinned takes a missing entry to
    // mean that nobody is in the capture.
    if (it != s_pins.end() && --it->second <= 0) s_pins.erase(it);
  }
  s_unpinned.notify_all();
}

void WaitUnpinned(const vucVideoCapture* capture) {
  std::unique_lock<std::mutex> lock(s_pinLock);
  s_unpinned.wait(lock, [capture] { return s_pins.find(capture) == s_pins.end(); });
}

/// A capture pinned for one call outside the table lock; null when none.
class PinnedCapture {
 public:
  PinnedCapture() = default;
  // Build one from a table entry only while holding the table lock; otherwise a close could delete
  // the capture between the lookup and the pin.
  explicit PinnedCapture(vucVideoCapture* capture) : m_capture(capture) {
    if (m_capture) Pin(m_capture);
  }
  // A move hands the pin over without touching the count, so a vector of pins can grow without a
  // moment in which the capture is unpinned.
  PinnedCapture(PinnedCapture&& other) noexcept : m_capture(other.m_capture) {
    other.m_capture = nullptr;
  }
  PinnedCapture(const PinnedCapture&) = delete;
  PinnedCapture& operator=(const PinnedCapture&) = delete;
  PinnedCapture& operator=(PinnedCapture&& other) noexcept {
    if (this != &other) {
      // The pin held so far is given back first; the other object is left empty, so its destructor
      // does not unpin a second time.
      if (m_capture) Unpin(m_capture);
      m_capture = other.m_capture;
      other.m_capture = nullptr;
    }
    return *this;
  }
  ~PinnedCapture() {
    if (m_capture) Unpin(m_capture);
  }
  vucVideoCapture* operator->() const { return m_capture; }
  explicit operator bool() const { return m_capture != nullptr; }

 private:
  vucVideoCapture* m_capture = nullptr;
};

std::array<std::unique_ptr<vucVideoCaptureConfig>, VideoChannelCount> s_configs;
bool s_configsMade = false;
std::array<Channel, VideoChannelCount> s_channels;
std::array<SenderSlot, VideoSenderSlotCount> s_senders;
int s_openCount = 0;

// The video module's start and stop make and delete the configurations.
const bool s_hooksInstalled = (VideoChannelsInstallHooks(), true);

// Call with the table lock held. A channel without a configuration counts as closed even when its
// reference count is positive.
bool IsOpen(int channel) {
  return channel >= 0 && channel < VideoChannelCount && s_channels[channel].referenceCount > 0 &&
         s_configs[channel];
}

bool IsFileSource(const vucVideoCaptureConfig& c) { return !c.captureFile.empty(); }

// Group 0 means no group here, so a syncAll of 0, a negative one or one of 64 and above makes the
// channel start and stop on its own.
int GroupOf(const vucVideoCaptureConfig& c) {
  return c.syncAll > 0 && c.syncAll < VideoCaptureGroupCount ? c.syncAll : 0;
}

std::unique_ptr<vucVideoChannelPolicy> s_policy;
const vucVideoChannelPolicy s_commonPolicy;

// Without a policy of its own the program gets the common one, so callers need no null test.
const vucVideoChannelPolicy& Policy() { return s_policy ? *s_policy : s_commonPolicy; }

void Normalise(vucVideoCaptureConfig& c) { Policy().Normalise(c); }
std::string FileToOpen(const vucVideoCaptureConfig& c) { return Policy().FileToOpen(c); }

// An open file channel shows the name its capture was opened with: a
// relative request names another file than the channel's full path.
bool CaptureSettingsMatch(const vucVideoCaptureConfig& open, const vucVideoCaptureConfig& want) {
  // A movie request never shares a live device's capture, nor the reverse, whatever the other
  // fields say.
  if (IsFileSource(want) != IsFileSource(open)) return false;
  if (IsFileSource(want)) {
    if (want.delay != 0)
      return open.captureFile == want.captureFile && open.delay == want.delay &&
             open.frameBufferCount == want.frameBufferCount &&
             open.interlaced == want.interlaced && open.priority == want.priority &&
             open.dropRate == want.dropRate && open.syncAll == want.syncAll &&
             open.type == want.type && open.pixelFormat == want.pixelFormat &&
             open.pause == want.pause;
    // Read by position: only a file wholly held in the slots can be shared.
    return open.delay == 0 && open.frameCount <= open.frameBufferCount &&
           open.captureFile == want.captureFile &&
           open.frameBufferCount == want.frameBufferCount && open.interlaced == want.interlaced &&
           open.priority == want.priority && open.dropRate == want.dropRate &&
           open.type == want.type && open.pixelFormat == want.pixelFormat &&
           open.pause == want.pause;
  }
  // Display fields are left out of this comparison on purpose of sharing: the open handles them
  // separately, since they can differ between channels of one capture.
  return open.driver == want.driver && open.width == want.width && open.height == want.height &&
         open.rate == want.rate && open.delay == want.delay &&
         open.frameBufferCount == want.frameBufferCount && open.interlaced == want.interlaced &&
         open.priority == want.priority && open.type == want.type &&
         open.pixelFormat == want.pixelFormat && open.genlock == want.genlock &&
         open.input == want.input && open.pause == want.pause;
}

// The settings that belong to a channel rather than to its capture. A field added here is also
// needed in the comparison, in DisplayOf and in SetDisplay, or channels differing only in it would
// be taken for equal or lose it.
struct Display {
  int32_t inverted, left, right, top, bottom, single, deinterlace, shader, saveMode;
  bool operator==(const Display& o) const {
    return inverted == o.inverted && left == o.left && right == o.right && top == o.top &&
           bottom == o.bottom && single == o.single && deinterlace == o.deinterlace &&
           shader == o.shader && saveMode == o.saveMode;
  }
};

Display DisplayOf(const vucVideoCaptureConfig& c) {
  // The initialiser is positional, so its order must follow the declaration of Display.
  return Display{c.inverted, c.left,        c.right,  c.top,     c.bottom,
                 c.single,   c.deinterlace, c.shader, c.saveMode};
}

// The picture rectangle inside a frame of width x height.
Display Clamped(Display d, int32_t width, int32_t height) {
  // The edges are inclusive: in a 640 wide frame a left of -5 becomes 0 and a right of 640 becomes
  // 639. Values already inside the frame are kept.
  d.left = std::max(d.left, 0);
  d.top = std::max(d.top, 0);
  d.right = std::min(d.right, width - 1);
  d.bottom = std::min(d.bottom, height - 1);
  return d;
}

void SetDisplay(vucVideoCaptureConfig& c, const Display& d) {
  c.inverted = d.inverted;
  c.left = d.left;
  c.right = d.right;
  c.top = d.top;
  c.bottom = d.bottom;
  c.single = d.single;
  c.deinterlace = d.deinterlace;
  c.shader = d.shader;
  c.saveMode = d.saveMode;
}

// Returns -1 when the table is full. Taking the lowest number means that a closed channel's number
// is soon given out again.
int LowestFreeChannel() {
  for (int i = 0; i < VideoChannelCount; ++i)
    if (s_channels[i].referenceCount <= 0) return i;
  return -1;
}

void ResetTable() {
  for (Channel& c : s_channels) c = Channel{};
}

// The channel's reference is gone: release it and, when unshared, its capture.
void ReleaseChannel(int channel) {
  Channel& c = s_channels[channel];
  vucVideoCapture* capture = c.capture;
  // The capture pointer was copied out above because this wipes the entry, start count and sender
  // index included.
  c = Channel{};
  if (s_openCount > 0) --s_openCount;
  // Other channels may have been lent the same capture; it survives until the last of them is
  // released.
  if (capture && capture->RemoveUse() <= 0) {
    WaitUnpinned(capture);  // a start, grab or pace still in it
    capture->Close();
    delete capture;
  }
}

// The channel's active sender, to start beside its capture; null when none.
vucVideoSender* ActiveSender(const Channel& c) {
  if (c.senderIndex < 0 || c.senderIndex >= VideoSenderSlotCount) return nullptr;
  const SenderSlot& slot = s_senders[c.senderIndex];
  if (slot.registered && slot.sender && slot.sender->GetConfig().active == 1) return slot.sender;
  return nullptr;
}

/// The capture of an open channel, pinned; empty for a free channel.
PinnedCapture PinChannel(int channel) {
  // The returned pin is built before this guard is destroyed, so no close can come between finding
  // the capture and pinning it.
  TableGuard table(s_tableLock);
  return PinnedCapture(IsOpen(channel) ? s_channels[channel].capture : nullptr);
}

// Why the last capture refused to open, and whether it refuses every request.
bool s_openFailureFinal = false;
std::string s_openFailure;

// Opens a capture for the request and fills the channel's configuration from what the capture
// accepted. The caller gets it with no use counted yet and must call AddUse; on failure the result
// is null and the channel's configuration is untouched.
vucVideoCapture* CreateCapture(int channel, vucVideoCaptureConfig& request) {
  vucVideoCapture* capture = VideoServiceCreateCapture(request.type);
  if (!capture) return nullptr;
  bool opened;
  if (IsFileSource(request)) {
    // The resolved path replaces the caller's name only for the duration of the open. It is put
    // back on failure too, so a second attempt resolves the original name and not an already
    // resolved one.
    const std::string given = request.captureFile;
    request.captureFile = FileToOpen(request);
    opened = capture->OpenFile(&request);
    request.captureFile = given;
  } else {
    opened = capture->OpenDevice(&request);
  }
  if (!opened) {
    // The verdict and the text live in the capture, so they are saved before it is deleted.
    s_openFailureFinal = capture->IsOpenFailureFinal();
    s_openFailure = capture->GetErrorText();
    delete capture;
    return nullptr;
  }
  vucVideoCaptureConfig& accepted = capture->GetConfig();
  // Clamping uses the accepted size, which the device may have changed from the requested one, and
  // happens before the copy so that the capture and the channel show the same rectangle.
  SetDisplay(accepted, Clamped(DisplayOf(accepted), accepted.width, accepted.height));
  s_configs[channel]->CopyFields(accepted);
  return capture;
}

}  // namespace

// ---------------------------------------------------------------------------

void vucVideoChannelPolicy::Normalise(vucVideoCaptureConfig& c) const {
  // A negative driver also makes VideoChannelOpen skip the device refresh and selection for a
  // movie.
  if (IsFileSource(c)) c.driver = -1;
  if (c.delay < 0) c.delay = 0;
  // With a delay of 3, an interlaced capture needs 2 * 3 + 5 = 11 slots, made even as 12, and a
  // progressive one 3 + 5 = 8. The sum is done in 64 bits because doubling a large delay could
  // overflow 32.
  const int64_t needed = (c.interlaced != 0 ? 2 * static_cast<int64_t>(c.delay) : c.delay) + 5;
  int64_t slots = std::max<int64_t>(c.frameBufferCount, needed);
  if (slots % 2 != 0) ++slots;
  // INT_MAX is odd, so the cap is one less to keep the count even.
  c.frameBufferCount = static_cast<int32_t>(std::min<int64_t>(slots, INT_MAX - 1));
  if (c.type < 0 || c.type > GetMaxCaptureType()) c.type = 0;
  if (c.input < -1 || c.input > 2) c.input = 0;
  // A request for number 0 is turned into "none requested", so it takes no part in the uniqueness
  // check.
  if (c.channel == 0) c.channel = kNoChannelNumber;
}

std::string vucVideoChannelPolicy::FileToOpen(const vucVideoCaptureConfig& c) const {
  // An absolute name is used as it stands; a relative one is taken from the configuration's
  // directory and made a full path.
  if (IsAbsolutePath(c.captureFile)) return c.captureFile;
  std::string path = c.configDirectory;  // empty: the current folder
  JoinPath(path, c.captureFile);
  GetFullPath(path);
  return path;
}

std::string vucServiceChannelPolicy::FileToOpen(const vucVideoCaptureConfig& c) const {
  return c.captureFile;
}

void vucVideoChannelPolicy::RefreshDevices() const { VideoServicesEnumerateDevices(); }

void vucServiceChannelPolicy::RefreshDevices() const { VideoManagerRefreshDevices(); }

// Passing null brings back the common policy. No lock is taken here, so set the policy before
// other threads use the channels.
void VideoChannelSetPolicy(std::unique_ptr<vucVideoChannelPolicy> policy) {
  s_policy = std::move(policy);
}

const vucVideoChannelPolicy& VideoChannelGetPolicy() { return Policy(); }

void VideoChannelsInstallHooks() {
  SetVideoChannelConfigHooks(CreateVideoCaptureConfigs, DeleteVideoCaptureConfigs);
}

void CreateVideoCaptureConfigs() {
  TableGuard table(s_tableLock);
  // A second call changes nothing, so channels already open keep their configurations.
  if (s_configsMade) return;
  for (auto& config : s_configs) config = std::make_unique<vucVideoCaptureConfig>();
  s_configsMade = true;
  SetVideoCaptureChannelCheck(VideoCaptureChannelIsUnique);
}

void DeleteVideoCaptureConfigs() {
  TableGuard table(s_tableLock);
  if (s_configsMade) {
    // Channels are closed while their configurations still exist: once those are gone IsOpen is
    // false, and VideoChannelClose could no longer release a capture. The nested call takes the
    // table lock again, which the recursive mutex allows.
    VideoChannelCloseAll();
    SetVideoCaptureChannelCheck(nullptr);
    for (auto& config : s_configs) config.reset();
    s_configsMade = false;
  }
  // Runs even when no configurations were made, and after the captures have been closed.
  VideoManagerReleaseLibraries();
}

bool VideoChannelOpenFailureIsFinal(std::string* reason) {
  // The reason is written only for a final failure; after another failure, or a success, the
  // caller's string keeps its content.
  if (s_openFailureFinal && reason) *reason = s_openFailure;
  return s_openFailureFinal;
}

int VideoChannelOpen(vucVideoCaptureConfig* config) {
  TableGuard table(s_tableLock);
  // Cleared on entry, so the answer of VideoChannelOpenFailureIsFinal is about the latest open and
  // not an earlier one.
  s_openFailureFinal = false;
  s_openFailure.clear();
  if (!config) return -1;
  // The caller's configuration is changed in place. This comes before the comparison below, so
  // that, for example, a raised slot count is compared with the raised count of an open channel.
  Normalise(*config);
  if (!s_configsMade) return -1;
  if (s_openCount == 0) ResetTable();

  if (config->driver >= 0) {
    Policy().RefreshDevices();
    VideoServicesSelectDevice(config);
  }

  // The first channel of the same capture settings decides: shared when its
  // display settings are the request's too, else it lends its capture to a
  // new channel with the requested display.
  int match = -1;
  for (int i = 0; i < VideoChannelCount && match < 0; ++i)
    if (IsOpen(i) && CaptureSettingsMatch(*s_configs[i], *config)) match = i;
  if (match >= 0) {
    const int i = match;
    const vucVideoCaptureConfig& open = *s_configs[i];
    if (DisplayOf(*config) == DisplayOf(open)) {
      // The caller gets a number that is already in use, and the channel then needs one more
      // close. The count of open channels stays the same.
      ++s_channels[i].referenceCount;
      return i;
    }
    // The shared capture's frames have the size it was opened with, so the rectangle is limited to
    // that size and not to the requested one.
    const Display wanted = Clamped(DisplayOf(*config), open.width, open.height);
    const int shared = LowestFreeChannel();
    if (shared < 0) return -1;
    s_configs[shared]->CopyFields(open);
    SetDisplay(*s_configs[shared], wanted);
    // The new channel begins unstarted even when the lent capture is already running, and has no
    // sender of its own.
    s_channels[shared] = Channel{1, s_channels[i].capture, 0, -1};
    s_channels[shared].capture->AddUse();
    ++s_openCount;
    return shared;
  }

  // The number is found before the capture is created, so a full table fails without opening a
  // device.
  const int channel = LowestFreeChannel();
  if (channel < 0) return -1;
  vucVideoCapture* capture = CreateCapture(channel, *config);
  if (!capture) return -1;
  ++s_openCount;
  s_channels[channel] = Channel{1, capture, 0, -1};
  // Balances the RemoveUse in ReleaseChannel.
  capture->AddUse();
  // The number comes from the accepted configuration, not from the request.
  const int32_t number = s_configs[channel]->channel;
  for (int slot = 0; slot < VideoSenderSlotCount; ++slot) {
    SenderSlot& s = s_senders[slot];
    if (!s.registered || !s.sender || s.sender->GetConfig().channel != number) continue;
    // A capture has one sender at a time, so when several registered senders ask for this number
    // the last slot wins, and senderIndex ends on that same slot.
    capture->AttachSender(s.sender);
    s_channels[channel].senderIndex = slot;
  }
  return channel;
}

void VideoChannelClose(int channel) {
  TableGuard table(s_tableLock);
  if (!IsOpen(channel)) return;
  // Each open that returned this number needs its own close; only the last one goes on to the
  // capture.
  if (--s_channels[channel].referenceCount > 0) return;
  ReleaseChannel(channel);
}

// Releases channels whatever their reference count, so opens that were not yet balanced by a close
// are dropped as well.
void VideoChannelCloseAll() {
  TableGuard table(s_tableLock);
  for (int i = 0; i < VideoChannelCount; ++i)
    if (s_channels[i].referenceCount > 0) ReleaseChannel(i);
  s_openCount = 0;
}

void VideoChannelStart(int channel, int argument) {
  // The table is updated under its lock; the captures start outside it.
  struct Starting {
    PinnedCapture capture;
    vucVideoSender* sender;
  };
  std::vector<Starting> starting;
  {
    TableGuard table(s_tableLock);
    if (!IsOpen(channel)) return;
    const int group = GroupOf(*s_configs[channel]);
    if (group == 0) {
      Channel& c = s_channels[channel];
      // An ungrouped start is passed to the capture each time, but the count makes the stop wait:
      // after two starts, the second stop is the one that reaches the capture.
      ++c.startCount;
      starting.push_back(Starting{PinnedCapture(c.capture), ActiveSender(c)});
    } else {
      // The shared group state is cleared before a member starts, so the join count and first
      // clock frame begin anew. If this channel is already started the group is left as it is, and
      // only members still at 0 are started below.
      if (s_channels[channel].startCount == 0) VideoCaptureResetGroup(group);
      for (int i = 0; i < VideoChannelCount; ++i) {
        if (!IsOpen(i) || GroupOf(*s_configs[i]) != group || s_channels[i].startCount != 0)
          continue;
        // Starting one member starts the others. Marking them under the lock keeps a second caller
        // from starting the same members again.
        s_channels[i].startCount = 1;
        starting.push_back(Starting{PinnedCapture(s_channels[i].capture), ActiveSender(s_channels[i])});
      }
    }
  }
  for (Starting& s : starting) {
    // The capture goes first, then the sender that takes its frames.
    s.capture->Start(argument);
    if (s.sender) s.sender->Start(argument);
  }
}

void VideoChannelStop(int channel) {
  std::vector<PinnedCapture> stopping;
  PinnedCapture own;
  int64_t discardFrom = 0, discardTo = 0;
  {
    TableGuard table(s_tableLock);
    if (!IsOpen(channel)) return;
    const int group = GroupOf(*s_configs[channel]);
    if (group == 0) {
      Channel& c = s_channels[channel];
      if (c.startCount <= 0) return;  // never started: nothing to undo
      if (--c.startCount == 0) stopping.emplace_back(c.capture);
    } else {
      for (int i = 0; i < VideoChannelCount; ++i) {
        if (!IsOpen(i) || GroupOf(*s_configs[i]) != group || s_channels[i].startCount == 0)
          continue;
        s_channels[i].startCount = 0;
        // One stop ends the whole group, however often its members were asked to start, because a
        // grouped count is only 0 or 1.
        stopping.emplace_back(s_channels[i].capture);
      }
      VideoCaptureResetGroup(group);
      // Frames stamped ahead of the clock by the delay must not come back.
      discardFrom = GetVideoClock().GetLastFrameIndex();
      // The end is exclusive: with a last clock frame of 100 and a delay of 3, frames 100, 101 and
      // 102 are discarded; with no delay, none are.
      discardTo = discardFrom + std::max(s_configs[channel]->delay, 0);
      // Pinned separately because the list holds only members that were started; the discard is
      // done even when this channel was already stopped.
      own = PinnedCapture(s_channels[channel].capture);
    }
  }
  // Stops come before the discards, so that frames are not dropped from a capture that is still
  // being fed.
  for (PinnedCapture& capture : stopping) capture->Stop();
  if (own)
    for (int64_t f = discardFrom; f < discardTo; ++f) own->DiscardFrame(f);
}

void VideoChannelRewindAtEnd(int channel) {
  bool grouped;
  {
    // This scope ends the pin before the stop and start below. They take the table lock, and a
    // close holding that lock while waiting for this pin would never finish, nor would this
    // thread.
    PinnedCapture capture;
    {
      TableGuard table(s_tableLock);
      if (!IsOpen(channel)) return;
      grouped = s_configs[channel]->syncAll != 0;
      capture = PinnedCapture(s_channels[channel].capture);
    }
    if (!capture->RewindAtEnd()) return;
  }
  if (grouped) {
    // A grouped rewind restarts the whole group from position 0, so that its members agree on a
    // new first clock frame; an ungrouped capture needs nothing beyond its own rewind.
    VideoChannelStop(channel);
    VideoChannelStart(channel, 0);
  }
}

vusImageBuffer* VideoChannelGrabFrame(int channel, int64_t frameIndex) {
  // The pin covers the call, not the use of the result: the frame's pixel blocks go when the
  // capture closes, so the caller must keep the channel open while reading them.
  PinnedCapture capture = PinChannel(channel);
  return capture ? capture->GrabFrame(frameIndex) : nullptr;
}

vusImageBuffer* VideoChannelGetCurrentFrame(int channel) {
  PinnedCapture capture = PinChannel(channel);
  return capture ? capture->GetCurrentFrame() : nullptr;
}

// The pointer is to the channel's live configuration, not a copy. Changes made through it affect
// later sharing decisions, and a reopened channel number refills the same object.
vucVideoCaptureConfig* VideoChannelGetConfig(int channel) {
  TableGuard table(s_tableLock);
  return IsOpen(channel) ? s_configs[channel].get() : nullptr;
}

float VideoChannelGetFrameRate(int channel) {
  PinnedCapture capture = PinChannel(channel);
  // A free channel answers -1, which a measured rate cannot be mistaken for.
  return capture ? capture->GetFrameRate() : -1.0f;
}

void VideoChannelsPace(int64_t tick, float window, bool measure) {
  // The captures are collected first and paced after the table lock is released, so a slow one
  // does not hold up opens or grabs on other threads.
  std::vector<PinnedCapture> open;
  {
    TableGuard table(s_tableLock);
    for (int i = 0; i < VideoChannelCount; ++i)
      if (IsOpen(i)) open.emplace_back(s_channels[i].capture);
  }
  for (PinnedCapture& capture : open) capture->PaceFrame(tick);
}

void VideoChannelReleaseFrames(int channel) {
  PinnedCapture capture = PinChannel(channel);
  // The copies belong to the capture, so this also forgets what the calling thread was handed
  // through another channel sharing it.
  if (capture) capture->ReleaseReaderFrames();
}

// Besides answering, this changes the configuration on a clash: if an open channel already has
// number 3, a request for 3 is set to -2 and the answer is false.
bool VideoCaptureChannelIsUnique(vucVideoCaptureConfig* config) {
  TableGuard table(s_tableLock);
  if (!config || config->channel == kNoChannelNumber) return true;
  for (int i = 0; i < VideoChannelCount; ++i) {
    // An open channel's own configuration is passed over, or it would clash with itself.
    if (!IsOpen(i) || s_configs[i].get() == config) continue;
    if (s_configs[i]->channel == config->channel) {
      config->channel = kNoChannelNumber;
      return false;
    }
  }
  return true;
}

// The slot index is the handle for unregistering, -1 when the slots are full. Channels already
// open are not searched: a sender is matched by number when a capture is created.
int VideoChannelRegisterSender(vucVideoSender* sender) {
  TableGuard table(s_tableLock);
  if (!sender) return -1;
  for (int slot = 0; slot < VideoSenderSlotCount; ++slot) {
    if (s_senders[slot].registered) continue;
    s_senders[slot] = SenderSlot{true, sender};
    return slot;
  }
  return -1;
}

void VideoChannelUnregisterSender(int slot) {
  TableGuard table(s_tableLock);
  if (slot < 0 || slot >= VideoSenderSlotCount || !s_senders[slot].registered) return;
  for (int i = 0; i < VideoChannelCount; ++i) {
    if (!IsOpen(i) || s_channels[i].senderIndex != slot) continue;
    // AttachSender waits for a delivery in progress, so this call can take that long with the
    // table lock held.
    s_channels[i].capture->AttachSender(nullptr);
    s_channels[i].senderIndex = -1;
  }
  s_senders[slot] = SenderSlot{};
}

int VideoChannelGetReferenceCount(int channel) {
  TableGuard table(s_tableLock);
  // Counts the opens of this number, not the channels that share its capture.
  return IsOpen(channel) ? s_channels[channel].referenceCount : 0;
}

// The pointer comes back unpinned, so it is good only while the caller keeps the channel open.
vucVideoCapture* VideoChannelGetCapture(int channel) {
  TableGuard table(s_tableLock);
  return IsOpen(channel) ? s_channels[channel].capture : nullptr;
}

bool VideoChannelIsStarted(int channel) {
  TableGuard table(s_tableLock);
  // Tells what was asked for, not what the device has done: the count is raised before the
  // capture's Start runs.
  return IsOpen(channel) && s_channels[channel].startCount > 0;
}

int VideoChannelGetOpenCount() {
  TableGuard table(s_tableLock);
  // A channel opened twice counts once here, while two channels sharing a capture count as two.
  return s_openCount;
}
