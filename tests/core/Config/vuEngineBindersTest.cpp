/*
 * Exercises the binders that move values between configuration text and plain field records. A
 * binder is bound to one section at a time and then reads, writes, sets or dumps that section's
 * fields, so rebinding decides what the next call touches. FieldsSection joins a section and a
 * field record in one object, which lets the tests run a binder without the real section classes.
 * The remaining tests cover the registry that owns the shared binders and the handing over of
 * sections to the configuration manager.
 */
#include "core/Config/vuEngineBinders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Base/vuString.h"
#include "core/Config/vuAnimationLoader.h"
#include "core/Config/vuSystemSections.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuPrintCapture.h"

namespace {

// Makes a bindable section out of any field record. The section does not own the binder, so the
// binder has to live as long as it is used through the section.
template <class Fields>
struct FieldsSection : public vucConfigSection, public Fields {
  FieldsSection(const char* name, vucConfigBinder* binder) : vucConfigSection(name, "") {
    // The section base knows nothing of the fields and fills them through the binder, so the
    // binder must be set before the defaults are applied.
    SetBinder(binder);
    ApplyDefaults();
  }
};
using CameraSection = FieldsSection<vusCameraFields>;

// Reads the element "CAMERA" of the document text into the section.
bool ReadCamera(vucConfigBinder& binder, CameraSection& section, const std::string& text) {
  vucXMLParser parser;
  if (!parser.ParseText(text, "") || !parser.FindChild("CAMERA")) return false;
  binder.Bind(&section);
  return binder.Read(parser);
}

class EngineBindersTest : public ::testing::Test {
 protected:
  // A test creates just some of these, so the calls also run with nothing to destroy. The registry
  // goes while the manager still exists, which lets it detach its binders from registered
  // sections.
  void TearDown() override {
    DestroyGenericLoaderManager();
    GenericBinderRegistryDestroy();
    DefaultVideoCaptureConfigRelease();
    ConfigManagerDestroy();
  }
};

TEST_F(EngineBindersTest, RegistryHoldsTwentyThreeBindersByIndex) {
  EXPECT_EQ(GetGenericBinder(0), nullptr);
  GenericBinderRegistryCreate();
  for (int32_t i = 0; i < VU_GENERIC_BINDER_COUNT; ++i) EXPECT_NE(GetGenericBinder(i), nullptr) << i;
  EXPECT_EQ(GetGenericBinder(23), nullptr);
  EXPECT_EQ(GetGenericBinder(-1), nullptr);
  // The casts pin binder types to their positions, since an index that shifted would still give a
  // binder that is not null.
  EXPECT_NE(dynamic_cast<vucCameraBinder*>(GetGenericBinder(0)), nullptr);
  EXPECT_NE(dynamic_cast<vucFilterParamBinder*>(GetGenericBinder(4)), nullptr);
  EXPECT_NE(dynamic_cast<vucRenderStatesLoadBinder*>(GetGenericBinder(13)), nullptr);
  EXPECT_NE(dynamic_cast<vucFontBinder*>(GetGenericBinder(14)), nullptr);
  EXPECT_NE(dynamic_cast<vucViscaSonyBinder*>(GetGenericBinder(22)), nullptr);

  vucConfigBinder* last = GetGenericBinder(22);
  GenericBinderRegistryCreate();  // exists: nothing changes
  EXPECT_EQ(GetGenericBinder(22), last);

  // Registered sections lose a destroyed registry's binders.
  ConfigManagerCreate();
  // Registers a section that uses a registry binder, so the destruction below has something to
  // detach.
  CreateNetworkConfig();
  ASSERT_NE(g_NetworkConfig, nullptr);
  GenericBinderRegistryDestroy();
  EXPECT_EQ(GetGenericBinder(0), nullptr);
  EXPECT_EQ(g_NetworkConfig->GetBinder(), nullptr);
  // Reset may be called without a binder and leaves the port at its default.
  g_NetworkConfig->Reset();
  EXPECT_EQ(g_NetworkConfig->portUdp, 5002);
}

TEST_F(EngineBindersTest, CameraDefaultsFollowTheDefaultCapture) {
  ConfigManagerCreate();
  struct Case {
    bool capture;
    int32_t width, height;
    int32_t maxX, maxY;
    double focal;
  };
  // The row without a capture section has to come first, because the section made by a later row
  // stays until TearDown. A capture size of 0 falls back to 768 x 576.
  const Case cases[] = {
      {false, 0, 0, 768, 576, 665.1075220},
      {true, 640, 480, 640, 480, 554.2562684},
      {true, 0, 0, 768, 576, 665.1075220},
  };
  for (const Case& c : cases) {
    if (c.capture) {
      CreateDefaultVideoCaptureConfig();
      GetDefaultVideoCaptureConfig()->width = c.width;
      GetDefaultVideoCaptureConfig()->height = c.height;
    }
    // Made after the capture size is set, because the camera defaults are derived from it: width
    // 640 gives a centre of 320 and a focal length of 554.256.
    vucCameraBinder binder;
    CameraSection camera("CAMERA", &binder);
    EXPECT_EQ(camera.width, c.maxX);
    EXPECT_EQ(camera.height, c.maxY);
    EXPECT_DOUBLE_EQ(camera.ppX, c.maxX / 2.0);
    EXPECT_DOUBLE_EQ(camera.ppY, c.maxY / 2.0);
    EXPECT_NEAR(camera.parameters[2], c.focal, 1e-7);  // FX
    // The tangent of 30 degrees rounded from double precision, not the float tangent.
    EXPECT_EQ(camera.parameters[2], c.maxX / (2.0 * double(0.57735025882720947f)));
    EXPECT_DOUBLE_EQ(camera.parameters[3], camera.parameters[2]);
    EXPECT_EQ(camera.model, 8);
    // 60 degrees in radians, the same view angle that the focal length is computed from.
    EXPECT_FLOAT_EQ(camera.fovX, 1.0471976f);
    EXPECT_FLOAT_EQ(camera.backClippingPlane, 800.0f);
  }
}

TEST_F(EngineBindersTest, CameraAnglesAreDegreesInFilesAndRadiansInTheSection) {
  vucCameraBinder binder;
  CameraSection camera("CAMERA", &binder);
  // FOVVIDEO is a second key for fovX: 45 degrees become 0.785398 radians. CPARAM and ROT both
  // land in the parameters array, at 0 and 4, and just the angle is converted.
  ASSERT_TRUE(ReadCamera(binder, camera,
                         "<CAMERA><FOVVIDEO>45</FOVVIDEO><FOV_Y_OFFSET>90</FOV_Y_OFFSET>"
                         "<ROT>180</ROT><MAXX>640</MAXX><CPARAM index=\"0\">0.5</CPARAM>"
                         "<MODELE>vucam_model2</MODELE></CAMERA>"));
  EXPECT_NEAR(camera.fovX, 0.785398f, 1e-6);
  EXPECT_NEAR(camera.fovYOffset, 1.5707963f, 1e-6);
  EXPECT_FLOAT_EQ(camera.fovY, 0.0f);  // absent: default, not converted
  EXPECT_NEAR(camera.parameters[4], 3.14159265, 1e-6);  // ROT
  EXPECT_DOUBLE_EQ(camera.parameters[0], 0.5);          // CPARAM(0) is P1
  EXPECT_EQ(camera.width, 640);
  EXPECT_EQ(camera.model, 2);

  // A fresh section, so the value can come from nowhere but the FOV_X_VIDEO key.
  CameraSection named("CAMERA", &binder);
  ASSERT_TRUE(ReadCamera(binder, named, "<CAMERA><FOV_X_VIDEO>45</FOV_X_VIDEO></CAMERA>"));
  EXPECT_NEAR(named.fovX, 0.785398f, 1e-6);

  // Saved and read back, the section holds the same angles.
  vucXMLParser writer;
  writer.NewDocument("");
  // Write puts its entries under the parser's current element, so CAMERA has to be added first.
  writer.AddChild("CAMERA");
  binder.Bind(&camera);
  ASSERT_TRUE(binder.Write(writer));
  std::string text;
  writer.Print(text);
  // The value read as FOVVIDEO is saved under FOV_X_VIDEO, in degrees with six decimals.
  EXPECT_NE(text.find("<FOV_X_VIDEO>45.000000</FOV_X_VIDEO>"), std::string::npos) << text;
  CameraSection copy("CAMERA", &binder);
  ASSERT_TRUE(ReadCamera(binder, copy, text));
  EXPECT_NEAR(copy.fovX, camera.fovX, 1e-6);
  EXPECT_NEAR(copy.fovYOffset, camera.fovYOffset, 1e-6);
  EXPECT_NEAR(copy.parameters[4], camera.parameters[4], 1e-6);
  EXPECT_DOUBLE_EQ(copy.parameters[0], 0.5);

  // The hidden keys stay out of the dump; angles are dumped as held.
  std::string dump;
  // Reading the copy left the binder bound to it, so the original has to be bound again before the
  // dump.
  binder.Bind(&camera);
  binder.Dump(vuPrintToString, &dump);
  EXPECT_EQ(dump.find("\nfx "), std::string::npos) << dump;
  EXPECT_NE(dump.find("fov_x_video 0.785398"), std::string::npos) << dump;
}

TEST_F(EngineBindersTest, SavingCameraAnglesWritesDegreesAndLeavesTheSectionAsItWas) {
  // Values that a scale to degrees and back would move by one rounding step.
  struct Case {
    float fov;
    double rot;
  };
  const Case cases[] = {{0.3f, 0.361308}, {0.7f, 1.299461}, {1.2f, -1.799801},
                        {-0.3f, 0.312312}, {0.6f, 1.901424}, {0.5f, 0.5}};
  vucCameraBinder binder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fov);
    CameraSection camera("CAMERA", &binder);
    // The four float angles share one value; ROT is a double and gets its own.
    camera.fovX = camera.fovY = camera.fovXOffset = camera.fovYOffset = c.fov;
    camera.parameters[4] = c.rot;
    vucXMLParser writer;
    writer.NewDocument("");
    writer.AddChild("CAMERA");
    binder.Bind(&camera);
    ASSERT_TRUE(binder.Write(writer));

