/*
 * Holds the settings of one video capture source and ties them to their VIDEOCAP keys. The binder
 * declares the keys once with null targets and defaults, then binds the same list to the members
 * of a section. A section takes the shared binder in its constructor, so the binder must be
 * acquired before the section is made. After a load, EndLoad runs an optional program step, limits
 * interlacing and settles the channel. The shared binder, the default section and the two
 * installed functions are process-wide state.
 */
#include "core/Config/vuVideoCaptureConfig.h"

#include <cstring>

#include "core/Base/vuPixelFormat.h"
#include "core/Base/vuString.h"
#include "core/Config/vuConfigSingleton.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"

namespace {

// The argument is the value after correction, not the one read from the file.
const char kInterlacedWarning[] =
    "\n** WARNING: [VIDEOCAP] VIDEO_CAPTURE_INTERLACED should be 0, 1 or 2 only : value set to "
    "%d. **\n";
// Takes the driver number only, since the channel is known to be 0 when this is logged.
const char kChannelZeroWarning[] =
    "\n** WARNING: [VIDEOCAP] VIDEO_CAPTURE_CHANNEL 0 is reserved for the viewport grabber. "
    "Capture to channel is Disabled for driver %d. Use another channel to send your "
    "videocapture. **\n";
// Takes the requested channel first and the driver second; both are %d, so swapping them would go
// unnoticed.
const char kChannelUsedWarning[] =
    "\n** WARNING: [VIDEOCAP] VIDEO_CAPTURE_CHANNEL %d is already used by another VIDEOCAP "
    "section. Capture to channel is Disabled for driver %d. Use another channel to send your "
    "videocapture. **\n";

// Serves both as the key's default and as the result of a refused channel, so later code sees one
// single disabled value.
constexpr int32_t kChannelDisabled = -2;
// This is also the code of a real format, so a caller cannot tell an unknown name from "RGB4" by
// the result.
constexpr int32_t kUnknownPixelFormat = vuePixelFormat_RGB4;

vucSharedBinder<vucVideoCaptureBinder> s_captureBinder;
vucSharedSection<vucVideoCaptureConfig> s_default;
// While null, EndLoad accepts a nonzero channel without asking whether another channel uses it.
vucVideoCaptureChannelCheck s_channelCheck = nullptr;
// Read at two moments: the binder's constructor tests it to choose the keys, and EndLoad calls it.
// Changing it while a binder exists changes the end of load but not the keys already declared.
vucVideoCaptureEndLoadStep s_deprecatedKeysStep = nullptr;

}  // namespace

// ---------------------------------------------------------------------------

vucVideoCaptureConfig::vucVideoCaptureConfig() : vucConfigSection("VIDEOCAP", "") {
  // The binder comes before the defaults because they are declared in it. The pointer is fetched
  // once, here: a section built before the first acquire does not pick up a binder created later.
  SetBinder(GetVideoCaptureBinder());
  ApplyDefaults();
}

// A failed base load returns early and leaves configDirectory as it was.
bool vucVideoCaptureConfig::LoadFile(const std::string& path) {
  if (!vucConfigSection::LoadFile(path)) return false;
  // Tested after the base load, because the file just read may set captureFile. For a live device
  // configDirectory is not touched, so it can still hold the folder of an earlier load.
  if (!captureFile.empty()) {
    std::string directory = path;
    // GetFullDirectoryPath rewrites its argument, so it works on a copy and path stays intact as
    // the fallback. An empty path skips the call and is stored as it is.
    configDirectory = !path.empty() && GetFullDirectoryPath(directory) ? directory : path;
  }
  return true;
}

