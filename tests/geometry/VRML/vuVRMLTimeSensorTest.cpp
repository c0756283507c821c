#include "geometry/VRML/vuVRMLTimeSensor.h"

#include <Inventor/SbTime.h>
#include <Inventor/VRMLnodes/SoVRMLGroup.h>
#include <Inventor/VRMLnodes/SoVRMLMaterial.h>
#include <Inventor/fields/SoSFBool.h>
#include <Inventor/fields/SoSFTime.h>
#include <Inventor/nodes/SoNode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Base/vuRandom.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "platform/vuPlatformAudioCapture.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"

namespace {

// 100 ms at 11025 Hz, 16-bit mono: 2205 bytes, 1102 whole samples.
const size_t kBufferSamples = 1102;

/// Installs a microphone feed for the test's life.
class FeedScope {
 public:
  FeedScope() { PlatformSetAudioCaptureFeed(&feed); }
  ~FeedScope() { PlatformSetAudioCaptureFeed(nullptr); }
  /// One capture buffer whose samples all have the high byte `level`.
  void PushBuffer(int8_t level) {
    std::vector<int16_t> samples(kBufferSamples, static_cast<int16_t>(level * 256));
    feed.Push(samples.data(), samples.size());
  }
  vucAudioCaptureFeed feed;
};

/// Speech sensor scene whose fraction drives a material's transparency.
const char* const kSpeechScene = R"(#VRML V2.0 utf8
DEF TimeSourceSpeech TimeSensor { cycleInterval 200 loop TRUE }
DEF Clock TimeSensor { cycleInterval 4 loop TRUE }
Shape { appearance Appearance { material DEF Mouth Material { } } geometry Box { } }
Shape { appearance Appearance { material DEF Hand Material { } } geometry Box { } }
ROUTE TimeSourceSpeech.fraction_changed TO Mouth.set_transparency
ROUTE Clock.fraction_changed TO Hand.set_transparency
)";

template <class T>
T* Named(const char* name) {
  return static_cast<T*>(SoNode::getByName(name));
}

}  // namespace

TEST(VRMLTimeSensorTest, LoudnessIsTheLargestBlockFollowedByASample) {
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, int8_t>> samples;  // sample index, high byte
    int32_t loudness;
  } cases[] = {
      {"silence", {}, 0},
      {"first block", {{0, 100}, {9, -100}}, 200},
      {"-128 counts as 128", {{12, -128}}, 128},
      {"blocks are summed separately", {{9, 50}, {10, 60}}, 60},
      // 1078 samples are examined: the block 1060..1069 is followed by 1070
      // and counts; the last block (1070..1077) never does; 1078 on is not read.
      {"last counted block", {{1069, 90}}, 90},
      {"trailing block", {{1070, 90}, {1077, 90}}, 0},
      {"past the examined samples", {{1090, 127}}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(2205, 0);
    for (auto& s : c.samples) {
      buffer[2 * s.first] = 0x7f;  // the low byte never counts
      buffer[2 * s.first + 1] = static_cast<uint8_t>(s.second);
    }
    EXPECT_EQ(vucVRMLTimeSensor::MeasureLoudness(buffer.data(), 2205), c.loudness) << c.what;
  }
  EXPECT_EQ(vucVRMLTimeSensor::MeasureLoudness(nullptr, 2205), 0);
  EXPECT_EQ(vucVRMLTimeSensor::MeasureLoudness(std::vector<uint8_t>(50, 0xff).data(), 50), 0);
}

TEST(VRMLTimeSensorTest, SpeechFractionRestsInSilenceAndRampsWhileSpeaking) {
  FeedScope mic;
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kSpeechScene, std::string(kSpeechScene).size()));
  scene.Initialize();
  vucVRMLTimeSensor* speech = Named<vucVRMLTimeSensor>("TimeSourceSpeech");
  ASSERT_NE(speech, nullptr);
  ASSERT_TRUE(speech->IsCapturing());

  // No full buffer yet, then a quiet one (10 x 20 = 200, not above 200).
  EXPECT_DOUBLE_EQ(speech->ComputeSpeechFraction(10.0), 0.01);
  mic.PushBuffer(20);
  EXPECT_DOUBLE_EQ(speech->ComputeSpeechFraction(10.1), 0.01);
  EXPECT_FALSE(speech->IsSpeaking());

  // Speech starts: a ramp of amplitude 1 over (r 0.9 + 0.1) / 2.5 s.
  vuSrand(7);
  const double firstDuration = (vuRand() / 32767.0 * 0.9 + 0.1) / 2.5;
  const double secondDuration = (vuRand() / 32767.0 * 0.5 + 0.5) / 2.5;
  vuSrand(7);
  mic.PushBuffer(21);  // 210 > 200
  EXPECT_DOUBLE_EQ(speech->ComputeSpeechFraction(20.0), 0.01);  // 0, raised to 0.01
  EXPECT_TRUE(speech->IsSpeaking());
  // While no new buffer is complete the flag holds and the ramp goes on.
  const double t = 20.0 + firstDuration * 0.5;
  EXPECT_NEAR(speech->ComputeSpeechFraction(t), 0.5, 1e-9);
  // Past the amplitude a new ramp of 0.7 starts at once.
  EXPECT_DOUBLE_EQ(speech->ComputeSpeechFraction(20.0 + firstDuration * 1.01), 0.01);
  const double restart = 20.0 + firstDuration * 1.01;
  EXPECT_NEAR(speech->ComputeSpeechFraction(restart + secondDuration * 0.5), 0.35, 1e-9);

  // Silence again: back to rest.
  mic.PushBuffer(0);
  EXPECT_DOUBLE_EQ(speech->ComputeSpeechFraction(30.0), 0.01);
  EXPECT_FALSE(speech->IsSpeaking());
}

