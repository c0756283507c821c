// Keyframe sections: the description they are bound to, the area and group
// lists kept in step with the page's records, the detector's float-held
// doubles, and the keyframe image found by folder and name.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuXMLParser.h"
#include "geometry/Geometry/vuMesh3D.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tracker/RUD/Config/vuTrackingModels.h"
#include "vuLogCapture.h"

namespace {

using vuTest::TrackingFile;
using vuTest::TrackingTree;

/// A keyframe element inside one target, as a tracking file holds it.
std::string KeyframeFile(const std::string& keyframe) {
  // The body is pasted in as it stands, so it must be well-formed XML. The result always has one
  // target with one keyframe, which FirstKeyframe then fetches at index 0 of each.
  return TrackingFile("<MULTI_TARGET><TARGET><KEYFRAMEMANAGER><KEYFRAME>" + keyframe +
                      "</KEYFRAME></KEYFRAMEMANAGER></TARGET></MULTI_TARGET>");
}

// Gives null when the tree has no target, so that a test can stop at an ASSERT instead of
// following a null target.
vucKeyframeConfig* FirstKeyframe(TrackingTree& tree) {
  vucTargetConfig* target = tree.multiTarget->GetTarget(0);
  return target ? target->GetKeyframeManager()->GetKeyframe(0) : nullptr;
}

TEST(KeyframeConfig, ANewKeyframeShowsItsDescriptionAndAResetTheKeyDefaults) {
  // Tests that build sections without a TrackingTree hold a registry use themselves. It is
  // declared ahead of the sections, so it is there when they are constructed and is destroyed
  // after them.
  vucRUDBinderRegistryUse registry;
  vusKeyframeDesc desc;
  desc.camera.width = 640;
  desc.translation[0] = 5.0;
  vucKeyframeConfig keyframe(desc);
  // The test never sets this name: "Keyframe" comes with a new description, while Reset below
  // leaves an empty one. The two sets of defaults are different and both are checked.
  EXPECT_EQ(keyframe.GetDesc().name, "Keyframe");
  EXPECT_EQ(keyframe.GetDesc().camera.width, 640);
  EXPECT_EQ(keyframe.GetDesc().translation[0], 5.0);
  keyframe.Reset();
  const vusKeyframeDesc& reset = keyframe.GetDesc();
  EXPECT_EQ(reset.name, "");
  EXPECT_TRUE(reset.active);
  // A 3x3 matrix as nine consecutive numbers, with the ones at indices 0, 4 and 8.
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(reset.rotation[i], identity[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reset.translation[i], 0.0) << i;
  EXPECT_EQ(reset.camera.width, 320);
  EXPECT_EQ(reset.camera.fx, 400.0);
}

TEST(KeyframeConfig, AKeyframeElementFillsTheDescriptionAndItsRecords) {
  TrackingTree tree;
  ASSERT_TRUE(tree.Load(KeyframeFile(
      "<NAME>side</NAME><IMAGE>side.bmp</IMAGE><POSEROT>0 1 0 -1 0 0 0 0 1</POSEROT>"
      "<POSETRANS>1.5 -2 300</POSETRANS><ACTIVE>false</ACTIVE>"
      "<CAMERAMLT><MAXX>640</MAXX><FX>800.5</FX></CAMERAMLT>"
      "<PLANAR_DETECTOR><METHOD>USE_ONLY_IMAGE</METHOD><ORIENTATIONANGLELIMIT>30"
      "</ORIENTATIONANGLELIMIT><PROJECTEDAREARATIOLIMIT>0.1</PROJECTEDAREARATIOLIMIT>"
      "</PLANAR_DETECTOR>"
      "<KF_POINTING_DETECTION><ISPOINTINGDETECTIONKEYFRAME>true</ISPOINTINGDETECTIONKEYFRAME>"
      "<POINTING_DETECTION_AREA_LIST><POINTING_DETECTION_AREA><LOCU>0.1</LOCU><LOCV>0.2</LOCV>"
      "<WIDTH>0.3</WIDTH><HEIGHT>0.4</HEIGHT></POINTING_DETECTION_AREA>"
      "</POINTING_DETECTION_AREA_LIST></KF_POINTING_DETECTION>")));
  // Most of the element lands in the bound description, but the IMAGE text is kept by the section
  // itself and read through GetImageName.
  vucKeyframeConfig* keyframe = FirstKeyframe(tree);
  ASSERT_NE(keyframe, nullptr);
  const vusKeyframeDesc& desc = keyframe->GetDesc();
  EXPECT_EQ(desc.name, "side");
  EXPECT_EQ(keyframe->GetImageName(), "side.bmp");
  EXPECT_EQ(desc.rotation[3], -1.0);
  EXPECT_EQ(desc.translation[2], 300.0);
  EXPECT_FALSE(desc.active);
  EXPECT_EQ(desc.camera.width, 640);
  EXPECT_EQ(desc.camera.fx, 800.5);
  EXPECT_EQ(desc.detectorParams->Method, VU_PLANAR_USE_ONLY_IMAGE);
  // 30 is exact as a float and can be compared with 30.0 directly. 0.1 is not: widened from float
  // it is about 0.1000000015, so the next check casts 0.1f instead of writing 0.1.
  EXPECT_EQ(desc.detectorParams->orientationAngleLimit, 30.0);
  // Read as a float, held in a double.
  EXPECT_EQ(desc.detectorParams->projectedAreaRatioLimit, static_cast<double>(0.1f));
  EXPECT_TRUE(desc.pointing->IsPointingDetectionKeyframe);
  ASSERT_EQ(desc.pointing->zones.size(), 1u);
  const vusPointingZone& zone = *desc.pointing->zones[0];
  EXPECT_EQ(zone.locU, 0.1f);
  EXPECT_EQ(zone.height, 0.4f);
  // What the element leaves out keeps the zone's own values.
  EXPECT_EQ(zone.corrWinSizeLoc, 9);
  // The literal's type matters in these exact comparisons: 0.6 is a double and the 0.01f below is
  // a float, and neither would equal its counterpart of the other type.
  EXPECT_EQ(zone.corrThreshLoc, 0.6);
  EXPECT_EQ(zone.ipQuality, 0.01f);
  EXPECT_EQ(zone.searchAreaSize, 13);

  // The float-held doubles are written in the float form.
  const std::string text = tree.Save();
  EXPECT_NE(text.find("<ORIENTATIONANGLELIMIT>30.000000</ORIENTATIONANGLELIMIT>"),
            std::string::npos);
}

TEST(PointingDetectionAreaListConfig, SectionsAndZonesChangeTogether) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeConfig keyframe;
  vucPointingDetectionAreaListConfig* areas = keyframe.GetPointing()->GetAreaList();
  // The page belongs to the keyframe's description, the same one the area list works on, so each
  // change made through the list can be checked on both sides.
  vusPointingPage& page = *keyframe.GetDesc().pointing;
  for (int i = 0; i < 3; ++i) {
    vusPointingZone zone;
    zone.locU = 0.1f * static_cast<float>(i);
    EXPECT_EQ(areas->AddArea(zone), i);
  }
  // Taking out the first of three moves the former areas 1 and 2 down to 0 and 1, in the sections
  // and in the page's zones alike.
  ASSERT_TRUE(areas->RemoveArea(0));
  // Index 2 was valid until the removal above; with two areas left it is one past the end.
  EXPECT_FALSE(areas->RemoveArea(2));
  EXPECT_FALSE(areas->RemoveArea(-1));
  ASSERT_EQ(areas->GetChildCount(), 2);
  ASSERT_EQ(page.zones.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    auto* area = dynamic_cast<vucPointingDetectionAreaConfig*>(areas->GetChild(i));
    ASSERT_NE(area, nullptr);
    // Addresses are compared, not values: section i must stand over zone i itself. If a removal
    // shifted only one of the two lists, an edit through a section would reach the wrong zone.
    EXPECT_EQ(&area->GetRecord(), page.zones[static_cast<size_t>(i)].get());
    // Zone i now carries the locU first given to i + 1, that is 0.1 and 0.2. The same float
    // expression as in the filling loop makes the exact comparison valid.
    EXPECT_EQ(area->GetRecord().locU, 0.1f * static_cast<float>(i + 1));
  }
  areas->Reset();
  EXPECT_EQ(areas->GetChildCount(), 0);
  EXPECT_TRUE(page.zones.empty());
}

TEST(PointingDetectionGroupListConfig, AnAddedGroupReadsBackItsTexts) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeConfig keyframe;
  vucPointingDetectionGroupListConfig* groups = keyframe.GetPointing()->GetGroupList();
  vusPointingGroup group;
  group.objects = "left right";
  group.groupString = "arrows";
  ASSERT_EQ(groups->AddGroup(group), 0);
  vucConfigSection* section = groups->GetChild(0);
  vucConfigBinder* binder = section->GetBinder();
  // The binder has to be bound to this section before it is asked for values. It is asked by the
  // record's member names, "objects" and "groupString".
  ASSERT_TRUE(binder->Bind(section));
  std::string text;
  ASSERT_TRUE(binder->GetValueText("objects", text));
  EXPECT_EQ(text, "left right");
  ASSERT_TRUE(binder->GetValueText("groupString", text));
  EXPECT_EQ(text, "arrows");
}

