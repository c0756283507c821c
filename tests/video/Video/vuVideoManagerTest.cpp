/*
 * Tests the process-wide list of video services: how services enter it, in what order they are
 * found by type, and how service libraries are loaded from a path or a folder and released again.
 * The tests watch the manager from outside, through the counters of the synthetic services, the
 * captured log and environment variables that the fixture library changes. Later tests do the same
 * through the module start and shutdown, with real channel opens. The list outlives each test and
 * holds plain pointers, so a service has to be unregistered before it goes out of scope; the
 * fixture's teardown does this for its own three services and then expects an empty list.
 */
#include "video/Video/vuVideoManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/Base/vuMainModule.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "tests/core/System/vuSystemTestSupport.h"
#include "tests/video/Video/vuVideoTestSupport.h"
#include "video/Video/vuVideoCaptureFile.h"
#include "video/Video/vuVideoChannel.h"
#include "video/Video/vuVideoSenderFile.h"
#include "video/Video/vuVideoServiceFile.h"
#include "vuLogCapture.h"

namespace {

using vuTest::SyntheticService;

// The built-in service the manager loads, made on first use.
SyntheticService* s_builtIn = nullptr;
// A running total over all tests, not reset between them, so a test compares it with a value it
// read earlier.
int s_builtInDeletes = 0;
// Returns the same pointer until BuiltInDelete runs, so a repeated load offers the manager a
// service it already has.
vucVideoService* BuiltInInstance() {
  if (!s_builtIn) s_builtIn = new SyntheticService(0);
  return s_builtIn;
}
// Clearing the pointer lets the next BuiltInInstance call make a new service, which the load,
// unload, acquire sequence below depends on.
void BuiltInDelete() {
  delete s_builtIn;
  s_builtIn = nullptr;
  ++s_builtInDeletes;
}

class VideoManagerTest : public ::testing::Test {
 protected:
  // Runs after the test body but before the member services are destroyed, the last moment at
  // which their pointers can be taken out of the list. Unregistering one that a test did not
  // register does nothing.
  void TearDown() override {
    for (vucVideoService* s : {static_cast<vucVideoService*>(&first),
                               static_cast<vucVideoService*>(&second),
                               static_cast<vucVideoService*>(&other)})
      VideoManagerUnregisterService(s);
    VideoManagerReleaseLibraries();
    VideoManagerUnload();
    // Comes after the unload, which still needs the delete function set here. Clearing both lets
    // the next test start without a built-in service.
    VideoManagerSetBuiltInService(nullptr, nullptr);
    EXPECT_EQ(VideoServiceRegistryCount(), 0);
  }