    // Comparing the bytes catches even a change in the last bit, which a comparison with a
    // tolerance would let pass.
    for (const float* held : {&camera.fovX, &camera.fovY, &camera.fovXOffset, &camera.fovYOffset})
      EXPECT_EQ(std::memcmp(held, &c.fov, sizeof(float)), 0) << *held;
    EXPECT_EQ(std::memcmp(&camera.parameters[4], &c.rot, sizeof(double)), 0)
        << camera.parameters[4];

    std::string text;
    writer.Print(text);
    for (const char* key : {"FOV_X_VIDEO", "FOV_Y_VIDEO", "FOV_X_OFFSET", "FOV_Y_OFFSET", "ROT"}) {
      // Searching for the whole opening tag puts the number right behind it; atof then stops at
      // the "<" of the closing tag.
      const std::string open = std::string("<") + key + ">";
      const size_t at = text.find(open);
      ASSERT_NE(at, std::string::npos) << key << "\n" << text;
      const double written = std::atof(text.c_str() + at + open.size());
      // ROT is the one key here that starts with R, so the first letter picks the held value. For
      // 0.3 radians the file should show about 17.18873 degrees.
      const double held = key[0] == 'R' ? c.rot : static_cast<double>(c.fov);
      EXPECT_NEAR(written, held / VU_DEGREES_TO_RADIANS, 1e-5) << key;
    }
  }
}

