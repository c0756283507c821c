/*
 * Drives the tracking application through shortcut keys, pointer events, script commands and view
 * calls, then checks the view state, queued events, debug windows and rendered pixels those leave
 * behind. Keys go straight to the key handler or through the application's own slot, which drops
 * them until the application is set ready. Targets and keyframes must be in the context before the
 * start builds the tracked objects from it, and later edits of a section reach an object by a
 * reconfiguration. Tests that read OpenGL pixels first create the context and give the view its
 * size.
 */
#include "tracker/RUD/App/Commands/vuDebugViewCommands.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include <cmath>

#include <string>
#include <vector>

#include "core/Error/vuExceptManager.h"
#include "geometry/VRML/vuVRMLScene.h"
#include "platform/vuPlatformWindow.h"
#include "tests/support/vuConsoleCapture.h"
#include "tests/support/vuLogCapture.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tracker/RUD/DebugView/vuRUD_CorrelationWindows.h"
#include "tracker/RUD/DebugView/vuRUD_DebugObject.h"
#include "tracker/RUD/Tracker/vuRUD_Keyframe.h"
#include "tests/tracker/RUD/PointingDetection/vuPointingFixtures.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/Config/vuRUD_KeyframeSections.h"
#include "tracker/RUD/Config/vuRUD_PreProcessingConfig.h"
#include "tracker/RUD/Config/vuRUD_SubImageConfig.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "tests/tracker/RUD/App/Commands/vuViewCommandTest.h"
#include "tests/tracker/RUD/App/vuFaultReportEcho.h"
#include "tracker/RUD/Tracker/vuRUD_KeyframesManager.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "video/Input/vuRUD_SubImage.h"

