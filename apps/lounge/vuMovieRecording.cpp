/*
 * Turns a recording key and a per-frame call into movie files, using a recorder object on top of a
 * process-wide table of senders. The recorder moves from Prepared to Recording to Stopped and back
 * to Recording; any start that needs a new file fills in the configuration, opens a table slot and
 * keeps a raw pointer to the sender, which the table owns. Frames go to the sender picked by the
 * sequence count, and failures come back through the table so that a sender is reported once. The
 * slots, the channel map and the service count are unlocked globals, so calls must stay on one
 * thread. InitSender has to run before the key does anything, and closing the table ends the life
 * of senders with no use left, so the recorder clears its pointers straight afterwards.
 */
#include "apps/lounge/vuMovieRecording.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apps/lounge/vuLiteConfiguration.h"
#include "apps/lounge/vuProgramProfile.h"
#include "core/Base/vuException.h"
#include "core/Base/vuString.h"
#include "core/System/vuFile.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Config/vuVideoSenderConfig.h"
#include "core/Log/vuLogConsole.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformMessageBox.h"
#include "video/Video/vuFrameConverter.h"
#include "video/Video/vuVideoCapture.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoManager.h"
#include "video/Video/vuVideoSender.h"
#include "video/Video/vuVideoSenderFile.h"
#include "video/Video/vuVideoServiceFile.h"

namespace {

const char kModuleReady[] = "[VIDEO_SENDER] : module initialization successful...";
const char kModuleFailed[] = "[ERROR] : INTERNAL on videosender module initialization...";
const char kClosingAll[] = "Closing all video senders.";
const char kBegin[] = " : function begin";
const char kHaveSection[] = " : have a videosender section";
const char kNoSection[] = " : no videosender section";
const char kEnd[] = " : function end";
const char kDirectoryError[] = "CreateDirectory error";
const char kDirectoryFailure[] =
    "Error when trying to create a destination directory for a sender file.";
const char kFolderNotMade[] = "%s: %s: the folder for the movies cannot be made (%s)\n";
const char kInitialName[] = "init file name for file save dialogbox: ";
const char kVideoFile[] = "video file : ";
const char kFilterLabel[] = "video file";
const char kFilterPattern[] = "*.mov";
const char kMovieExtension[] = ".mov";
const char kSaveModeCaption[] = "Save mode";
const char kSaveModeQuestion[] = "Enqueue all record sequences in the same file?";
const char kSeparateFiles[] = "Save video sequences in different files.";
const char kOneFile[] = "Save videos in one file.";
const char kOpenFailed[] = "Error when openning VU's Video sender";
const char kErrorCaption[] = "Error";
const char kStarted[] = "Started recording";
const char kStopped[] = "Stopped recording";
const char kCannotSave[] = "Cannot save a movie from Lounge.";
// Doubles as a marker: SendRecordedFrame compares its failure text with this one to decide whether
// to write a cause line, so no other failure should use the same wording.
const char kNotReadBack[] = "the picture was not read back";

// Sender type of the movie-file sender.
constexpr int32_t kFileSender = 1;

// ---------------------------------------------------------------------------
// The sender table (main thread).

struct Slot {
  // Zero marks the slot as free; Open looks for that value when it needs a new place.
  int uses = 0;
  std::unique_ptr<vucVideoSender> sender;
  int channelSlot = -1;  ///< its registration with the capture channels
  // Belongs to the sender now in the slot. CloseAll resets the whole slot, so the next sender
  // starts unreported.
  bool failureReported = false;
};

std::array<Slot, VideoSenderTable::SlotCount> s_slots;
/// For each capture channel, the slot AttachToChannel gave it (-1: none).
std::array<int, VideoChannelCount> s_channelSlots = [] {
  // Filled explicitly because value initialisation gives 0, which is a valid slot number and would
  // read as "attached to slot 0".
  std::array<int, VideoChannelCount> slots{};
  slots.fill(-1);
  return slots;
}();

bool InUse(int slot) {
  return slot >= 0 && slot < VideoSenderTable::SlotCount && s_slots[slot].uses > 0 &&
         s_slots[slot].sender;
}

// The cause line of a sender's failure on standard error.
void WriteFailureLine(const std::string& description) {
  LogConsoleError("%s: %s\n", ProgramName(ProgramProfile()).c_str(), description.c_str());
}

// The movie-file service, registered while a recorder exists.
int s_serviceUses = 0;

// The count goes up before the outcome of the registration is known, so a recorder owes one
// ReleaseFileService whatever this returns.
bool AcquireFileService() {
  if (s_serviceUses++ > 0) return true;
  return VideoManagerRegisterService(FileVideoServiceGet()) >= 0;
}

// Only the release that brings the count from 1 to 0 gives the service back; a surplus call stops
// at the first test and leaves the count at 0.
void ReleaseFileService() {
  if (s_serviceUses <= 0 || --s_serviceUses > 0) return;
  VideoManagerReleaseService(FileVideoServiceGet, FileVideoServiceDelete);
}

}  // namespace