  // Two services share type 3 so that a test can tell which of them is preferred; the third has
  // its own type.
  SyntheticService first{3};
  SyntheticService second{3};
  SyntheticService other{4};
};

TEST_F(VideoManagerTest, RegistryPutsNewServicesFirstAndOnce) {
  EXPECT_EQ(VideoManagerRegisterService(nullptr), -1);
  EXPECT_EQ(VideoManagerRegisterService(&first), 0);
  EXPECT_EQ(VideoManagerRegisterService(&other), 0);
  EXPECT_EQ(VideoManagerRegisterService(&second), 0);
  // The result is the service's index. After first, other and second have each gone in at the
  // front, the order is second, other, first, so registering first again gives 2 and does not move
  // it.
  EXPECT_EQ(VideoManagerRegisterService(&first), 2);  // already there
  ASSERT_EQ(VideoServiceRegistryCount(), 3);
  EXPECT_EQ(VideoServiceRegistryGet(0), &second);
  EXPECT_EQ(VideoServiceRegistryGet(2), &first);
  EXPECT_EQ(VideoServiceRegistryGet(3), nullptr);
  EXPECT_EQ(VideoServiceRegistryGet(-1), nullptr);

  // The first service of the type, from index 0, prepares and creates.
  vucVideoCapture* capture = VideoServiceCreateCapture(3);
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(second.preparations, 1);
  EXPECT_EQ(first.preparations, 0);
  // The test owns this capture. Its destructor counts into the service that made it, so it has to
  // go before that service does.
  delete capture;
  EXPECT_EQ(VideoServiceCreateCapture(1), nullptr);

  // Enumeration passes over a service that reports itself unavailable, while second, of the same
  // type, is still asked.
  first.available = false;
  VideoServicesEnumerateDevices();
  EXPECT_EQ(first.enumerations, 0);
  EXPECT_EQ(second.enumerations, 1);
  EXPECT_EQ(other.enumerations, 1);
  vucVideoCaptureConfig config;
  // Selection goes by the configuration's type: 4 reaches other and leaves the type 3 services
  // alone.
  config.type = 4;
  VideoServicesSelectDevice(&config);
  EXPECT_EQ(other.selections, 1);
  EXPECT_EQ(second.selections, 0);

  VideoManagerUnregisterService(&other);
  VideoManagerUnregisterService(&other);  // not registered: nothing
  EXPECT_EQ(VideoServiceRegistryCount(), 2);
  VideoManagerReleaseLibraries();  // only built-in services: nothing changes
  EXPECT_EQ(VideoServiceRegistryCount(), 2);
}

TEST_F(VideoManagerTest, LoadRegistersTheBuiltInServiceOnce) {
  vuLogCapture log;
  EXPECT_FALSE(VideoManagerLoad());
  EXPECT_TRUE(
      log.Contains("[VIDEO STATIC] INTERNAL (on module load) : not successful: instance is null"));

  VideoManagerSetBuiltInService(BuiltInInstance, BuiltInDelete);
  EXPECT_TRUE(VideoManagerLoad());
  EXPECT_TRUE(VideoManagerLoad());
  EXPECT_EQ(VideoServiceRegistryCount(), 1);
  EXPECT_EQ(VideoServiceRegistryGet(0), s_builtIn);
  const int deletes = s_builtInDeletes;
  // One unload undoes both loads above, because plain loads are not counted. The acquire and
  // release pair further down is.
  VideoManagerUnload();
  EXPECT_EQ(VideoServiceRegistryCount(), 0);
  EXPECT_EQ(s_builtIn, nullptr);
  EXPECT_EQ(s_builtInDeletes, deletes + 1);

  // The shared use: the first acquire loads, the last release unloads.
  EXPECT_TRUE(VideoManagerAcquire());
  EXPECT_TRUE(VideoManagerAcquire());
  VideoManagerRelease();
  EXPECT_EQ(VideoServiceRegistryCount(), 1);
  VideoManagerRelease();
  EXPECT_EQ(VideoServiceRegistryCount(), 0);
  VideoManagerRelease();  // one too many: nothing
}

TEST_F(VideoManagerTest, ServiceLibraryIsLoadedOnceAndDeletedBeforeUnloading) {
  vuTest::ScopedEnvironment gets("VU_FIXTURE_SERVICE_GETS", std::nullopt);
  // Both variables start unset so that the values read below come from this test. They are
  // restored when the body ends, before the teardown, and a library released there can set the
  // deleted mark again; a test that reads the mark therefore clears it first.
  vuTest::ScopedEnvironment deleted("VU_FIXTURE_SERVICE_DELETED", std::nullopt);
  VideoManagerRegisterService(&first);

  ASSERT_TRUE(VideoManagerLoadLibrary(VU_VIDEO_SERVICE_FIXTURE));
  // The second load of the same path succeeds without asking the library for its service again, so
  // the count of gets stays at 1.
  EXPECT_TRUE(VideoManagerLoadLibrary(VU_VIDEO_SERVICE_FIXTURE));
  ASSERT_EQ(VideoServiceRegistryCount(), 2);
  EXPECT_STREQ(std::getenv("VU_FIXTURE_SERVICE_GETS"), "1");
  vucVideoService* library = VideoServiceRegistryGet(1);  // after the built-in one
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->GetName(), "Video fixture");
  EXPECT_EQ(library->GetType(), 6);

  // Unregistering a library's service removes its entry, library and all,
  // with a warning. The library stays loaded (the service's code is in it);
  // a load is then a new load, and the release does not see the removed one.
  {
    vuLogCapture log;
    VideoManagerUnregisterService(library);
    EXPECT_TRUE(log.Contains("[VIDEO STATIC] INTERNAL (on unregister service) : dll handle is not "
                             "null, but should be : could be unregistered incorrectly"));
  }
  EXPECT_EQ(VideoServiceRegistryCount(), 1);
  EXPECT_EQ(VideoServiceCreateCapture(6), nullptr);
  EXPECT_EQ(library->GetName(), "Video fixture");
  VideoManagerReleaseLibraries();
  EXPECT_EQ(std::getenv("VU_FIXTURE_SERVICE_DELETED"), nullptr);
  ASSERT_TRUE(VideoManagerLoadLibrary(VU_VIDEO_SERVICE_FIXTURE));
  EXPECT_STREQ(std::getenv("VU_FIXTURE_SERVICE_GETS"), "2");
  ASSERT_EQ(VideoServiceRegistryCount(), 2);

