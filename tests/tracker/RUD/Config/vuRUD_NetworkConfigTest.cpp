/*
 * Checks the NETWORK section: its defaults, its keys read from and written to a file, its
 * comparison, its copy and its tie to a binder. Tests that touch files run in the fixture, which
 * sets up the config manager and the XML parser that LoadFile and SaveFile go through; the others
 * work on a section in memory. Values reach the record from a file, by GetRecord or through the
 * binder, and the tests read them back from that same record.
 */
#include "tracker/RUD/Config/vuRUD_NetworkConfig.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

// Files are read and written through the parser registered for "xml".
class RUD_NetworkConfigFile : public ::testing::Test {
 protected:
  // The manager is created first and destroyed last, so the parser is registered only while the
  // manager exists.
  void SetUp() override {
    ConfigManagerCreate();
    RegisterParser("xml", &m_xml);
  }
  void TearDown() override {
    UnregisterParser("xml");
    ConfigManagerDestroy();
  }
  // Registered by address, so it must outlive its registration; TearDown unregisters it before the
  // fixture's members are destroyed.
  vucXMLParser m_xml;
  vuTest::ScratchDirectory dir;
};

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Compares exactly, with no tolerance, and prints the index that differs. Both pointers must lead
// to 16 values.
void ExpectMatrix(const double* m, const double* expected) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << i;
}

TEST(RUD_NetworkConfig, ANewSectionHoldsTheDefaults) {
  vucRUD_NetworkConfig section;
  EXPECT_EQ(section.GetName(), "NETWORK");
  const vusRUD_NetworkOutput& r = section.GetRecord();
  EXPECT_FALSE(r.sendUDP);
  EXPECT_FALSE(r.useThreadMilliseconds);
  EXPECT_FALSE(r.sendTime);
  EXPECT_FALSE(r.camWrtObj);
  EXPECT_EQ(r.localPort, 5003);
  EXPECT_EQ(r.ip[0], 127);
  EXPECT_EQ(r.ip[3], 1);
  for (int i = 0; i < VU_NETWORK_HOST_COUNT; ++i) {
    EXPECT_TRUE(r.host[i].empty());
    EXPECT_EQ(r.port[i], 7001);
    EXPECT_EQ(r.hostEnabled[i], 1);
  }
  EXPECT_EQ(r.networkOutputFormat, 0);
  EXPECT_DOUBLE_EQ(r.ms, 16.68335002);
  EXPECT_EQ(r.phaseMS, 8);
  EXPECT_EQ(r.networkDelay, 2);
  EXPECT_EQ(r.sceneID, -1);
  ExpectMatrix(r.matOutputTrans, kIdentity);
  ExpectMatrix(r.matOutputRot, kIdentity);
  EXPECT_TRUE(r == vusRUD_NetworkOutput());
}

