/*
 * Defines the VIDEOSEND section, its binder and the shared holders that the free functions reach.
 * The binder fills its pixel-format table, then declares the keys; DeclareKeys later runs again to
 * point those keys at a section's members. CopyFields and IsEqual work on the fields directly,
 * without the binder, so a new key needs a line in each of them as well as in DeclareKeys.
 */
#include "core/Config/vuVideoSenderConfig.h"

#include "core/Base/vuString.h"
#include "core/Config/vuConfigSingleton.h"
#include "core/Configuration/vuConfigParameter.h"

namespace {

vucSharedBinder<vucVideoSenderBinder> s_senderBinder;
vucSharedSection<vucVideoSenderConfig> s_senderSection;

}  // namespace

vucVideoSenderConfig::vucVideoSenderConfig() : vucConfigSection("VIDEOSEND", "") {
  // The binder comes first because its parameters hold the defaults applied next.
  SetBinder(GetVideoSenderBinder());
  ApplyDefaults();
}

bool vucVideoSenderBinder::DeclareParameters() {
  // The names are filled in before the base declares the keys, so the table is complete when
  // DeclareEnum hands its address to the pixel-format parameter.
  AddPixelFormatNames(m_pixelFormats);
  return vucTypedBinder::DeclareParameters();
}

// An accepted section has COMMENTS bound twice, to the same member.
void vucVideoSenderBinder::DeclareKeys(vucVideoSenderConfig* s) {
  // True while only the schema is declared: there is no section to take addresses from, so each
  // target is null.
  const bool d = s == nullptr;
  auto in = [this](const char* name, int32_t* target) {
    return Declare(name, VU_CONFIG_INT, target, 1, 0);
  };
  auto text = [this](const char* name, std::string* target) {
    return Declare(name, VU_CONFIG_STRING, target, 1, 0);
  };
  SetParameterDefault(text("VIDEO_SENDER_FILE", d ? nullptr : &s->outputFile), "", d);
  // The numeric defaults repeat the member initializers in the header; changing 768 here means
  // changing the initializer of width too.
  SetParameterDefault(in("VIDEO_SENDER_WIDTH", d ? nullptr : &s->width), 768, d);
  SetParameterDefault(in("VIDEO_SENDER_HEIGHT", d ? nullptr : &s->height), 576, d);
  SetParameterDefault(in("VIDEO_SENDER_INVERTED", d ? nullptr : &s->inverted), 0, d);
  SetParameterDefault(Declare("VIDEO_SENDER_RATE", VU_CONFIG_FLOAT, d ? nullptr : &s->rate, 1, 0), 25.0f, d);
  SetParameterDefault(in("VIDEO_SENDER_BIT_RATE", d ? nullptr : &s->bitRate), 400000, d);
  SetParameterDefault(in("VIDEO_SENDER_PRIORITY", d ? nullptr : &s->priority), 3, d);
  SetParameterDefault(in("VIDEO_SENDER_TYPE", d ? nullptr : &s->type), 0, d);
  SetParameterDefault(in("VIDEO_SENDER_CPU", d ? nullptr : &s->cpu), 0, d);
  SetParameterDefault(in("VIDEO_SENDER_ACTIVE", d ? nullptr : &s->active), 0, d);
  SetParameterDefault(in("VIDEO_SENDER_LOCAL_PORT", d ? nullptr : &s->localPort), 5002, d);
  SetParameterDefault(in("VIDEO_SENDER_REMOTE_PORT", d ? nullptr : &s->remotePort), 5004, d);
  SetParameterDefault(text("VIDEO_SENDER_REMOTE_IP", d ? nullptr : &s->remoteIp), "", d);
  SetParameterDefault(in("VIDEO_SENDER_MAX_PAYLOAD_SIZE", d ? nullptr : &s->maxPayloadSize), 30500, d);
  SetParameterDefault(in("VIDEO_SENDER_CHANNEL", d ? nullptr : &s->channel), -1, d);
  // The parameter keeps a pointer to m_pixelFormats, a member of this binder, so the table lives
  // as long as the parameters that use it.
  SetParameterDefault(DeclareEnum("VIDEO_SENDER_PIXEL_FORMAT", d ? nullptr : &s->pixelFormat, &m_pixelFormats),
          4, d);
}

int VideoSenderBinderAcquire() { return s_senderBinder.Acquire(); }

int VideoSenderBinderRelease() { return s_senderBinder.Release(); }

vucVideoSenderBinder* GetVideoSenderBinder() { return s_senderBinder.Get(); }

void CreateVideoSenderConfig() { s_senderSection.Create(); }

vucVideoSenderConfig* GetVideoSenderConfig() { return s_senderSection.Get(); }

void VideoSenderConfigRelease() { s_senderSection.Release(); }

void vucVideoSenderConfig::CopyFields(const vucVideoSenderConfig& o) {
  // Besides the keyed fields, the loaded state and the binder are taken over, so both sections
  // then use the same binder. The COMMENTS text is not copied.
  SetLoaded(o.IsLoaded());
  SetBinder(o.GetBinder());
  width = o.width;
  height = o.height;
  pixelFormat = o.pixelFormat;
  rate = o.rate;
  bitRate = o.bitRate;
  priority = o.priority;
  type = o.type;
  cpu = o.cpu;
  inverted = o.inverted;
  active = o.active;
  remoteIp = o.remoteIp;
  localPort = o.localPort;
  remotePort = o.remotePort;
  maxPayloadSize = o.maxPayloadSize;
  outputFile = o.outputFile;
  channel = o.channel;
}

bool vucVideoSenderConfig::IsEqual(const vucVideoSenderConfig& o) const {
  // The loaded flag, the binder and the comment do not count, so a section read from a file can
  // equal one built from defaults. The rate is compared with ==, so 25.0 and 25.001 differ, and a
  // NaN rate makes a section unequal even to itself.
  return width == o.width && height == o.height && pixelFormat == o.pixelFormat &&
         rate == o.rate && bitRate == o.bitRate && priority == o.priority && type == o.type &&
         cpu == o.cpu && inverted == o.inverted && active == o.active &&
         remoteIp == o.remoteIp && localPort == o.localPort && remotePort == o.remotePort &&
         maxPayloadSize == o.maxPayloadSize && outputFile == o.outputFile &&
         channel == o.channel;
}