namespace {

// The queue has room for three names: "fourth" arrives while first, second and third wait and
// takes the place of "third", so the pops give first, second, fourth. A pop from an empty queue
// answers false and leaves the caller's buffer alone, which the preset text shows.
TEST(TrackingViewEvents, AFullQueueReplacesTheNewestAndHandsNamesOutOldestFirst) {
  vusTrackingViewState view;
  char buffer[20] = "untouched";
  EXPECT_FALSE(view.PopEvent(buffer, sizeof buffer));
  EXPECT_STREQ("untouched", buffer);

  view.QueueEvent("first");
  view.QueueEvent("second");
  view.QueueEvent("third");
  view.QueueEvent("fourth");
  for (const char* expected : {"first", "second", "fourth"}) {
    ASSERT_TRUE(view.PopEvent(buffer, sizeof buffer));
    EXPECT_STREQ(expected, buffer);
  }
  EXPECT_FALSE(view.PopEvent(buffer, sizeof buffer));
}

TEST(TrackingViewEvents, ANameThatDoesNotFitStaysQueued) {
  vusTrackingViewState view;
  view.QueueEvent(VU_EVENT_SCALE_CHANGED);  // 19 characters and the zero
  // One byte short: the characters would fit but not their closing zero, so the pop refuses
  // instead of cutting the name. The 20 byte buffer below is the exact fit and still finds the
  // name queued.
  char small[19];
  EXPECT_FALSE(view.PopEvent(small, sizeof small));
  char buffer[20];
  ASSERT_TRUE(view.PopEvent(buffer, sizeof buffer));
  EXPECT_STREQ(VU_EVENT_SCALE_CHANGED, buffer);
}

// Two tracked objects, so that a test can show both the effect on the object a key addresses and
// the absence of one on the other.
class ShortcutKeys : public vuViewCommandTest {
 protected:
  void SetUp() override { StartWith(2); }
  // Needs a started application and an existing index, as neither pointer is checked.
  vucRUD_ObjectTracking& Object(int i) { return *app.GetTrackingManager()->GetObject(i); }
  // Takes the oldest event out of the queue, so each call consumes one. An empty string means
  // nothing was waiting.
  std::string NextEvent() {
    char buffer[20];
    return app.GetEventText(buffer, sizeof buffer) ? buffer : "";
  }
};

TEST_F(ShortcutKeys, ObjectChoicesCycleThroughTheObjectsThenNone) {
  vusTrackingViewState& view = app.GetViewState();
  // The choice starts at -1 for none. With two objects the presses give 0, 1, -1, and the fourth
  // press shows that the cycle begins again at 0.
  for (int expected : {0, 1, -1, 0}) {
    HandleShortcutKey(app, 'p');
    EXPECT_EQ(expected, view.interestPointsObject);
  }
  for (int expected : {0, 1, -1}) {
    HandleShortcutKey(app, 'k');
    EXPECT_EQ(expected, view.keyframeObject);
  }
}

TEST_F(ShortcutKeys, TogglesAndFrameStepping) {
  vusTrackingViewState& view = app.GetViewState();
  HandleShortcutKey(app, 'a');
  HandleShortcutKey(app, 'I');
  EXPECT_TRUE(view.drawAxis);
  EXPECT_TRUE(view.showCorrelationWindows);
  HandleShortcutKey(app, 'a');
  EXPECT_FALSE(view.drawAxis);

  // Cleared before each of the two keys, so that a true value afterwards can come from the key
  // alone. Space freezes the video and asks for one frame; s asks for another and leaves the video
  // frozen.
  app.SetRunNextFrame(false);
  HandleShortcutKey(app, ' ');
  EXPECT_TRUE(app.IsVideoFrozen());
  EXPECT_TRUE(app.GetRunNextFrame());
  app.SetRunNextFrame(false);
  HandleShortcutKey(app, 's');
  EXPECT_TRUE(app.GetRunNextFrame());
  EXPECT_TRUE(app.IsVideoFrozen());
}

TEST_F(ShortcutKeys, TrackingKeyStopsEveryObjectAndRestartsThem) {
  ASSERT_TRUE(app.IsTrackingEnabled());
  // Puts one object in a live state first, so that stopping is a real change for it. The restart
  // then leads to the initial state and not back to tracked, as the object has to find its target
  // again.
  Object(1).SetState(VU_RUD_STATE_TRACKED);
  HandleShortcutKey(app, 't');
  EXPECT_FALSE(app.IsTrackingEnabled());
  EXPECT_EQ(VU_RUD_STATE_OFF, Object(0).GetState());
  EXPECT_EQ(VU_RUD_STATE_OFF, Object(1).GetState());
  HandleShortcutKey(app, 't');
  EXPECT_TRUE(app.IsTrackingEnabled());
  EXPECT_EQ(VU_RUD_STATE_INIT, Object(1).GetState()) << "a keyframe target starts from its keyframes";
}

TEST_F(ShortcutKeys, DigitKeysScaleObjectZeroAndQueueTheScaleEvent) {
  struct Case {
    char key;
    double x, y;
  };
  // The rows build on each other, since the scale is kept between keys: 3 and 1 multiply x by 1.01
  // and 0.99, 9 and 7 do the same to y, and 5 puts both back to 1. After 3, 3 and 1, for example,
  // x is 1.01 * 1.01 * 0.99 = 1.009899.
  const Case cases[] = {{'3', 1.01, 1.0}, {'3', 1.01 * 1.01, 1.0}, {'7', 1.01 * 1.01, 0.99},
                        {'9', 1.01 * 1.01, 0.99 * 1.01}, {'1', 1.01 * 1.01 * 0.99, 0.99 * 1.01},
                        {'5', 1.0, 1.0}};
  for (const Case& c : cases) {
    HandleShortcutKey(app, c.key);
    EXPECT_DOUBLE_EQ(c.x, Object(0).GetModelScaleX()) << c.key;
    EXPECT_DOUBLE_EQ(c.y, Object(0).GetModelScaleY()) << c.key;
    EXPECT_EQ(VU_EVENT_SCALE_CHANGED, NextEvent()) << c.key;
  }
  // The digit keys address object 0, so the other object keeps its scale.
  EXPECT_EQ(1.0, Object(1).GetModelScaleX());
}

TEST_F(ShortcutKeys, HelpIsLoggedLineByLine) {
  // The capture begins after the fixture's start, so the 19 records counted are the help's own
  // lines, one record each. The texts are compared to the letter, line end included.
  vuLogCapture log(-1);
  HandleShortcutKey(app, '?');
  ASSERT_EQ(19u, log.Records().size());
  EXPECT_EQ("******* Accessible keyboard shortcuts ********\n", log.Records().front().message);
  EXPECT_EQ("<B> to draw bounding box and buckets indormation\n", log.Records()[12].message);
  EXPECT_EQ("*************************************\n", log.Records().back().message);
}

TEST_F(ShortcutKeys, DisabledKeyboardIgnoresEveryKeyTheHelpIncluded) {
  vuLogCapture log(-1);
  app.GetViewState().keyboardEnabled = false;
  // Each key would change one of the values checked below: ? the log, a the axis, p the object
  // choice, t the tracking, space the freeze and 3 the scale.
  for (char key : {'?', 'a', 'p', 't', ' ', '3'}) HandleShortcutKey(app, key);
  EXPECT_TRUE(log.Records().empty());
  EXPECT_FALSE(app.GetViewState().drawAxis);
  EXPECT_EQ(-1, app.GetViewState().interestPointsObject);
  EXPECT_TRUE(app.IsTrackingEnabled());
  EXPECT_FALSE(app.IsVideoFrozen());
  EXPECT_EQ(1.0, Object(0).GetModelScaleX());
}

TEST_F(ShortcutKeys, KeysOfTheViewSlotWaitForTheOwnInput) {
  // The slot drops the key while the application is not ready. The handler called directly by the
  // other tests has no such gate, which is why they can do without SetReady.
  app.OnKey('a');
  EXPECT_FALSE(app.GetViewState().drawAxis);
  app.SetReady(true);
  app.OnKey('a');
  EXPECT_TRUE(app.GetViewState().drawAxis);
}

TEST_F(ShortcutKeys, TheViewDrawsFromTheObjectsOwnSettings) {
  // These edits change the context's sections; the objects take them over in the two
  // ReconfigureObject calls. Object 0 gets a frame count for drawing its auto-initialisation and
  // object 1 gets none, hence true for the first and false for the second below.
  Tracking(0).maxIterNbPreviousOnly = 7;
  Tracking(0).nbFrameToDrawAutoInitObject = 4;
  Tracking(1).targetType = VU_TARGET_FACE_AUTOINIT;
  ReconfigureObject(app, 0);
  ReconfigureObject(app, 1);
  vusRUD_DebugObject first = DescribeTrackedObject(Object(0));
  EXPECT_EQ(VU_TARGET_PLANAR, first.targetType);
  EXPECT_EQ(7, first.maxIterPreviousOnly) << "the green tint's limit";
  EXPECT_TRUE(first.autoInitDrawing);
  EXPECT_EQ(VU_TARGET_FACE_AUTOINIT, DescribeTrackedObject(Object(1)).targetType);
  EXPECT_FALSE(DescribeTrackedObject(Object(1)).autoInitDrawing);

  // Key A: object 0's auto-initialisation drawing, and only its.
  HandleShortcutKey(app, 'A');
  EXPECT_FALSE(DescribeTrackedObject(Object(0)).autoInitDrawing);
  HandleShortcutKey(app, 'A');
  EXPECT_TRUE(DescribeTrackedObject(Object(0)).autoInitDrawing);
  EXPECT_FALSE(Object(1).IsAutoInitDrawing());

  // A VRML model: an object has one while a loaded geometry is bound to it.
  AddView();
  // The debug view exists from AddView on, so the reference can be taken only after that call.
  vucRUD_DebugView& view = *app.GetViewState().debugView;
  const std::string square =
      "#VRML V2.0 utf8\nShape { geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, "
      "1 1 0 ] } coordIndex [ 0 1 2 -1 ] } }\n";
  // Two scenes are loaded because the binding below uses entry 1, which needs an entry 0 before
  // it. Object 0 then serves as the one that must stay without a model.
  for (int i = 0; i < 2; ++i) {
    auto scene = std::make_unique<vucVRMLScene>();
    ASSERT_TRUE(scene->Parse(square.data(), square.size()));
    view.AddVRMLScene(std::move(scene), false, false);
  }
  // The marking is run again after every change of the bindings, before the objects are described:
  // loaded but unbound gives false, bound gives true, unloaded gives false again.
  MarkVRMLModels(app);
  EXPECT_FALSE(DescribeTrackedObject(Object(1)).hasVRML) << "loaded scenes are bound to no object";
  Set("bindSceneToCOs;1;1");
  MarkVRMLModels(app);
  EXPECT_TRUE(DescribeTrackedObject(Object(1)).hasVRML);
  EXPECT_FALSE(DescribeTrackedObject(Object(0)).hasVRML);
  Set("unloadGeometry;1");
  MarkVRMLModels(app);
  EXPECT_FALSE(DescribeTrackedObject(Object(1)).hasVRML);
  // The unloaded entry keeps its place in the list and holds -1, so the numbers of other entries
  // do not shift.
  EXPECT_EQ(app.GetViewState().sceneObjects[1], -1) << "an unloaded entry is bound to nothing";
}

TEST_F(ShortcutKeys, KeysOnMissingObjectsDoNothing) {
  // Init is not run on this application, so the keys meet neither objects nor a debug view. They
  // must leave the choice at -1, and the scale keys must not queue their event when there was
  // nothing to scale.
  TrackingApp bare;  // no tracking manager
  for (char key : {'1', '3', '5', '7', '9', 't', 'p', 'k', 'u', 'c', '!', 'w', 'B', 'd', 'P', 'A',
                   'K', 'F', 'I'})
    HandleShortcutKey(bare, key);
  char buffer[20];
  EXPECT_FALSE(bare.GetEventText(buffer, sizeof buffer));
  EXPECT_EQ(-1, bare.GetViewState().interestPointsObject);
}

}  // namespace