bool vucVideoCaptureConfig::Dump(vucPrintFunction print, void* context) {
  // The base part comes first; when it fails, none of the fields below are printed.
  if (!vucConfigSection::Dump(print, context)) return false;
  // The name lookup can give null, which must not reach a %s; the line is then printed with an
  // empty name.
  const char* pixelFormatName = PixelFormatNameText(pixelFormat);
  if (!captureFile.empty()) print(context, "video_capture_file %s\n", captureFile.c_str());
  print(context, "video_capture_num_driver %d\n", driver);
  print(context, "video_capture_pixel_format %s\n", pixelFormatName ? pixelFormatName : "");
  print(context, "video_capture_width %d\n", width);
  print(context, "video_capture_height %d\n", height);
  print(context, "video_capture_delay %d\n", delay);
  // Three decimals are kept: a rate of 23.97602 prints as 23.976. Since IsEqual compares floats
  // exactly, a rate read back from this text may differ from the original.
  print(context, "video_capture_rate %.3f\n", static_cast<double>(rate));
  print(context, "video_capture_nb_frame_buffers %d\n", frameBufferCount);
  print(context, "video_capture_interlaced %d\n", interlaced);
  print(context, "video_capture_inverted %d\n", inverted);
  print(context, "video_capture_priority %d\n", priority);
  print(context, "video_capture_drop_rate %d\n", dropRate);
  print(context, "video_capture_syncAll %d\n", syncAll);
  print(context, "video_capture_type %d\n", type);
  print(context, "video_capture_top %d\n", top);
  print(context, "video_capture_bottom %d\n", bottom);
  print(context, "video_capture_left %d\n", left);
  print(context, "video_capture_right %d\n", right);
  print(context, "video_capture_single %d\n", single);
  print(context, "video_capture_filter %d\n", filter);
  print(context, "video_capture_genlock %d\n", genlock);
  print(context, "video_capture_cpu %d\n", cpu);
  print(context, "video_capture_input %d\n", input);
  print(context, "video_capture_pause %d\n", pause);
  print(context, "video_capture_deinterlace %d\n", deinterlace);
  print(context, "video_capture_shader %d\n", shader);
  print(context, "video_capture_save_mode %d\n", saveMode);
  print(context, "video_capture_local_port %d\n", localPort);
  print(context, "video_capture_remote_port %d\n", remotePort);
  if (!remoteIp.empty()) print(context, "video_capture_remote_ip %s\n", remoteIp.c_str());
  print(context, "video_capture_compute_time %d\n", computeTime);
  print(context, "video_capture_max_payload_size %d\n", maxPayloadSize);
  print(context, "video_capture_channel %d\n", channel);
  if (!friendlyName.empty())
    print(context, "video_capture_friendly_name %s\n", friendlyName.c_str());
  if (!displayName.empty()) print(context, "video_capture_display_name %s\n", displayName.c_str());
  print(context, "video_capture_device_sub_index %d\n", deviceSubIndex);
  print(context, "video_capture_debug %d\n", debug);
  // The two flags are printed only when true; a missing line means false, which is also their
  // declared default.
  if (hasBeen) print(context, "video_capture_hasbeen true\n");
  if (rateIsDynamic) print(context, "video_capture_rate_dynamic true\n");
  print(context, "video_capture_resynchro_period %f\n", static_cast<double>(resynchroPeriod));
  print(context, "video_capture_steady_state_margin %f\n", static_cast<double>(steadyStateMargin));
  print(context, "video_capture_timecode_reinit_period %f\n",
        static_cast<double>(timecodeReinitPeriod));
  return true;
}

// Stores one step for the whole process; a later call replaces the former one.
void SetVideoCaptureDeprecatedKeys(vucVideoCaptureEndLoadStep step) { s_deprecatedKeysStep = step; }

void vucVideoCaptureConfig::EndLoad() {
  // The base end of load runs first, then the program's step, then the checks. The step may
  // therefore change interlaced or channel and its results are still brought into range.
  vucConfigSection::EndLoad();
  if (s_deprecatedKeysStep) s_deprecatedKeysStep(*this);
  if (interlaced < 0 || interlaced > 2) {
    // Moves to the nearest bound: -1 becomes 0 and 5 becomes 2. The warning then prints the
    // corrected 0 or 2.
    interlaced = interlaced < 0 ? 0 : 2;
    VU_LOG_WARNING(kInterlacedWarning, interlaced);
  }
  if (channel == 0) {
    // Once set to -2, the channel also fails the next condition, so the uniqueness check is not
    // called and only one warning is logged.
    channel = kChannelDisabled;
    VU_LOG_WARNING(kChannelZeroWarning, driver);
  }
  if (channel != kChannelDisabled && s_channelCheck) {
    // Saved before the call because the check may overwrite channel in the section. If channel 7
    // is taken, the check returns false, channel ends at -2 and the warning still names 7.
    const int32_t requested = channel;
    if (!s_channelCheck(this)) {
      channel = kChannelDisabled;
      VU_LOG_WARNING(kChannelUsedWarning, requested, driver);
    }
  }
}

