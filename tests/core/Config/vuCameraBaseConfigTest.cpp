/*
 * Checks the CAMERABASE section and its use-counted binder: default values, the focal length for a
 * 60 degree view, saving and loading, models read by name, dumping and ownership. The fixture
 * builds the manager, the XML parser and the binder before the section, so the section finds both
 * a manager to take it and a binder to attach. A test that gives up the manager or the binder puts
 * it back before it ends, because TearDown releases both once more.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "core/Base/vuString.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuLogCapture.h"
#include "vuPrintCapture.h"

namespace {

class CameraBaseConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManagerCreate();
    RegisterParser("xml", &m_xml);
    // The binder comes before the section: a section constructed while no binder is held answers
    // nullptr from GetBinder().
    ASSERT_EQ(CameraBaseBinderAcquire(), 0);
    CreateCameraBaseConfig();
    m_section = GetCameraBaseConfig();
    ASSERT_NE(m_section, nullptr);
  }
  void TearDown() override {
    // Also runs when the holder has no section, as after the test that destroys the manager and
    // makes a fresh one.
    CameraBaseConfigRelease();
    UnregisterParser("xml");
    ConfigManagerDestroy();
    CameraBaseBinderRelease();
  }

  // Registered by address, so it has to be unregistered before the fixture object goes.
  vucXMLParser m_xml;
  // Borrowed pointer: it dangles once the manager removes the section or is destroyed.
  vucCameraBaseConfig* m_section = nullptr;
};

TEST_F(CameraBaseConfigTest, NewSectionHoldsTheDefaultCamera) {
  EXPECT_EQ(g_ConfigManager->FindSection("CAMERABASE"), m_section);
  const vusCameraParameterSet& p = m_section->parameters;
  EXPECT_EQ(p.model, 8);
  EXPECT_EQ(p.width, 768);
  EXPECT_EQ(p.height, 576);
  EXPECT_EQ(p.px, 384.0);
  EXPECT_EQ(p.py, 288.0);
  // 768 / (2 * tan 30 degrees) = 384 / 0.57735026 = 665.107522; the pixels are square, so fy is
  // the same number.
  EXPECT_NEAR(p.fx, 665.1075220, 5e-8);
  EXPECT_EQ(p.fy, p.fx);
  EXPECT_EQ(p.fx, CameraBaseDefaultFocal());
  EXPECT_EQ(p.a1 + p.a2 + p.p1 + p.p2, 0.0);
}

// The tangent is taken in double precision and then rounded: at 30 degrees the
// float tangent lies one rounding step higher (0.577350318f), which would move
// a 640-pixel focal length by 6e-5.
TEST(CameraDefaultFocal, TangentIsRoundedFromDoublePrecision) {
  volatile float thirtyDegrees = 0.5235987901687622f;  // not folded by the compiler
  EXPECT_EQ(RoundedTangent(thirtyDegrees), 0.57735025882720947f);
  EXPECT_NE(RoundedTangent(thirtyDegrees), 0.57735031843185425f);
  struct Case {
    double width, focal;
  } cases[] = {{768.0, 665.10752204}, {640.0, 554.25626837}, {320.0, 277.12813418}};
  for (const Case& c : cases) {
    // The expected value uses the same float widened to double, so exact equality holds: 640 / (2
    // * 0.57735026) = 554.256268.
    EXPECT_EQ(SixtyDegreeFocal(c.width), c.width / (2.0 * double(0.57735025882720947f)));
    EXPECT_NEAR(SixtyDegreeFocal(c.width), c.focal, 1e-8) << c.width;
  }
  EXPECT_EQ(CameraBaseDefaultFocal(), SixtyDegreeFocal(768.0));
}

TEST_F(CameraBaseConfigTest, SaveAndLoadRestoreTheParameters) {
  vuTest::ScratchDirectory dir;
  const std::string path = dir.Path("camera.xml");
  // Four values are moved off their defaults (model 8, width 768), so a load that read nothing
  // would not compare equal.
  m_section->parameters.model = 2;
  m_section->parameters.width = 640;
  m_section->parameters.fx = 512.25;
  m_section->parameters.p2 = -0.001;
  ASSERT_TRUE(m_section->SaveFile(path));

  // A separate section object: whatever it shares with the registered one must have come through
  // the file.
  vucCameraBaseConfig loaded;
  ASSERT_TRUE(loaded.LoadFile(path));
  EXPECT_TRUE(loaded.IsEqual(*m_section));
  EXPECT_EQ(loaded.parameters.model, 2);

  // One changed distortion coefficient is enough to make two sections unequal.
  loaded.parameters.p2 += 0.1;
  EXPECT_FALSE(loaded.IsEqual(*m_section));
}

TEST_F(CameraBaseConfigTest, ModelIsReadByName) {
  // LoadText finds the registered section by its element under the root VU. The model name matches
  // without regard to case and is stored as its index, here 5.
  ASSERT_TRUE(g_ConfigManager->LoadText(
      "<VU><CAMERABASE><MODELE>usercam_model2</MODELE><MAXX>320</MAXX></CAMERABASE></VU>", "VU"));
  EXPECT_EQ(m_section->parameters.model, 5);
  EXPECT_EQ(m_section->parameters.width, 320);

  vuLogCapture log;
  // A name outside the model list makes the whole load report failure.
  EXPECT_FALSE(g_ConfigManager->LoadText(
      "<VU><CAMERABASE><MODELE>PINHOLE</MODELE></CAMERABASE></VU>", "VU"));
}

TEST_F(CameraBaseConfigTest, BinderDumpPrintsChangedValuesAndEveryDouble) {
  // Width is the one value moved off its default. Integers still at their default are left out of
  // the dump, while the doubles are printed regardless.
  m_section->parameters.width = 640;
  // Dump prints the section bound last, so the bind has to come first.
  GetCameraBaseBinder()->Bind(m_section);
  std::string text;
  ASSERT_TRUE(GetCameraBaseBinder()->Dump(vuPrintToString, &text));
  EXPECT_EQ(text.find("modele"), std::string::npos);
  EXPECT_EQ(text.find("maxy"), std::string::npos);
  EXPECT_EQ(text.find("comments"), std::string::npos);
  // Searching backwards from position 0 makes this a prefix test: maxx is the very first line
  // because the unchanged model before it is skipped.
  EXPECT_EQ(text.rfind("maxx 640\npx 384.00000000\npy 288.00000000\nfx ", 0), 0u) << text;
  EXPECT_NE(text.find("\np2 0.00000000\n\n"), std::string::npos) << text;
}

// Runs without the fixture, whose own acquire would keep the count from reaching zero.
TEST(CameraBaseBinder, UseCountedSingleton) {
  EXPECT_EQ(GetCameraBaseBinder(), nullptr);
  ASSERT_EQ(CameraBaseBinderAcquire(), 0);
  vucCameraBaseBinder* binder = GetCameraBaseBinder();
  ASSERT_NE(binder, nullptr);
  EXPECT_NE(binder->FindParameter("MODELE"), nullptr);
  EXPECT_EQ(binder->GetModelNames().IndexOf("OPENCV_0"), 8);
  // The count goes 1, 2, then back to 1 and 0; the same object is handed out until the last
  // release, after which the getter answers nullptr.
  ASSERT_EQ(CameraBaseBinderAcquire(), 0);
  EXPECT_EQ(GetCameraBaseBinder(), binder);
  CameraBaseBinderRelease();
  EXPECT_EQ(GetCameraBaseBinder(), binder);
  CameraBaseBinderRelease();
  EXPECT_EQ(GetCameraBaseBinder(), nullptr);

  // Without its binder a section still holds the defaults.
  vucCameraBaseConfig orphan;
  EXPECT_EQ(orphan.GetBinder(), nullptr);
  EXPECT_EQ(orphan.parameters.model, 8);
  EXPECT_EQ(orphan.parameters.fx, CameraBaseDefaultFocal());
}

// The process-wide section goes with the manager that took it, removed or
// destroyed: the holder then answers none rather than a deleted section.
TEST_F(CameraBaseConfigTest, TheHolderForgetsASectionItsManagerDeleted) {
  // The fixture's section was registered last, so it has the highest index.
  const int32_t index = g_ConfigManager->GetSectionCount() - 1;
  ASSERT_EQ(g_ConfigManager->GetSection(index), m_section);
  ASSERT_TRUE(g_ConfigManager->RemoveSection(index));
  EXPECT_EQ(GetCameraBaseConfig(), nullptr);

  // The removal freed the name, so this new section is registered and then deleted along with the
  // manager below.
  CreateCameraBaseConfig();
  ASSERT_NE(GetCameraBaseConfig(), nullptr);
  ConfigManagerDestroy();
  EXPECT_EQ(GetCameraBaseConfig(), nullptr);
  ConfigManagerCreate();  // for TearDown
}

// A second CAMERABASE section is refused by the manager and kept by the
// holder: the binder's last release leaves it without a binder too.
TEST_F(CameraBaseConfigTest, ARefusedSectionLosesTheReleasedBinder) {
  CreateCameraBaseConfig();
  vucCameraBaseConfig* refused = GetCameraBaseConfig();
  ASSERT_NE(refused, nullptr);
  ASSERT_NE(refused, m_section);
  EXPECT_EQ(g_ConfigManager->FindSection("CAMERABASE"), m_section);
  ASSERT_EQ(refused->GetBinder(), GetCameraBaseBinder());
  // The fixture's acquire is the single use at this point, so this release ends the binder and
  // detaches it from both sections.
  ASSERT_EQ(CameraBaseBinderRelease(), 0);
  EXPECT_EQ(GetCameraBaseBinder(), nullptr);
  EXPECT_EQ(refused->GetBinder(), nullptr);
  EXPECT_EQ(m_section->GetBinder(), nullptr);
  ASSERT_EQ(CameraBaseBinderAcquire(), 0);  // for TearDown
}

}  // namespace