namespace {

// Object 0 tracks a planar print of its keyframe: two frames of the print
// give it a current and a previous frame with points.
class CorrelationWindows : public vuViewCommandTest {
 protected:
  void SetUp() override {
    // The windows are real ones and their pixels are read back from the screen, so these tests
    // need a display.
    VU_REQUIRE_DISPLAY();
    // The target and its keyframe go into the context before Start, which makes the tracked object
    // from them. The target has the size of the fed image, and the keyframe shows that same image.
    AddTarget("print", VU_TARGET_PLANAR, 320, 240);
    AddKeyframe(0, "front");
    Start();
    for (int i = 0; i < 2; ++i) app.Process(image.data);
    object = app.GetTrackingManager()->GetObject(0);
    // The keyframe the object works with, whether or not it locked on.
    object->GetKeyframesManager()->GetSelection().selected = 0;
    ASSERT_NE(nullptr, object->GetSelectedKeyframe());
  }
  const vucRUD_DebugWindows* Windows() { return app.GetViewState().debugWindows.get(); }
  // False as well while no window has been asked for yet, when the windows object itself may still
  // be null.
  bool Open(const char* name) { return Windows() && Windows()->IsOpen(name); }

  vucRUD_ObjectTracking* object = nullptr;
};

TEST_F(CorrelationWindows, KeysKAndFShowTheKeyframeObjectsWindowsOnScreen) {
  HandleShortcutKey(app, 'K');
  ASSERT_TRUE(Open(kKeyframeInfoWindow));
  EXPECT_FALSE(Open(kPreviousFrameInfoWindow));
  const IplImage* composite = Windows()->GetImage(kKeyframeInfoWindow);
  ASSERT_NE(nullptr, composite);
  EXPECT_EQ(320, composite->width);
  // Twice the frame's height: two pictures of 320 x 240, one above the other.
  EXPECT_EQ(480, composite->height);
  // On screen: the frame on top, the keyframe's picture below (the print here).
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  ASSERT_TRUE(Windows()->GetWindow(kKeyframeInfoWindow)->ReadClientPixels(rgb, width, height));
  ASSERT_EQ(480, height);
  const IplImage* keyframe = object->GetSelectedKeyframe()->GetImage();
  int near = 0;
  // Probes 25 rows by 28 columns, 700 points, keeping 10 pixels off the borders. Row y on screen
  // is row y - 240 of the keyframe, so the first probed row, 250, is compared with row 10. The
  // picture is grey, so one colour channel is enough, and a difference of 2 is allowed for.
  for (int y = 250; y < 470; y += 9)
    for (int x = 10; x < 310; x += 11) {
      const int want =
          static_cast<uint8_t>(keyframe->imageData[(y - 240) * keyframe->widthStep + x]);
      near += std::abs(rgb[(static_cast<size_t>(y) * width + x) * 3] - want) <= 2;
    }
  EXPECT_GT(near, 350) << "of 700 probes; circles and lines cover the rest";

  HandleShortcutKey(app, 'F');
  EXPECT_TRUE(Open(kPreviousFrameInfoWindow));
  // The key object must exist.
  DebugWindows(app).Close(kKeyframeInfoWindow);
  // The window was closed just before, so it would be open afterwards only if the key had shown it
  // for an object that does not exist.
  app.GetViewState().keyframeObject = 3;
  HandleShortcutKey(app, 'K');
  EXPECT_FALSE(Open(kKeyframeInfoWindow)) << "no object 3";
}

TEST_F(CorrelationWindows, KeyIKeepsObjectZerosWindowsOnWhileOn) {
  // The key switches the flag, and ShowCorrelationWindows acts on it; both are called here because
  // no view frame is drawn in this test.
  HandleShortcutKey(app, 'I');
  ShowCorrelationWindows(app);  // what each drawn view frame ends with
  EXPECT_TRUE(Open(kKeyframeInfoWindow));
  EXPECT_TRUE(Open(kPreviousFrameInfoWindow));
  // Off again: the windows are no longer refreshed, and stay as they are.
  HandleShortcutKey(app, 'I');
  EXPECT_FALSE(app.GetViewState().showCorrelationWindows);
  EXPECT_TRUE(Open(kKeyframeInfoWindow));
  EXPECT_TRUE(Open(kPreviousFrameInfoWindow));
  // Closed by hand while the flag is off: if the next call still refreshed the windows, it would
  // open them again.
  DebugWindows(app).Close(kKeyframeInfoWindow);
  DebugWindows(app).Close(kPreviousFrameInfoWindow);
  ShowCorrelationWindows(app);
  EXPECT_FALSE(Open(kKeyframeInfoWindow));

  // Without a selected keyframe only the previous-frame window shows.
  object->GetKeyframesManager()->GetSelection().selected = -1;
  // The third press, so the flag is on again. The keyframe window was closed above and stays
  // closed, since there is no keyframe picture to put in it.
  HandleShortcutKey(app, 'I');
  ShowCorrelationWindows(app);
  EXPECT_FALSE(Open(kKeyframeInfoWindow));
  EXPECT_TRUE(Open(kPreviousFrameInfoWindow));
}

// The view's frame ends with the correlation windows, also when the view
// has no context to draw into.
TEST_F(CorrelationWindows, AViewFrameWithoutItsContextStillShowsThem) {
  app.SetReady(true);
  // Confirms the starting point: no OpenGL context was created, so making it current fails and the
  // frame has nothing to draw into.
  ASSERT_FALSE(MakeViewCurrent(app));
  HandleShortcutKey(app, 'I');
  app.Render(nullptr);
  EXPECT_TRUE(Open(kKeyframeInfoWindow));
  EXPECT_TRUE(Open(kPreviousFrameInfoWindow));
}

class PointerEvents : public ShortcutKeys {
 protected:
  // Slot 0 is the left button, slot 1 the right one and slot 2 the middle one.
  bool Held(int slot) { return app.GetViewState().buttonDown[slot]; }
};

TEST_F(PointerEvents, NothingHappensBeforeTheOwnInputExists) {
  // Three ways in are tried, the button slot, the pose slot and the script command, and each must
  // be ignored while SetReady has not been called. Otherwise a button would stay held or a pose
  // event would wait.
  app.OnLeftButtonDown(10, 10, 0, 0);
  app.OnPoseEvent(12, 10, true, 0, -1);
  app.ExecuteSetCommand("onMouseWheel;20");
  EXPECT_FALSE(Held(0));
  EXPECT_FALSE(app.GetViewState().poseDragActive);
  EXPECT_EQ("", NextEvent());
}

TEST_F(PointerEvents, ADragQueuesPoseEventsAndAMoveWithoutButtonReleasesAllAtOnce) {
  app.SetReady(true);
  app.OnLeftButtonDown(10, 10, 0, 0);
  app.OnRightButtonDown(10, 10, 0, 0);
  // Button code 1 with action 0 presses the middle button, which is held in slot 2: the button
  // codes do not follow the order of the slots.
  HandleMouseButton(app, 1, 0, 10, 10, 0, -1);
  EXPECT_TRUE(Held(0) && Held(1) && Held(2));
  app.OnPoseEvent(12, 10, true, 0, -1);
  EXPECT_EQ(VU_EVENT_POSE, NextEvent());
  app.OnPoseEvent(14, 10, true, 5, -1);  // no object 5: no pose changed, no event
  EXPECT_EQ("", NextEvent());

  // A move reported without a button clears all three slots and the drag in one step, so a release
  // that was not reported cannot leave a button held.
  app.OnPoseEvent(14, 10, false, 0, -1);
  EXPECT_FALSE(Held(0) || Held(1) || Held(2));
  EXPECT_FALSE(app.GetViewState().poseDragActive);
}

TEST_F(PointerEvents, ButtonUpEndsTheDragOfItsButtonOnly) {
  app.SetReady(true);
  app.OnMiddleButtonDown(0, 0, 0, 0);
  app.OnLeftButtonDown(0, 0, 0, 0);
  // The drag ends with the middle button although the left one is still down: a held button alone
  // does not keep a pose drag active.
  app.OnMiddleButtonUp(0, 0, 0);
  EXPECT_TRUE(Held(0));
  EXPECT_FALSE(Held(2));
  EXPECT_FALSE(app.GetViewState().poseDragActive);
  // Unknown codes must be dropped without touching the held buttons. Code 7 used as an index would
  // lie outside the three slots.
  HandleMouseButton(app, 7, 0, 0, 0, 0, -1);  // not a button code
  HandleMouseButton(app, 0, 3, 0, 0, 0, -1);  // not an action
  EXPECT_TRUE(Held(0));
}

TEST_F(PointerEvents, TheWheelIsAMiddleButtonDragThatEndsReleased) {
  app.SetReady(true);
  // The command presses the middle button, moves and releases within one call, so the event is
  // queued and the slot is free again when it returns. The largest 32-bit step must pass through
  // this as well.
  app.ExecuteSetCommand("onMouseWheel;2147483647");
  EXPECT_FALSE(Held(2));
  EXPECT_EQ(VU_EVENT_POSE, NextEvent());
  // A step that is not a number makes no move and so no event. The previous event was already
  // taken out, so an empty answer belongs to this command.
  app.ExecuteSetCommand("onMouseWheel;x");
  EXPECT_EQ("", NextEvent());
}

TEST_F(ShortcutKeys, DisplayImageOutlinesTheSubImageFromTheBottom) {
  vucRUD_SubImage* sub = app.GetTrackingManager()->GetSubImage();
  // The window spans columns 10 to 30 and, counted from below, rows 8 to 20. In an image 48 high
  // that is rows 40 down to 28 counted from the top, which the probes below rely on.
  sub->SetImageSize(64, 48);
  sub->m_iAbsoluteMinU = 10;
  sub->m_iAbsoluteMinV = 8;
  sub->m_iAbsoluteMaxU = 30;
  sub->m_iAbsoluteMaxV = 20;
  IplImage* image = app.GetDisplayImage();
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(64, image->width);
  EXPECT_EQ(48, image->height);
  EXPECT_EQ(3, image->nChannels);
  // Reads one pixel in the image's blue, green, red order, so red is 0, 0, 255. Rows are found by
  // widthStep, as they may be padded.
  auto pixel = [&](int x, int y) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(image->imageData) + y * image->widthStep + 3 * x;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> red = {0, 0, 255}, black = {0, 0, 0};
  EXPECT_EQ(red, pixel(20, 48 - 8));       // lower edge, top window row measured from below
  EXPECT_EQ(red, pixel(20, 48 - 8 + 2));   // 5 pixels wide
  EXPECT_EQ(red, pixel(30, 48 - 14));      // right edge
  EXPECT_EQ(black, pixel(20, 48 - 14));    // inside
  EXPECT_EQ(black, pixel(20, 8));          // where the window lies without the flip
  EXPECT_EQ(black, pixel(60, 4));
  // The image belongs to the caller, who has to release it.
  cvReleaseImage(&image);

  TrackingApp bare;
  EXPECT_EQ(nullptr, bare.GetDisplayImage()) << "no sub-image";
}

}  // namespace

