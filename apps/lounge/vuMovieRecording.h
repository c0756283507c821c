#pragma once
// Recording what the application renders into ".mov" files.
//
// VideoSenderTable is the process-wide table of at most five open video
// senders: an open of a configuration equal to an open sender's shares it
// (use count), CloseAll drops one use of each and closes (finishes the movie
// of) those left unused. A sender whose VIDEO_SENDER_CHANNEL is a capture
// channel number is registered with the capture channels, which feed it. A
// sender that cannot write its movie (a full disk) is reported on standard
// error, once: the file, the cause and the seconds the movie keeps.
//
// MovieRecorder is the recording part of the application object: prepared
// from the "videosend" settings, started and stopped by the recording key
// (the first start asks for the file and the "Save mode"), fed once per
// frame. A movie lasts one period of the recording rate for each period
// recorded up to the last frame before the stop key, each showing the
// picture on screen at its moment. When the encoder is behind, pictures are
// dropped (the frame before lasts over them), so the frame loop never waits
// for it. In separate-files mode
// each start after the first records into a file numbered "_%d.mov"
// (clip.mov, clip_1.mov, ...), and every fifth stop finishes the five
// movies of its group.
//
// Main thread only (window events and frame end); each sender writes on a
// thread of its own (video/Video/vuVideoSenderFile.h).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "video/Video/vuImageBuffer.h"

class vucVideoSender;
class vucVideoSenderConfig;
namespace Ogre {
class RenderTarget;
}

namespace VideoSenderTable {

constexpr int SlotCount = 5;

/// The slot of the sender opened or shared for the configuration; -1 for a
/// null configuration, a full table, no service of its type (0 and 1 only),
/// or a sender that failed to initialise.
int Open(const vucVideoSenderConfig* config);
/// Null for a slot outside 0..4 or not in use.
vucVideoSender* Get(int slot);
const vucVideoSenderConfig* GetConfig(int slot);
int GetUseCount(int slot);
/// Nothing for a slot outside 0..4 or not in use.
void Start(int slot);
void Stop(int slot);
/// One use less for every used slot; a sender left unused is detached from
/// the channels, closed (its movie finished) and deleted. True when a
/// sender's failure was reported (ReportFailure) as it closed.
bool CloseAll();
/// Hands every used slot's sender whose VIDEO_SENDER_CHANNEL equals the open
/// channel's VIDEO_CAPTURE_CHANNEL to the channel's capture, remembering the
/// slot for the channel; nothing for a channel that is not open.
void AttachToChannel(int channel);
/// Every open channel whose VIDEO_CAPTURE_CHANNEL equals the slot's
/// VIDEO_SENDER_CHANNEL forgets its slot and its capture gets no sender.
void DetachFromChannels(int slot);
/// The slot attached to the channel by AttachToChannel, -1 when none.
int GetChannelSlot(int channel);
/// Says on standard error, after the program's name, why the sender stopped
/// recording (vucVideoSender::DescribeFailure), once per sender; false when
/// it has not failed or was reported already.
bool ReportFailure(const vucVideoSender* sender);

}  // namespace VideoSenderTable

/// Where the programs' recordings differ.
struct vusRecordingPolicy {
  /// Writes the progress lines on the console ("Started recording", the
  /// chosen file, the save mode...).
  bool progressLines = true;
  /// A frame that cannot be read back or handed over turns recording off for
  /// the rest of the run and says "Cannot save a movie from Lounge." once;
  /// false: the failure leaves SendRecordedFrame.
  bool guardFrames = false;
};

/// The "videosend" section of the application configuration.
struct vusRecordingSettings {
  bool given = false;  ///< without the section recording never starts
  int32_t priority = 3;
  int32_t width = 768;
  int32_t height = 576;
  int32_t bitRate = 400000;
  double rate = 25;  ///< frames per second
  std::string file;       ///< movie file name
  std::string directory;  ///< ends with '/' (empty: the current folder)
};

/// The settings as the application configuration holds them.
vusRecordingSettings RecordingSettingsFromConfiguration();

class MovieRecorder {
 public:
  enum State : int {
    Unavailable = 0,  ///< no "videosend" section, or closed
    Stopped = 1,
    Recording = 2,
    Prepared = 3,  ///< not started yet
  };

  /// Takes a use of the movie-file video service (registered at the first use).
  explicit MovieRecorder(vusRecordingPolicy policy = vusRecordingPolicy());
  /// Closes the senders still open, then drops the service use.
  virtual ~MovieRecorder();
  MovieRecorder(const MovieRecorder&) = delete;
  MovieRecorder& operator=(const MovieRecorder&) = delete;