TEST(KfPointingDetectionConfig, ACopyReplacesTheListsWithTheSourcesOwn) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeConfig source, target;
  for (int i = 0; i < 2; ++i) {
    vusPointingGroup group;
    group.groupString = "g" + std::to_string(i);
    source.GetPointing()->GetGroupList()->AddGroup(group);
  }
  source.GetPointing()->GetAreaList()->AddArea(vusPointingZone());
  source.GetDesc().pointing->YawThreshold = 90.0;
  // The target starts with three groups and the source has two, so a size of 2 after the copy
  // shows that the old groups went away; appending would give 5.
  for (int i = 0; i < 3; ++i) target.GetPointing()->GetGroupList()->AddGroup(vusPointingGroup());

  target.GetPointing()->CopyFrom(*source.GetPointing());
  const vusPointingPage& page = *target.GetDesc().pointing;
  ASSERT_EQ(page.groups.size(), 2u);
  EXPECT_EQ(target.GetPointing()->GetGroupList()->GetChildCount(), 2);
  // The group texts are numbered, so this also checks that the copy keeps the source's order.
  EXPECT_EQ(page.groups[1]->groupString, "g1");
  EXPECT_EQ(page.zones.size(), 1u);
  // A value of the page itself, outside both lists, has to come along with the copy.
  EXPECT_EQ(page.YawThreshold, 90.0);
  EXPECT_TRUE(*target.GetPointing() == *source.GetPointing());
  // Each section stands over the copy's own record.
  auto* group = dynamic_cast<vucPointingDetectionGroupConfig*>(
      target.GetPointing()->GetGroupList()->GetChild(1));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(&group->GetRecord(), page.groups[1].get());
}