namespace {

// The configured window (corner and processing size), not the scanning
// window, is outlined.
TEST_F(ShortcutKeys, SubImageViewOutlinesTheConfiguredWindowAtTheFramesScale) {
  vucRUD_SubImage& sub = *app.GetTrackingManager()->GetSubImage();
  // The capture is twice the frame in both directions, so window coordinates are halved. Corner
  // 100, 60 with size 200 x 140 ends at 300, 200, which puts the outline at columns 50 to 150 and
  // rows 30 to 100 of the picture, counted from the top without a flip.
  sub.SetImageSize(640, 480);  // the capture; the frame is processed at 320 x 240
  sub.m_iAbsoluteMinU = 300;   // the scan has moved the window elsewhere
  sub.m_iAbsoluteMinV = 260;
  sub.m_iAbsoluteMaxU = 620;
  sub.m_iAbsoluteMaxV = 460;
  vusRUD_SubImageRecord& window = app.GetContext().GetSubImageConfig()->GetRecord();
  window.upperLeftCornerU = 100;
  window.upperLeftCornerV = 60;
  // The window's width and height are taken from the processing size in another section than its
  // corner, so both records have to be set.
  vusRUD_PreProcessingRecord& size = app.GetContext().GetPreProcessingConfig()->GetRecord();
  size.processingWidth = 200;
  size.processingHeight = 140;
  cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(90));
  IplImage frame = cvIplImage(grey);
  const cv::Mat picture = SubImageViewPicture(app, &frame);
  ASSERT_EQ(picture.type(), CV_8UC3);
  ASSERT_EQ(picture.size(), cv::Size(320, 240));
  const cv::Vec3b red(0, 0, 255), grey3(90, 90, 90);
  struct Case {
    int x, y;
    cv::Vec3b colour;
  };
  const Case cases[] = {
      {75, 30, red},      // top edge, (150, 60) / 2
      {150, 60, red},     // right edge, x = (100 + 200) / 2
      {75, 100, red},     // bottom edge, y = (60 + 140) / 2
      {100, 60, grey3},   // inside
      {75, 29, grey3},    // 1 pixel wide
      {150, 130, grey3},  // the scanning window's corner is not outlined
      {10, 10, grey3},
  };
  for (const Case& c : cases) EXPECT_EQ(picture.at<cv::Vec3b>(c.y, c.x), c.colour) << c.x << "," << c.y;
  EXPECT_EQ(grey.at<uint8_t>(30, 75), 90) << "the frame itself is untouched";

