// frostel's engine variants: the ten-key CAMERABASE record and its rescale,
// video-service libraries loaded when the video module starts and logged by
// display name, and console lines that carry level, category and source.

#include <OgreException.h>
#include <opencv2/core.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "apps/frostel/vuFrostelEngine.h"
#include "apps/lounge/vuMiradorLiteWindow.h"
#include "apps/lounge/vuOgreManager.h"
#include "core/Base/vuException.h"
#include "core/Base/vuMainModule.h"
#include "core/Config/vuCameraBaseConfig.h"
#include "core/Configuration/vuConfigParameter.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuLogManager.h"
#include "core/Log/vuStandardListeners.h"
#include "platform/vuPlatformDialog.h"
#include "platform/vuPlatformWindow.h"
#include "tests/recognition/viewsets/vuRampPatchGenerator.h"
#include "tests/support/vuPrivateDisplay.h"
#include "tests/apps/lounge/vuLoungeTestSupport.h"
#include "tests/tracker/RUD/Config/vuRUD_ConfigTestSupport.h"
#include "tracker/RUD/Config/vuPointingPage.h"
#include "tracker/RUD/Config/vuRUDBinderRegistry.h"
#include "tracker/RUD/Config/vuRUD_ContextSections.h"
#include "recognition/Input/FaceTracking/vuFaceTrackingEngine.h"
#include "recognition/PlanarDetection/vuPlanarTexturedRectangleManager.h"
#include "recognition/calib/vuCamAugmentation.h"
#include "recognition/viewsets/vuAffineImageGenerator.h"
#include "recognition/viewsets/vuImageClassificationForest.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"
#include "video/Output/vuUDPSocket.h"
#include "video/Video/vuVideoManager.h"
#include "vuConsoleCapture.h"
#include "vuLogCapture.h"

