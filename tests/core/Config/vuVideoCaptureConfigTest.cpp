/*
 * Exercises the VIDEOCAP configuration section from construction through loading, saving, dumping,
 * comparing and copying. Fixture tests hand short key strings to Load, which wraps them in a
 * document and passes it to the process-wide manager; the results are read back through m_section,
 * the section that manager holds. The manager, the binder, the parser map and the channel check
 * are shared by the whole process, so the order of set-up and tear-down matters. The last test
 * builds and releases these by hand, because the release order is what it examines.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/Base/vuString.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuXMLParser.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "vuLogCapture.h"
#include "vuPrintCapture.h"

namespace {

// The VU root matches the "VU" path that Load passes to the manager. The keys go in unescaped, so
// they must already be well-formed XML.
std::string Document(const std::string& keys) {
  return "<?xml version=\"1.0\" ?><VU><VIDEOCAP>" + keys + "</VIDEOCAP></VU>";
}

// Counts overlapping matches as well, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// A process-wide manager with the XML parser, the capture binder and one
/// registered VIDEOCAP section.
class VideoCaptureConfigTest : public ::testing::Test {
 protected:
  // The manager comes first because RegisterParser fails without one, and the binder is acquired
  // before the section that refers to it is built. A failed ASSERT here makes googletest skip the
  // test body, but TearDown still runs.
  void SetUp() override {
    ConfigManagerCreate();
    RegisterParser("xml", &m_xml);
    ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
    // Once AddSection accepts the section the manager owns it, so the fixture keeps a plain
    // pointer and does not delete it.
    m_section = new vucVideoCaptureConfig;
    ASSERT_TRUE(g_ConfigManager->AddSection(m_section));
  }
  // The channel check is cleared so that a function installed by one test does not act in the
  // next. The parser is unregistered while m_xml still exists, and the binder goes last, after the
  // manager and its section.
  void TearDown() override {
    SetVideoCaptureChannelCheck(nullptr);
    UnregisterParser("xml");
    ConfigManagerDestroy();
    VideoCaptureBinderRelease();
  }
  // Keys absent from the text return to their defaults on a load, so several calls in one test do
  // not build on each other.
  bool Load(const std::string& keys) { return g_ConfigManager->LoadText(Document(keys), "VU"); }

  // Registered by address, so it has to outlive its registration; members are destroyed after
  // TearDown has unregistered it.
  vucXMLParser m_xml;
  vucVideoCaptureConfig* m_section = nullptr;
};

// Nothing is loaded here, so the values are those the constructor gives.
TEST_F(VideoCaptureConfigTest, NewSectionHoldsEveryDefault) {
  const vucVideoCaptureConfig& s = *m_section;
  EXPECT_EQ(s.GetName(), "VIDEOCAP");
  EXPECT_EQ(s.GetBinder(), GetVideoCaptureBinder());
  EXPECT_EQ(s.captureFile, "");
  EXPECT_EQ(s.driver, 0);
  EXPECT_EQ(s.pixelFormat, 3);
  EXPECT_EQ(s.width, 768);
  EXPECT_EQ(s.height, 576);
  EXPECT_EQ(s.delay, 1);
  EXPECT_EQ(s.rate, 25.0f);
  EXPECT_EQ(s.frameBufferCount, 4);
  EXPECT_EQ(s.interlaced, 0);
  EXPECT_EQ(s.inverted, 1);
  EXPECT_EQ(s.priority, 3);
  EXPECT_EQ(s.dropRate, 0);
  EXPECT_EQ(s.syncAll, 0);
  EXPECT_EQ(s.type, 0);
  // Several zero fields are summed in one check; one field that changes alone moves the total off
  // 0.
  EXPECT_EQ(s.top + s.bottom + s.left + s.right + s.single, 0);
  EXPECT_EQ(s.filter, 1);
  EXPECT_EQ(s.genlock + s.cpu + s.input, 0);
  EXPECT_EQ(s.pause, 1);
  EXPECT_EQ(s.deinterlace, 1);
  EXPECT_EQ(s.shader + s.saveMode, 0);
  EXPECT_EQ(s.localPort, 5002);
  EXPECT_EQ(s.remotePort, 5004);
  EXPECT_EQ(s.remoteIp, "");
  EXPECT_EQ(s.computeTime, 1);
  EXPECT_EQ(s.maxPayloadSize, 30500);
  EXPECT_EQ(s.channel, -2);
  EXPECT_EQ(s.friendlyName + s.displayName, "");
  EXPECT_EQ(s.deviceSubIndex + s.debug, 0);
  EXPECT_FALSE(s.hasBeen);
  EXPECT_FALSE(s.rateIsDynamic);
  EXPECT_EQ(s.resynchroPeriod, 1200.0f);
  // 0.33 has no exact binary form, so the expected value must be a float literal too; the double
  // 0.33 would compare unequal to it.
  EXPECT_EQ(s.steadyStateMargin, 0.33f);
  EXPECT_EQ(s.timecodeReinitPeriod, 0.5f);
}

// An interlacing value outside 0 to 2 is moved to the nearer end when the load finishes: 5 becomes
// 2 and -1 becomes 0, with one warning each, while 1 passes silently.
TEST_F(VideoCaptureConfigTest, EndOfLoadNormalisesInterlacingWithOneWarningAndKeepsTheSyncGroup) {
  struct Case {
    const char* keys;
    int32_t interlaced;
    int32_t syncAll;
    int warnings;
  } cases[] = {
      {"<VIDEO_CAPTURE_INTERLACED>5</VIDEO_CAPTURE_INTERLACED>", 2, 0, 1},
      {"<VIDEO_CAPTURE_INTERLACED>-1</VIDEO_CAPTURE_INTERLACED>", 0, 0, 1},
      {"<VIDEO_CAPTURE_INTERLACED>1</VIDEO_CAPTURE_INTERLACED>", 1, 0, 0},
      {"<VIDEO_CAPTURE_SYNCALL>63</VIDEO_CAPTURE_SYNCALL>", 0, 63, 0},
      // The capture refuses a group outside 0..63 when it opens; loading keeps it.
      {"<VIDEO_CAPTURE_SYNCALL>64</VIDEO_CAPTURE_SYNCALL>", 0, 64, 0},
      {"<VIDEO_CAPTURE_SYNCALL>-3</VIDEO_CAPTURE_SYNCALL>", 0, -3, 0},
  };
  // The rows share one section. The third leaves interlaced at 1, yet the fourth expects 0,
  // because its text lacks that key and the load restores the default.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A new capture for each row keeps the warnings of earlier rows out of the count.
    vuLogCapture log;
    ASSERT_TRUE(Load(c.keys));
    EXPECT_EQ(m_section->interlaced, c.interlaced);
    EXPECT_EQ(m_section->syncAll, c.syncAll);
    EXPECT_EQ(CountOf(log.Text(), "** WARNING: [VIDEOCAP]"), c.warnings) << log.Text();
  }
  // The rows above match only the start of the warning, so one more load checks the full wording,
  // including the value that was put in place.
  vuLogCapture log;
  ASSERT_TRUE(Load("<VIDEO_CAPTURE_INTERLACED>7</VIDEO_CAPTURE_INTERLACED>"));
  EXPECT_TRUE(
      log.Contains("\n** WARNING: [VIDEOCAP] VIDEO_CAPTURE_INTERLACED should be 0, 1 or 2 "
                   "only : value set to 2. **\n"));
}

// Tells a test whether the check ran. It keeps its value between tests, so a test that reads it
// must clear it first.
bool s_checkCalled = false;
// Plays the part of a check that finds the channel taken: it disables the channel itself by
// writing -2, then returns false. The refused number is gone from the section by then, so a
// message that names it needs a value saved before the call.
bool RefuseChannel(vucVideoCaptureConfig* config) {
  s_checkCalled = true;
  config->channel = -2;
  return false;
}
bool AcceptChannel(vucVideoCaptureConfig*) {
  s_checkCalled = true;
  return true;
}

// Channel 0 is turned down before the installed check is consulted. RefuseChannel would also leave
// -2, so the flag, not the channel value, tells the two paths apart.
TEST_F(VideoCaptureConfigTest, ChannelZeroIsDisabledWithoutTheUniquenessCheck) {
  SetVideoCaptureChannelCheck(RefuseChannel);
  s_checkCalled = false;
  vuLogCapture log;
  ASSERT_TRUE(
      Load("<VIDEO_CAPTURE_NUM_DRIVER>2</VIDEO_CAPTURE_NUM_DRIVER>"
           "<VIDEO_CAPTURE_CHANNEL>0</VIDEO_CAPTURE_CHANNEL>"));
  EXPECT_EQ(m_section->channel, -2);
  EXPECT_FALSE(s_checkCalled);
  // The driver number comes from the same document, 2 instead of the default 0, so the message has
  // to be composed after that key has been read.
  EXPECT_EQ(CountOf(log.Text(),
                    "VIDEO_CAPTURE_CHANNEL 0 is reserved for the viewport grabber. "
                    "Capture to channel is Disabled for driver 2."),
            1);
}

// The message must say 5 although the check has already overwritten the channel with -2.
TEST_F(VideoCaptureConfigTest, ChannelUsedElsewhereIsDisabledWithTheRefusedValue) {
  SetVideoCaptureChannelCheck(RefuseChannel);
  vuLogCapture log;
  ASSERT_TRUE(Load("<VIDEO_CAPTURE_CHANNEL>5</VIDEO_CAPTURE_CHANNEL>"));
  EXPECT_EQ(m_section->channel, -2);
  EXPECT_TRUE(
      log.Contains("VIDEO_CAPTURE_CHANNEL 5 is already used by another VIDEOCAP section. "
                   "Capture to channel is Disabled for driver 0."));

  // The same section, disabled a moment ago, accepts 6 once the check agrees, so a refusal does
  // not carry over to the next load.
  SetVideoCaptureChannelCheck(AcceptChannel);
  ASSERT_TRUE(Load("<VIDEO_CAPTURE_CHANNEL>6</VIDEO_CAPTURE_CHANNEL>"));
  EXPECT_EQ(m_section->channel, 6);

  // Without the capture channels every value passes.
  SetVideoCaptureChannelCheck(nullptr);
  ASSERT_TRUE(Load("<VIDEO_CAPTURE_CHANNEL>7</VIDEO_CAPTURE_CHANNEL>"));
  EXPECT_EQ(m_section->channel, 7);
}

// The TX and WIDTH keys both write the width member. The text gives 640 and then 320, and 320
// remains; NB_IMG likewise reaches the member that is saved under NB_FRAME_BUFFERS.
TEST_F(VideoCaptureConfigTest, TwoKeysOfOneMemberLoadTheLaterAndSaveBoth) {
  ASSERT_TRUE(
      Load("<VIDEO_CAPTURE_TX>640</VIDEO_CAPTURE_TX>"
           "<VIDEO_CAPTURE_WIDTH>320</VIDEO_CAPTURE_WIDTH>"
           "<VIDEO_CAPTURE_NB_IMG>6</VIDEO_CAPTURE_NB_IMG>"));
  EXPECT_EQ(m_section->width, 320);
  EXPECT_EQ(m_section->frameBufferCount, 6);

  vuTest::ScratchDirectory dir;
  ASSERT_TRUE(g_ConfigManager->SaveFile(dir.Path("out.xml"), "VU"));
  std::ifstream in(dir.Path("out.xml"));
  std::stringstream text;
  text << in.rdbuf();
  // TX was read as 640 but is saved as 320, since a save writes the member's present value under
  // both keys.
  EXPECT_NE(text.str().find("<VIDEO_CAPTURE_TX>320</VIDEO_CAPTURE_TX>"), std::string::npos);
  EXPECT_NE(text.str().find("<VIDEO_CAPTURE_WIDTH>320</VIDEO_CAPTURE_WIDTH>"), std::string::npos);
  EXPECT_NE(text.str().find("<VIDEO_CAPTURE_NB_FRAME_BUFFERS>6</VIDEO_CAPTURE_NB_FRAME_BUFFERS>"),
            std::string::npos);
  // This key was not in the loaded text: the default code 3 is written out by its name.
  EXPECT_NE(text.str().find("<VIDEO_CAPTURE_PIXEL_FORMAT>RGB24</VIDEO_CAPTURE_PIXEL_FORMAT>"),
            std::string::npos);
}

// A name outside the table makes the whole load fail. PixelFormatFromName behaves differently and
// falls back to code 30.
TEST_F(VideoCaptureConfigTest, PixelFormatKeyTakesTableNamesOnly) {
  ASSERT_TRUE(Load("<VIDEO_CAPTURE_PIXEL_FORMAT>yuy2</VIDEO_CAPTURE_PIXEL_FORMAT>"));
  EXPECT_EQ(m_section->pixelFormat, 39);
  vuLogCapture log;
  EXPECT_FALSE(Load("<VIDEO_CAPTURE_PIXEL_FORMAT>H264</VIDEO_CAPTURE_PIXEL_FORMAT>"));
}

// Compares the complete text, which fixes the key order and the number formats: three decimals for
// the rate, six for the periods. Empty strings and the two false flags have no line.
TEST_F(VideoCaptureConfigTest, DumpOfADefaultSection) {
  std::string text;
  ASSERT_TRUE(m_section->Dump(vuPrintToString, &text));
  EXPECT_EQ(text,
            "[VIDEOCAP]\n"
            "video_capture_num_driver 0\n"
            "video_capture_pixel_format RGB24\n"
            "video_capture_width 768\n"
            "video_capture_height 576\n"
            "video_capture_delay 1\n"
            "video_capture_rate 25.000\n"
            "video_capture_nb_frame_buffers 4\n"
            "video_capture_interlaced 0\n"
            "video_capture_inverted 1\n"
            "video_capture_priority 3\n"
            "video_capture_drop_rate 0\n"
            "video_capture_syncAll 0\n"
            "video_capture_type 0\n"
            "video_capture_top 0\n"
            "video_capture_bottom 0\n"
            "video_capture_left 0\n"
            "video_capture_right 0\n"
            "video_capture_single 0\n"
            "video_capture_filter 1\n"
            "video_capture_genlock 0\n"
            "video_capture_cpu 0\n"
            "video_capture_input 0\n"
            "video_capture_pause 1\n"
            "video_capture_deinterlace 1\n"
            "video_capture_shader 0\n"
            "video_capture_save_mode 0\n"
            "video_capture_local_port 5002\n"
            "video_capture_remote_port 5004\n"
            "video_capture_compute_time 1\n"
            "video_capture_max_payload_size 30500\n"
            "video_capture_channel -2\n"
            "video_capture_device_sub_index 0\n"
            "video_capture_debug 0\n"
            "video_capture_resynchro_period 1200.000000\n"
            "video_capture_steady_state_margin 0.330000\n"
            "video_capture_timecode_reinit_period 0.500000\n");

  // Fills the members that were left out above, so that their lines appear.
  m_section->captureFile = "clip.avi";
  m_section->remoteIp = "127.0.0.1";
  m_section->friendlyName = "Cam";
  m_section->displayName = "/dev/video0";
  m_section->hasBeen = m_section->rateIsDynamic = true;
  // Printing appends to the string, so the first dump has to be removed.
  text.clear();
  ASSERT_TRUE(m_section->Dump(vuPrintToString, &text));
  // The first entry spans two lines to pin the file key directly below the header. The others are
  // searched for on their own, so their positions are not checked.
  for (const char* line :
       {"[VIDEOCAP]\nvideo_capture_file clip.avi\n", "video_capture_remote_ip 127.0.0.1\n",
        "video_capture_friendly_name Cam\n", "video_capture_display_name /dev/video0\n",
        "video_capture_hasbeen true\n", "video_capture_rate_dynamic true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Five fields are given odd values at once and the sections must still compare equal; after that,
// one changed key at a time must break equality.
TEST_F(VideoCaptureConfigTest, EqualityIgnoresPayloadSizeAndUnkeyedFields) {
  vucVideoCaptureConfig other;
  other.maxPayloadSize = 1;
  other.frameCount = 99;
  other.configDirectory = "/elsewhere/";
  other.unkeyed = 5;
  other.unkeyedText = "x";
  EXPECT_TRUE(m_section->IsEqual(other));

  using Change = void (*)(vucVideoCaptureConfig&);
  // Lambdas without captures convert to plain function pointers, which lets them sit in an array.
  // Floats near 25 are about 0.000002 apart, so 25.0001 is a distinct value and a tolerance as
  // wide as 0.0001 would fail the first row.
  const Change changes[] = {
      [](vucVideoCaptureConfig& c) { c.rate = 25.0001f; },
      [](vucVideoCaptureConfig& c) { c.captureFile = "a.avi"; },
      [](vucVideoCaptureConfig& c) { c.left = 1; },
      [](vucVideoCaptureConfig& c) { c.remoteIp = "::1"; },
      [](vucVideoCaptureConfig& c) { c.rateIsDynamic = true; },
      [](vucVideoCaptureConfig& c) { c.timecodeReinitPeriod = 0.25f; },
      [](vucVideoCaptureConfig& c) { c.channel = 3; },
  };
  for (Change change : changes) {
    vucVideoCaptureConfig changed;
    change(changed);
    EXPECT_FALSE(m_section->IsEqual(changed));
  }
}

// The copy takes more than equality looks at, and still leaves the text without a key and the
// folder of the target alone.
TEST_F(VideoCaptureConfigTest, CopyCarriesKeysFrameCountAndUnkeyedIntegerOnly) {
  vucVideoCaptureConfig source;
  source.SetLoaded(true);
  source.captureFile = "clip.avi";
  source.width = 320;
  source.maxPayloadSize = 1000;
  source.friendlyName = "Cam";
  source.frameCount = 1234;
  source.unkeyed = 7;
  source.unkeyedText = "not copied";
  source.configDirectory = "/conf/";

  vucVideoCaptureConfig copy;
  copy.configDirectory = "/mine/";
  copy.CopyFieldsWrapper(source);
  EXPECT_TRUE(copy.IsLoaded());
  // Equality skips the payload size, the frame count and the unkeyed integer, so the lines below
  // check these one by one.
  EXPECT_TRUE(copy.IsEqual(source));
  EXPECT_EQ(copy.maxPayloadSize, 1000);
  EXPECT_EQ(copy.frameCount, 1234);
  EXPECT_EQ(copy.unkeyed, 7);
  EXPECT_EQ(copy.unkeyedText, "");
  EXPECT_EQ(copy.configDirectory, "/mine/");
}

// Going from code to name and back must return the same code, which also requires the names in the
// table to differ from one another.
TEST(PixelFormatNames, MapBothWaysByExactName) {
  for (int32_t code = 0; code < PixelFormatNameCount; ++code)
    EXPECT_EQ(PixelFormatCodeFromName(PixelFormatNameText(code)), code);
  // A name that does not match exactly gives 30: wrong case, a trailing blank, an empty string and
  // a null pointer all end there.
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {{"NONE", 0},   {"RGB24", 3}, {"YUV", 41},   {"NB", 42},
               {"rgb24", 30}, {"", 30},     {nullptr, 30}, {"RGB24 ", 30}};
  for (const Case& c : cases) {
    vucVideoCaptureConfig section;
    PixelFormatFromName(section, c.name);
    EXPECT_EQ(section.pixelFormat, c.code) << (c.name ? c.name : "null");
  }
}

// The folder is recorded, with a closing slash, when the file names a capture source; a file
// without that key leaves the earlier folder in place.
TEST_F(VideoCaptureConfigTest, LoadFileRecordsTheFolderOfAFileSource) {
  vuTest::ScratchDirectory dir;
  std::filesystem::create_directories(dir.Path("conf"));
  const std::string path = dir.Path("conf/cam.xml");
  {
    // The inner block closes the stream, so the text is on disk before LoadFile opens the path.
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" ?><CONFIG><VIDEOCAP>"
           "<VIDEO_CAPTURE_FILE>clip.avi</VIDEO_CAPTURE_FILE></VIDEOCAP></CONFIG>";
  }
  vucVideoCaptureConfig section;
  ASSERT_TRUE(section.LoadFile(path));
  EXPECT_EQ(section.captureFile, "clip.avi");
  EXPECT_EQ(section.configDirectory, dir.Path("conf") + "/");

  {
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" ?><CONFIG><VIDEOCAP>"
           "<VIDEO_CAPTURE_NUM_DRIVER>1</VIDEO_CAPTURE_NUM_DRIVER></VIDEOCAP></CONFIG>";
  }
  // A marker no load would produce, so that an unwanted update shows.
  section.configDirectory = "/kept/";
  ASSERT_TRUE(section.LoadFile(path));
  EXPECT_EQ(section.driver, 1);
  EXPECT_EQ(section.configDirectory, "/kept/");
  EXPECT_FALSE(section.LoadFile(dir.Path("conf/missing.xml")));
}

// The manager refuses a second section of the same name, yet the default pointer moves on to it.
// The registered section and the default one are then two different objects, and releasing the
// default leaves the registered one in place.
TEST(DefaultVideoCaptureConfig, SecondSectionReplacesThePointerAndIsKeptWhenRefused) {
  ConfigManagerCreate();
  ASSERT_EQ(VideoCaptureBinderAcquire(), 0);
  CreateDefaultVideoCaptureConfig();
  vucVideoCaptureConfig* first = GetDefaultVideoCaptureConfig();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOCAP"), first);

  CreateDefaultVideoCaptureConfig();
  vucVideoCaptureConfig* second = GetDefaultVideoCaptureConfig();
  EXPECT_NE(second, first);
  EXPECT_EQ(g_ConfigManager->FindSection("VIDEOCAP"), first);
  EXPECT_EQ(second->width, 768);

  DefaultVideoCaptureConfigRelease();
  EXPECT_EQ(GetDefaultVideoCaptureConfig(), nullptr);
  // The last release leaves the registered section without the deleted binder.
  VideoCaptureBinderRelease();
  EXPECT_EQ(GetVideoCaptureBinder(), nullptr);
  // The section is still read here, so the manager is destroyed after the binder, the reverse of
  // the fixture's order.
  EXPECT_EQ(first->GetBinder(), nullptr);
  ConfigManagerDestroy();
}

}  // namespace