namespace VideoSenderTable {

int Open(const vucVideoSenderConfig* config) {
  if (!config) return -1;
  for (int slot = 0; slot < SlotCount; ++slot) {
    // Sharing is tried before looking for a free slot, so an equal configuration still opens when
    // the table is full. The shared sender is neither initialised nor registered a second time.
    if (InUse(slot) && s_slots[slot].sender->GetConfig().IsEqual(*config)) {
      ++s_slots[slot].uses;
      return slot;
    }
  }
  int slot = 0;
  while (slot < SlotCount && s_slots[slot].uses > 0) ++slot;
  // A full table is refused before a sender is created, so nothing has to be undone.
  if (slot == SlotCount) return -1;
  if (config->type != 0 && config->type != kFileSender) return -1;
  std::unique_ptr<vucVideoSender> sender(VideoServiceCreateSender(config->type));
  if (!sender) return -1;
  // Until Init succeeds the sender belongs to the local pointer: a failure deletes it and leaves
  // the table untouched. Its description must be fetched before that, while the object still
  // exists.
  if (!sender->Init(*config)) {
    const std::string failure = sender->DescribeFailure();
    if (!failure.empty()) WriteFailureLine(failure);
    return -1;
  }
  Slot& s = s_slots[slot];
  s.sender = std::move(sender);
  s.uses = 1;
  // The registration number is kept because CloseAll needs it to unregister. A negative channel
  // means the sender is fed by SendFrame alone and -1 is stored.
  s.channelSlot = config->channel >= 0 ? VideoChannelRegisterSender(s.sender.get()) : -1;
  return slot;
}

// The pointer is borrowed and dies when CloseAll drops the slot's last use; callers that store it
// must clear it then.
vucVideoSender* Get(int slot) { return InUse(slot) ? s_slots[slot].sender.get() : nullptr; }

const vucVideoSenderConfig* GetConfig(int slot) {
  return InUse(slot) ? &s_slots[slot].sender->GetConfig() : nullptr;
}

int GetUseCount(int slot) { return InUse(slot) ? s_slots[slot].uses : 0; }

void Start(int slot) {
  if (InUse(slot)) s_slots[slot].sender->Start(-1);
}

void Stop(int slot) {
  if (InUse(slot)) s_slots[slot].sender->Stop();
}

// When several used slots match the channel, each is handed over in turn and the highest slot
// number is the one remembered.
void AttachToChannel(int channel) {
  vucVideoCapture* capture = VideoChannelGetCapture(channel);
  const vucVideoCaptureConfig* config = VideoChannelGetConfig(channel);
  if (!capture || !config) return;
  for (int slot = 0; slot < SlotCount; ++slot) {
    if (!InUse(slot) || s_slots[slot].sender->GetConfig().channel != config->channel) continue;
    capture->AttachSender(s_slots[slot].sender.get());
    s_channelSlots[static_cast<size_t>(channel)] = slot;
  }
}

void DetachFromChannels(int slot) {
  // Also for a slot whose last use CloseAll has just dropped.
  if (slot < 0 || slot >= SlotCount || !s_slots[slot].sender) return;
  // Matching is by the configured channel value, not by the index of the loop: a capture at index
  // 0 configured as channel 2 is detached from a sender whose channel is 2.
  const int32_t senderChannel = s_slots[slot].sender->GetConfig().channel;
  for (int channel = 0; channel < VideoChannelCount; ++channel) {
    vucVideoCapture* capture = VideoChannelGetCapture(channel);
    const vucVideoCaptureConfig* config = VideoChannelGetConfig(channel);
    if (!capture || !config || config->channel != senderChannel) continue;
    s_channelSlots[static_cast<size_t>(channel)] = -1;
    capture->AttachSender(nullptr);
  }
}

int GetChannelSlot(int channel) {
  return channel >= 0 && channel < VideoChannelCount ? s_channelSlots[static_cast<size_t>(channel)]
                                                     : -1;
}

bool CloseAll() {
  bool reported = false;
  for (int slot = 0; slot < SlotCount; ++slot) {
    Slot& s = s_slots[slot];
    // A slot with two uses goes to one and stays open; a slot with one use goes to zero and is
    // closed below.
    if (s.uses <= 0 || --s.uses > 0) continue;
    // The captures and the registration must let go of the sender before it is closed and deleted,
    // or they would keep a pointer to a dead object.
    DetachFromChannels(slot);
    if (s.channelSlot >= 0) VideoChannelUnregisterSender(s.channelSlot);
    if (s.sender) {
      s.sender->Close();
      // A failure while the movie was finished, or not seen while recording.
      if (ReportFailure(s.sender.get())) reported = true;
    }
    // Deletes the sender and frees the slot. It comes after ReportFailure, which finds the sender
    // by searching the slots and needs its flag.
    s = Slot{};
  }
  return reported;
}

bool ReportFailure(const vucVideoSender* sender) {
  for (Slot& s : s_slots) {
    // A null sender, or one that is not in the table, matches no slot and gives false. The flag is
    // set only once a failure exists, so asking earlier does not use up the single report.
    if (!sender || s.sender.get() != sender || s.failureReported || !sender->HasFailed()) continue;
    s.failureReported = true;
    WriteFailureLine(sender->DescribeFailure());
    return true;
  }
  return false;
}

}  // namespace VideoSenderTable