namespace {

// Undoes the process-wide choices SelectFrostelEngineVariants makes.
struct FrostelVariants {
  // The selection changes process-wide state, so a test that needs the shared behaviour first must
  // read it before it builds this guard.
  FrostelVariants() { SelectFrostelEngineVariants(); }
  // Puts back fixed defaults, not the values found at construction, so a setting changed before
  // the guard is lost when the guard ends. Any further setting that SelectFrostelEngineVariants
  // makes needs its line here, or it stays in force for the later tests of the process.
  ~FrostelVariants() {
    CameraBaseSetModelKey(true);
    MainModuleKeepCameraBaseBinder(false);
    vucXMLParser::SetValueIndexByPosition(false);
    SetVideoModuleStartHook(nullptr);
    vucConsoleLogListener::SetRecordLines(false);
    // 13 is the shared search area, the value PointingZonesSearchNinePixelsAround reads before it
    // builds its guard.
    SetPointingZoneDefaultSearchArea(13);
    vucOgreManager::GetSingleton().SetResourceFailuresRewritten(true);
    UdpSetHostPartsOnConsole(false);
    vucMiradorLiteWindow::SetMenuAndProhibition(true);
    SetTrackerNoticesOnStandardOutput(false);
    CamAugmentationSetMatrixNoticesOnConsole(false);
    FaceSetEngineVariant(vusFaceEngineVariant());
    SetForestReporting(vusForestReporting());
    // A null table brings the shared binders back; TrackingFilesAreSavedWithFrostelsVersion relies
    // on this when it saves a second time after its guard has ended.
    vucRUDBinderRegistry::SetTable(nullptr);
    PlanarSetRecognitionVariant(vusPlanarRecognitionVariant());
  }
};

// A resource location that cannot be added: the shared texts, or the failure
// as it came in frostel.
TEST(FrostelEngine, ResourceLocationFailuresPassThroughUnchanged) {
  VU_REQUIRE_DISPLAY();
  vuLoungeScratch scratch;
  vucOgreManager& manager = vucOgreManager::GetSingleton();
  manager.CreateRoot(scratch.Folder());
  // The archive is never created in the scratch folder, so adding it has to fail in both halves of
  // the test.
  const std::vector<std::string> missing = {scratch.Folder() + "missing.zip"};
  try {
    manager.AddResourceLocations(missing, "FrostelTest");
    ADD_FAILURE() << "added";
  } catch (const vucException& e) {
    // rfind with start 0 can match only at the beginning, so this checks a prefix: the shared
    // layer wraps the failure in a text of its own.
    EXPECT_EQ(std::string(e.what()).rfind("exception in [RENDER] section: ", 0), 0u) << e.what();
  }
  {
    // The same call on the same root, now under the guard. Only Ogre::Exception is caught below,
    // so a failure still wrapped as vucException would leave the test body and fail it.
    FrostelVariants variants;
    try {
      manager.AddResourceLocations(missing, "FrostelTest");
      ADD_FAILURE() << "added";
    } catch (const Ogre::Exception& e) {
      EXPECT_NE(e.getDescription().find(missing[0]), std::string::npos) << e.getDescription();
    }
  }
  manager.DestroyRoot();
}

// A tracking tree saved under the table in use, after a load of another stamp.
std::string SavedFileInfo() {
  vuTest::TrackingTree tree;
  // The file carries type DODURARAR_EVIV and version 1.0, so a stamp of 2.00.x in the saved text
  // can't have come from the file. EXPECT is used because ASSERT needs a function that returns
  // void.
  EXPECT_TRUE(tree.Load(vuTest::TrackingFile(
      "<FILE_INFO><TYPE>DODURARAR_EVIV</TYPE><VERSION>1.0</VERSION></FILE_INFO>")));
  return tree.Save();
}

// frostel's tracking binders: the shared ones, FILE_INFO with its own version
// stamp, which every tracking file it saves carries.
TEST(FrostelEngine, TrackingFilesAreSavedWithFrostelsVersion) {
  {
    // The guard comes before the registry use because the table can't be changed while a registry
    // lives. Destruction runs in reverse, so the registry is gone before the guard sets the shared
    // table back.
    FrostelVariants variants;
    vucRUDBinderRegistryUse registry;
    EXPECT_FALSE(UseFrostelBinderTable());  // not while a registry lives
    for (int32_t i = 0; i < VU_RUD_BINDER_COUNT; ++i)
      EXPECT_NE(vucRUDBinderRegistry::GetBinder(i), nullptr) << i;
    // Valid indices run from 0 to VU_RUD_BINDER_COUNT - 1; the count itself is the first one
    // outside and gives null.
    EXPECT_EQ(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_COUNT), nullptr);
    EXPECT_EQ(vucRUDBinderRegistry::GetCameraIndex(), VU_RUD_BINDER_CAMERA);
    EXPECT_NE(dynamic_cast<vucGlobalBinder*>(vucRUDBinderRegistry::GetBinder(VU_RUD_BINDER_GLOBAL)),
              nullptr);
    vucFileInfoConfig info;
    EXPECT_EQ(info.GetRecord().version, "2.00.5807");
    EXPECT_EQ(info.GetRecord().type, VU_FILE_INFO_DIDUVEZEVU_VEDI);
    const std::string text = SavedFileInfo();
    EXPECT_NE(text.find("<TYPE>DIDUVEZEVU_VEDI</TYPE>"), std::string::npos) << text;
    EXPECT_NE(text.find("<VERSION>2.00.5807</VERSION>"), std::string::npos) << text;
  }
  // Without frostel's variants, the shared stamp.
  const std::string shared = SavedFileInfo();
  // The inner scope has ended, so this text was saved with the shared table and carries its
  // version again.
  EXPECT_NE(shared.find("<VERSION>2.00.6144</VERSION>"), std::string::npos) << shared;
}

// Binders refused (a registry already lives): one line on standard error,
// none in the log.
TEST(FrostelEngine, RefusedBindersAreOneLineOnStandardError) {
  // Taken before the guard and kept beyond it, so the selection inside the guard's constructor
  // meets a living registry and is refused the table.
  vucRUDBinderRegistryUse registry;
  vuLogCapture log;
  // Both captures must be running before the guard is built, as the refusal is written during its
  // construction.
  vuConsoleCapture console;
  {
    FrostelVariants variants;
  }
  EXPECT_NE(console.Error().find(": frostel's tracking binders are not in use\n"), std::string::npos)
      << console.Error();
  EXPECT_FALSE(log.Contains("tracking binders")) << log.Text();
}

// As quillon, frostel names the region file it trains with on standard output.
TEST(FrostelEngine, RegionFileIsNamedOnTheConsole) {
  EXPECT_FALSE(PlanarRecognitionVariant().roiOnConsole);
  {
    FrostelVariants variants;
    EXPECT_TRUE(PlanarRecognitionVariant().roiOnConsole);
    EXPECT_FALSE(PlanarRecognitionVariant().cacheFirst);
  }
  // Read once more after the scope to show that the guard's default variant switches the flag off
  // again.
  EXPECT_FALSE(PlanarRecognitionVariant().roiOnConsole);
}

