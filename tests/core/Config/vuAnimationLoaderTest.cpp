/*
 * Writes small ini texts to files, loads them through the generic loader manager and checks what
 * reaches the animation record. Each section goes to the loader of its name, which fills its part
 * of the record and sets a flag when values were given; lines that are not accepted are reported
 * with their line number and skipped. Loaders also keep values of their own, and some tests fetch
 * a loader to look at these. The manager must exist before a load, and the record lives on between
 * loads within one test.
 */
#include "core/Config/vuAnimationLoader.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "core/Base/vuString.h"
#include "core/Configuration/vuFileParser.h"
#include "tests/core/Configuration/vuIniTestSupport.h"
#include "vuPrintCapture.h"

namespace {

// Sets up the ini fixture first, then the manager, and takes them down in the opposite order.
// GoogleTest builds a new object for each test, so record and m_files start fresh.
class AnimationLoaderTest : public vuTest::IniFixture {
 protected:
  void SetUp() override {
    IniFixture::SetUp();
    CreateGenericLoaderManager();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // manager without checking it again.
    ASSERT_NE(g_GenericLoaderManager, nullptr);
  }
  void TearDown() override {
    DestroyGenericLoaderManager();
    GenericBinderRegistryDestroy();
    IniFixture::TearDown();
  }