TEST(VRMLTimeSensorTest, SceneUpdatesRouteTheSpeechValueAndLeaveOtherSensorsAlone) {
  FeedScope mic;
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kSpeechScene, std::string(kSpeechScene).size()));
  scene.Initialize();
  SoVRMLMaterial* mouth = Named<SoVRMLMaterial>("Mouth");
  SoVRMLMaterial* hand = Named<SoVRMLMaterial>("Hand");
  ASSERT_TRUE(mouth && hand);

  const double base = SbTime::getTimeOfDay().getValue() + 10.0;
  scene.Update(base + 1.0);
  EXPECT_FLOAT_EQ(mouth->transparency.getValue(), 0.01f);
  const float handBefore = hand->transparency.getValue();

  vuSrand(3);
  const double duration = (vuRand() / 32767.0 * 0.9 + 0.1) / 2.5;
  vuSrand(3);
  mic.PushBuffer(100);
  scene.Update(base + 2.0);
  scene.Update(base + 2.0 + duration * 0.8);
  EXPECT_NEAR(mouth->transparency.getValue(), 0.8f, 1e-4);
  // The other sensor keeps the clock: its fraction moved by the time over 4 s.
  const double moved = std::fmod(hand->transparency.getValue() - handBefore + 1.0, 1.0);
  EXPECT_NEAR(moved, (1.0 + duration * 0.8) / 4.0, 1e-4);
}

// Initialisation sends a cycle time of -1 and an inactive state, from every
// sensor, whatever its clock had sent.
TEST(VRMLTimeSensorTest, InitialisationSendsNoCycleAndInactive) {
  FeedScope mic;
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kSpeechScene, std::string(kSpeechScene).size()));
  const char* const names[2] = {"Clock", "TimeSourceSpeech"};
  vucVRMLTimeSensor* sensors[2];
  SoSFTime cycleTime[2];
  SoSFBool isActive[2];
  for (int i = 0; i < 2; ++i) {
    sensors[i] = Named<vucVRMLTimeSensor>(names[i]);
    ASSERT_NE(sensors[i], nullptr);
    cycleTime[i].connectFrom(&sensors[i]->cycleTime);
    isActive[i].connectFrom(&sensors[i]->isActive);
  }
  const double base = SbTime::getTimeOfDay().getValue() + 10.0;
  scene.Update(base);
  scene.Update(base + 1.0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    // Whatever the clock sent before (the speech sensor's activity follows
    // the microphone feed): the receivers hold other values first.
    cycleTime[i].setValue(SbTime(5.0));
    isActive[i].setValue(TRUE);
    sensors[i]->Initialize();
    EXPECT_EQ(cycleTime[i].getValue().getValue(), -1.0);
    EXPECT_FALSE(isActive[i].getValue());
  }
}

TEST(VRMLTimeSensorTest, CaptureStartsWhenTheSceneIsInitialised) {
  FeedScope mic;
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kSpeechScene, std::string(kSpeechScene).size()));
  vucVRMLTimeSensor* speech = Named<vucVRMLTimeSensor>("TimeSourceSpeech");
  ASSERT_NE(speech, nullptr);
  const double base = SbTime::getTimeOfDay().getValue() + 10.0;
  scene.Update(base);
  scene.Update(base + 1.0);
  EXPECT_FALSE(speech->IsCapturing()) << "time events alone open no microphone";
  EXPECT_FLOAT_EQ(Named<SoVRMLMaterial>("Mouth")->transparency.getValue(), 0.01f);
  scene.Initialize();
  EXPECT_TRUE(speech->IsCapturing());
}

TEST(VRMLTimeSensorTest, FailedCaptureIsTriedAgainAtTheNextInitialisation) {
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(kSpeechScene, std::string(kSpeechScene).size()));
  vucVRMLTimeSensor* speech = Named<vucVRMLTimeSensor>("TimeSourceSpeech");
  ASSERT_NE(speech, nullptr);
  vuLogCapture log;
  std::string error;
  {
    vuConsoleCapture console;
    scene.Initialize();  // no feed: a real device, if any
    error = console.Error();
  }
  if (speech->IsCapturing()) GTEST_SKIP() << "this machine has a capture device";
  // Why is a line on standard error, none of the log.
  EXPECT_EQ(error.rfind("TimeSourceSpeech: no microphone (", 0), 0u) << error;
  EXPECT_FALSE(log.Contains("TimeSourceSpeech")) << log.Text();
  FeedScope mic;
  scene.Initialize();
  EXPECT_TRUE(speech->IsCapturing());
  mic.PushBuffer(100);
  speech->PollMicrophone();
  EXPECT_TRUE(speech->IsSpeaking());
}

TEST(VRMLTimeSensorTest, DisabledSpeechSensorSendsNothing) {
  FeedScope mic;
  const std::string text = std::string(kSpeechScene) +
                           "DEF Off TimeSensor { }\n";  // a second, unnamed-speech sensor
  vucVRMLScene scene;
  ASSERT_TRUE(scene.Parse(text.data(), text.size()));
  scene.Initialize();
  vucVRMLTimeSensor* speech = Named<vucVRMLTimeSensor>("TimeSourceSpeech");
  SoVRMLMaterial* mouth = Named<SoVRMLMaterial>("Mouth");
  speech->enabled.setValue(FALSE);
  mouth->transparency.setValue(0.5f);
  mic.PushBuffer(100);
  scene.Update(50.0);
  EXPECT_FLOAT_EQ(mouth->transparency.getValue(), 0.5f);
  EXPECT_FALSE(Named<vucVRMLTimeSensor>("Off")->IsCapturing());
}
