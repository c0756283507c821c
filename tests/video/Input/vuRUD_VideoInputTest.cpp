/*
 * Checks that initialising a video input either just stores the given process size or builds a
 * capture graph whose sizes come from the context and the channel. A second build on an open
 * channel and a failed capture are covered too. The failure is observed through both the exception
 * and the shared message manager.
 */
#include "video/Input/vuRUD_VideoInput.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Error/vuStructuredException.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "tests/video/Input/vuRUD_InputTestSupport.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

class RUD_VideoInput : public vuTest::InputChannelTest {};

TEST_F(RUD_VideoInput, InitVideoInputStoresOrRebuilds) {
  const int channel = OpenLive(64, 48, vuTest::Format_BGR24);
  ASSERT_GE(channel, 0);
  vucRUD_VideoInput input;
  vucRUD_SubImage subImage;

  input.InitVideoInput(false, 160, 120, Context(channel), &subImage);
  EXPECT_EQ(input.GetProcessWidth(), 160);
  EXPECT_EQ(input.GetProcessHeight(), 120);
  EXPECT_EQ(input.GetManager(), nullptr);
  EXPECT_FALSE(input.IsReady());

  input.InitVideoInput(true, 1, 1, Context(channel, 32, 24), &subImage);  // sizes not used
  ASSERT_NE(input.GetManager(), nullptr);
  EXPECT_TRUE(input.IsReady());
  EXPECT_EQ(input.GetCaptureWidth(), 64);
  EXPECT_EQ(input.GetCaptureHeight(), 48);
  EXPECT_EQ(input.GetProcessWidth(), 32);
  EXPECT_EQ(input.GetProcessHeight(), 24);
  // The sub-image takes the capture size, 64x48, and not the 32x24 process size.
  EXPECT_EQ(subImage.GetImageWidth(), 64);
  EXPECT_EQ(subImage.GetImageHeight(), 48);

  // Rebuilt again: a new graph on the same, still open, channel.
  input.InitVideoInput(true, 0, 0, Context(channel), nullptr);
  EXPECT_EQ(input.GetProcessWidth(), 320);
  // A count above 1 would mean the replaced graph had kept its reference to the channel.
  EXPECT_EQ(VideoChannelGetReferenceCount(channel), 1);
}

TEST_F(RUD_VideoInput, AMissingCaptureRaisesMessage101) {
  vucRUD_VideoInput input;
  // The manager is shared, so a message left from earlier could otherwise satisfy the check below.
  vucRUD_MessageManager::Get().ClearLastMessage();
  try {
    input.InitVideoInput(true, 0, 0, Context(9), nullptr);
    FAIL() << "no exception";
  } catch (const vucStructuredException& e) {
    EXPECT_EQ(e.GetCode(), vucStructuredException::Code_Report);
  }
  // The text comes from the message table (a resource library may replace it).
  std::string text;
  ASSERT_TRUE(vucRUD_MessageManager::Get().HasLastMessage());
  vucRUD_MessageManager::Get().GetLastMessage(text);
  EXPECT_EQ(text, "Unable to open video capture\n");
  // Ready stays true after the throw although the capture width is 0, so it does not prove that a
  // capture opened.
  EXPECT_TRUE(input.IsReady());
  EXPECT_EQ(input.GetCaptureWidth(), 0);
}

}  // namespace
