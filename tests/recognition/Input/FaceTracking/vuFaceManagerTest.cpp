/*
 * Drives the face manager through its handle table, engine selection, shared excluded faces,
 * rectangle mapping and counted instance. Most tests reach the manager through the fixture's m,
 * create a handle, give it an engine type and then act on the engine by handle. Excluded
 * rectangles belong to the manager and not to a handle, so a detection on one handle changes what
 * the next one may find. The two instance tests take and release the manager themselves, because
 * they check when it is destroyed and what a new one starts with.
 */
#include "recognition/Input/FaceTracking/vuFaceManager.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/vuPlatformSharedLibrary.h"
#include "recognition/Input/FaceTracking/vuFaceFraunHoffer.h"
#include "tests/recognition/Input/FaceTracking/fixtures/vuFaceLibraryDouble.h"
#include "tests/recognition/Input/FaceTracking/vuFaceFixtures.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "vuSanitizer.h"

namespace {

class FaceManager : public vuFaceManagerUse {};

// Capacity grows only when no entry is free: three creates give 1, 2 and 4, the fourth handle
// fits, and the fifth doubles the table to 8. Once the last handle is destroyed the capacity
// returns to 0, so the next create starts again with handle 0 and capacity 1.
TEST_F(FaceManager, HandleTableDoublesAndReusesTheLowestFreeHandle) {
  struct Step {
    int32_t handle;
    uint32_t capacity;
  } steps[] = {{0, 1}, {1, 2}, {2, 4}};
  for (const Step& s : steps) {
    EXPECT_EQ(m->CreateFaceRecognizer(), s.handle);
    EXPECT_EQ(m->GetCapacity(), s.capacity);
  }
  // Each engine's rotation code is set to its own handle number, so the checks after handle 1 is
  // freed and reused show that engines 0 and 2 kept their places and state.
  for (int32_t h = 0; h < 3; ++h) {
    ASSERT_TRUE(m->SetTypeFaceEngine(h, 2));
    m->SetFaceRotate(h, h);  // a mark per engine
  }
  m->DestroyFaceRecognizer(1);
  EXPECT_EQ(m->GetHandleCount(), 2u);
  EXPECT_EQ(m->CreateFaceRecognizer(), 1);
  EXPECT_EQ(m->GetEngine(1), nullptr) << "a reused handle starts without engine";
  EXPECT_EQ(m->GetEngine(0)->GetRotationCode(), 0);
  EXPECT_EQ(m->GetEngine(2)->GetRotationCode(), 2);
  EXPECT_EQ(m->CreateFaceRecognizer(), 3);  // fills the table
  EXPECT_EQ(m->CreateFaceRecognizer(), 4);
  EXPECT_EQ(m->GetCapacity(), 8u);
  for (int32_t h : {4, 3, 2, 1, 0}) m->DestroyFaceRecognizer(h);
  EXPECT_EQ(m->GetCapacity(), 0u);
  EXPECT_EQ(m->GetHandleCount(), 0u);
  EXPECT_EQ(m->CreateFaceRecognizer(), 0);
  EXPECT_EQ(m->GetCapacity(), 1u);
  m->DestroyFaceRecognizer(0);
}

TEST_F(FaceManager, EngineTypesAndUncheckedHandles) {
  const int32_t h = m->CreateFaceRecognizer();
  {
    // The unknown type is named on standard error, never in the log.
    vuLogCapture log;
    vuConsoleCapture console;
    EXPECT_FALSE(m->SetTypeFaceEngine(h, 6));
    EXPECT_NE(console.Error().find("there is no face engine of type 6\n"), std::string::npos)
        << console.Error();
    EXPECT_FALSE(log.Contains("no face engine")) << log.Text();
  }
  EXPECT_FALSE(m->SetTypeFaceEngine(h, -1));
  EXPECT_EQ(m->GetEngine(h), nullptr);
  EXPECT_FALSE(m->IsDetectorReady(h));
  // Types 0 to 5 are the whole accepted range; 6 and -1 above are its nearest outside values.
  // Types 4 and 5 get ready through the face library and not a cascade, and this test sets no
  // folder for it.
  for (int32_t type = 0; type <= 5; ++type) {
    ASSERT_TRUE(m->SetTypeFaceEngine(h, type)) << type;
    EXPECT_EQ(m->GetEngine(h)->GetEngineType(), type);
    EXPECT_FALSE(m->IsDetectorReady(h)) << "no cascade given yet, type " << type;
  }
  m->SetTypeFaceEngine(h, 2);
  m->SetFaceClassifierName(h, FaceCascadeFile());
  EXPECT_TRUE(m->IsDetectorReady(h));
  // The array is filled beforehand so that a write by the engine would show; the last value must
  // still be 10.
  int32_t points[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  m->GetLandmarkPoints(h, points);
  EXPECT_EQ(points[9], 10) << "cascade engines give no landmarks";
  // A refused type leaves the handle without engine.
  EXPECT_FALSE(m->SetTypeFaceEngine(h, 9));
  EXPECT_EQ(m->GetEngine(h), nullptr);
  EXPECT_FALSE(m->IsDetectorReady(h));
  // Handles are not checked: a freed entry of the table takes an engine.
  const int32_t other = m->CreateFaceRecognizer();
  m->DestroyFaceRecognizer(other);
  // Giving a freed entry an engine does not claim the entry: the next create still returns the
  // same number, as the lowest free one.
  EXPECT_TRUE(m->SetTypeFaceEngine(other, 2));
  EXPECT_NE(m->GetEngine(other), nullptr);
  EXPECT_EQ(m->CreateFaceRecognizer(), other);
  m->DestroyFaceRecognizer(other);
  m->DestroyFaceRecognizer(h);
  EXPECT_EQ(m->GetHandleCount(), 0u);
}

TEST_F(FaceManager, ExcludedFacesAreBoundedToTen) {
  // The eleventh rectangle starts at x = 10 * 100 = 1000 and is 50 wide, so its centre is (1025,
  // 25). That point must not be in the list: a full list drops the newcomer and does not make room
  // for it.
  for (int i = 0; i < 11; ++i) m->AddExcludedFace({i * 100, 0, 50, 50});
  vucFaceExcludedList list = m->GetExcludedFaces();
  EXPECT_EQ(list.Count(), 10);
  EXPECT_FALSE(list.Contains(1025, 25));
  m->ClearExcludedFaces();
  EXPECT_EQ(m->GetExcludedFaces().Count(), 0);
}

TEST_F(FaceManager, FaceRegionIsMappedBackToTheFrame) {
  const int32_t h = m->CreateFaceRecognizer();
  ASSERT_TRUE(m->SetTypeFaceEngine(h, 2));
  vucFaceExcludedList scratch;
  // Sets the engine's face directly, without searching an image. The local list takes the
  // exclusion, so the manager's shared list stays out of this test.
  ASSERT_TRUE(m->GetEngine(h)->ChooseFace({{100, 50, 80, 90}}, scratch));
  struct Case {
    int32_t code;
    vusFaceRect expected;
  } cases[] = {
      {0, {100, 50, 80, 90}},
      {1, {50, 300, 90, 80}},
      {2, {640 - 100 - 80, 480 - 50 - 90, 80, 90}},
      {3, {640 - 50 - 90, 100, 90, 80}},
  };
  // One stored rectangle serves all codes because the mapping uses the code in force when the
  // region is asked for. With code 1 the searched image is 480 wide, so x = 100, width 80 becomes
  // frame y = 480 - 100 - 80 = 300, while y = 50 becomes frame x, and width and height swap.
  for (const Case& c : cases) {
    m->SetFaceRotate(h, c.code);
    vusFaceRect r;
    ASSERT_TRUE(m->GetFaceRegion(h, 640, 480, r)) << c.code;
    EXPECT_EQ(r.x, c.expected.x) << c.code;
    EXPECT_EQ(r.y, c.expected.y) << c.code;
    EXPECT_EQ(r.width, c.expected.width) << c.code;
    EXPECT_EQ(r.height, c.expected.height) << c.code;
  }
  // A code outside 0 to 3 gives no region, and the caller's rectangle keeps its values.
  m->SetFaceRotate(h, 4);
  vusFaceRect untouched{-7, -7, -7, -7};
  EXPECT_FALSE(m->GetFaceRegion(h, 640, 480, untouched));
  EXPECT_EQ(untouched.x, -7);
  m->DestroyFaceRecognizer(h);
}

TEST_F(FaceManager, FrameRectanglesAreTurnedLikeTheSearchedImage) {
  // Oracle: a rectangle painted into the frame, turned by OpenCV as the
  // engine turns the frame, found again in the turned image.
  const int32_t h = m->CreateFaceRecognizer();
  ASSERT_TRUE(m->SetTypeFaceEngine(h, 2));
  // The single pixel at the origin exposes an error of one: turned clockwise it must land at x =
  // 480 - 0 - 1 = 479, y = 0. The last rectangle touches the frame's bottom right corner, so a
  // half turn must bring it to (0, 0).
  const vusFaceRect rects[] = {{100, 50, 80, 90}, {0, 0, 1, 1}, {600, 400, 40, 80}};
  const struct {
    int32_t code;
    int rotate;  // -1: the frame as it is
  } codes[] = {{0, -1}, {1, cv::ROTATE_90_CLOCKWISE}, {2, cv::ROTATE_180},
               {3, cv::ROTATE_90_COUNTERCLOCKWISE}, {7, -1}};
  // Code 7 expects the rectangle unchanged: in this direction an unknown code counts as no turn,
  // whereas GetFaceRegion refuses one.
  for (const auto& c : codes)
    for (const vusFaceRect& r : rects) {
      m->SetFaceRotate(h, c.code);
      cv::Mat frame(480, 640, CV_8UC1, cv::Scalar(0)), turned;
      frame(cv::Rect(r.x, r.y, r.width, r.height)).setTo(255);
      if (c.rotate >= 0)
        cv::rotate(frame, turned, c.rotate);
      else
        turned = frame;
      const cv::Rect expected = cv::boundingRect(turned);
      const vusFaceRect t = m->TurnFrameRect(h, 640, 480, r);
      EXPECT_EQ(cv::Rect(t.x, t.y, t.width, t.height), expected) << "code " << c.code;
    }
  m->DestroyFaceRecognizer(h);
}

TEST_F(FaceManager, SecondDetectorLooksForAnotherFace) {
  // Two people: the wider face at the left, a narrower one at the right.
  cv::Mat left = DrawFacePicture(400, 400, 200, 200, 130, 1);
  cv::Mat right = DrawFacePicture(400, 400, 200, 200, 100, 2);
  cv::Mat picture;
  cv::hconcat(left, right, picture);
  IplImage header = IplHeader(picture);
  int32_t handles[2];
  for (int32_t& h : handles) {
    h = m->CreateFaceRecognizer();
    ASSERT_TRUE(m->SetTypeFaceEngine(h, 2));
    m->SetFaceClassifierName(h, FaceCascadeFile());
  }
  // The order matters: the first search takes the wider face and enters it in the shared list,
  // which leaves the second only the narrower one. The pictures are 400 wide each, so x = 400
  // separates the two people.
  ASSERT_TRUE(m->Detect(handles[0], &header));
  ASSERT_TRUE(m->Detect(handles[1], &header));
  const vusFaceRect a = m->GetEngine(handles[0])->GetFaceRect();
  const vusFaceRect b = m->GetEngine(handles[1])->GetFaceRect();
  EXPECT_LT(a.x + a.width / 2, 400);
  EXPECT_GT(b.x + b.width / 2, 400);
  EXPECT_EQ(m->GetExcludedFaces().Count(), 2);
  // A third finds both taken.
  const int32_t third = m->CreateFaceRecognizer();
  m->SetTypeFaceEngine(third, 2);
  m->SetFaceClassifierName(third, FaceCascadeFile());
  EXPECT_FALSE(m->Detect(third, &header));
  for (int32_t h : {handles[0], handles[1], third}) m->DestroyFaceRecognizer(h);
}

TEST_F(FaceManager, TrackingThreadsShareHandlesAndExcludedFaces) {
  // Each thread marks its engine with its own id and reads the mark back, so two threads given the
  // same handle at once would show as a wrong code. Destroying the handle on every pass also lets
  // the table empty and grow again while the others use it.
  auto worker = [this](int id) {
    for (int i = 0; i < 200; ++i) {
      const int32_t h = m->CreateFaceRecognizer();
      m->SetTypeFaceEngine(h, 2);
      m->SetFaceRotate(h, id);
      m->AddExcludedFace({id, i, 10, 10});
      EXPECT_EQ(m->GetEngine(h)->GetRotationCode(), id);
      if (i % 7 == 0) m->ClearExcludedFaces();
      m->DestroyFaceRecognizer(h);
    }
  };
  std::thread a(worker, 1), b(worker, 2), c(worker, 3);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(m->GetHandleCount(), 0u);
  EXPECT_LE(m->GetExcludedFaces().Count(), 10);
}

// Two gets need two releases. A handle and an excluded face are left behind on purpose: the new
// manager is recognised by its empty state, since a new object may receive the old one's address.
TEST(FaceManagerInstance, LastReleaseDestroysTheManager) {
  vucFaceManager* first = vucFaceManager::GetInstance();
  vucFaceManager* again = vucFaceManager::GetInstance();
  EXPECT_EQ(first, again);
  first->CreateFaceRecognizer();
  first->AddExcludedFace({1, 2, 3, 4});
  vucFaceManager::ReleaseInstance();
  vucFaceManager::ReleaseInstance();
  vucFaceManager* fresh = vucFaceManager::GetInstance();
  EXPECT_EQ(fresh->GetHandleCount(), 0u);
  EXPECT_EQ(fresh->GetCapacity(), 0u);
  EXPECT_EQ(fresh->GetExcludedFaces().Count(), 0);
  vucFaceManager::ReleaseInstance();
}

// While the last release deletes the manager's engines, another thread asks
// for the manager: it gets a new one only once the old one is gone.
TEST(FaceManagerInstance, LastManagerIsGoneBeforeANewOneIsMade) {
  const std::string doubles = std::string(VU_FACE_LIBRARY_DOUBLES) + "/complete";
  std::string error;
  // This handle keeps the library loaded while onDelete and reset, which point into it, are in
  // use; it is freed only after the callback has been removed.
  void* library = PlatformLoadLibrary((doubles + "/Shore110.so").c_str(), &error);
  ASSERT_NE(library, nullptr) << error;
  auto onDelete = reinterpret_cast<ShoreDoubleOnDeleteEngineFunction>(
      PlatformGetLibrarySymbol(library, "ShoreDouble_OnDeleteEngine", &error));
  auto reset = reinterpret_cast<ShoreDoubleResetFunction>(
      PlatformGetLibrarySymbol(library, "ShoreDouble_Reset", &error));
  ASSERT_TRUE(onDelete && reset) << error;
  reset();
  vucFaceFraunHoffer::SetLibraryFolder(doubles);

  struct Probe {
    std::thread other;
    // Atomic because the other thread stores it while the callback polls it. The flag below is
    // written and read on the test's own thread alone.
    std::atomic<vucFaceManager*> fresh{nullptr};
    bool freshDuringDeletion = false;
  } probe;
  // Runs on this thread inside the last release, as the engine is deleted.
  onDelete(
      [](void* context) {
        Probe& p = *static_cast<Probe*>(context);
        // The thread must not be joined here: its GetInstance is expected to wait for this very
        // deletion, so a join inside the callback would never return. It is joined after the
        // release has finished.
        p.other = std::thread([&p] { p.fresh = vucFaceManager::GetInstance(); });
        // A fixed look of half a second: in the passing case nothing comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!p.fresh && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        p.freshDuringDeletion = p.fresh != nullptr;
      },
      &probe);

  vucFaceManager* manager = vucFaceManager::GetInstance();
  const int32_t h = manager->CreateFaceRecognizer();
  ASSERT_TRUE(manager->SetTypeFaceEngine(h, 4));  // deleted with the manager
  vucFaceManager::ReleaseInstance();
  ASSERT_TRUE(probe.other.joinable()) << "the engine was not deleted";
  probe.other.join();
  // The callback holds the address of the local probe, so it is removed before the probe goes out
  // of scope.
  onDelete(nullptr, nullptr);
  vucFaceFraunHoffer::SetLibraryFolder("");
  PlatformFreeLibrary(library, nullptr);

  EXPECT_FALSE(probe.freshDuringDeletion);
  ASSERT_NE(probe.fresh.load(), nullptr);
  EXPECT_EQ(probe.fresh.load()->GetCapacity(), 0u);
  // Gives back the reference that the other thread took with its GetInstance.
  vucFaceManager::ReleaseInstance();
}

}  // namespace