TEST(KeyframeConfig, CopiesCompareEqualUntilThePoseMovesBeyondAMicron) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeConfig source, copy;
  source.GetDesc().name = "top";
  source.GetImageName() = "top.bmp";
  source.GetDesc().detectorParams->views_number = 50;
  source.GetPointing()->GetAreaList()->AddArea(vusPointingZone());
  copy.CopyFrom(source);
  EXPECT_TRUE(copy == source);
  EXPECT_EQ(copy.GetDesc().detectorParams->views_number, 50);
  // The pose comparison has a tolerance: an offset of 5e-7 still counts as equal. The next step
  // adds to it, giving 2.5e-6 in total, which no longer does.
  copy.GetDesc().translation[1] += 5e-7;
  EXPECT_TRUE(copy == source);
  copy.GetDesc().translation[1] += 2e-6;
  EXPECT_FALSE(copy == source);
}

TEST(CameraRUDConfig, CamerasWithinTheToleranceAreEqual) {
  vucRUDBinderRegistryUse registry;
  vusCameraParameterSet a, b;
  a.width = b.width = 320;
  a.fx = 400.0;
  b.fx = 400.0 + 5e-9;
  // The sections stand over the caller's parameter sets and do not copy them: the later changes to
  // b show through second without another call. The sets therefore have to outlive the sections.
  vucCameraRUDConfig first(a), second(b);
  EXPECT_TRUE(first == second);
  // The offset of 5e-9 above passed as equal and 2e-8 must not, so the tolerance for fx lies
  // between the two.
  b.fx = 400.0 + 2e-8;
  EXPECT_FALSE(first == second);
  // With fx equal again, the model is the only difference left.
  b.fx = a.fx;
  b.model = 3;
  EXPECT_FALSE(first == second);
}

/// A small photograph-like picture: a gradient with a bright square.
cv::Mat Picture(int shift) {
  // The first byte of the picture equals shift, which lets a test tell two pictures apart. For the
  // shifts used, 0 and 20, the largest gradient value is 63 * 3 + 20 = 209, so nothing wraps
  // around in the cast to uchar.
  cv::Mat image(48, 64, CV_8UC3);
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x)
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 3 + shift),
                                            static_cast<uchar>(y * 4), 90);
  // With shift 20 the square covers columns 30 to 45 and rows 12 to 27, inside the 64 by 48
  // picture and clear of the first pixel.
  cv::rectangle(image, cv::Rect(10 + shift, 12, 16, 16), cv::Scalar(240, 240, 240), cv::FILLED);
  return image;
}

