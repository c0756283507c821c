#pragma once
// The registry of video services: services built into the program (the
// device service, registered when the manager is loaded) and services that
// came from a video-service library, each kept with its library. Built-in
// services go to the front, library services to the back, so a search by
// type meets the built-in ones first (the most recent first). Start-up and
// shut-down thread only; no lock.

#include <string>
#include <vector>

class vucVideoCapture;
class vucVideoCaptureConfig;
class vucVideoSender;
class vucVideoService;

/// The process-wide built-in service: `instance` makes it on first use (null
/// when it cannot), `destroy` deletes it and forgets it.
using vucVideoServiceInstanceFunction = vucVideoService* (*)();
using vucVideoServiceDeleteFunction = void (*)();

/// Names the built-in device service that VideoManagerLoad registers; the
/// device layer calls it at start-up. Null functions remove it.
void VideoManagerSetBuiltInService(vucVideoServiceInstanceFunction instance,
                                   vucVideoServiceDeleteFunction destroy);

/// Registers the built-in service; false (logged) when there is none.
bool VideoManagerLoad();
/// The same with the given service function (a program's own built-in service).
bool VideoManagerLoad(vucVideoServiceInstanceFunction instance);
/// Unregisters the service the last load registered and deletes it through
/// the built-in delete function.
void VideoManagerUnload();

/// The shared use of the application's video objects: the first acquire
/// loads the manager, the last release unloads it. Acquire answers the load.
bool VideoManagerAcquire();
void VideoManagerRelease();

/// Puts a built-in service at the front; a service already registered is
/// not added again. Its index, or -1 for null.
int VideoManagerRegisterService(vucVideoService* service);
/// Removes the service (not deleted). A library's own service is removed with
/// its library entry and a warning; the library stays loaded (its service's
/// code is in it) and the release of the libraries no longer sees it.
void VideoManagerUnregisterService(vucVideoService* service);

/// A program's own built-in service through its pair of instance functions:
/// obtains it, unregisters it and deletes it.
void VideoManagerReleaseService(vucVideoServiceInstanceFunction instance,
                                vucVideoServiceDeleteFunction destroy);

/// Loads a video-service library once (a second call with the same name only
/// answers true), takes its service from "vuGetVideoService" and appends it.
/// A path is loaded from its folder only, a bare name from the program's
/// folder only (never through the system loader's search). False (logged)
/// when the library, the entry point or the service is missing.
bool VideoManagerLoadLibrary(const std::string& fileName);
/// Loads the library at `fileName` (a bare name: from the program's folder),
/// takes its service from "vuGetVideoService" and registers service and
/// library; true when it did, or when the library or its service is
/// registered already. A library that does not load, lacks the entry point or
/// gives no service is unloaded: false. Nothing is logged.
bool LoadVideoServiceLibrary(const std::string& fileName);
/// How LoadVideoServiceLibraries names the libraries in its log lines.
enum class vueVideoLibraryLog {
  /// The folder as given, relative to the current directory. Each match is
  /// loaded as the file named by its name up to the first dot, upper-cased,
  /// with ".so" (looked up regardless of case), and logged by that name; a
  /// match whose such file is missing fails. A folder without any library,
  /// or a missing one, is a warning (and no failed listing).
  FirstDotNames,
  /// Each match loaded as found and logged by its file name up to its last
  /// dot, upper-cased; the folder relative to the program's folder (empty:
  /// that folder), its path line naming it as given; no line for an empty
  /// folder.
  DisplayNames,
};

/// Loads every "vuVideo*.so" of the folder (the video library folder,
/// VIDEO_DLL_PATH) in name order. True when every match loaded, also when
/// there is none; the current directory is left alone.
bool LoadVideoServiceLibraries(const std::string& folder,
                               vueVideoLibraryLog log = vueVideoLibraryLog::FirstDotNames);
/// The name a library is logged under with DisplayNames: "vuVideoFoo.old.so"
/// gives "VUVIDEOFOO.OLD".
std::string VideoLibraryDisplayName(const std::string& fileName);
/// Ends every library service: calls the library's "vuDeleteVideoService",
/// unloads the library and removes the entry. Built-in services stay.
void VideoManagerReleaseLibraries();

int VideoServiceRegistryCount();
/// The i-th service, or null.
vucVideoService* VideoServiceRegistryGet(int index);
/// The first service of the type prepares (0) and creates a capture; null
/// when no service has the type.
vucVideoCapture* VideoServiceCreateCapture(int type);
/// The first service of the sender type's kind (type 1: 5, the file
/// service; type 0: 4; any other: itself) prepares (0) and creates a sender;
/// null when no service has the kind.
vucVideoSender* VideoServiceCreateSender(int type);
/// Every service of kind 0 (the device services) refreshes its device list.
void VideoManagerRefreshDevices();
/// Every available service lists its devices.
void VideoServicesEnumerateDevices();
/// Every service of the configuration's type selects its device.
void VideoServicesSelectDevice(vucVideoCaptureConfig* config);
