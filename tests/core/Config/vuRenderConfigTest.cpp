/*
 * Checks the RENDERING section: its defaults, the names accepted for enumerated keys, loading and
 * dumping through the manager, and the helpers that merge, reset and clear render states. The
 * fixture creates the binder registry first, because a render section takes its binder from there.
 * The process-wide g_RenderConfig exists only together with a manager: it is set by
 * CreateRenderConfig and becomes null when the manager is destroyed.
 */
#include "core/Config/vuRenderConfig.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "core/Base/vuString.h"
#include "core/Configuration/vuConfigManager.h"
#include "vuPrintCapture.h"

namespace {

class RenderConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { GenericBinderRegistryCreate(); }
  void TearDown() override {
    // The manager deletes its sections while their binders still exist; the registry follows.
    ConfigManagerDestroy();
    GenericBinderRegistryDestroy();
  }
};

TEST_F(RenderConfigTest, DefaultsOfANewSection) {
  vucRenderConfig config;
  EXPECT_FLOAT_EQ(config.fps, 50.0f);
  EXPECT_EQ(config.distortion, VU_DISTORTION_OBJECT);
  EXPECT_EQ(config.antiAliasing, -1);
  EXPECT_EQ(config.shadowTechnique, 6);
  EXPECT_EQ(config.fontName, "Arial");
  EXPECT_TRUE(config.unboundFlag);
  EXPECT_FLOAT_EQ(config.clockAccuracy, 0.000001f);
  const vusRenderStates& states = config.renderStates;
  EXPECT_EQ(states.sourceBlend, 5);
  EXPECT_EQ(states.destinationBlend, 6);
  EXPECT_EQ(states.stencilMask, 0xFFFFFFFFu);
  EXPECT_EQ(states.colorWriteEnable, 15u);
  EXPECT_TRUE(states.alphaBlendEnable);
  EXPECT_FALSE(states.separateAlphaBlendEnable);
}

TEST_F(RenderConfigTest, EnumeratedKeysTakeTheirNames) {
  vucRenderConfig config;
  vucConfigBinder* binder = config.GetBinder();
  ASSERT_NE(binder, nullptr);
  // SetValue writes into the bound section, which is what makes the field pointers in the table
  // below see the results.
  binder->Bind(&config);
  struct Case {
    const char* key;
    const char* value;
    const int32_t* field;
    int32_t expected;
  };
  // The rows run in order on one section. RS_SRCBLEND goes to 5 and back to 0, and
  // DISTO_CENTER_ONLY and DISTORTION are two keys for the same field, which takes 3 and then 2.
  // Names match in either case.
  const Case cases[] = {
      {"RS_SRCBLEND", "SRCALPHA", &config.renderStates.sourceBlend, 5},
      {"RS_SRCBLEND", "NULL", &config.renderStates.sourceBlend, 0},
      {"RS_DSTBLENDALPHA", "bothinvsrcalpha", &config.renderStates.destinationBlendAlpha, 13},
      {"RS_STENCILFAIL", "DECR", &config.renderStates.stencilFail, 8},
      {"RS_TEXTURE_ADDRESSW", "MIRRORONCE", &config.renderStates.textureAddressW, 5},
      {"DISTO_CENTER_ONLY", "VIDEO", &config.distortion, 3},
      {"DISTORTION", "vertex", &config.distortion, 2},
      {"SHADOW_TECHNIQUE", "ST_STENCIL_ADDITIVE", &config.shadowTechnique, 1},
      {"ZFUNC", "LESS", &config.sceneZFunction, 1},
      {"MIPMAP", "LINEAR", &config.mipmap, 2},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(binder->SetValue(c.key, c.value, -1)) << c.key;
    EXPECT_EQ(*c.field, c.expected) << c.key << " " << c.value;
  }
  // An unknown name is refused and the field keeps its default of 3.
  EXPECT_FALSE(binder->SetValue("RS_FILLMODE", "FILLED", -1));
  EXPECT_EQ(config.renderStates.fillMode, 3);
  // The 0x prefix is understood, so the mask becomes 255.
  EXPECT_TRUE(binder->SetValue("RS_STENCILMASK", "0xFF", -1));
  EXPECT_EQ(config.renderStates.stencilMask, 0xFFu);
}