TEST(KeyframeConfig, TheImageIsTheFolderTextFollowedByTheImageName) {
  vucRUDBinderRegistryUse registry;
  namespace fs = std::filesystem;
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const fs::path root = fs::temp_directory_path() / ("vu_kf_image_" + std::to_string(::getpid()));
  fs::create_directories(root / "data");
  ASSERT_TRUE(cv::imwrite((root / "data" / "kf1.bmp").string(), Picture(0)));
  // The second file sits beside the folder and bears the folder's name joined to the image's. It
  // is what "data" followed by "kf1.bmp" names when no separator is put in, and its first byte is
  // 20 where the other file has 0.
  ASSERT_TRUE(cv::imwrite((root / "datakf1.bmp").string(), Picture(20)));

  vucKeyframeConfig keyframe;
  keyframe.GetImageName() = "kf1.bmp";
  ASSERT_TRUE(keyframe.LoadKeyframeImage((root / "data").string() + "/"));
  const IplImage* first = keyframe.GetDesc().GetImage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 64);
  // Kept as a value, because the next load replaces the image that first points to.
  const uchar inFolder = static_cast<uchar>(first->imageData[0]);
  // Without the trailing slash the load still succeeds but finds datakf1.bmp, so a caller who
  // means a folder must pass the separator.
  ASSERT_TRUE(keyframe.LoadKeyframeImage((root / "data").string()));
  EXPECT_NE(static_cast<uchar>(keyframe.GetDesc().GetImage()->imageData[0]), inFolder);

  // A missing image: false, a warning, and the previous image stays.
  vuLogCapture log;
  keyframe.GetImageName() = "missing.bmp";
  EXPECT_FALSE(keyframe.LoadKeyframeImage((root / "data").string() + "/"));
  EXPECT_NE(keyframe.GetDesc().GetImage(), nullptr);
  EXPECT_TRUE(log.Contains("Unable to load keyframe image named missing.bmp"));

  // The image held since the second load is written under the name the section has now, so a new
  // name is enough to save it elsewhere.
  keyframe.GetImageName() = "saved.bmp";
  EXPECT_TRUE(keyframe.SaveKeyframeImage((root / "data").string() + "/"));
  EXPECT_TRUE(fs::exists(root / "data" / "saved.bmp"));
  // The folder exists and a name is set, so the missing image is what makes this save fail.
  vucKeyframeConfig empty;
  empty.GetImageName() = "none.bmp";
  EXPECT_FALSE(empty.SaveKeyframeImage((root / "data").string() + "/"));
  fs::remove_all(root);
}

}  // namespace

namespace {

vusKeyframeDesc ImageDesc(const char* name, const vucMesh3D* mesh) {
  vusKeyframeDesc desc;
  desc.name = name;
  desc.mesh = mesh;
  desc.camera.width = 640;
  // Both camera values differ from the 320 and 400 a keyframe reset gives, so a test can see that
  // the camera really came from this description.
  desc.camera.fx = 700;
  IplImage* image = cvCreateImage(cvSize(8, 6), IPL_DEPTH_8U, 1);
  // Every pixel holds the code of the name's first letter, 97 for "a", so a test can recognize the
  // image after it has gone through a file.
  cvSet(image, cvScalarAll(static_cast<double>(name[0])));
  desc.SetImage(image);
  // The local image is released here and tests read the pixels later, so the description must not
  // depend on this buffer. The mesh is different: the description only points to it, and the
  // caller has to keep it alive.
  cvReleaseImage(&image);
  return desc;
}

TEST(KeyframeManagerConfig, AddingKeyframesChecksImageAndGeometry) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeManagerConfig manager;
  // The two meshes differ in the first argument alone, 10 against 20, which has to be enough for
  // the manager to call the geometry different.
  auto plane = CreatePlaneMesh(10, 10, 4, 4);
  manager.SetMesh(*plane);
  auto other = CreatePlaneMesh(20, 10, 4, 4);

