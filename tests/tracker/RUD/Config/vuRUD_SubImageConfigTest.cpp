/*
 * Checks the SUBIMAGE section: its defaults, its scanning mode read by name, its ranges read as
 * pairs, and the refusal of a mode name it doesn't know. The file test runs in a fixture that
 * provides the config manager and the XML parser. It loads a good file, saves and rereads it,
 * copies the section, then loads a bad file into a new section.
 */
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"

#include <gtest/gtest.h>

#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

class RUD_SubImageConfigFile : public ::testing::Test {
 protected:
  // The parser is registered after the manager is created and unregistered in TearDown before the
  // manager goes.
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

TEST(RUD_SubImageConfig, ANewSectionHoldsTheDefaults) {
  vucSubImageConfig section;
  EXPECT_EQ(section.GetName(), "SUBIMAGE");
  const vusRUD_SubImageRecord& r = section.GetRecord();
  EXPECT_TRUE(r == vusRUD_SubImageRecord());
  EXPECT_FALSE(r.useSubImageMode);
  EXPECT_EQ(r.scanningMode, VU_SUBIMAGE_FULL_SCAN);
  EXPECT_EQ(r.maxConvergenceIter, 3);
  EXPECT_FALSE(r.adjustSubImageWithAI);
  EXPECT_EQ(r.upperLeftCornerU, 0);
  EXPECT_TRUE(r.scanCenter);
  EXPECT_EQ(r.scanColumnRange[0], -1.0f);
  EXPECT_EQ(r.scanLineRange[1], -1.0f);
  EXPECT_TRUE(r.subCellScanAvailable);
  ASSERT_EQ(section.GetBinder()->GetParameterCount(), 11);
  // The position counts as well as the name: this fixes the order in which the keys are bound.
  EXPECT_EQ(section.GetBinder()->GetParameter(2)->Name(), "SUBIMAGESCANNINGMODE");
}

TEST_F(RUD_SubImageConfigFile, LoadsNamesAndRangesAndRefusesUnknownModes) {
  dir.WriteFile("sub.xml",
                "<VU><SUBIMAGE><USESUBIMAGEMODE>true</USESUBIMAGEMODE>"
                "<SUBIMAGESCANNINGMODE>INIT_FIXED</SUBIMAGESCANNINGMODE>"
                "<UPPERLEFTCORNERU>40</UPPERLEFTCORNERU><UPPERLEFTCORNERV>30</UPPERLEFTCORNERV>"
                "<SCANCOLUMNRANGE>1 2.5</SCANCOLUMNRANGE><SCANCENTER>false</SCANCENTER>"
                "</SUBIMAGE></VU>");
  vucSubImageConfig section;
  ASSERT_TRUE(section.LoadFile(dir.Path("sub.xml")));
  const vusRUD_SubImageRecord& r = section.GetRecord();
  EXPECT_TRUE(r.useSubImageMode);
  EXPECT_EQ(r.scanningMode, VU_SUBIMAGE_INIT_FIXED);
  EXPECT_EQ(r.upperLeftCornerU, 40);
  EXPECT_EQ(r.upperLeftCornerV, 30);
  // One element fills both ends of the range: "1 2.5" gives 1 at index 0 and 2.5 at index 1. Both
  // are exact as floats, so EXPECT_EQ is enough.
  EXPECT_EQ(r.scanColumnRange[0], 1.0f);
  EXPECT_EQ(r.scanColumnRange[1], 2.5f);
  // SCANLINERANGE is not in the file, so it stays at its default of -1.
  EXPECT_EQ(r.scanLineRange[0], -1.0f);
  EXPECT_FALSE(r.scanCenter);

  ASSERT_TRUE(section.SaveFile(dir.Path("saved.xml")));
  vucSubImageConfig reread;
  ASSERT_TRUE(reread.LoadFile(dir.Path("saved.xml")));
  EXPECT_TRUE(reread == section);
  vucSubImageConfig copy;
  copy.CopyFrom(section);
  EXPECT_TRUE(copy == section);

  dir.WriteFile("bad.xml",
                "<VU><SUBIMAGE><SUBIMAGESCANNINGMODE>SIDEWAYS</SUBIMAGESCANNINGMODE>"
                "</SUBIMAGE></VU>");
  // A new section, so the mode seen after the failed load is the default and not INIT_FIXED from
  // the first file.
  vucSubImageConfig bad;
  // An unknown mode name fails the whole load, and the record keeps the mode it had.
  EXPECT_FALSE(bad.LoadFile(dir.Path("bad.xml")));
  EXPECT_EQ(bad.GetRecord().scanningMode, VU_SUBIMAGE_FULL_SCAN);
}

}  // namespace