vusRecordingSettings RecordingSettingsFromConfiguration() {
  const LiteConfiguration& c = LiteConfiguration::Instance();
  vusRecordingSettings s;
  s.given = c.videosend_given;
  s.priority = c.video_sender_priority;
  s.width = c.video_sender_width;
  s.height = c.video_sender_height;
  s.bitRate = c.video_sender_bit_rate;
  s.rate = c.video_sender_rate;
  s.file = c.video_sender_file;
  s.directory = c.video_sender_directory;
  return s;
}

// With sequence 2, "movies/clip.mov" has its ".mov" at index 11 and 4 characters left, so those 4
// are replaced and the result is "movies/clip_2.mov". The search starts after the last '/', so a
// folder called "old.mov" is not altered.
std::string SequenceFileName(const std::string& path, int sequence) {
  const size_t nameStart = path.find_last_of('/') + 1;  // 0 without a folder
  const size_t mov = path.find(kMovieExtension, nameStart);
  const std::string numbered = "_" + std::to_string(sequence) + kMovieExtension;
  // Without ".mov" in the file name nothing would be replaced, and every
  // sequence would write over the same file.
  if (mov == std::string::npos) return path + numbered;
  // Replaces the extension and at most six characters behind it, limited to what the path really
  // has. Anything beyond those ten characters is kept after the new extension.
  const size_t replaced = std::min<size_t>(path.size() - mov, 4 + 6);
  return path.substr(0, mov) + numbered + path.substr(mov + replaced);
}