// A zone takes its search area when it is constructed. The temporary built before the guard
// therefore has 13, and the one built after it has 9, while its decision window is still 13.
TEST(FrostelEngine, PointingZonesSearchNinePixelsAround) {
  EXPECT_EQ(vusPointingZone().searchAreaSize, 13);
  FrostelVariants variants;
  const vusPointingZone zone;
  EXPECT_EQ(zone.searchAreaSize, 9);
  EXPECT_EQ(zone.corrWinSizeLoc, 9);
  EXPECT_EQ(zone.corrWinSizeDec, 13);
  EXPECT_DOUBLE_EQ(zone.corrThreshLoc, 0.6);
  EXPECT_EQ(zone.ipdist, 7);
}

// frostel's window has no menu: a right click offers nothing and the
// menu's Close does nothing (the shared window's, for contrast).
TEST(FrostelEngine, TheWindowHasNoRightButtonMenu) {
  VU_REQUIRE_DISPLAY();
  for (const bool frostel : {false, true}) {
    // Held by pointer so that only the second pass has a guard; it ends with that pass. The shared
    // window goes first and gives the contrast.
    std::unique_ptr<FrostelVariants> variants;
    if (frostel) variants = std::make_unique<FrostelVariants>();
    int offered = 0;
    // Counts each list offered and answers Cancel, so the right click itself chooses no command
    // and only the Close sent below can change running.
    SetListDialogHandler([&](const char*, const std::vector<std::string>&, int) {
      ++offered;
      return vucListDialog_Cancel;
    });
    vucMiradorLiteWindow lite;
    vucPlatformWindow* window = lite.CreateOwnWindow(false, "frostel", 64, 48);
    ASSERT_NE(window, nullptr);
    // Set by hand so that Close has something to clear: the shared window ends with false,
    // frostel's keeps true, hence the comparison with the loop variable.
    lite.running = true;
    window->Send(vucWindowMessage_RButtonDown);
    window->Send(vucWindowMessage_Command, vucMiradorLiteWindow::Command_Close);
    SetListDialogHandler({});
    EXPECT_EQ(offered, frostel ? 0 : 1) << frostel;
    EXPECT_EQ(lite.running, frostel) << frostel;
  }
}

// frostel reads an indexed value by its position among the elements of its
// name; the index attribute plays no part.
TEST(FrostelEngine, IndexedValuesAreReadByPosition) {
  const char* const text =
      "<ROOT><S><V index=\"1\">first</V><V>second</V><V index=\"1\">third</V></S></ROOT>";
  // Each call parses the text afresh, so no search position carries over from one lookup to the
  // next. The value is copied into a string before the parser goes out of scope, and null becomes
  // "(none)".
  const auto valueAt = [text](int index) {
    vucXMLParser parser;
    EXPECT_TRUE(parser.ParseText(text, "ROOT"));
    EXPECT_TRUE(parser.FindChild("S"));
    const char* value = parser.GetValue("V", index);
    return std::string(value ? value : "(none)");
  };
  // The shared lookup gives "first" for index 1. Under the guard positions count from 0 and an
  // element without the attribute counts too, so the same index gives "second", and 3 lies past
  // the last of the three.
  EXPECT_EQ(valueAt(1), "first");
  FrostelVariants variants;
  EXPECT_EQ(valueAt(0), "first");
  EXPECT_EQ(valueAt(1), "second");
  EXPECT_EQ(valueAt(2), "third");
  EXPECT_EQ(valueAt(3), "(none)");
}

