/*
 * Checks the PREPROCESSING section: its defaults, the order of its keys, and a load, save, copy
 * and reset in a row. The file test runs in a fixture that provides the config manager and the XML
 * parser. One loaded section serves as the reference there: the file it saves and the copy taken
 * from it must both compare equal to it before it is reset.
 */
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"

#include <gtest/gtest.h>

#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

class RUD_PreProcessingConfigFile : public ::testing::Test {
 protected:
  // The parser is registered after the manager is created and unregistered before it is destroyed.
  void SetUp() override {
    ConfigManagerCreate();
    RegisterParser("xml", &m_xml);
  }
  void TearDown() override {
    UnregisterParser("xml");
    ConfigManagerDestroy();
  }
  vucXMLParser m_xml;
  vuTest::ScratchDirectory dir;
};

TEST(RUD_PreProcessingConfig, ANewSectionHoldsTheDefaults) {
  vucPreProcessingConfig section;
  EXPECT_EQ(section.GetName(), "PREPROCESSING");
  EXPECT_TRUE(section.GetRecord() == vusRUD_PreProcessingRecord());
  // The comparison above only shows that section and record agree; the literals below pin the
  // values themselves.
  const vusRUD_PreProcessingRecord& r = section.GetRecord();
  EXPECT_DOUBLE_EQ(r.clockAccuracy, 0.000001);
  EXPECT_TRUE(r.videoCapFile.empty());
  EXPECT_TRUE(r.videoLoop);
  EXPECT_EQ(r.frameSkip, 0);
  EXPECT_EQ(r.processingWidth, 320);
  EXPECT_EQ(r.processingHeight, 240);
  EXPECT_EQ(r.subSamplingMode, VU_SUBSAMPLING_STANDARD);
  EXPECT_FALSE(r.undistort);
  // COMMENTS, then the eight keys in declaration order.
  const vucConfigBinder* binder = section.GetBinder();
  // One plus eight gives 9. The assertion stops the test here if the count differs, before index 8
  // is read.
  ASSERT_EQ(binder->GetParameterCount(), 9);
  EXPECT_EQ(binder->GetParameter(1)->Name(), "CLOCKACCURACY");
  EXPECT_EQ(binder->GetParameter(8)->Name(), "UNDISTORT");
}

TEST_F(RUD_PreProcessingConfigFile, LoadsSavesComparesAndCopies) {
  // Each of the eight values differs from its default, so a key that was not read shows up below.
  // They are not in declaration order either: CLOCKACCURACY comes last.
  dir.WriteFile("pre.xml",
                "<VU><PREPROCESSING><VIDEOLOOP>false</VIDEOLOOP><FRAMESKIP>3</FRAMESKIP>"
                "<PROCESSINGWIDTH>640</PROCESSINGWIDTH><PROCESSINGHEIGHT>480</PROCESSINGHEIGHT>"
                "<SUBSAMPLINGMODE>SMART</SUBSAMPLINGMODE><UNDISTORT>true</UNDISTORT>"
                "<VIDEOCAPFILE>cam.xml</VIDEOCAPFILE><CLOCKACCURACY>0.001</CLOCKACCURACY>"
                "</PREPROCESSING></VU>");
  vucPreProcessingConfig section;
  ASSERT_TRUE(section.LoadFile(dir.Path("pre.xml")));
  const vusRUD_PreProcessingRecord& r = section.GetRecord();
  EXPECT_FALSE(r.videoLoop);
  EXPECT_EQ(r.frameSkip, 3);
  EXPECT_EQ(r.processingWidth, 640);
  EXPECT_EQ(r.processingHeight, 480);
  EXPECT_EQ(r.subSamplingMode, VU_SUBSAMPLING_SMART);
  EXPECT_TRUE(r.undistort);
  EXPECT_EQ(r.videoCapFile, "cam.xml");
  EXPECT_DOUBLE_EQ(r.clockAccuracy, 0.001);

  ASSERT_TRUE(section.SaveFile(dir.Path("saved.xml")));
  vucPreProcessingConfig reread;
  ASSERT_TRUE(reread.LoadFile(dir.Path("saved.xml")));
  EXPECT_TRUE(reread == section);

  vucPreProcessingConfig copy;
  // Still at its defaults, the copy differs from the loaded section, so the equality after
  // CopyFrom is the copy's doing.
  EXPECT_TRUE(copy != section);
  copy.CopyFrom(section);
  EXPECT_TRUE(copy == section);
  // This object never read a file: the flag came over from the section that did.
  EXPECT_TRUE(copy.IsLoaded());

  section.Reset();
  EXPECT_TRUE(section.GetRecord() == vusRUD_PreProcessingRecord());
}

}  // namespace