  // Frames that cannot be shown give an empty picture instead of an error: one of floats, a null
  // one, and one for which a capture size of zero leaves no scale to compute.
  cv::Mat floats(240, 320, CV_32FC1, cv::Scalar(0));
  IplImage floatFrame = cvIplImage(floats);
  EXPECT_TRUE(SubImageViewPicture(app, &floatFrame).empty());
  EXPECT_TRUE(SubImageViewPicture(app, nullptr).empty());
  sub.SetImageSize(0, 0);
  EXPECT_TRUE(SubImageViewPicture(app, &frame).empty());
}

TEST_F(ShortcutKeys, SubImageViewDrawsNothingBeforeTheOwnInput) {
  EXPECT_FALSE(RenderSubImageView(app)) << "no context yet";
  ASSERT_EQ(0, app.CreateGLContext(nullptr)) << "no offscreen OpenGL";
  app.Resize(nullptr, 64, 48);
  // The application is still not ready, so true tells that the context could be made current, not
  // that a picture was drawn.
  EXPECT_TRUE(RenderSubImageView(app));
}

// A context that cannot be made answers -1 and changes nothing else; its
// cause is a line on standard error, not a log record.
TEST_F(ShortcutKeys, ViewContextFailureAnswersMinusOneWithoutALogLine) {
  vuLogCapture log(-1);
  vuConsoleCapture console;
  // The size is given before the context exists, so it is the size the buffer is created with, and
  // that creation is what fails.
  app.Resize(nullptr, 9000, 48);  // past any offscreen buffer
  EXPECT_EQ(-1, app.CreateGLContext(nullptr));
  EXPECT_EQ(nullptr, app.GetViewState().glContext);
  // Stays false because it is switched on by a successful creation, as the next test shows.
  EXPECT_FALSE(app.GetViewState().rawPoseEvents);
  EXPECT_TRUE(log.Records().empty()) << log.Text();
  EXPECT_NE(std::string::npos, console.Error().find("The tracking view has no OpenGL context: "))
      << console.Error();
}