  vuLogCapture log;
  vusKeyframeDesc noImage;
  // The mesh is the right one, so the missing image is the only reason for the refusal. Each
  // refusal has its own code: -1 for no image, -3 for no mesh, -4 for another geometry.
  noImage.mesh = plane.get();
  EXPECT_EQ(manager.AddKeyframe(noImage), -1);
  EXPECT_TRUE(log.Contains("no image found"));
  vusKeyframeDesc noMesh = ImageDesc("a", nullptr);
  EXPECT_EQ(manager.AddKeyframe(noMesh), -3);
  vusKeyframeDesc otherMesh = ImageDesc("a", other.get());
  EXPECT_EQ(manager.AddKeyframe(otherMesh), -4);
  // A refused description keeps its own mesh pointer; only an accepted one is changed, as the
  // check on front shows further down.
  EXPECT_EQ(otherMesh.mesh, other.get());
  EXPECT_TRUE(log.Contains("geometry is different"));
  // None of the three refusals may leave a keyframe behind.
  EXPECT_EQ(manager.GetKeyframeCount(), 0);

  // An equal mesh elsewhere is accepted; the description and the keyframe then
  // use the shared one.
  vusKeyframeDesc front = ImageDesc("front", plane.get());
  EXPECT_EQ(manager.AddKeyframe(front), 0);
  EXPECT_EQ(front.mesh, &manager.GetMesh());
  vucKeyframeConfig* added = manager.GetKeyframe(0);
  // The image name is not given by the caller: it is the keyframe's name with ".bmp" added.
  EXPECT_EQ(added->GetImageName(), "front.bmp");
  EXPECT_EQ(added->GetDesc().mesh, &manager.GetMesh());
  EXPECT_TRUE(added->GetCamera()->IsLoaded());
  EXPECT_EQ(added->GetCamera()->GetRecord().fx, 700.0);
  EXPECT_EQ(manager.GetKeyframeName(0), "front");
  EXPECT_EQ(manager.GetKeyframeName(5), "");
}

TEST(KeyframeManagerConfig, SwapCountAndPointingAreas) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeManagerConfig manager;
  // The mesh made here is a temporary that is gone at the end of the statement, so the manager has
  // to keep a copy. The descriptions below then point to the manager's mesh.
  manager.SetMesh(*CreatePlaneMesh(10, 10, 4, 4));
  for (const char* name : {"a", "b", "c"}) {
    vusKeyframeDesc desc = ImageDesc(name, &manager.GetMesh());
    // Keyframes a and c are for automatic initialization, and c alone is for pointing detection.
    // The counts and filtered indices below follow from this.
    desc.detectorParams->IsAutoInitKeyframe = name[0] != 'b';
    desc.pointing->IsPointingDetectionKeyframe = name[0] == 'c';
    manager.AddKeyframe(desc);
  }
  EXPECT_TRUE(manager.SwapKeyframes(0, 2));
  EXPECT_EQ(manager.GetKeyframeName(0), "c");
  EXPECT_EQ(manager.GetKeyframeName(1), "b");
  EXPECT_EQ(manager.GetKeyframeName(2), "a");
  EXPECT_TRUE(manager.SwapKeyframes(1, 1));
  // The pair 3, 3 is refused although swapping 1 with itself is accepted, so the range is checked
  // even when both indices are the same.
  for (auto [i, j] : {std::pair{-1, 0}, {0, 3}, {3, 3}}) EXPECT_FALSE(manager.SwapKeyframes(i, j));

  EXPECT_EQ(manager.CountAutoInitKeyframes(), 2);
  EXPECT_EQ(manager.CountNonAutoInitKeyframes(), 1);
  EXPECT_EQ(manager.CountPointingKeyframes(), 1);
  // The index counts automatic initialization keyframes only. The order is now c, b, a; b is
  // skipped, so index 1 means a and index 2 is past the end.
  EXPECT_EQ(manager.GetAutoInitKeyframe(1)->name, "a");
  EXPECT_EQ(manager.GetAutoInitKeyframe(2), nullptr);
  EXPECT_EQ(manager.GetAutoInitDetectorConfig(-1), nullptr);
  EXPECT_EQ(manager.GetPointingKeyframe(0)->name, "c");
  vusPointingZone zone;
  zone.locU = 0.5f;
  EXPECT_EQ(manager.AddPointingArea(0, zone), 0);
  EXPECT_EQ(manager.GetPointingKeyframe(0)->pointing->zones.size(), 1u);
  // Pointing indices count pointing keyframes only. There is just one, so index 1 is refused even
  // though the manager holds three keyframes.
  EXPECT_EQ(manager.AddPointingArea(1, zone), -1);
  EXPECT_EQ(manager.AddPointingGroup(0, vusPointingGroup()), 0);
  EXPECT_TRUE(manager.RemovePointingArea(0, 0));
  // The first removal emptied the list, so the same index is no longer valid.
  EXPECT_FALSE(manager.RemovePointingArea(0, 0));
  EXPECT_TRUE(manager.RemovePointingGroup(0, 0));
}