// The shared binder declares its parameters before the guard exists, so it has MODELE and serves
// as the reference for the count; the second binder, declared under the guard, must have exactly
// one parameter fewer.
TEST(FrostelEngine, CameraBaseHasTenKeysAndNoModel) {
  vucCameraBaseBinder shared;
  ASSERT_TRUE(shared.DeclareParameters());
  ASSERT_NE(shared.FindParameter("MODELE"), nullptr);
  FrostelVariants variants;
  vucCameraBaseBinder binder;
  ASSERT_TRUE(binder.DeclareParameters());
  EXPECT_EQ(binder.GetParameterCount(), shared.GetParameterCount() - 1);
  EXPECT_EQ(binder.FindParameter("MODELE"), nullptr);
  const char* const keys[] = {"MAXX", "MAXY", "PX", "PY", "FX", "FY", "A1", "A2", "P1", "P2"};
  for (const char* key : keys) EXPECT_NE(binder.FindParameter(key), nullptr) << key;
  // Counts matches over the whole parameter list. A key declared twice would make 11 here, which
  // the lookups by name above would not reveal.
  int declared = 0;
  for (int32_t i = 0; i < binder.GetParameterCount(); ++i)
    for (const char* key : keys)
      if (binder.GetParameter(i)->GetName() == std::string(key)) ++declared;
  EXPECT_EQ(declared, 10);
}

// Halving the frame from 768 x 576 to 384 x 288 must halve the focal lengths, 665.1075 / 2 =
// 332.55375, and put the centre at 192, 144. No guard is needed: the shared defaults are what is
// checked.
TEST(FrostelEngine, DefaultCameraRescalesWithTheFrame) {
  const vucCameraBaseConfig section;
  EXPECT_EQ(section.parameters.width, 768);
  EXPECT_EQ(section.parameters.height, 576);
  EXPECT_NEAR(section.parameters.fx, 665.1075, 1e-4);
  EXPECT_DOUBLE_EQ(section.parameters.fy, section.parameters.fx);
  vusCameraParameters camera;
  camera.SetCurrent(section.parameters);
  camera.Rescale(384, 288);
  EXPECT_EQ(camera.current.width, 384);
  EXPECT_EQ(camera.current.height, 288);
  EXPECT_DOUBLE_EQ(camera.current.px, 192);
  EXPECT_DOUBLE_EQ(camera.current.py, 144);
  EXPECT_NEAR(camera.current.fx, 332.55, 0.01);
  EXPECT_NEAR(camera.current.fy, 332.55, 0.01);
  // Rescaling changes only the current set; the calibrated one keeps its full-size focal length.
  EXPECT_DOUBLE_EQ(camera.calibrated.fx, section.parameters.fx);

  // The two additions add up: a difference of 0.000000005 still counts as equal, 0.00000002 no
  // longer does, so the tolerance on fx lies between them.
  vusCameraParameterSet other = section.parameters;
  other.fx += 0.000000005;
  EXPECT_TRUE(vusCameraParameters::IsEqual(section.parameters, other));
  other.fx += 0.000000015;
  EXPECT_FALSE(vusCameraParameters::IsEqual(section.parameters, other));
  // Starts from an exact copy again so that the width is the only difference; a single pixel is
  // enough to make the sets unequal.
  other = section.parameters;
  other.width = 767;
  EXPECT_FALSE(vusCameraParameters::IsEqual(section.parameters, other));
}

// Loading a folder succeeds when it holds nothing to load and fails as soon as one library is
// refused, but a refusal does not keep the others out: the good library beside the broken one is
// still registered.
TEST(FrostelEngine, VideoLibrariesAreLoggedByDisplayName) {
  vuLoungeScratch scratch;
  vuLogCapture log;
  // An empty or missing folder goes unnoticed: its path line only.
  for (const std::string& folder : {scratch.Folder(), scratch.Folder() + "missing/"}) {
    log.Clear();
    EXPECT_TRUE(LoadVideoServiceLibraries(folder, vueVideoLibraryLog::DisplayNames));
    EXPECT_TRUE(log.Contains("[VIDEO DLL PATH] " + folder)) << log.Text();
    EXPECT_FALSE(log.Contains("No video dll found"));
    for (const vuLogCapture::Record& record : log.Records())
      EXPECT_EQ(record.level, vucLogLevel_Info) << folder << ": " << record.message;
  }

  // The second dot shows that only the last extension is cut for the display name:
  // vuVideoFoo.old.so becomes VUVIDEOFOO.OLD.
  std::filesystem::copy_file(VU_FROSTEL_VIDEO_FIXTURE, scratch.Folder() + "vuVideoFoo.old.so");
  std::ofstream(scratch.Folder() + "vuVideoBroken.so") << "not a library";
  // Counts are compared with this starting value, as services may already be registered in the
  // process.
  const int before = VideoServiceRegistryCount();
  EXPECT_FALSE(LoadVideoServiceLibraries(scratch.Folder(), vueVideoLibraryLog::DisplayNames));
  EXPECT_TRUE(log.Contains("[VIDEO DLL] Loaded video dll : VUVIDEOFOO.OLD "));
  EXPECT_TRUE(log.Contains("[VIDEO DLL] FAIL: Video dll load failed on :\nVUVIDEOBROKEN"));
  EXPECT_EQ(VideoServiceRegistryCount(), before + 1);
  VideoManagerReleaseLibraries();
  EXPECT_EQ(VideoServiceRegistryCount(), before);
  EXPECT_EQ(VideoLibraryDisplayName("/opt/Video/vuVideoCam.so"), "VUVIDEOCAM");

  // The path line names the folder as it was given, not as it is looked up.
  log.Clear();
  EXPECT_TRUE(LoadVideoServiceLibraries("NoSuchVideo/", vueVideoLibraryLog::DisplayNames));
  std::vector<std::string> messages;
  for (const vuLogCapture::Record& record : log.Records()) messages.push_back(record.message);
  // Compares the complete list, so a further line, such as one with the resolved path, would fail
  // the test.
  EXPECT_EQ(messages, (std::vector<std::string>{"[VIDEO DLL]", "[VIDEO DLL PATH] NoSuchVideo/"}));
}