TEST_F(ShortcutKeys, ViewContextFollowsTheViewSizeWithAFortyFiveDegreePerspective) {
  ASSERT_EQ(0, app.CreateGLContext(nullptr)) << "no offscreen OpenGL";
  EXPECT_TRUE(app.GetViewState().rawPoseEvents);
  app.Resize(nullptr, 320, 240);
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadViewPixels(app, rgba));
  EXPECT_EQ(320u * 240u * 4u, rgba.size());

  double projection[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  // The cotangent of half the opening angle: 45 degrees halved is 22.5, giving about 2.4142. The x
  // entry is scaled by height over width, 2.4142 * 0.75 = 1.8107, so that the picture is not
  // stretched.
  const double f = 1.0 / std::tan(45.0 * M_PI / 360.0);
  EXPECT_NEAR(f * 240.0 / 320.0, projection[0], 1e-6);
  EXPECT_NEAR(f, projection[5], 1e-6);
  // With the near plane at 0.1 and the far plane at 800 this is about -1.00025, and the next entry
  // about -0.20003. OpenGL stores matrices by columns, so index 14 is the third row of the last
  // column.
  EXPECT_NEAR((800.0 + 0.1) / (0.1 - 800.0), projection[10], 1e-6);
  EXPECT_NEAR(2.0 * 800.0 * 0.1 / (0.1 - 800.0), projection[14], 1e-6);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(320, viewport[2]);
  EXPECT_EQ(240, viewport[3]);
  // The modelview matrix must be the selected one after a resize, or the transforms of later
  // drawing would be multiplied into the projection.
  GLint matrixMode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  EXPECT_EQ(GL_MODELVIEW, matrixMode);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

  // Every size is the view's as given; the buffer keeps the sizes it cannot
  // take (an empty view shows nothing, and the next size sets it up again).
  struct Case {
    int width, height;
  };
  // The first four sizes cannot be taken by the buffer: too wide, no width, empty and negative.
  // The view size follows each of them, while the pixels read back stay at 320 x 240. The last
  // size is valid and restores the setup that is checked after the loop.
  for (const Case& c : {Case{10000, 240}, Case{0, 240}, Case{0, 0}, Case{-320, 240}, Case{320, 240}}) {
    app.Resize(nullptr, c.width, c.height);
    EXPECT_EQ(c.width, app.GetViewState().viewWidth);
    EXPECT_EQ(c.height, app.GetViewState().viewHeight);
    ASSERT_TRUE(ReadViewPixels(app, rgba));
    EXPECT_EQ(320u * 240u * 4u, rgba.size());
  }
  glGetError();  // the negative size's refused viewport
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  EXPECT_NEAR(f * 240.0 / 320.0, projection[0], 1e-6) << "set up again for the size";

  app.DestroyGLContext();
  EXPECT_FALSE(ReadViewPixels(app, rgba));
  EXPECT_FALSE(MakeViewCurrent(app));
}

}  // namespace

