/*
 * Checks the video sender section: its defaults, a load through the manager, and field-wise copy
 * and comparison. The first test creates the manager, parser registration, binder and section
 * itself and releases them before it returns, since they are process-wide. The second works on
 * local sections and needs none of these.
 */
#include <gtest/gtest.h>

#include "core/Config/vuVideoSenderConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"

namespace {

TEST(VideoSenderConfig, DefaultsAndLoadedValues) {
  ConfigManagerCreate();
  vucXMLParser xml;
  RegisterParser("xml", &xml);
  ASSERT_EQ(VideoSenderBinderAcquire(), 0);
  CreateVideoSenderConfig();
  vucVideoSenderConfig* s = GetVideoSenderConfig();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOSEND"), s);

  EXPECT_EQ(s->outputFile, "");
  EXPECT_EQ(s->width, 768);
  EXPECT_EQ(s->height, 576);
  EXPECT_EQ(s->inverted, 0);
  EXPECT_EQ(s->rate, 25.0f);
  EXPECT_EQ(s->bitRate, 400000);
  EXPECT_EQ(s->priority, 3);
  EXPECT_EQ(s->type + s->cpu + s->active, 0);
  EXPECT_EQ(s->localPort, 5002);
  EXPECT_EQ(s->remotePort, 5004);
  EXPECT_EQ(s->remoteIp, "");
  EXPECT_EQ(s->maxPayloadSize, 30500);
  EXPECT_EQ(s->channel, -1);
  // The default differs from the capture section's 3, and so does the channel, -1 here against -2
  // there.
  EXPECT_EQ(s->pixelFormat, 4);

  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><VIDEOSEND><VIDEO_SENDER_PIXEL_FORMAT>GRAY8</VIDEO_SENDER_PIXEL_FORMAT>"
      "<VIDEO_SENDER_CHANNEL>3</VIDEO_SENDER_CHANNEL>"
      "<VIDEO_SENDER_FILE>out.avi</VIDEO_SENDER_FILE></VIDEOSEND></VU>",
      "VU"));
  // The name GRAY8 is turned into its code, 12, during the load.
  EXPECT_EQ(s->pixelFormat, 12);
  EXPECT_EQ(s->channel, 3);
  EXPECT_EQ(s->outputFile, "out.avi");

  VideoSenderConfigRelease();
  VideoSenderBinderRelease();
  UnregisterParser("xml");
  ConfigManagerDestroy();
}

// Each row changes one field, expects the comparison to notice it, then expects a copy to make the
// two sections equal again.
TEST(VideoSenderConfig, CopyAndCompareEveryKeyedField) {
  vucVideoSenderConfig a, b;
  EXPECT_TRUE(a.IsEqual(b));
  struct Case {
    const char* what;
    void (*change)(vucVideoSenderConfig&);
  };
  const Case cases[] = {
      {"width", [](vucVideoSenderConfig& s) { s.width = 1; }},
      {"rate", [](vucVideoSenderConfig& s) { s.rate = 30.0f; }},
      {"remote address", [](vucVideoSenderConfig& s) { s.remoteIp = "10.0.0.1"; }},
      {"file", [](vucVideoSenderConfig& s) { s.outputFile = "out.mov"; }},
      {"channel", [](vucVideoSenderConfig& s) { s.channel = 3; }},
      {"pixel format", [](vucVideoSenderConfig& s) { s.pixelFormat = 1; }},
  };
  for (const Case& c : cases) {
    vucVideoSenderConfig changed;
    c.change(changed);
    EXPECT_FALSE(changed.IsEqual(a)) << c.what;
    // b still carries the previous row's change, so the copy must also restore fields: after the
    // width row b.width is 1, and the rate row has to bring back 768.
    b.CopyFields(changed);
    EXPECT_TRUE(b.IsEqual(changed)) << c.what;
  }
}

}  // namespace