TEST_F(RUD_NetworkConfigFile, LoadingBoundsTheValuesAndResetKeepsTheMatrices) {
  dir.WriteFile("network.xml",
                "<VU><NETWORK>"
                "<SENDUDP>true</SENDUDP><USETHREADMILLISECONDS>true</USETHREADMILLISECONDS>"
                "<PHASEMS>20000</PHASEMS><SCENEID>-5</SCENEID><NETWORKDELAY>-3</NETWORKDELAY>"
                "<NETWORKOUTPUTFORMAT>2</NETWORKOUTPUTFORMAT><MS>20.5</MS>"
                "<HOST3>192.168.1.20</HOST3><PORT3>9000</PORT3><LOCALPORT>6000</LOCALPORT>"
                "<MATOUTPUTROT>0 1 0 0 -1 0 0 0 0 0 1 0 0 0 0 1</MATOUTPUTROT>"
                "<CAMWRTOBJ>yes</CAMWRTOBJ>"
                "</NETWORK></VU>");
  vucRUD_NetworkConfig section;
  ASSERT_TRUE(section.LoadFile(dir.Path("network.xml")));
  const vusRUD_NetworkOutput& r = section.GetRecord();
  EXPECT_TRUE(r.sendUDP);
  EXPECT_TRUE(r.useThreadMilliseconds);
  // Out-of-range numbers are clamped and the load still succeeds: 20000 comes down to 10000, the
  // scene's -5 ends at -1 and the delay's -3 at 0.
  EXPECT_EQ(r.phaseMS, 10000);
  EXPECT_EQ(r.sceneID, -1);
  EXPECT_EQ(r.networkDelay, 0);
  EXPECT_EQ(r.networkOutputFormat, 2);
  EXPECT_DOUBLE_EQ(r.ms, 20.5);
  // Keys count hosts from 1 and the arrays from 0, so HOST3 and PORT3 land at index 2.
  EXPECT_EQ(r.host[2], "192.168.1.20");
  EXPECT_EQ(r.port[2], 9000);
  EXPECT_EQ(r.localPort, 6000);
  EXPECT_FALSE(r.camWrtObj);  // "yes" is not a boolean: the value stays
  const double rotation[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectMatrix(r.matOutputRot, rotation);

  // Reset writes into the same record, so the reference taken after the load shows the new values.
  section.Reset();
  EXPECT_FALSE(r.sendUDP);
  EXPECT_EQ(r.phaseMS, 8);
  EXPECT_TRUE(r.host[2].empty());
  ExpectMatrix(r.matOutputRot, rotation);  // no default for the matrices
}

TEST_F(RUD_NetworkConfigFile, SaveAndLoadRoundTrip) {
  vucRUD_NetworkConfig saved;
  vusRUD_NetworkOutput& r = saved.GetRecord();
  r.sendTime = true;
  r.host[7] = "10.0.0.8";
  r.port[7] = 7100;
  r.matOutputTrans[3] = 12.5;
  // A negative phase lies within the bounds: it must come back as -40 for the two sections to
  // compare equal.
  r.phaseMS = -40;
  ASSERT_TRUE(saved.SaveFile(dir.Path("saved.xml")));
  vucRUD_NetworkConfig loaded;
  ASSERT_TRUE(loaded.LoadFile(dir.Path("saved.xml")));
  EXPECT_TRUE(loaded == saved);
  // Checked exactly, apart from the section's own comparison; 12.5 has an exact binary form.
  EXPECT_EQ(loaded.GetRecord().matOutputTrans[3], 12.5);
}

TEST(RUD_NetworkConfig, EqualityAndCopy) {
  vucRUD_NetworkConfig a, b;
  b.GetRecord().ms += 1e-9;  // within 1e-8
  EXPECT_TRUE(a == b);
  // Added to the 1e-9 already there, this makes a difference of about 1.01e-7, beyond the
  // tolerance.
  b.GetRecord().ms += 1e-7;
  EXPECT_FALSE(a == b);
  // Puts the exact value back, so that the next checks don't fail on this member.
  b.GetRecord().ms = a.GetRecord().ms;
  b.GetRecord().hostEnabled[0] = 0;  // bound to no key: not compared
  EXPECT_TRUE(a == b);
  b.GetComment() = "studio";  // COMMENTS is a bound value too
  EXPECT_TRUE(a != b);
  b.GetRecord().host[1] = "1.2.3.4";
  EXPECT_TRUE(a != b);

  // Set on the source only, so a can be loaded afterwards only if the flag is copied too.
  b.SetLoaded(true);
  a.CopyFrom(b);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.IsLoaded());
  EXPECT_EQ(a.GetComment(), "studio");
  EXPECT_EQ(a.GetRecord().hostEnabled[0], 0);  // copying copies every member
  EXPECT_NE(&a.GetRecord(), &b.GetRecord());
}

TEST(RUD_NetworkConfig, TheBinderRefusesOtherSections) {
  vucRUD_NetworkBinder binder;
  vucConfigSection other("OTHER", "");
  EXPECT_FALSE(binder.Bind(&other));
  // The binder is passed in and declared before the section, so it is destroyed after it. From
  // here on its values go to this section's record.
  vucRUD_NetworkConfig section(&binder);
  EXPECT_EQ(section.GetBinder(), &binder);
  EXPECT_TRUE(binder.SetValue("Port8", "7300", 0));
  EXPECT_EQ(section.GetRecord().port[7], 7300);
}

}  // namespace