std::string UniqueFileName(const std::string& path) {
  std::error_code error;
  // With an error code, exists does not throw; a path that cannot be examined answers false and is
  // taken as free.
  if (!std::filesystem::exists(path, error)) return path;
  const size_t nameStart = path.find_last_of('/') + 1;
  size_t dot = path.find_last_of('.');
  // A dot that belongs to a folder is no extension: for "v1.2/clip" the number goes at the end,
  // giving "v1.2/clip_1".
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  // If clip.mov and clip_1.mov exist, n = 1 is taken and n = 2 returns clip_2.mov. The name is
  // only tested here, not reserved.
  for (int n = 1;; ++n) {
    const std::string candidate = path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
    if (!std::filesystem::exists(candidate, error)) return candidate;
  }
}

MovieRecorder::MovieRecorder(vusRecordingPolicy policy) : m_policy(policy) {
  // Must be read before AcquireFileService raises the count, so that only the first recorder
  // writes the module line.
  const bool first = s_serviceUses == 0;
  const bool ready = AcquireFileService();
  if (first) Progress(ready ? kModuleReady : kModuleFailed);
  // Puts the image in a defined empty state, because Release is called on it even if no recording
  // image was ever made.
  m_image.InitEmpty();
}

MovieRecorder::~MovieRecorder() {
  // Senders are closed while the service that created them is still held; the release at the end
  // may be the last one.
  if (m_state != Unavailable) CloseAllSenders();
  m_image.Release();
  ReleaseFileService();
}

void MovieRecorder::Progress(const std::string& line) const {
  if (m_policy.progressLines) LogConsole("%s\n", line.c_str());
}

int MovieRecorder::InitSender(const char* stepName, const vusRecordingSettings& settings) {
  const std::string step = stepName ? stepName : "";
  Progress(step + kBegin);
  m_sequenceCount = 0;
  m_currentSender = -1;
  if (settings.given) {
    Progress(step + kHaveSection);
    m_config = std::make_unique<vucVideoSenderConfig>();
    m_config->type = kFileSender;
    m_config->priority = settings.priority;
    m_config->width = settings.width;
    m_config->height = settings.height;
    m_config->rate = static_cast<float>(settings.rate);
    m_config->bitRate = settings.bitRate;
    m_path = settings.directory;
    m_file = settings.file;
    // Joined without a separator, so the directory must be empty or end with '/'.
    m_config->outputFile = m_path + m_file;
    m_sameFile = true;
    // Without a section the state is left as it was, Unavailable for a new recorder, and the key
    // does nothing.
    m_state = Prepared;
  } else {
    Progress(step + kNoSection);
  }
  Progress(step + kEnd);
  return 1;
}

void MovieRecorder::CloseAllSenders() {
  // CloseSenders stands first in the condition because it must run whether or not the frames are
  // guarded.
  if (CloseSenders() && m_policy.guardFrames) CannotSave();
}

bool MovieRecorder::CloseSenders() {
  Progress(kClosingAll);
  m_state = Unavailable;
  const bool reported = VideoSenderTable::CloseAll();
  // The table may just have deleted these senders; the cleared pointers make GetActiveSender
  // answer null.
  m_senders.fill(nullptr);
  m_currentSender = -1;
  return reported;
}