namespace {

TEST_F(ShortcutKeys, ViewKeysStepTheDebugViewOptions) {
  AddView();
  vusRUD_DebugViewOptions& options = app.GetViewState().debugView->Options();
  // Fixes the start of the cycle. Each press then changes one of the two options: model, model
  // with previous pose, previous pose alone, neither, and the fifth press is back at the model.
  options.showModel = false;
  const bool cycle[5][2] = {{true, false}, {true, true}, {false, true}, {false, false}, {true, false}};
  for (const auto& state : cycle) {
    HandleShortcutKey(app, 'w');
    EXPECT_EQ(state[0], options.showModel);
    EXPECT_EQ(state[1], options.showPreviousPose);
  }
  struct Case {
    char key;
    // A pointer to the option's member lets one loop check all the toggles.
    bool vusRUD_DebugViewOptions::*option;
  };
  const Case toggles[] = {{'i', &vusRUD_DebugViewOptions::showTexts},
                          {'W', &vusRUD_DebugViewOptions::solidModel},
                          {'e', &vusRUD_DebugViewOptions::showSearchRegion},
                          {'m', &vusRUD_DebugViewOptions::showMatchCounts},
                          {'M', &vusRUD_DebugViewOptions::showCorrelations}};
  for (const Case& c : toggles) {
    // The test compares with the value before the key, so it holds whichever way an option is set
    // by default.
    const bool before = options.*c.option;
    HandleShortcutKey(app, c.key);
    EXPECT_NE(before, options.*c.option) << c.key;
  }

  vucRUD_DebugView& view = *app.GetViewState().debugView;
  // One key moves the search rectangle and the grid together through object 0, object 1 and none,
  // so the two must agree after every press.
  for (int expected : {0, 1, -1}) {
    HandleShortcutKey(app, 'B');
    EXPECT_EQ(expected, view.GetSearchRectObject());
    EXPECT_EQ(expected, view.GetGridObject());
  }
  HandleShortcutKey(app, 'd');
  EXPECT_NE(0, app.GetViewState().manipulator->GetMode());
  HandleShortcutKey(app, 'd');
  EXPECT_EQ(0, app.GetViewState().manipulator->GetMode());
}

}  // namespace

namespace {

TEST_F(ShortcutKeys, OnlineKeyframeKeyAddsAKeyframeOfTheCurrentFrameAndWritesIt) {
  vuLogCapture log(-1);
  HandleShortcutKey(app, 'o');  // no frame yet: only the notice
  EXPECT_TRUE(log.Contains("Making an online keyframe ... \n"));

  // A photograph-like frame: smooth shading with speckles to find points on.
  std::vector<uint8_t> frame(320 * 240);
  // The shading rises from 60 at the left to 139 at the right, and one pixel in 17 of each row
  // gets 120 more. From column 304 on that sum passes 255 and the cast wraps it, 60 + 76 + 120 =
  // 256 becoming 0, so the speckles there are dark instead of bright and still stand out.
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      frame[y * 320 + x] = static_cast<uint8_t>(60 + x / 4 + ((x * 7 + y * 13) % 17 == 0 ? 120 : 0));
  app.Process(frame.data());
  const vucRUD_KeyframesManager* keyframes = Object(0).GetKeyframesManager();
  ASSERT_NE(nullptr, keyframes);
  const int32_t before = keyframes->GetKeyframeCount();
  HandleShortcutKey(app, 'o');
  EXPECT_EQ(before + 1, keyframes->GetKeyframeCount());
  // The files are written to the working folder, which is the scratch folder here.
  EXPECT_TRUE(scratch.Exists("keyFrameOffline.kf")) << log.Text();
  EXPECT_TRUE(scratch.Exists("keyFrameOffline.bmp"));

  // The points are detected as for an initialisation: the budget times the
  // multiplier.
  vusRUD_InterestPointsRecord& points = CommandTarget(app, 0)->GetInterestPoints()->GetRecord();
  points.interestPointsMaxNumber = 20;
  points.interestPointsInitMultiplier = 2.0;
  ReconfigureObject(app, 0);
  // The frame is fed again after the reconfiguration, so that the key works on a frame processed
  // with the new settings.
  app.Process(frame.data());
  HandleShortcutKey(app, 'o');
  // More than 20 points shows that the multiplier was applied, and the upper limit is 20 * 2.0 =
  // 40.
  EXPECT_GT(Object(0).GetCurrentFrame().GetPoints().GetCount(), 20);
  EXPECT_LE(Object(0).GetCurrentFrame().GetPoints().GetCount(), 40);
}

}  // namespace