TEST_F(EngineBindersTest, DeviceAndViewDefaults) {
  GenericBinderRegistryCreate();
  FieldsSection<vusLaserBirdFields> bird("LASERBIRD", GetGenericBinder(VU_BINDER_LASERBIRD));
  // One element is spoilt first, so the loop shows that Reset restores the whole array.
  bird.paramsFrame[4] = 7.0f;
  bird.Reset();
  for (float value : bird.paramsFrame) EXPECT_FLOAT_EQ(value, 1.0f);
  EXPECT_EQ(bird.baudRate, 34800);

  FieldsSection<vusFastrakFields> fastrak("FASTRAK", GetGenericBinder(VU_BINDER_FASTRAK));
  for (float value : fastrak.attitudeFilterCoeff) EXPECT_FLOAT_EQ(value, 0.1f);
  EXPECT_TRUE(fastrak.externalSync);
  EXPECT_EQ(fastrak.baudRate, 115200);

  FieldsSection<vusViscaSonyFields> visca("VISCA_SONY", GetGenericBinder(VU_BINDER_VISCA_SONY));
  EXPECT_FLOAT_EQ(visca.maxFov, 60.32f);
  EXPECT_EQ(visca.maxZoomIndex, 16384);
  FieldsSection<vusOverlayFields> overlay("OVERLAY", GetGenericBinder(VU_BINDER_OVERLAY));
  EXPECT_FLOAT_EQ(overlay.blue, 0.6f);
  EXPECT_TRUE(overlay.centered);
  FieldsSection<vusSceneFields> scene("SCENE", GetGenericBinder(VU_BINDER_SCENE));
  EXPECT_EQ(scene.m4PreprocessorOptions, " ");
  EXPECT_EQ(scene.m4PreprocessorTimeout, 10000);
  FieldsSection<vusCurvSpaceFields> curv("CURVSPACE", GetGenericBinder(VU_BINDER_CURVSPACE));
  EXPECT_EQ(curv.keysOut, "CurvSpaceOut");

  // A section without the binder's record is refused.
  vucConfigSection plain("VIEWPORT", "");
  EXPECT_FALSE(GetGenericBinder(VU_BINDER_VIEWPORT)->Bind(&plain));
}