// Assigns member by member, so a new field must be added here by hand, and also to IsEqual, Dump
// and DeclareKeys where it applies.
void vucVideoCaptureConfig::CopyFields(const vucVideoCaptureConfig& o) {
  SetLoaded(o.IsLoaded());
  // The copy points to the same binder as the source; no second binder is made. Whatever binder
  // this section had before is replaced, even by null.
  SetBinder(o.GetBinder());
  captureFile = o.captureFile;
  driver = o.driver;
  width = o.width;
  height = o.height;
  pixelFormat = o.pixelFormat;
  captureMode = o.captureMode;
  bitsPerPixel = o.bitsPerPixel;
  frameBufferCount = o.frameBufferCount;
  delay = o.delay;
  rate = o.rate;
  interlaced = o.interlaced;
  // Copied although IsEqual ignores it, as with unkeyed: sections that differ only in these two
  // count as equal.
  frameCount = o.frameCount;
  priority = o.priority;
  dropRate = o.dropRate;
  syncAll = o.syncAll;
  type = o.type;
  unkeyed = o.unkeyed;
  cpu = o.cpu;
  input = o.input;
  genlock = o.genlock;
  pause = o.pause;
  localPort = o.localPort;
  remotePort = o.remotePort;
  remoteIp = o.remoteIp;
  computeTime = o.computeTime;
  maxPayloadSize = o.maxPayloadSize;
  channel = o.channel;
  inverted = o.inverted;
  top = o.top;
  bottom = o.bottom;
  left = o.left;
  right = o.right;
  single = o.single;
  filter = o.filter;
  deinterlace = o.deinterlace;
  shader = o.shader;
  saveMode = o.saveMode;
  friendlyName = o.friendlyName;
  displayName = o.displayName;
  deviceSubIndex = o.deviceSubIndex;
  debug = o.debug;
  hasBeen = o.hasBeen;
  rateIsDynamic = o.rateIsDynamic;
  resynchroPeriod = o.resynchroPeriod;
  steadyStateMargin = o.steadyStateMargin;
  timecodeReinitPeriod = o.timecodeReinitPeriod;
}

bool vucVideoCaptureConfig::IsEqual(const vucVideoCaptureConfig& o) const {
  // Floats are compared with ==, so a NaN in one of them makes a section unequal even to itself.
  // The loaded flag, the binder and configDirectory take no part, so the same relative captureFile
  // loaded from two folders compares equal.
  return captureFile == o.captureFile && driver == o.driver && pixelFormat == o.pixelFormat &&
         captureMode == o.captureMode && bitsPerPixel == o.bitsPerPixel &&
         width == o.width && height == o.height && delay == o.delay && rate == o.rate &&
         frameBufferCount == o.frameBufferCount && interlaced == o.interlaced &&
         priority == o.priority && inverted == o.inverted && dropRate == o.dropRate &&
         syncAll == o.syncAll && type == o.type && top == o.top && bottom == o.bottom &&
         left == o.left && right == o.right && single == o.single && filter == o.filter &&
         genlock == o.genlock && cpu == o.cpu && input == o.input && pause == o.pause &&
         deinterlace == o.deinterlace && shader == o.shader && saveMode == o.saveMode &&
         remotePort == o.remotePort && remoteIp == o.remoteIp && localPort == o.localPort &&
         computeTime == o.computeTime && channel == o.channel && friendlyName == o.friendlyName &&
         displayName == o.displayName && deviceSubIndex == o.deviceSubIndex && debug == o.debug &&
         hasBeen == o.hasBeen && rateIsDynamic == o.rateIsDynamic &&
         resynchroPeriod == o.resynchroPeriod && steadyStateMargin == o.steadyStateMargin &&
         timecodeReinitPeriod == o.timecodeReinitPeriod;
}

// ---------------------------------------------------------------------------

vucVideoCaptureBinder::vucVideoCaptureBinder() : m_deprecatedKeys(s_deprecatedKeysStep != nullptr) {}

// The names are filled before the base declares the keys, because DeclareKeys hands m_pixelFormats
// to the pixel format's enum parameter.
bool vucVideoCaptureBinder::DeclareParameters() {
  AddPixelFormatNames(m_pixelFormats);
  return vucTypedBinder::DeclareParameters();
}

