/*
 * Checks the video mode section in two ways: loading it through the manager, where three keys
 * share the full-screen flag, and binding it directly, where a section of another kind must be
 * refused. Both tests acquire the process-wide binder and release it at the end. The first also
 * registers a parser that lives on its own stack, so it must unregister it before returning.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Config/vuVideoModeConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuXMLParser.h"

namespace {

TEST(VideoModeConfig, DefaultsAndThreeKeysOfTheFullScreenFlag) {
  ConfigManagerCreate();
  vucXMLParser xml;
  RegisterParser("xml", &xml);
  ASSERT_EQ(VideoModeBinderAcquire(), 0);
  CreateVideoModeConfig();
  vucVideoModeConfig* s = GetVideoModeConfig();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->videoThrough);
  EXPECT_FALSE(s->videoOverlay);
  EXPECT_FALSE(s->fullScreen);
  EXPECT_TRUE(s->noWaitVideoSwitch);
  EXPECT_EQ(s->videoAlpha, 1.0f);
  EXPECT_TRUE(s->syncScreen);

  for (const char* key : {"DOUBLE_BUFFER", "FULLSCREEN", "FULL_SCREEN"}) {
    SCOPED_TRACE(key);
    const std::string element = std::string("<") + key + ">true</" + key + ">";
    ASSERT_TRUE(g_ConfigManager->LoadText("<VU><VIDEOMODE>" + element + "</VIDEOMODE></VU>", "VU"));
    EXPECT_TRUE(s->fullScreen);
    // An empty element puts the flag back to its default, so the next key has to set it by itself.
    ASSERT_TRUE(g_ConfigManager->LoadText("<VU><VIDEOMODE/></VU>", "VU"));
    EXPECT_FALSE(s->fullScreen);
  }
  // The later of the three keys wins.
  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><VIDEOMODE><FULL_SCREEN>false</FULL_SCREEN><DOUBLE_BUFFER>true</DOUBLE_BUFFER>"
      "<VIDEO_ALPHA>0.5</VIDEO_ALPHA></VIDEOMODE></VU>",
      "VU"));
  // DOUBLE_BUFFER stands last in the text and says true, yet false wins: the keys are applied in
  // the binder's order, not the document's, and FULL_SCREEN comes after DOUBLE_BUFFER there.
  EXPECT_FALSE(s->fullScreen);
  EXPECT_EQ(s->videoAlpha, 0.5f);

  VideoModeConfigRelease();
  VideoModeBinderRelease();
  UnregisterParser("xml");
  ConfigManagerDestroy();
}

TEST(VideoModeConfig, ARefusedSectionLeavesEveryKeyOnTheBoundOne) {
  ASSERT_EQ(VideoModeBinderAcquire(), 0);
  vucVideoModeBinder* binder = GetVideoModeBinder();
  ASSERT_NE(binder, nullptr);
  vucVideoModeConfig mode;
  ASSERT_TRUE(binder->Bind(&mode));
  // The member addresses are noted before the refused call, so a binding that moved only some keys
  // before giving up would show.
  std::vector<void*> targets;
  for (int32_t i = 0; i < binder->GetParameterCount(); ++i)
    targets.push_back(binder->GetParameter(i)->GetTarget());

  vucConfigSection other("OTHER", nullptr);  // not a video mode section
  EXPECT_FALSE(binder->Bind(&other));
  for (int32_t i = 0; i < binder->GetParameterCount(); ++i)
    EXPECT_EQ(binder->GetParameter(i)->GetTarget(), targets[i]) << i;
  VideoModeBinderRelease();
}

}  // namespace