TEST_F(EngineBindersTest, EntriesWithoutIndexSetTheFirstElement) {
  GenericBinderRegistryCreate();
  vucConfigBinder* binder = GetGenericBinder(VU_BINDER_VIEWPORT);
  FieldsSection<vusViewportFields> viewport("VIEWPORT", binder);
  binder->Bind(&viewport);
  // Index -1 stands for an entry written without an index and sets element 0. The key is found in
  // lower case too.
  EXPECT_TRUE(binder->SetValue("viewport_width", "1024", -1));
  EXPECT_EQ(viewport.width, 1024);
  // -2 is no valid index, and 1 is past the end of a single value. Refused calls return false and
  // leave the 1024 in place.
  EXPECT_FALSE(binder->SetValue("VIEWPORT_WIDTH", "1", -2));
  EXPECT_FALSE(binder->SetValue("VIEWPORT_WIDTH", "1", 1));
  EXPECT_FALSE(binder->SetValue("NO_SUCH_KEY", "1", -1));
  EXPECT_EQ(viewport.width, 1024);
}

// A section offered without a manager, or under a name registered already, is
// deleted; each is said on standard error, not in the log.
TEST_F(EngineBindersTest, OfferedSectionsRefusedAreSaidOnStandardErrorOnly) {
  vuLogCapture log;
  vuConsoleCapture console;
  ConfigManagerDestroy();
  // The call takes over the new section and deletes it when it is refused, so a caller may go on
  // only with the returned pointer.
  EXPECT_EQ(OfferSectionToConfigManager(new vucConfigSection("LONE", "")), nullptr);
  EXPECT_NE(console.Error().find("No configuration manager: the section LONE is not registered\n"),
            std::string::npos)
      << console.Error();

  ConfigManagerCreate();
  vucConfigSection* first = OfferSectionToConfigManager(new vucConfigSection("TWICE", ""));
  ASSERT_NE(first, nullptr);
  // For a name already taken the registered section comes back, not the one just offered.
  EXPECT_EQ(OfferSectionToConfigManager(new vucConfigSection("TWICE", "")), first);
  EXPECT_NE(console.Error().find("A section TWICE is registered already: it is kept\n"),
            std::string::npos)
      << console.Error();
  // The capture has been open since the start of the test, so this covers both refusals.
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