// An accepted section has COMMENTS bound twice, to the same member.
// Declaration order is the order of the file and of Read: for two keys of one
// member the later one wins.
void vucVideoCaptureBinder::DeclareKeys(vucVideoCaptureConfig* s) {
  // One list serves both passes, which keeps names, order and targets in step. The d tests below
  // avoid forming a member address from a null section.
  const bool d = s == nullptr;  // declaring: targets are null, defaults are set
  // Each helper pairs a value type with the matching pointer type, so binding a key to a member of
  // the wrong type does not compile. It returns the result of Declare, to which the default is
  // then attached.
  auto in = [this](const char* name, int32_t* target) {
    return Declare(name, VU_CONFIG_INT, target, 1, 0);
  };
  auto real = [this](const char* name, float* target) {
    return Declare(name, VU_CONFIG_FLOAT, target, 1, 0);
  };
  auto text = [this](const char* name, std::string* target) {
    return Declare(name, VU_CONFIG_STRING, target, 1, 0);
  };
  auto flag = [this](const char* name, bool* target) {
    return Declare(name, VU_CONFIG_BOOL, target, 1, 0);
  };
  SetParameterDefault(text("VIDEO_CAPTURE_FILE", d ? nullptr : &s->captureFile), "", d);
  SetParameterDefault(in("VIDEO_CAPTURE_NUM_DRIVER", d ? nullptr : &s->driver), 0, d);
  // The default is given as a format code, not as a name.
  SetParameterDefault(DeclareEnum("VIDEO_CAPTURE_PIXEL_FORMAT", d ? nullptr : &s->pixelFormat, &m_pixelFormats),
          3, d);
  // Uses the choice stored at construction rather than the current step, so declaring and binding
  // go through the same keys even if the step changes in between.
  if (m_deprecatedKeys) {
    SetParameterDefault(in("VIDEO_CAPTURE_MODE", d ? nullptr : &s->captureMode), -1, d);
    SetParameterDefault(in("VIDEO_CAPTURE_BPP", d ? nullptr : &s->bitsPerPixel), -1, d);
  }
  // TX and WIDTH write the same member, as do TY and HEIGHT. Both keys of a pair carry the same
  // default, so it does not matter which default is applied last; change them together.
  SetParameterDefault(in("VIDEO_CAPTURE_TX", d ? nullptr : &s->width), 768, d);
  SetParameterDefault(in("VIDEO_CAPTURE_TY", d ? nullptr : &s->height), 576, d);
  SetParameterDefault(in("VIDEO_CAPTURE_WIDTH", d ? nullptr : &s->width), 768, d);
  SetParameterDefault(in("VIDEO_CAPTURE_HEIGHT", d ? nullptr : &s->height), 576, d);
  SetParameterDefault(in("VIDEO_CAPTURE_DELAY", d ? nullptr : &s->delay), 1, d);
  SetParameterDefault(real("VIDEO_CAPTURE_RATE", d ? nullptr : &s->rate), 25.0f, d);
  // Shares frameBufferCount with the next key, so both defaults must stay 4 together.
  SetParameterDefault(in("VIDEO_CAPTURE_NB_IMG", d ? nullptr : &s->frameBufferCount), 4, d);
  SetParameterDefault(in("VIDEO_CAPTURE_NB_FRAME_BUFFERS", d ? nullptr : &s->frameBufferCount), 4, d);
  SetParameterDefault(in("VIDEO_CAPTURE_INTERLACED", d ? nullptr : &s->interlaced), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_INVERTED", d ? nullptr : &s->inverted), 1, d);
  SetParameterDefault(in("VIDEO_CAPTURE_PRIORITY", d ? nullptr : &s->priority), 3, d);
  SetParameterDefault(in("VIDEO_CAPTURE_DROP_RATE", d ? nullptr : &s->dropRate), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_SYNCALL", d ? nullptr : &s->syncAll), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_TYPE", d ? nullptr : &s->type), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_TOP", d ? nullptr : &s->top), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_BOTTOM", d ? nullptr : &s->bottom), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_LEFT", d ? nullptr : &s->left), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_RIGHT", d ? nullptr : &s->right), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_SINGLE", d ? nullptr : &s->single), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_FILTER", d ? nullptr : &s->filter), 1, d);
  SetParameterDefault(in("VIDEO_CAPTURE_GENLOCK", d ? nullptr : &s->genlock), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_CPU", d ? nullptr : &s->cpu), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_INPUT", d ? nullptr : &s->input), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_PAUSE", d ? nullptr : &s->pause), 1, d);
  SetParameterDefault(in("VIDEO_CAPTURE_DEINTERLACE", d ? nullptr : &s->deinterlace), 1, d);
  SetParameterDefault(in("VIDEO_CAPTURE_SHADER", d ? nullptr : &s->shader), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_SAVE_MODE", d ? nullptr : &s->saveMode), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_LOCAL_PORT", d ? nullptr : &s->localPort), 5002, d);
  SetParameterDefault(in("VIDEO_CAPTURE_REMOTE_PORT", d ? nullptr : &s->remotePort), 5004, d);
  SetParameterDefault(text("VIDEO_CAPTURE_REMOTE_IP", d ? nullptr : &s->remoteIp), "", d);
  SetParameterDefault(in("VIDEO_CAPTURE_COMPUTE_TIME", d ? nullptr : &s->computeTime), 1, d);
  SetParameterDefault(in("VIDEO_CAPTURE_MAX_PAYLOAD_SIZE", d ? nullptr : &s->maxPayloadSize), 30500, d);
  // With this default, a section that does not give the key passes EndLoad with no channel warning
  // and no uniqueness check.
  SetParameterDefault(in("VIDEO_CAPTURE_CHANNEL", d ? nullptr : &s->channel), kChannelDisabled, d);
  SetParameterDefault(text("VIDEO_CAPTURE_FRIENDLY_NAME", d ? nullptr : &s->friendlyName), "", d);
  SetParameterDefault(text("VIDEO_CAPTURE_DISPLAY_NAME", d ? nullptr : &s->displayName), "", d);
  SetParameterDefault(in("VIDEO_CAPTURE_DEVICE_SUB_INDEX", d ? nullptr : &s->deviceSubIndex), 0, d);
  SetParameterDefault(in("VIDEO_CAPTURE_DEBUG", d ? nullptr : &s->debug), 0, d);
  SetParameterDefault(flag("VIDEO_CAPTURE_HASBEEN", d ? nullptr : &s->hasBeen), false, d);
  SetParameterDefault(flag("VIDEO_CAPTURE_RATE_IS_DYNAMIC", d ? nullptr : &s->rateIsDynamic), false, d);
  SetParameterDefault(real("VIDEO_CAPTURE_RESYNCHRO_PERIOD", d ? nullptr : &s->resynchroPeriod), 1200.0f, d);
  SetParameterDefault(real("VIDEO_CAPTURE_STEADY_STATE_MARGIN", d ? nullptr : &s->steadyStateMargin), 0.33f, d);
  SetParameterDefault(real("VIDEO_CAPTURE_TIMECODE_REINIT_PERIOD", d ? nullptr : &s->timecodeReinitPeriod),
          0.5f, d);
}