void MovieRecorder::CannotSave() const {
  ShowMessageBox(kErrorCaption, kCannotSave, vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
}

vucVideoSender* MovieRecorder::GetActiveSender() const {
  // Sequence 7 uses entry 7 % 5 = 2. In same-file mode the count stays 0, so entry 0 serves for
  // the whole recording.
  return m_senders[static_cast<size_t>(m_sequenceCount % VideoSenderTable::SlotCount)];
}

void MovieRecorder::CreateFolder(const std::string& folder) {
  if (folder.empty()) return;  // the current folder
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // Success is judged by whether the folder exists now, not by what create_directories returned.
  // If it reported no error and there is still no folder, the reason given is "not a directory".
  if (!std::filesystem::is_directory(folder, error)) {
    // The texts name no folder: the user learns here which one, and why.
    const std::string why =
        (made ? made : std::make_error_code(std::errc::not_a_directory)).message();
    LogConsoleError(kFolderNotMade, ProgramName(ProgramProfile()).c_str(), folder.c_str(),
                    why.c_str());
    Progress(kDirectoryError);
    throw vucException(kDirectoryFailure);
  }
}

bool MovieRecorder::OpenSender(int senderIndex) {
  const int slot = VideoSenderTable::Open(m_config.get());
  if (slot < 0) {
    ShowMessageBox(kErrorCaption, kOpenFailed, vucMessageBoxKind_Ok, vucMessageBoxIcon_None);
    return false;
  }
  // Two different indexes: the table slot, used to start and stop, and senderIndex, the place
  // within this recorder's group of five. They can differ when slots are held by others.
  m_currentSender = slot;
  vucVideoSender* sender = VideoSenderTable::Get(slot);
  m_senders[static_cast<size_t>(senderIndex)] = sender;
  // The clock is given before Start so that the movie is timed by it from its first slot.
  if (auto* file = dynamic_cast<vucVideoSenderFile*>(sender); file && m_clock)
    file->SetClock(m_clock);
  VideoSenderTable::Start(slot);
  return true;
}

bool MovieRecorder::FirstStart(const std::function<void()>& raiseWindow) {
  // Takes the path up to and including its last '/', and runs before the dialog so that the dialog
  // can open in an existing folder. A failure throws and leaves the state Prepared.
  CreateFolder(m_path.substr(0, m_path.find_last_of('/') + 1));
  const std::string initial = m_path + m_file;
  Progress(kInitialName + initial);

  vusSaveDialogRequest request{kFilterLabel, kFilterPattern, initial, m_path};
  std::string chosen;
  if (PlatformSaveDialog(request, chosen) && !chosen.empty()) {
    NormalisePathSeparators(chosen);
    m_path = chosen;
    const size_t nameStart = m_path.find_last_of('/') + 1;  // 0 without a folder
    // Only the file name is searched: "old.mov/clip" still becomes "old.mov/clip.mov".
    // SequenceFileName later relies on this extension.
    if (m_path.find(kMovieExtension, nameStart) == std::string::npos) m_path += kMovieExtension;
    Progress(kVideoFile + m_path);
    m_config->outputFile = m_path;
    const int answer = ShowMessageBox(kSaveModeCaption, kSaveModeQuestion,
                                      vucMessageBoxKind_YesNo, vucMessageBoxIcon_None);
    // Anything but an explicit No means one file. When the dialog is cancelled the question is not
    // asked and the one-file mode set by InitSender stays.
    m_sameFile = answer != vucMessageBoxAnswer_No;
    Progress(m_sameFile ? kOneFile : kSeparateFiles);
  } else {
    // A movie of an earlier run under the default name is kept.
    m_config->outputFile = UniqueFileName(initial);
  }
  // Called after a choice and after a cancel alike, and before the sender opens, so it happens
  // even if opening fails.
  if (raiseWindow) raiseWindow();

  if (!OpenSender(0)) return false;
  m_state = Recording;
  return true;
}

bool MovieRecorder::NextStart() {
  if (m_sameFile) {
    // The sender of the first start was only stopped, not closed, so starting it again continues
    // the same movie.
    VideoSenderTable::Start(m_currentSender);
  } else {
    // Raised before the name is built: the first restart gives count 1, file clip_1.mov and entry
    // 1; the sixth recording has count 5, file clip_5.mov and entry 0 again.
    ++m_sequenceCount;
    m_config->outputFile = SequenceFileName(m_path, m_sequenceCount);
    if (!OpenSender(m_sequenceCount % VideoSenderTable::SlotCount)) return false;
  }
  m_state = Recording;
  return true;
}

bool MovieRecorder::Stop() {
  bool reported = false;
  // True at counts 4, 9, 14 and so on, when the five entries are filled. Until then stopped movies
  // stay open in their slots, and closing them here makes room in the table for the next group.
  if (!m_sameFile && m_sequenceCount % VideoSenderTable::SlotCount == 4) {
    reported = VideoSenderTable::CloseAll();  // finishes the group's five movies
    m_senders.fill(nullptr);
  } else {
    VideoSenderTable::Stop(m_currentSender);
  }
  m_state = Stopped;
  return reported;
}

// False covers a stop as well as a start that failed or was not possible; GetState tells them
// apart.
bool MovieRecorder::PrepareMovieRecording(const std::function<void()>& raiseWindow) {
  switch (m_state) {
    case Prepared:
      return FirstStart(raiseWindow);
    case Recording:
      // A movie of the group that could not be finished turns a guarded
      // recorder off as a failed frame does.
      if (Stop() && m_policy.guardFrames) TurnOffAfterFailure();
      return false;
    case Stopped:
      return NextStart();
    case Unavailable:
    default:
      return false;
  }
}

bool MovieRecorder::ToggleRecording(const std::function<void()>& raiseWindow) {
  const bool recording = PrepareMovieRecording(raiseWindow);
  Progress(recording ? kStarted : kStopped);
  return recording;
}

bool MovieRecorder::PrepareRecordingImage(int width, int height, vuePixelFormat pixelFormat) {
  // Four pixels of three bytes make 12, already a multiple of 4, so row padding cannot hide the
  // pixel size. With one pixel, three bytes would be padded to 4 and look like a four-byte format.
  if (FrameRowBytes(pixelFormat, 4) != 12) return false;  // three-byte pixels only
  m_image.Release();  // Create does not release what the record held
  if (!m_image.CreateWithChannels(width, height, 3)) return false;
  // Set after the creation, which is told only the number of channels and not their order.
  m_image.pixelFormat = pixelFormat;
  return true;
}

void MovieRecorder::TurnOffAfterFailure() {
  // One box, whatever closing the senders finds besides.
  if (m_state == Recording) Stop();
  // Leaves the state Unavailable, so the key and the frame calls do nothing more until InitSender
  // prepares the recorder again.
  CloseSenders();
  CannotSave();
}

bool MovieRecorder::SendRecordedFrame(const ReadBack& given) {
  // An empty function counts as not given, so the read-back stored by SetReadBack is used.
  const ReadBack& readBack = given ? given : m_readBack;
  vucVideoSender* sender = GetActiveSender();
  // Read back whenever a sender has a frame due; a stopped one ignores it.
  if (!sender || !sender->IsFrameDue(0)) return true;
  if (!m_policy.guardFrames) {
    // Without the guard nothing is caught here: an exception from the read-back or the sender
    // reaches the caller, while a failed sender is reported and the answer stays true.
    if (readBack && readBack(m_image)) sender->SendFrame(&m_image);
    if (sender->HasFailed()) VideoSenderTable::ReportFailure(sender);
    return true;
  }
  std::string failure;
  try {
    if (!readBack || !readBack(m_image)) failure = kNotReadBack;
    else sender->SendFrame(&m_image);
    // Asked after the hand-over because a sender can fail without throwing. An empty failure text
    // means success from here on, so an empty error is replaced by a general one.
    if (failure.empty() && sender->HasFailed()) {
      failure = sender->GetError();
      if (failure.empty()) failure = "the movie could not be written";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  if (failure.empty()) return true;
  // One cause line: the sender's own when it failed; a read-back that
  // answered false has written its own, if it had one.
  if (!VideoSenderTable::ReportFailure(sender) && failure != kNotReadBack)
    WriteFailureLine(failure);
  // Must follow the report: it closes the table's senders, after which the local sender pointer
  // may no longer be used.
  TurnOffAfterFailure();
  return false;
}
