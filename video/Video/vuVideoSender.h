#pragma once
// Base of the video senders (movie recorders, network senders) that a capture
// channel can feed: the capture hands every stored frame to SendFrame on its
// streaming thread. The base holds the sender's VIDEOSEND configuration (its
// VIDEO_SENDER_ACTIVE and VIDEO_SENDER_CHANNEL decide how channels use it) and
// does nothing else.

#include <string>

#include "core/Config/vuVideoSenderConfig.h"

struct vusImageBuffer;

class vucVideoSender {
 public:
  vucVideoSender() = default;
  virtual ~vucVideoSender() = default;
  vucVideoSender(const vucVideoSender&) = delete;
  vucVideoSender& operator=(const vucVideoSender&) = delete;

  /// Takes a copy of the configuration; true here.
  virtual bool Init(const vucVideoSenderConfig& config) {
    CopySettings(config);
    return true;
  }
  virtual void Start(int argument) {}
  virtual void Stop() {}
  virtual void Close() {}
  /// Streaming thread; the frame is valid for the duration of the call only.
  virtual void SendFrame(const vusImageBuffer* frame) {}
  /// True when a frame is due `offsetSeconds` from now; always here.
  virtual bool IsFrameDue(double offsetSeconds) { return true; }
  /// The sender stopped on a failure (a recorder that could not write): the
  /// caller ends its recording and shows GetError.
  virtual bool HasFailed() const { return false; }
  virtual std::string GetError() const { return std::string(); }
  /// After a failure to record: the file, the system's cause and what the
  /// movie keeps, as one line without its end; empty otherwise.
  virtual std::string DescribeFailure() const { return std::string(); }

  const vucVideoSenderConfig& GetConfig() const { return m_config; }
  vucVideoSenderConfig& GetConfig() { return m_config; }

 protected:
  /// Every VIDEOSEND value of `config` into the sender's own configuration.
  void CopySettings(const vucVideoSenderConfig& c) {
    m_config.width = c.width;
    m_config.height = c.height;
    m_config.pixelFormat = c.pixelFormat;
    m_config.rate = c.rate;
    m_config.bitRate = c.bitRate;
    m_config.priority = c.priority;
    m_config.type = c.type;
    m_config.cpu = c.cpu;
    m_config.inverted = c.inverted;
    m_config.active = c.active;
    m_config.remoteIp = c.remoteIp;
    m_config.localPort = c.localPort;
    m_config.remotePort = c.remotePort;
    m_config.maxPayloadSize = c.maxPayloadSize;
    m_config.outputFile = c.outputFile;
    m_config.channel = c.channel;
  }

  vucVideoSenderConfig m_config;
};