// ---------------------------------------------------------------------------

int32_t PixelFormatCodeFromName(const char* name) {
  if (!name) return kUnknownPixelFormat;
  // Tries the codes from 0 upwards and returns the first exact match. "yuv" in lower case matches
  // neither "YUV" at 41 nor "NB", and so ends as 30.
  for (int32_t code = 0; code < PixelFormatNameCount; ++code)
    if (std::strcmp(name, PixelFormatNameText(code)) == 0) return code;
  // "NB" is tested apart because its code equals the count, one past the last code the loop
  // visits.
  if (std::strcmp(name, "NB") == 0) return PixelFormatNameCount;
  return kUnknownPixelFormat;
}

void PixelFormatFromName(vucVideoCaptureConfig& section, const char* name) {
  // Overwrites the current format even for an unknown or null name, which sets RGB4.
  section.pixelFormat = PixelFormatCodeFromName(name);
}

// Affects later EndLoad calls only; channels already accepted are not checked again.
void SetVideoCaptureChannelCheck(vucVideoCaptureChannelCheck check) { s_channelCheck = check; }

// Call this before making sections that should read keys, and pair each successful call with one
// release.
int VideoCaptureBinderAcquire() { return s_captureBinder.Acquire(); }

// After the last release the binder is gone, so sections still pointing to it must not load or
// bind.
int VideoCaptureBinderRelease() { return s_captureBinder.Release(); }

// Adds no use through Acquire, so the caller relies on a use held elsewhere.
vucVideoCaptureBinder* GetVideoCaptureBinder() { return s_captureBinder.Get(); }

// Acquire the binder first: the new section fetches it in its constructor and otherwise stays
// without one.
void CreateDefaultVideoCaptureConfig() { s_default.Create(); }

// Look the pointer up again after a new creation or a release instead of keeping it.
vucVideoCaptureConfig* GetDefaultVideoCaptureConfig() { return s_default.Get(); }

// A section that the configuration manager refused ends here, so pointers to it obtained earlier
// become invalid.
void DefaultVideoCaptureConfigRelease() { s_default.Release(); }