  // The test name and a running number go into the file name, so a second file in the same test
  // does not overwrite the first.
  std::string File(const std::string& text) {
    return vuTest::WriteTestFile(
        std::string("vu_anim_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() +
            std::to_string(++m_files) + ".ini",
        text);
  }
  bool Load(const std::string& text) {
    return g_GenericLoaderManager->LoadIniFile(File(text), &record);
  }
  // dynamic_cast gives null for a loader of another type, so tests that keep the pointer assert it
  // before use.
  template <class Loader>
  Loader* Get(const char* name) {
    return dynamic_cast<Loader*>(g_GenericLoaderManager->FindLoader(name));
  }

  vusAnimationRecord record;
  int m_files = 0;
};

TEST_F(AnimationLoaderTest, OrientationIsConvertedToRadiansOnce) {
  ASSERT_TRUE(Load("[ORIENTATION]\nYAW 90\nPITCH -45\n"));
  EXPECT_NEAR(record.yaw, 1.5707963f, 1e-6);
  EXPECT_NEAR(record.pitch, -0.7853982f, 1e-6);
  EXPECT_FLOAT_EQ(record.roll, 0.0f);
  EXPECT_TRUE(record.poseGiven);

  // The manager's end-of-load pass after the file leaves the loader's angles as they were.
  auto* orientation = Get<vucOrientationLoader>("ORIENTATION");
  ASSERT_NE(orientation, nullptr);
  EXPECT_NEAR(orientation->yaw, 1.5707963f, 1e-6);
  // This file has no [ORIENTATION] section. If the pass at the end of the load converted again,
  // yaw would drop from 1.5708 to about 0.0274.
  ASSERT_TRUE(Load("[POSITION]\nPOSX 1\n"));
  EXPECT_NEAR(orientation->yaw, 1.5707963f, 1e-6);

  // A save gives degrees back, and a second save does not divide them again.
  for (int save = 0; save < 2; ++save) {
    // The first BeginSave turns the radians back into degrees and IsInDegrees records it. Without
    // that state the second pass would divide 90 once more and give about 5157.
    orientation->BeginSave();
    EXPECT_NEAR(orientation->yaw, 90.0f, 1e-4) << save;
    EXPECT_TRUE(orientation->IsInDegrees());
  }
}

TEST_F(AnimationLoaderTest, OrientationAnglesAreTheDoubleProductRoundedOnce) {
  // Each angle times 0.017453292 in double, rounded to float; a save divides
  // the same way and gives the degrees back.
  ASSERT_TRUE(Load("[ORIENTATION]\nYAW 90\nPITCH -45\nROLL 12.5\n"));
  struct Case {
    float loaded, radians, degrees;
  };
  const Case cases[] = {{record.yaw, 1.570796251f, 90.0f},
                        {record.pitch, -0.7853981256f, -45.0f},
                        {record.roll, 0.2181661427f, 12.5f}};
  // Compared exactly, not within a tolerance, because a product computed or rounded differently
  // may be off only in the last bit.
  for (const Case& c : cases) EXPECT_EQ(c.loaded, c.radians) << c.degrees;
  auto* orientation = Get<vucOrientationLoader>("ORIENTATION");
  ASSERT_NE(orientation, nullptr);
  orientation->BeginSave();
  EXPECT_EQ(orientation->yaw, 90.0f);
  EXPECT_EQ(orientation->pitch, -45.0f);
  EXPECT_EQ(orientation->roll, 12.5f);
}

TEST_F(AnimationLoaderTest, NumberedParametersTakeIndicesZeroToFifteen) {
  ASSERT_TRUE(Load(
      "[MPARAM]\n"
      "MPARAM(5) 0.5\n"
      "mparam(2) 1.5\n"
      "MPARAM(16) 3\n"
      "MPARAM 4\n"
      "OTHER(1) 2\n"));
  ASSERT_EQ(record.parameters.size(), 2u);
  // Parameters are ordered by index, not by their place in the file, where 5 comes before 2.
  EXPECT_EQ(record.parameters[0], std::make_pair(2, 1.5f));
  EXPECT_EQ(record.parameters[1], std::make_pair(5, 0.5f));
  EXPECT_TRUE(record.parametersGiven);
  EXPECT_TRUE(Reported("unknown value MPARAM:3 (line 4)"));
  EXPECT_TRUE(Reported("unknown value MPARAM:4 (line 5)"));
  EXPECT_TRUE(Reported("unknown value OTHER:2 (line 6)"));

  // The same record is loaded again: an empty section clears the flag that the first load had set.
  ASSERT_TRUE(Load("[MPARAM]\n"));
  EXPECT_FALSE(record.parametersGiven);
}

TEST_F(AnimationLoaderTest, ParameterFiltersNeedAnIndexInRange) {
  // Filter names are matched with their case, so f(1) is refused although its index is valid;
  // MPARAM above takes either case.
  ASSERT_TRUE(Load(
      "[FILTER_PARAM]\n"
      "F 0.3\n"
      "FLOW(3) 0.1\n"
      "MAX(16) 2\n"
      "f(1) 0.4\n"));
  EXPECT_TRUE(Reported("unknown value F:0.3 (line 2)"));
  EXPECT_TRUE(Reported("unknown value MAX:2 (line 4)"));
  EXPECT_TRUE(Reported("unknown value f:0.4 (line 5)"));
  EXPECT_TRUE(record.filtersGiven);
  // FLOW(3) marks only filter 3 as given. The values not named in the file, such as F, keep their
  // defaults.
  const vusFilterRecord& third = record.parameterFilters[3];
  EXPECT_TRUE(third.given);
  EXPECT_FLOAT_EQ(third.values[VU_FILTER_FLOW], 0.1f);
  EXPECT_FLOAT_EQ(third.values[VU_FILTER_F], 0.2f);
  const vusFilterRecord& first = record.parameterFilters[1];
  EXPECT_FALSE(first.given);
  const float defaults[5] = {0.2f, 0.2f, 0.8f, 0.8f, 1.0f};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(first.values[i], defaults[i]) << i;
}

TEST_F(AnimationLoaderTest, PositionAndOrientationFilters) {
  // The orientation section is empty, so its filter holds defaults and is not marked as given; the
  // position filter alone is enough to set filtersGiven.
  ASSERT_TRUE(Load("[FILTER_POS]\nFHIGH 0.5\n[FILTER_ORIENT]\n"));
  EXPECT_TRUE(record.positionFilter.given);
  EXPECT_FLOAT_EQ(record.positionFilter.values[VU_FILTER_FHIGH], 0.5f);
  EXPECT_FLOAT_EQ(record.positionFilter.values[VU_FILTER_MAX], 1.0f);
  EXPECT_FALSE(record.orientationFilter.given);
  EXPECT_FLOAT_EQ(record.orientationFilter.values[VU_FILTER_FRATE], 0.8f);
  EXPECT_TRUE(record.filtersGiven);
}

TEST_F(AnimationLoaderTest, PoseFilesAndPostOrientation) {
  // The quotes keep the blank inside the file name, and FILE without an index goes to slot 0.
  ASSERT_TRUE(Load(
      "[FILES]\n"
      "FILE(3) \"my file.wav\"\n"
      "FILE a.wav\n"
      "[POST_ORIENTATION]\n"
      "Z_AXIS 0 0 1\n"
      "Y_AXIS 0 1 0\n"
      "[POSITION]\n"
      "POSX 1.5\n"
      "POSZ -2\n"));
  auto* files = Get<vucFilesLoader>("FILES");
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->files[3], "my file.wav");
  EXPECT_EQ(files->files[0], "a.wav");
  EXPECT_FLOAT_EQ(record.postZAxis[2], 1.0f);
  EXPECT_FLOAT_EQ(record.postYAxis[1], 1.0f);
  EXPECT_TRUE(record.postOrientationGiven);
  EXPECT_DOUBLE_EQ(record.x, 1.5);
  EXPECT_DOUBLE_EQ(record.z, -2.0);
  EXPECT_TRUE(record.poseGiven);
}

TEST_F(AnimationLoaderTest, BadLinesAreReportedAndSkipped) {
  // The third quote on the POSY line is never closed, so that whole line is dropped: y stays 0,
  // while POSZ after it still loads.
  const std::string path = File("[POSITION]\nPOSX 1\nPOSY \"2\" \"\n# c\nPOSZ 3\n");
  ASSERT_TRUE(g_GenericLoaderManager->LoadIniFile(path, &record));
  EXPECT_TRUE(Reported("** Error while parsing file " + path + "; line 3 : POSY \"2\" \""));
  EXPECT_DOUBLE_EQ(record.x, 1.0);
  EXPECT_DOUBLE_EQ(record.y, 0.0);
  EXPECT_DOUBLE_EQ(record.z, 3.0);
}

TEST_F(AnimationLoaderTest, FileResultsAndCounts) {
  const std::string unknown = File("[NOT_A_LOADER]\nK v\n");
  // A file that can be read counts as loaded even if no loader knows its section. The count
  // includes such sections too, which is why the file below gives 3 with [OTHER] in it; 0 is the
  // result for a missing file.
  EXPECT_TRUE(g_GenericLoaderManager->LoadIniFile(unknown, &record));
  EXPECT_EQ(g_GenericLoaderManager->LoadIniFileCount(unknown, &record), 1);
  EXPECT_FALSE(record.poseGiven);
  const std::string two = File("[POSITION]\nPOSX 1\n[OTHER]\n[FILES]\n");
  EXPECT_EQ(g_GenericLoaderManager->LoadIniFileCount(two, &record), 3);
  const std::string missing = ::testing::TempDir() + "vu_no_such_animation.ini";
  EXPECT_FALSE(g_GenericLoaderManager->LoadIniFile(missing, &record));
  EXPECT_EQ(g_GenericLoaderManager->LoadIniFileCount(missing, &record), 0);

  // One section from a positioned parser.
  vucFileParser parser(two.c_str());
  ASSERT_TRUE(parser.Open("rt"));
  std::string name;
  // LoadIniSection reads from where the parser stands, so the file must be open and FindSection
  // must have passed the header and returned its name.
  ASSERT_TRUE(parser.FindSection(name));
  vusAnimationRecord other;
  EXPECT_TRUE(g_GenericLoaderManager->LoadIniSection(parser, name, &other));
  EXPECT_DOUBLE_EQ(other.x, 1.0);
  EXPECT_FALSE(g_GenericLoaderManager->LoadIniSection(parser, "OTHER", &other));
  EXPECT_NE(g_GenericLoaderManager->GetLoader(VU_LOADER_FILES), nullptr);
  // VU_LOADER_KIND_COUNT is the number of kinds, not a kind itself, so it has no loader.
  EXPECT_EQ(g_GenericLoaderManager->GetLoader(VU_LOADER_KIND_COUNT), nullptr);
}

TEST_F(AnimationLoaderTest, RenderStatesMergeIntoTheRecord) {
  // Values set beforehand show what the merge keeps: textures not named in the section survive,
  // while the pixel shader text is replaced by an empty one although the section does not mention
  // it.
  for (int i = 0; i < 8; ++i) record.renderStates.textures[i] = "t" + std::to_string(i);
  record.renderStates.pixelShaderAssembly = "old.ps";
  ASSERT_TRUE(Load("[RENDERING]\nTEXTURE(2) new.png\nRS_SRCBLEND ONE\nRS_DSTBLEND BOGUS\n"));
  EXPECT_TRUE(record.renderStatesGiven);
  EXPECT_EQ(record.renderStates.textures[2], "new.png");
  EXPECT_EQ(record.renderStates.textures[7], "t7");
  EXPECT_EQ(record.renderStates.pixelShaderAssembly, "");
  EXPECT_EQ(record.renderStates.sourceBlend, 2);
  EXPECT_EQ(record.renderStates.destinationBlend, 6);  // the unknown name left the default
  EXPECT_TRUE(Reported("unknown value RS_DSTBLEND:BOGUS (line 4)"));
}

TEST_F(AnimationLoaderTest, DumpsShowValuesThatDifferFromTheirDefaults) {
  ASSERT_TRUE(Load("[ORIENTATION]\nYAW 90\n[MPARAM]\nMPARAM(1) 2\n"));
  std::string text;
  EXPECT_TRUE(Get<vucOrientationLoader>("ORIENTATION")->Dump(vuPrintToString, &text));
  // Yaw appears in radians, as the loader holds it after a load; pitch and roll are still at their
  // defaults and are left out.
  EXPECT_EQ(text, "[ORIENTATION]\nyaw 1.570796\n\n");
  text.clear();
  // Dump returns true here although it writes nothing, not even a header, so its result does not
  // tell whether there was output.
  EXPECT_TRUE(Get<vucMParamLoader>("MPARAM")->Dump(vuPrintToString, &text));
  EXPECT_EQ(text, "");
}

}  // namespace