  // The library's own delete function runs here, and its code must still be loaded for that.
  // Afterwards only the service registered by hand is left.
  VideoManagerReleaseLibraries();
  EXPECT_STREQ(std::getenv("VU_FIXTURE_SERVICE_DELETED"), "1");
  ASSERT_EQ(VideoServiceRegistryCount(), 1);
  EXPECT_EQ(VideoServiceRegistryGet(0), &first);

  // Loaded again after the release: a new load.
  ASSERT_TRUE(VideoManagerLoadLibrary(VU_VIDEO_SERVICE_FIXTURE));
  EXPECT_STREQ(std::getenv("VU_FIXTURE_SERVICE_GETS"), "3");
}

TEST_F(VideoManagerTest, LibrariesWithoutAServiceAreRefused) {
  vuLogCapture log;
  EXPECT_FALSE(VideoManagerLoadLibrary(""));
  EXPECT_FALSE(VideoManagerLoadLibrary("/nowhere/vuVideoMissing.so"));
  EXPECT_TRUE(log.Contains("[VIDEO DLL] FAIL: Video dll load failed on :\n/nowhere/vuVideoMissing.so"));
  EXPECT_FALSE(VideoManagerLoadLibrary("libm.so.6"));  // loads, but exports no service
  EXPECT_EQ(VideoServiceRegistryCount(), 0);
}

// Uses no fixture, so the test has to unregister its local service itself at the end.
TEST(VideoModule, StartMakesTheChannelConfigurationsAndStopReleasesLibraries) {
  vuTest::ScratchDirectory scratch;
  vuTest::ScopedEnvironment tmp("TMPDIR", scratch.Path());
  vuTest::ScopedEnvironment deleted("VU_FIXTURE_SERVICE_DELETED", std::nullopt);
  vuTest::ManualVideoClock clock;
  SyntheticService service{3};

  auto request = std::make_unique<vucVideoCaptureConfig>();
  // Sets type 3, which is what leads the channel to the synthetic service above.
  vuTest::MakeLiveConfig(*request);
  VideoManagerRegisterService(&service);
  EXPECT_EQ(VideoChannelOpen(request.get()), -1);  // no channel configurations yet

  ASSERT_EQ(VideoModuleInit(), 0);
  ASSERT_TRUE(VideoManagerLoadLibrary(VU_VIDEO_SERVICE_FIXTURE));
  const int channel = VideoChannelOpen(request.get());
  ASSERT_GE(channel, 0);
  ASSERT_NE(VideoChannelGetConfig(channel), nullptr);

  // Shutdown closes the open channel, which destroys its capture, and releases the library. The
  // service registered by hand stays, hence the count of 1 below.
  EXPECT_EQ(VideoModuleShutdown(), 0);
  EXPECT_EQ(VideoChannelGetConfig(channel), nullptr);  // closed with the configurations
  EXPECT_EQ(service.destroyed, 1);
  EXPECT_STREQ(std::getenv("VU_FIXTURE_SERVICE_DELETED"), "1");
  EXPECT_EQ(VideoServiceRegistryCount(), 1);
  VideoManagerUnregisterService(&service);
}

}  // namespace