// One library by its full path: loaded and registered with its service, or
// refused (unloaded, nothing registered); its caller writes the lines.
TEST(FrostelEngine, OneVideoLibraryLoadsByItsFullPath) {
  vuLoungeScratch scratch;
  const std::string good = scratch.Folder() + "vuVideoOne.so";
  const std::string broken = scratch.Folder() + "vuVideoBroken.so";
  std::filesystem::copy_file(VU_FROSTEL_VIDEO_FIXTURE, good);
  std::ofstream(broken) << "not a library";
  vuLogCapture log;
  const int before = VideoServiceRegistryCount();
  struct Case {
    std::string path;
    bool loads;
    int registered;
  };
  // The cases run in order on one registry, so the expected counts are running totals and the last
  // case depends on the one before it.
  const Case cases[] = {{broken, false, before},
                        {scratch.Folder() + "vuVideoMissing.so", false, before},
                        {good, true, before + 1},
                        {good, true, before + 1}};  // a second load registers nothing more
  for (const Case& c : cases) {
    EXPECT_EQ(LoadVideoServiceLibrary(c.path), c.loads) << c.path;
    EXPECT_EQ(VideoServiceRegistryCount(), c.registered) << c.path;
  }
  EXPECT_FALSE(log.Contains("[VIDEO DLL]")) << log.Text();
  // One release is enough although the good library was loaded twice.
  VideoManagerReleaseLibraries();
  EXPECT_EQ(VideoServiceRegistryCount(), before);
}

// The video module's start loads the libraries of the program's "Video/" folder.
TEST(FrostelEngine, VideoModuleStartLoadsTheLibraries) {
  // The guard must precede VideoModuleInit, since the libraries are loaded through the start hook
  // that it sets.
  FrostelVariants variants;
  vuLogCapture log;
  ASSERT_EQ(VideoModuleInit(), 0);
  EXPECT_TRUE(log.Contains("[VIDEO DLL]"));
  EXPECT_TRUE(log.Contains("[VIDEO DLL PATH] "));
  EXPECT_TRUE(log.Contains("Video/"));
  VideoModuleShutdown();
}

// The parts of a destination address go to standard output, not to the log.
TEST(FrostelEngine, UdpHostPartsGoToStandardOutput) {
  FrostelVariants variants;
  vuLogCapture log(-1);
  vuConsoleCapture console;
  uint32_t address = 0;
  ASSERT_TRUE(ParseUdpHostAddress("127.0.0.1", address));
  // Every part is followed by an underscore and a space, the last one included. The whole output
  // is compared, so nothing else may be printed.
  EXPECT_EQ(console.Out(), "127_ 0_ 0_ 1_ ");
  EXPECT_FALSE(log.Contains("127_")) << log.Text();
}