TEST_F(RenderConfigTest, ProcessWideSectionLoadsAndDumps) {
  ConfigManagerCreate();
  CreateRenderConfig();
  ASSERT_NE(g_RenderConfig, nullptr);
  EXPECT_EQ(g_ConfigManager->FindSection("RENDERING"), g_RenderConfig);

  // The index attribute selects the array element, so a.png goes to textures[1], while
  // CHROMAKEY_MIN_H fills the first of the HSV bounds.
  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><RENDERING><FPS>25</FPS><CHROMAKEY_MIN_H>0.3</CHROMAKEY_MIN_H>"
      "<TEXTURE index=\"1\">a.png</TEXTURE><RS_ZFUNC>ALWAYS</RS_ZFUNC></RENDERING></VU>",
      "VU"));
  EXPECT_FLOAT_EQ(g_RenderConfig->fps, 25.0f);
  EXPECT_FLOAT_EQ(g_RenderConfig->chromaKeyHsv[0], 0.3f);
  EXPECT_EQ(g_RenderConfig->renderStates.textures[1], "a.png");
  EXPECT_EQ(g_RenderConfig->renderStates.zFunction, 8);

  // The HSV bounds have no default: a load without them keeps them.
  ASSERT_TRUE(g_ConfigManager->LoadText("<VU><RENDERING/></VU>", "VU"));
  // An empty element still resets the keys that have a default, so the 25 from the first load is
  // gone.
  EXPECT_FLOAT_EQ(g_RenderConfig->fps, 50.0f);
  EXPECT_FLOAT_EQ(g_RenderConfig->chromaKeyHsv[0], 0.3f);

  std::string text;
  EXPECT_TRUE(g_RenderConfig->Dump(vuPrintToString, &text));
  // The dump opens with the section name. It then shows values that differ from their default, so
  // fps, back at 50, is missing.
  EXPECT_EQ(text.rfind("[RENDERING]\n", 0), 0u) << text;
  EXPECT_NE(text.find("chromakey_min_h 0.300000\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("fps "), std::string::npos) << text;

  // A second creation keeps the registered section.
  vucRenderConfig* first = g_RenderConfig;
  CreateRenderConfig();
  // Callers may therefore call the creation again without losing loaded values or invalidating
  // pointers they hold.
  EXPECT_EQ(g_RenderConfig, first);
  EXPECT_EQ(g_ConfigManager->GetSectionCount(), 1);

  ConfigManagerDestroy();
  EXPECT_EQ(g_RenderConfig, nullptr);
  CreateRenderConfig();  // no manager: nothing is made
  EXPECT_EQ(g_RenderConfig, nullptr);
}

TEST_F(RenderConfigTest, MergeResetAndClearOfRenderStates) {
  vusRenderStates source, target;
  // Every texture slot of the target is filled, so a slot emptied by the merge would be noticed.
  for (int i = 0; i < 8; ++i) target.textures[i] = "t" + std::to_string(i);
  target.cgShader = "old.cg";
  source.textures[2] = "new.png";
  source.unbound = 7;
  source.zBias = 3;
  // Textures merge slot by slot: an empty source slot keeps the target's name, so t0 stays. The
  // shader name is copied even when empty, which clears old.cg, and the numbers are copied as
  // well.
  MergeRenderStates(source, target);
  EXPECT_EQ(target.textures[2], "new.png");
  EXPECT_EQ(target.textures[0], "t0");
  EXPECT_EQ(target.cgShader, "");
  EXPECT_EQ(target.unbound, 7u);
  EXPECT_EQ(target.zBias, 3);

  target.fillMode = 1;
  // Puts the defaults back and empties the textures, yet leaves unbound at the 7 taken from the
  // merge.
  ResetRenderStates(target);
  EXPECT_EQ(target.fillMode, 3);
  EXPECT_EQ(target.textures[0], "");
  EXPECT_EQ(target.unbound, 7u);

  target.pixelShaderAssembly = "a.ps";
  target.textures[5] = "x";
  target.zBias = 4;
  // Empties the strings and nothing else: zBias keeps its 4.
  ClearRenderStateStrings(target);
  EXPECT_EQ(target.pixelShaderAssembly, "");
  EXPECT_EQ(target.textures[5], "");
  EXPECT_EQ(target.zBias, 4);
}

}  // namespace
