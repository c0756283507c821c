#pragma once
// The section "VIDEOCAP": one capture source (a live device or a movie file)
// and how its frames are delivered. The video module registers a default one;
// each of the 64 capture channels holds one more and uses the copy, equality
// and check operations here. Its binder is a use-counted process-wide
// singleton with the 42 pixel-format names.

#include <cstdint>
#include <string>

#include "core/Configuration/vuConfigSection.h"
#include "core/Base/vuPixelFormat.h"
#include "core/Configuration/vuEnumNames.h"
#include "core/Configuration/vuTypedBinder.h"

class vucVideoCaptureConfig : public vucConfigSection {
 public:
  /// Takes the process-wide capture binder and its defaults; without that
  /// binder the members hold the same defaults and the section moves no values.
  vucVideoCaptureConfig();

  /// The base LoadFile; then, for a file source, the configuration directory
  /// becomes the full directory of the path.
  bool LoadFile(const std::string& path) override;
  /// "[VIDEOCAP]" and one "video_capture_..." line per field.
  bool Dump(vucPrintFunction print, void* context) override;
  /// The program's own first step (SetVideoCaptureDeprecatedKeys), then
  /// normalises interlacing and channel, with warnings.
  void EndLoad() override;

  /// Copies the loaded flag, binder, capture file, every keyed field, the
  /// frame count and the unkeyed integer; not the configuration directory nor
  /// the unkeyed text.
  void CopyFields(const vucVideoCaptureConfig& other);
  void CopyFieldsWrapper(const vucVideoCaptureConfig& other) { CopyFields(other); }
  /// Every keyed field equal (floats exactly) except the maximum payload size.
  bool IsEqual(const vucVideoCaptureConfig& other) const;

  std::string captureFile;      ///< VIDEO_CAPTURE_FILE; empty: a live device
  std::string configDirectory;  ///< full folder of the file last loaded from (file sources), ending
                                ///< with '/'
  int32_t driver = 0;
  int32_t width = 768;  ///< pixels
  int32_t height = 576;
  int32_t pixelFormat = vuePixelFormat_RGB24;
  /// VIDEO_CAPTURE_MODE and VIDEO_CAPTURE_BPP, keys of a program that declares
  /// them (SetVideoCaptureDeprecatedKeys); -1: not given.
  int32_t captureMode = -1;
  int32_t bitsPerPixel = -1;
  int32_t frameBufferCount = 4;
  int32_t delay = 1;       ///< frames
  float rate = 25.0f;      ///< frames per second
  int32_t interlaced = 0;  ///< 0, 1 or 2 after loading
  int64_t frameCount = 0;  ///< of a file source, written by its capture
  int32_t priority = 3;
  int32_t dropRate = 0;
  int32_t syncAll = 0;  ///< synchronisation group 1..63, 0 for none
  int32_t type = 0;
  int32_t unkeyed = 0;  ///< carried by CopyFields, no key binds it
  int32_t cpu = 0;
  int32_t input = 0;
  int32_t genlock = 0;
  int32_t pause = 1;
  int32_t localPort = 5002;
  int32_t remotePort = 5004;
  std::string remoteIp;
  int32_t computeTime = 1;
  int32_t maxPayloadSize = 30500;
  int32_t channel = -2;  ///< -2: capture to channel disabled
  int32_t inverted = 1;
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t left = 0;
  int32_t right = 0;
  int32_t single = 0;
  int32_t filter = 1;
  int32_t deinterlace = 1;
  int32_t shader = 0;
  int32_t saveMode = 0;
  std::string unkeyedText;  ///< neither copied nor compared
  std::string friendlyName;
  std::string displayName;
  int32_t deviceSubIndex = 0;
  int32_t debug = 0;
  bool hasBeen = false;
  bool rateIsDynamic = false;
  float resynchroPeriod = 1200.0f;
  float steadyStateMargin = 0.33f;
  float timecodeReinitPeriod = 0.5f;
};

/// VIDEOCAP keys; VIDEO_CAPTURE_TX/WIDTH, TY/HEIGHT and NB_IMG/NB_FRAME_BUFFERS
/// are separate keys bound to one member (the later one in a file wins).
class vucVideoCaptureBinder : public vucTypedBinder<vucVideoCaptureConfig> {
 public:
  /// Also declares VIDEO_CAPTURE_MODE and VIDEO_CAPTURE_BPP when a program
  /// has asked for them (SetVideoCaptureDeprecatedKeys) before.
  vucVideoCaptureBinder();
  ~vucVideoCaptureBinder() override = default;
  /// Fills the pixel-format names, then declares the keys with their defaults.
  bool DeclareParameters() override;
  const vucEnumNames& GetPixelFormatNames() const { return m_pixelFormats; }

 private:
  void DeclareKeys(vucVideoCaptureConfig* section) override;

  vucEnumNames m_pixelFormats;
  bool m_deprecatedKeys = false;
};

/// Code of a pixel-format name by exact, case-sensitive match: "NONE" 0 ...
/// "YUV" 41, "NB" 42 (the count); any other name (or null) gives 30 (RGB4).
int32_t PixelFormatCodeFromName(const char* name);
/// Sets the section's pixel format by PixelFormatCodeFromName.
void PixelFormatFromName(vucVideoCaptureConfig& section, const char* name);

/// VIDEO_CAPTURE_CHANNEL uniqueness among the open capture channels, set by the
/// capture channels: false when another channel uses the value, which it has
/// then replaced by -2 in the configuration.
using vucVideoCaptureChannelCheck = bool (*)(vucVideoCaptureConfig* config);
/// Null removes the check (every channel passes).
void SetVideoCaptureChannelCheck(vucVideoCaptureChannelCheck check);

/// A program's first step of the VIDEOCAP end of load, over captureMode and
/// bitsPerPixel.
using vucVideoCaptureEndLoadStep = void (*)(vucVideoCaptureConfig& section);
/// With a step, the capture binder made from then on declares VIDEO_CAPTURE_MODE
/// and VIDEO_CAPTURE_BPP (integers, default -1) right after the pixel format,
/// and EndLoad runs the step first. Call it before the binder's first acquire.
/// Null: the shared keys and end of load.
void SetVideoCaptureDeprecatedKeys(vucVideoCaptureEndLoadStep step);

/// First use: creates the binder and declares its keys; each call adds a use.
/// 0, or -6 when it cannot be allocated.
int VideoCaptureBinderAcquire();
/// Takes a use away; the last deletes the binder. 0.
int VideoCaptureBinderRelease();
vucVideoCaptureBinder* GetVideoCaptureBinder();

/// Makes a VIDEOCAP section with its defaults, keeps it as the video module's
/// default capture configuration (replacing the one kept before) and offers it
/// to the configuration manager, which keeps only the first VIDEOCAP. A
/// refused section is kept by this module until the next one or the release.
void CreateDefaultVideoCaptureConfig();
/// The default capture configuration, or null.
vucVideoCaptureConfig* GetDefaultVideoCaptureConfig();
/// Forgets the default capture configuration; the video module's shut-down calls it.
void DefaultVideoCaptureConfigRelease();