  /// Prepares recording from the settings (state Prepared with a section);
  /// `stepName` heads its progress lines. Returns 1.
  int InitSender(const char* stepName, const vusRecordingSettings& settings);
  /// State Unavailable; one use less of every open sender. A movie that could
  /// not be finished (a full disk as its last fragment or its end is written)
  /// is reported on standard error, and where the frames are guarded with the
  /// "Cannot save a movie from Lounge." box.
  void CloseAllSenders();

  /// The recording key: starts (the first time, after the save dialog and
  /// the "Save mode" question) or stops recording; true when recording runs
  /// afterwards. `raiseWindow` brings the application window back to the
  /// top after the dialogs. Throws vucException when the recording folder
  /// cannot be created.
  bool PrepareMovieRecording(const std::function<void()>& raiseWindow = nullptr);
  /// PrepareMovieRecording with the "Started recording" / "Stopped
  /// recording" line; the caller shows or hides the indicator by the answer.
  bool ToggleRecording(const std::function<void()>& raiseWindow = nullptr);

  /// Fills the recording image with the picture on screen; false when it
  /// could not. The image is in the capture frame layout (rows bottom-up,
  /// each padded to 4 bytes; vuFrameConverter.h).
  using ReadBack = std::function<bool(vusImageBuffer& image)>;
  /// The read-back of SendRecordedFrame without one.
  void SetReadBack(ReadBack readBack) { m_readBack = std::move(readBack); }
  /// Once per frame: when recording and the active sender has a movie slot
  /// due, reads the picture on screen (`readBack`, else the one set) into
  /// the recording image and hands it over. False only when a guarded
  /// failure has just turned recording off.
  bool SendRecordedFrame(const ReadBack& readBack = nullptr);
  /// The clock the senders time the movie's slots by, in seconds (the
  /// process's steady clock unless set); applies to senders opened after.
  void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }

  /// Makes the recording image: width x height three-byte pixels of the
  /// code (RGB24 or BGR24), in the frame layout. False for a bad size.
  bool PrepareRecordingImage(int width, int height, vuePixelFormat pixelFormat);
  vusImageBuffer& GetRecordingImage() { return m_image; }

  State GetState() const { return m_state; }
  bool IsSameFile() const { return m_sameFile; }
  int GetSequenceCount() const { return m_sequenceCount; }
  int GetCurrentSenderIndex() const { return m_currentSender; }
  /// The recording folder, then the chosen file.
  const std::string& GetPath() const { return m_path; }
  /// The file the next sender opens (null before InitSender).
  const vucVideoSenderConfig* GetSenderConfig() const { return m_config.get(); }
  /// The sender frames go to now, or null.
  vucVideoSender* GetActiveSender() const;

 private:
  bool FirstStart(const std::function<void()>& raiseWindow);
  bool NextStart();
  /// True when finishing the group's movies reported a failure.
  bool Stop();
  /// CloseAllSenders without the box; true when a failure was reported.
  bool CloseSenders();
  void CannotSave() const;
  bool OpenSender(int senderIndex);
  void CreateFolder(const std::string& folder);
  void Progress(const std::string& line) const;
  void TurnOffAfterFailure();

  vusRecordingPolicy m_policy;
  int m_currentSender = -1;
  vusImageBuffer m_image;
  std::array<vucVideoSender*, VideoSenderTable::SlotCount> m_senders{};
  State m_state = Unavailable;
  bool m_sameFile = true;
  std::unique_ptr<vucVideoSenderConfig> m_config;
  std::string m_path;
  std::string m_file;  ///< the configured movie file name
  int m_sequenceCount = 0;
  ReadBack m_readBack;
  std::function<double()> m_clock;
};

/// The numbered name of a sequence in separate-files mode: in the file name
/// (never the folders), the first ".mov" and up to six characters after it
/// become "_<n>.mov"; a file name without ".mov" gets "_<n>.mov" appended.
std::string SequenceFileName(const std::string& path, int sequence);
/// `path` when no file has that name, else the first free name with "_<n>"
/// before its extension (n from 1).
std::string UniqueFileName(const std::string& path);

/// Reads what the render target shows into `image` in the frame layout
/// (rows bottom-up), in the image's code (RGB24 or BGR24, else BGR24). An
/// image of another size is made again at the target's size. When OGRE
/// cannot read the target back: false (logged) where the program's recording
/// guards its frames, else OGRE's exception. A window's picture is read
/// from its back buffer, which keeps the picture shown until the next one
/// is drawn.
bool ReadRenderTargetPicture(Ogre::RenderTarget& target, vusImageBuffer& image);