namespace {

// One planar target whose keyframe is a pointing page with three buttons,
// drawn by the view's pointing slot at the 320 x 240 processing size.
class PointingView : public vuViewCommandTest {
 protected:
  void SetUp() override {
    using namespace vuPointingFixture;
    const cv::Mat print = PrintTexture(300, 200);
    AddTarget("Target0", VU_TARGET_PLANAR, kPlaneWidth, kPlaneHeight);
    vucTargetConfig& target = *CommandTarget(app, 0);
    vucKeyframeManagerConfig* keyframes = target.GetKeyframeManager();
    keyframes->SetCameraRecord(ProcessCameraParameters());
    keyframes->SetMesh(*CreatePlaneMesh(kPlaneWidth, kPlaneHeight, 2, 2));
    vusKeyframeDesc page = FrontalKeyframe(print);
    // The page points at the mesh held by the keyframe section, so the mesh is set there first and
    // the keyframe added after it.
    page.mesh = &keyframes->GetMesh();
    ASSERT_GE(keyframes->AddKeyframe(page), 0);
    target.GetPointingDetection()->GetRecord().usePointingDetection = true;
    Start();
    ReconfigureObject(app, 0);
    // The drawing tests depend on this detector, so the setup stops here if the reconfiguration
    // did not make one.
    ASSERT_NE(nullptr, app.GetTrackingManager()->GetObject(0)->GetPointingDetection());
  }
};

TEST_F(PointingView, PageAreasOutlinedTheChosenOneInRed) {
  ASSERT_EQ(0, app.CreateGLContext(nullptr)) << "no offscreen OpenGL";
  EXPECT_TRUE(app.RenderView(nullptr, 0, 0, 1)) << "not ready: only made current";
  AddView();
  // Set by hand because no frame is processed in this test that could provide the image size.
  app.GetViewState().imageWidth = 320;
  app.GetViewState().imageHeight = 240;
  app.SetReady(true);
  app.Resize(nullptr, 320, 240);
  ASSERT_TRUE(app.RenderView(nullptr, 0, 0, 1));
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadViewPixels(app, rgba));
  // Whether a left edge through the page point (fractions) has the colour,
  // within a pixel of where the fractions fall.
  auto edge = [&](double u, double v, std::vector<int> colour) {
    // Turns fractions of the page into a pixel counted from the top left: 0.5, 0.075 gives column
    // 160, row 18. The columns beside it are read as well without a bounds check, so u must keep
    // away from the page's borders.
    const int x = static_cast<int>(u * 320), y = static_cast<int>(v * 240);
    for (int dx = -1; dx <= 1; ++dx) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * 320 + x + dx) * 4];
      if (std::vector<int>{p[0], p[1], p[2]} == colour) return true;
    }
    return false;
  };
  const auto& zones = vuPointingFixture::kZones;
  const std::vector<int> red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
  // Left edges, halfway down each button.
  EXPECT_TRUE(edge(zones[0].u, zones[0].v + zones[0].h / 2, green));
  // Index 1 is the zone chosen by the last argument of RenderView, so it is red while its
  // neighbours are green.
  EXPECT_TRUE(edge(zones[1].u, zones[1].v + zones[1].h / 2, red));
  EXPECT_TRUE(edge(zones[2].u, zones[2].v + zones[2].h / 2, green));
  EXPECT_FALSE(edge(zones[1].u + zones[1].w / 2, zones[1].v + zones[1].h / 2, red)) << "inside";
  // The zone being drawn, in blue.
  app.GetPointingZoneDrawing() = {true, 0.5, 0.05, 0.1, 0.05};
  // The zone being drawn is read while rendering, so the view is rendered again before its pixels
  // are. Its left edge is at 0.5 and its middle at 0.05 + 0.05 / 2 = 0.075, the point probed
  // below.
  ASSERT_TRUE(app.RenderView(nullptr, 0, 0, 1));
  ASSERT_TRUE(ReadViewPixels(app, rgba));
  EXPECT_TRUE(edge(0.5, 0.075, blue));
  EXPECT_TRUE(app.RenderView(nullptr, 3, 0, 1)) << "no such object: nothing drawn";
}

// A fault while the page draws ends the process after its report, with a
// failure code: an exit code 0 would tell the host the run succeeded.
TEST_F(PointingView, AFaultWhileDrawingEndsTheProcessWithAFailureCode) {
  // In this style the test program is started anew for the death test and runs this test from its
  // beginning up to the statement, so the child makes its own OpenGL context instead of using a
  // forked copy of the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ExceptManagerSetReportFolderForTest(scratch.Path().c_str());
  ASSERT_EQ(0, app.CreateGLContext(nullptr)) << "no offscreen OpenGL";
  AddView();
  app.SetReady(true);
  app.Resize(nullptr, 320, 240);
  // The statement runs in the child process alone, so the environment variable that causes the
  // fault does not reach this process or later tests. Both the exit code 1 and the reported text
  // must match.
  EXPECT_EXIT(
      {
        setenv("VU_TEST_DRAW_FAULT", "1", 1);
        vuFaultReportEcho echo(scratch.Path());
        app.RenderView(nullptr, 0, 0, 1);
      },
      ::testing::ExitedWithCode(1),
      vuFaultReportEcho::ReportedFault(
          "   DirureVuviZiduvara Rendering Failed\n\nApplication must Exit"));
  // The report folder is a setting of the whole process, so it is put back before the scratch
  // folder goes away.
  ExceptManagerSetReportFolderForTest(nullptr);
}

}  // namespace