TEST(KeyframeManagerConfig, CameraGoesOnlyToKeyframesThatLoadedNone) {
  TrackingTree tree;
  ASSERT_TRUE(tree.Load(TrackingFile(
      "<MULTI_TARGET><TARGET><KEYFRAMEMANAGER>"
      "<KEYFRAME><NAME>k0</NAME><CAMERAMLT><MAXX>800</MAXX></CAMERAMLT></KEYFRAME>"
      "<KEYFRAME><NAME>k1</NAME></KEYFRAME>"
      "</KEYFRAMEMANAGER></TARGET></MULTI_TARGET>")));
  vucKeyframeManagerConfig* manager = tree.multiTarget->GetTarget(0)->GetKeyframeManager();
  vusCameraParameters camera;
  // The two widths differ to show which camera the keyframes get: k1 takes the current one, 1024,
  // while k0 keeps the 800 from its CAMERAMLT element.
  camera.current.width = 1024;
  camera.calibrated.width = 2048;
  manager->SetCamera(camera);
  EXPECT_EQ(manager->GetKeyframeDesc(0)->camera.width, 800);
  EXPECT_EQ(manager->GetKeyframeDesc(1)->camera.width, 1024);
  EXPECT_TRUE(manager->GetKeyframe(1)->GetCamera()->IsLoaded());
  // The manager keeps the whole parameter set, including the calibrated camera that it does not
  // pass to the keyframes.
  EXPECT_EQ(manager->GetCamera().calibrated.width, 2048);
}

TEST(KeyframeManagerConfig, CopiesAreEqualAndUseTheirOwnMesh) {
  vucRUDBinderRegistryUse registry;
  vucKeyframeManagerConfig manager, copy;
  manager.SetMesh(*CreatePlaneMesh(10, 10, 4, 4));
  vusKeyframeDesc desc = ImageDesc("a", &manager.GetMesh());
  manager.AddKeyframe(desc);
  EXPECT_FALSE(copy.IsEqual(manager));
  copy.CopyFrom(manager);
  EXPECT_TRUE(copy.IsEqual(manager));
  // The copied description must be pointed at the copy's mesh; left on the source's mesh, it would
  // depend on the other manager's lifetime.
  EXPECT_EQ(copy.GetKeyframeDesc(0)->mesh, &copy.GetMesh());
  // The keyframes stay as they are and only the mesh goes from 10 to 12, so equality has to take
  // the geometry into account.
  copy.SetMesh(*CreatePlaneMesh(12, 10, 4, 4));
  EXPECT_FALSE(copy.IsEqual(manager));

  // Saving reports every image it could not write.
  const std::string folder = std::filesystem::temp_directory_path().string() + "/vu_kfm_" +
                             std::to_string(::getpid()) + "/";
  // The folder text ends with a slash because the image name is appended to it directly.
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(manager.SaveKeyframeImages(folder));
  EXPECT_TRUE(std::filesystem::exists(folder + "a.bmp"));
  vucKeyframeManagerConfig reloaded;
  reloaded.CopyFrom(manager);
  // Dropping the copied pixels first means the image checked below can only have come from the
  // file.
  reloaded.GetKeyframeDesc(0)->ReleaseImage();
  EXPECT_TRUE(reloaded.LoadKeyframeImages(folder));
  const IplImage* image = reloaded.GetKeyframeDesc(0)->GetImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 8);
  // Row 5, column 7 is the last pixel of the 8 by 6 image, so the check reaches the end of the
  // data.
  EXPECT_EQ(CV_IMAGE_ELEM(image, uint8_t, 5, 7), 'a');
  vuLogCapture log;
  // The subfolder is never created, so the write fails, and the result has to say so along with
  // the warning.
  EXPECT_FALSE(manager.SaveKeyframeImages(folder + "missing/"));
  EXPECT_TRUE(log.Contains("Unable to save keyframe image named a.bmp"));
  std::filesystem::remove_all(folder);
}

}  // namespace