TEST(FrostelEngine, TrackerAndViewCorrelationNoticesGoToStandardOutput) {
  // Sets a known start, whatever ran earlier in the process, before the guard switches the notices
  // on.
  SetTrackerNoticesOnStandardOutput(false);
  {
    FrostelVariants variants;
    EXPECT_TRUE(TrackerNoticesOnStandardOutput());
    EXPECT_TRUE(CamAugmentationMatrixNoticesOnConsole());
    // The view correlation's messages on standard output; the frontal
    // engines' own reports stay in the log.
    EXPECT_TRUE(FaceEngineVariant().viewCorrelationOnConsole);
    EXPECT_FALSE(FaceEngineVariant().consoleReports);
  }
  EXPECT_FALSE(TrackerNoticesOnStandardOutput());
  EXPECT_FALSE(CamAugmentationMatrixNoticesOnConsole());
}

// Console writer for ConsoleLinesCarryLevelCategoryAndSource: the context is the string to append
// to. It adds no separator, so the line ends in the result come from the listener.
void Collect(int, const char* text, void* context) { *static_cast<std::string*>(context) += text; }

// The forest's refinement texts are log records at warning level; building
// and testing write nothing.
TEST(FrostelEngine, ForestRefinementIsLoggedAtWarningLevel) {
  FrostelVariants variants;
  image_classification_forest forest(8, 8, 3, 3, 2, nullptr);
  vuLogCapture log;
  ASSERT_TRUE(forest.create_trees_at_random());
  vuRampPatchGenerator generator;
  // The 3 is the number of refinement rounds: it gives the countdown 3, 2, 1 and the "3 calls" in
  // the closing text expected below.
  ASSERT_TRUE(forest.refine(&generator, false, nullptr, 3));
  ASSERT_TRUE(forest.test(&generator, false, nullptr, 2));
  std::vector<std::string> texts;
  for (const vuLogCapture::Record& record : log.Records()) {
    // "FOREST:" with its colon does not occur in "FOREST REFINEMENT: 3...", so the countdown lines
    // get past this filter.
    if (record.message.find("FOREST:") != std::string::npos ||
        record.message.find("Random tree") != std::string::npos)
      continue;  // the tree nodes' and building lines are not the refinement's
    // Leaving out the first letter matches both "Refinement" and "refinement"; the capitals need
    // their own search.
    if (record.message.find("efinement") == std::string::npos &&
        record.message.find("REFINEMENT") == std::string::npos) {
      EXPECT_EQ(record.message.find("GENERATING TESTING SET"), std::string::npos) << record.message;
      continue;
    }
    EXPECT_EQ(record.level, vucLogLevel_Warning) << record.message;
    texts.push_back(record.message);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "FOREST REFINEMENT: 3...    \r", "FOREST REFINEMENT: 2...    \r",
                       "FOREST REFINEMENT: 1...    \r", "Reweighted refinement:",
                       "Forest refinement done (3 calls to generate_random_examples).            "}));
}

// One record is logged three times with changes in between: without options, with the category
// option, then with level 0 and no options. This shows which part of the line each setting
// controls.
TEST(FrostelEngine, ConsoleLinesCarryLevelCategoryAndSource) {
  FrostelVariants variants;
  // The manager must exist before its category names are extended below.
  ASSERT_EQ(LogInit(), 0);
  std::string written;
  LogSetConsoleWriter(&Collect, &written);
  vucConsoleLogListener console;
  vucLogRecord record;
  record.level = vucLogLevel_Warning;
  record.message = "camera lost";
  // The path has backslashes, yet the line must show only the file name after the last of them.
  record.file = "video\\Video\\vuVideoChannel.cpp";
  record.line = 42;
  console.Log(record);
  g_LogManager->m_categoryNames.push_back("VIDEO");
  // The new name was appended last, so its index is size - 1.
  record.category = static_cast<int32_t>(g_LogManager->m_categoryNames.size() - 1);
  console.SetOptions(vucLogListener_Category);
  console.Log(record);
  // Level 0 drops the level bracket, and clearing the options drops the category although the
  // record still holds its index.
  record.level = 0;
  console.SetOptions(0);
  console.Log(record);
  g_LogManager->m_categoryNames.pop_back();
  // The writer holds a pointer to the local string, so it is detached before that string goes out
  // of scope.
  LogSetConsoleWriter(nullptr, nullptr);
  LogShutdown();
  EXPECT_EQ(written, std::string("[") + LogLevelName(vucLogLevel_Warning) +
                         "] camera lost [vuVideoChannel.cpp:42]\n[" +
                         LogLevelName(vucLogLevel_Warning) +
                         "] [VIDEO] camera lost [vuVideoChannel.cpp:42]\ncamera lost "
                         "[vuVideoChannel.cpp:42]\n");
}

}  // namespace
