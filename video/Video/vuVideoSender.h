#pragma once
// Base of the video senders (movie recorders, network senders) that a capture
// channel can feed: the capture hands every stored frame to SendFrame on its
// streaming thread. The base holds the sender's VIDEOSEND configuration (its
// VIDEO_SENDER_ACTIVE and VIDEO_SENDER_CHANNEL decide how channels use it) and
// does nothing else.

#include "core/Config/vuVideoSenderConfig.h"

struct vusImageBuffer;

class vucVideoSender {
 public:
  vucVideoSender() = default;
  virtual ~vucVideoSender() = default;
  vucVideoSender(const vucVideoSender&) = delete;
  vucVideoSender& operator=(const vucVideoSender&) = delete;

  virtual void Start(int argument) {}
  virtual void Stop() {}
  virtual void Close() {}
  /// Streaming thread; the frame is valid for the duration of the call only.
  virtual void SendFrame(const vusImageBuffer* frame) {}
  /// True when a frame is due `offsetSeconds` from now; always here.
  virtual bool IsFrameDue(double offsetSeconds) { return true; }

  const vucVideoSenderConfig& GetConfig() const { return m_config; }
  vucVideoSenderConfig& GetConfig() { return m_config; }

 protected:
  vucVideoSenderConfig m_config;
};