namespace {

// Keeps the trailing slash: "/a/b/x.so" gives "/a/b/". Without any slash, find_last_of returns
// npos, adding 1 wraps to 0, and the result is empty.
std::string FixtureFolder() {
  const std::string path = VU_VIDEO_SERVICE_FIXTURE;
  return path.substr(0, path.find_last_of('/') + 1);
}

TEST_F(VideoManagerTest, LibraryFolderLoadsItsServicesAfterTheBuiltInOnes) {
  vuTest::ScratchDirectory scratch;
  vuTest::ScopedEnvironment deleted("VU_FIXTURE_SERVICE_DELETED", std::nullopt);
  vuLogCapture log;
  VideoManagerRegisterService(&first);
  // Loading a folder must leave the working directory as it was, which is checked after a success
  // and again after a failure.
  const std::string before = std::filesystem::current_path().string();

  EXPECT_TRUE(LoadVideoServiceLibraries(FixtureFolder()));
  EXPECT_EQ(std::filesystem::current_path().string(), before);
  EXPECT_TRUE(log.Contains("[VIDEO DLL PATH] " + FixtureFolder()));
  ASSERT_EQ(VideoServiceRegistryCount(), 2);
  EXPECT_EQ(VideoServiceRegistryGet(0), &first);
  EXPECT_EQ(VideoServiceRegistryGet(1)->GetName(), "Video fixture");
  // A built-in service registered later still comes first.
  VideoManagerRegisterService(&other);
  // The order is now other, first, then the library's service: new built-in services go to the
  // front, ahead of the libraries.
  EXPECT_EQ(VideoServiceRegistryGet(0), &other);
  VideoManagerReleaseLibraries();
  EXPECT_STREQ(std::getenv("VU_FIXTURE_SERVICE_DELETED"), "1");
  EXPECT_EQ(VideoServiceRegistryCount(), 2);

  // A folder without libraries is no failure; a library that does not load is.
  EXPECT_TRUE(LoadVideoServiceLibraries(scratch.Path()));
  EXPECT_TRUE(log.Contains("[VIDEO DLL] FAIL: No video dll found within the specified video dll path"));
  // Matches the library name pattern but cannot be loaded. It makes the whole call return false
  // without stopping the other file from loading: two built-in services plus the copy give 3.
  std::ofstream(scratch.Path() + "/vuVideoBroken.so") << "not a library";
  std::filesystem::copy_file(VU_VIDEO_SERVICE_FIXTURE, scratch.Path() + "/vuVideoCopy.so");
  EXPECT_FALSE(LoadVideoServiceLibraries(scratch.Path()));
  EXPECT_TRUE(log.Contains("[VIDEO DLL] FAIL: Video dll load failed on :"));
  EXPECT_EQ(VideoServiceRegistryCount(), 3);  // the copy loaded all the same
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// Each match is loaded as its name up to the first dot, upper-cased, with
// ".so", found regardless of case; the folder is taken as given from the
// current directory and logged as given.
TEST_F(VideoManagerTest, MatchesLoadUnderTheirNameCutAtTheFirstDot) {
  vuTest::ScratchDirectory scratch;
  vuTest::ScopedEnvironment deleted("VU_FIXTURE_SERVICE_DELETED", std::nullopt);
  std::filesystem::create_directories(scratch.Path("lib"));
  // Cut at the first dot, this name becomes VUVIDEOFOO.so, and no file of that name exists yet in
  // any case, so the first attempt fails.
  std::filesystem::copy_file(VU_VIDEO_SERVICE_FIXTURE, scratch.Path("lib/vuVideoFoo.old.so"));
  vuTest::ScopedCurrentDirectory inside(scratch.Path());
  {
    vuLogCapture log;
    EXPECT_FALSE(LoadVideoServiceLibraries("lib"));
    EXPECT_TRUE(log.Contains("[VIDEO DLL PATH] lib")) << log.Text();
    EXPECT_TRUE(log.Contains("[VIDEO DLL] FAIL: Video dll load failed on :\nVUVIDEOFOO")) << log.Text();
    EXPECT_EQ(VideoServiceRegistryCount(), 0);
  }
  // Now both files lead to this one: its own name and the cut name of the other are equal apart
  // from case.
  std::filesystem::copy_file(VU_VIDEO_SERVICE_FIXTURE, scratch.Path("lib/vuvideofoo.so"));
  vuLogCapture log;
  EXPECT_TRUE(LoadVideoServiceLibraries("lib"));
  // Both matches load (the second one is the library loaded already): two lines.
  const std::string text = log.Text(), line = "[VIDEO DLL] Loaded video dll : VUVIDEOFOO ";
  const size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  // The search starts behind the first hit, so a second, separate line is needed. Two lines but
  // one entry show that the repeated load added nothing.
  EXPECT_NE(text.find(line, first + line.size()), std::string::npos) << text;
  EXPECT_EQ(VideoServiceRegistryCount(), 1);
}

// The device refresh asks the services of kind 0, available or not; the
// channels of the service programs refresh that way before a device opens.
TEST_F(VideoManagerTest, DeviceRefreshAsksTheServicesOfKindZeroOnly) {
  vuTest::ScratchDirectory scratch;
  vuTest::ScopedEnvironment tmp("TMPDIR", scratch.Path());
  vuTest::ManualVideoClock clock;
  SyntheticService device{0}, unavailable{0}, live{3};
  unavailable.available = false;
  for (vucVideoService* s : {static_cast<vucVideoService*>(&device),
                             static_cast<vucVideoService*>(&unavailable),
                             static_cast<vucVideoService*>(&live)})
    VideoManagerRegisterService(s);
  // Unlike VideoServicesEnumerateDevices, this also asks an unavailable service, and it leaves out
  // kinds other than 0.
  VideoManagerRefreshDevices();
  EXPECT_EQ(device.enumerations, 1);
  EXPECT_EQ(unavailable.enumerations, 1);
  EXPECT_EQ(live.enumerations, 0);

  // With this policy, opening a channel refreshes the devices first: the count of device goes from
  // 1 to 2 although the channel itself uses the type 3 service.
  VideoChannelSetPolicy(std::make_unique<vucServiceChannelPolicy>());
  ASSERT_EQ(VideoModuleInit(), 0);
  auto request = std::make_unique<vucVideoCaptureConfig>();
  vuTest::MakeLiveConfig(*request);
  EXPECT_GE(VideoChannelOpen(request.get()), 0);
  EXPECT_EQ(device.enumerations, 2);
  EXPECT_EQ(live.enumerations, 0);
  // Closes the channel while live still exists, since the capture's destructor counts into that
  // service.
  EXPECT_EQ(VideoModuleShutdown(), 0);
  VideoChannelSetPolicy(nullptr);
  // The teardown knows only the fixture's members, so these local services have to be taken out
  // here, before their pointers go stale.
  for (vucVideoService* s : {static_cast<vucVideoService*>(&device),
                             static_cast<vucVideoService*>(&unavailable),
                             static_cast<vucVideoService*>(&live)})
    VideoManagerUnregisterService(s);
}

TEST_F(VideoManagerTest, BareLibraryNamesAreLookedForInTheProgramsFolderOnly) {
  vuLogCapture log;
  // The fixture lies below the program's folder, and the system loader's
  // search is never asked.
  EXPECT_FALSE(VideoManagerLoadLibrary("vuVideoFixture.so"));
  // A name the system loader would normally find on Linux, so the refusal shows that its search is
  // not used.
  EXPECT_FALSE(VideoManagerLoadLibrary("libc.so.6"));
  EXPECT_EQ(VideoServiceRegistryCount(), 0);
}

TEST_F(VideoManagerTest, SendersComeFromTheServiceOfTheirTypesKind) {
  ASSERT_TRUE(VideoManagerLoad(FileVideoServiceGet));
  // A sender type is first turned into a service kind: 1 leads to 5, the file service, and 0 leads
  // to 4. Types such as 5 and 6 stand for themselves, and only kind 5 is registered here.
  std::unique_ptr<vucVideoSender> file(VideoServiceCreateSender(1));
  EXPECT_NE(dynamic_cast<vucVideoSenderFile*>(file.get()), nullptr);
  EXPECT_EQ(VideoServiceCreateSender(0), nullptr);  // kind 4: no such service
  std::unique_ptr<vucVideoSender> same(VideoServiceCreateSender(5));  // other types: their kind
  EXPECT_NE(same, nullptr);
  EXPECT_EQ(VideoServiceCreateSender(6), nullptr);
  std::unique_ptr<vucVideoCapture> capture(VideoServiceCreateCapture(5));
  EXPECT_NE(dynamic_cast<vucVideoCaptureFile*>(capture.get()), nullptr);
  vuLogCapture log;
  VideoServicesEnumerateDevices();
  EXPECT_TRUE(log.Contains("File Capture"));
  // Checks the source name recorded with the message. It applies to records whose text matches
  // exactly, newline included.
  for (const auto& record : log.Records()) {
    if (record.message == "File Capture\n") {
      EXPECT_EQ(record.file, "vuVideoServiceFile");
    }
  }
  // Takes out the service loaded through its own getter above. The senders and the capture are
  // still alive and are deleted after it, at the end of the test.
  VideoManagerReleaseService(FileVideoServiceGet, FileVideoServiceDelete);
  EXPECT_EQ(VideoServiceRegistryCount(), 0);
}

}  // namespace
