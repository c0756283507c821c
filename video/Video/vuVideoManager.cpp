/*
 * Keeps one ordered registry of video services, some registered directly and some taken from
 * shared libraries, and answers requests for senders, captures and device work by walking it from
 * front to back. Direct registration inserts at the front and library loading appends at the back,
 * so for a request that takes the first match, a directly registered service wins over a library's
 * of the same type. Acquire and Release count users around one load and unload of the built-in
 * service. The state is file-level and unlocked, so calls that change the registry must not
 * overlap with others.
 */
#include "video/Video/vuVideoManager.h"

#include <algorithm>
#include <memory>

#include "core/Base/vuString.h"
#include "core/Config/vuVideoCaptureConfig.h"
#include "core/Log/vuLog.h"
#include "core/System/vuDirectoryParser.h"
#include "core/System/vuFile.h"
#include "core/System/vuSharedLibrary.h"
#include "video/Video/vuVideoService.h"

namespace {

const char kNoInstance[] =
    "[VIDEO STATIC] INTERNAL (on module load) : not successful: instance is null\n";
const char kLibraryService[] =
    "[VIDEO STATIC] INTERNAL (on unregister service) : dll handle is not null, but should be : "
    "could be unregistered incorrectly\n";
const char kLibraryFailed[] = "[VIDEO DLL] FAIL: Video dll load failed on :\n%s";
const char kLibraryLoaded[] = "[VIDEO DLL] Loaded video dll : %s ";
const char kLibraries[] = "[VIDEO DLL]";
const char kLibraryPath[] = "[VIDEO DLL PATH] %s";
const char kNoLibrary[] = "[VIDEO DLL] FAIL: No video dll found within the specified video dll path:\n%s";
const char kLibraryPattern[] = "vuVideo*.so";
const char kLibraryExtension[] = ".so";
const char kGetService[] = "vuGetVideoService";
const char kDeleteService[] = "vuDeleteVideoService";

// The entry owns the library handle but not the service, which is a plain pointer and is destroyed
// through the delete functions. A library's service must not be used once its handle is unloaded.
struct Entry {
  vucVideoService* service;
  std::unique_ptr<vucSharedLibrary> library;  ///< null for a built-in service
  std::string libraryName;
};

// Order is meaningful: the create functions stop at the first entry of the wanted type.
std::vector<Entry> s_registry;
// Libraries whose service was unregistered: out of the registry, and loaded
// until the process ends (the removed service's code is theirs).
std::vector<std::unique_ptr<vucSharedLibrary>> s_removed;
vucVideoServiceInstanceFunction s_builtInInstance = nullptr;
vucVideoServiceDeleteFunction s_builtInDelete = nullptr;
vucVideoService* s_loaded = nullptr;  ///< the service the last VideoManagerLoad registered
int s_uses = 0;

// Identity is the pointer, not the service's type. The index holds until the next insertion or
// removal.
int Find(const vucVideoService* service) {
  for (size_t i = 0; i < s_registry.size(); ++i)
    if (s_registry[i].service == service) return static_cast<int>(i);
  return -1;
}

}  // namespace

void VideoManagerSetBuiltInService(vucVideoServiceInstanceFunction instance,
                                   vucVideoServiceDeleteFunction destroy) {
  s_builtInInstance = instance;
  s_builtInDelete = destroy;
}

bool VideoManagerLoad() { return VideoManagerLoad(s_builtInInstance); }

// Without a function, or when it returns null, the registry and s_loaded stay as they were.
bool VideoManagerLoad(vucVideoServiceInstanceFunction instance) {
  vucVideoService* service = instance ? instance() : nullptr;
  if (!service) {
    VU_LOG_WARNING(kNoInstance);
    return false;
  }
  VideoManagerRegisterService(service);
  s_loaded = service;
  return true;
}

void VideoManagerUnload() {
  if (!s_loaded) return;
  // Unregistering comes before the delete function, so the registry never holds a pointer to a
  // destroyed service.
  VideoManagerUnregisterService(s_loaded);
  s_loaded = nullptr;
  if (s_builtInDelete) s_builtInDelete();
}

bool VideoManagerAcquire() {
  // The count rises even when the load fails, so a failed call still needs its release. After such
  // a failure a second call takes the count from 1 to 2 and returns false without trying again; a
  // new attempt needs the count back at 0.
  if (s_uses++ == 0) return VideoManagerLoad();
  return s_loaded != nullptr;
}

void VideoManagerRelease() {
  // A release without a matching acquire is ignored, which keeps the count from going negative.
  if (s_uses <= 0) return;
  if (--s_uses == 0) VideoManagerUnload();
}

int VideoManagerRegisterService(vucVideoService* service) {
  if (!service) return -1;
  const int existing = Find(service);
  if (existing >= 0) return existing;
  // Inserting at the front moves each present entry up by one: a service at index 0 is at 1
  // afterwards, so indexes got earlier are stale.
  s_registry.insert(s_registry.begin(), Entry{service, nullptr, std::string()});
  return 0;
}

void VideoManagerUnregisterService(vucVideoService* service) {
  const int index = Find(service);
  if (index < 0) return;
  if (s_registry[index].library) {
    VU_LOG_WARNING(kLibraryService);
    // The handle is moved out before the erase below, which would otherwise destroy it together
    // with the entry.
    s_removed.push_back(std::move(s_registry[index].library));
  }
  s_registry.erase(s_registry.begin() + index);
}

void VideoManagerReleaseService(vucVideoServiceInstanceFunction instance,
                                vucVideoServiceDeleteFunction destroy) {
  vucVideoService* service = instance ? instance() : nullptr;
  if (!service) return;
  // Cleared so that a later VideoManagerUnload returns early instead of running the delete
  // function for a service already released here.
  if (service == s_loaded) s_loaded = nullptr;
  VideoManagerUnregisterService(service);
  if (destroy) destroy();
}

bool LoadVideoServiceLibrary(const std::string& fileName) {
  if (fileName.empty()) return false;
  // A library loaded already loads again as the system's loader answers it:
  // a success that is not registered twice.
  for (const Entry& entry : s_registry)
    if (entry.library && entry.libraryName == fileName) return true;

  // Only the named folder, or the program's own: never the loader's search path.
  std::string folder, name = fileName;
  // "/opt/a/vuVideoX.so" splits into "/opt/a/" and "vuVideoX.so". A name that ends in a slash
  // leaves the second part empty and fails below.
  const size_t slash = fileName.find_last_of('/');
  if (slash != std::string::npos) {
    folder = fileName.substr(0, slash + 1);
    name = fileName.substr(slash + 1);
  } else {
    GetEngineModuleDirectory(folder);
  }
  auto library = std::make_unique<vucSharedLibrary>();
  vucVideoService* service = nullptr;
  if (!name.empty() && !folder.empty() &&
      library->LoadFromFolders(name.c_str(), std::vector<std::string>{folder}) == 0) {
    auto get = reinterpret_cast<vucGetVideoServiceFunction>(library->GetFunction(kGetService));
    if (get) service = get();
  }
  // One exit for three failures: the library did not load, it lacks the service function, or that
  // function returned null.
  if (!service) {
    library->Unload();
    return false;
  }
  // The same library under another name: the entry already holds it.
  if (Find(service) >= 0)
    library->Unload();
  else
    s_registry.push_back(Entry{service, std::move(library), fileName});
  return true;
}

namespace {

// Loads one library; its log lines name it `logName`.
bool LoadLibraryLogged(const std::string& fileName, const std::string& logName) {
  if (fileName.empty()) return false;
  const bool loaded = LoadVideoServiceLibrary(fileName);
  if (loaded)
    VU_LOG_INFO(kLibraryLoaded, logName.c_str());
  else
    VU_LOG_WARNING(kLibraryFailed, logName.c_str());
  return loaded;
}

}  // namespace

bool VideoManagerLoadLibrary(const std::string& fileName) {
  return LoadLibraryLogged(fileName, fileName);
}

std::string VideoLibraryDisplayName(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // The cut is at the last dot: "/opt/vuVideoX.1.so" becomes "VUVIDEOX.1".
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  ToUpperString(name);
  return name;
}

void VideoManagerReleaseLibraries() {
  // The index advances past entries without a library only; after an erase the next entry has
  // moved into the same slot.
  for (size_t i = 0; i < s_registry.size();) {
    Entry& entry = s_registry[i];
    if (!entry.library) {
      ++i;
      continue;
    }
    auto destroy =
        reinterpret_cast<vucDeleteVideoServiceFunction>(entry.library->GetFunction(kDeleteService));
    // The delete function's code lives in the library, so it has to run before the unload. The
    // erase comes last because it ends the reference used here.
    if (destroy) destroy();
    entry.library->Unload();
    s_registry.erase(s_registry.begin() + i);
  }
}

namespace {

// Each match is looked for under its name up to the first dot, upper-cased,
// with ".so", case-insensitively in the folder; it is logged by that name.
// The files of `directory` that match the library pattern; a folder that is
// missing or cannot be read has none (no report).
std::vector<std::string> LibraryFiles(const std::string& directory) {
  vucDirectoryParser parser;
  parser.SetReportFailures(false);
  parser.Open(kLibraryPattern, directory.c_str());
  std::vector<std::string> names;
  std::string name;
  bool isFile = false;
  while (parser.Next(name, false, &isFile))
    if (isFile) names.push_back(name);
  parser.Close();
  return names;
}

bool LoadFirstDotNames(const std::string& folder) {
  VU_LOG_INFO(kLibraryPath, folder.c_str());
  // A relative folder lies below the current directory, which is left alone.
  std::string directory;
  if (!IsAbsolutePath(folder)) GetCurrentDirectoryPath(directory);
  JoinPath(directory, folder);
  EnsureTrailingSeparator(directory);
  // A missing folder is a folder without libraries: its own warning below.
  const std::vector<std::string> names = LibraryFiles(directory);
  if (names.empty()) {
    VU_LOG_WARNING(kNoLibrary, folder.c_str());
    return true;
  }
  bool result = true;
  for (const std::string& found : names) {
    // The cut is at the first dot, so "vuVideoX.1.so" is looked for as "VUVIDEOX.so".
    // "vuVideoX.so" gives the same path; once that has loaded, the second match counts as a
    // success without a second entry.
    std::string cut = found.substr(0, found.find('.'));
    ToUpperString(cut);
    std::string path = directory + cut + kLibraryExtension;
    if (!FindPathIgnoringCase(path)) {
      VU_LOG_WARNING(kLibraryFailed, cut.c_str());
      // One failure makes the result false but does not stop the remaining libraries from being
      // tried.
      result = false;
    } else if (!LoadLibraryLogged(path, cut)) {
      result = false;
    }
  }
  return result;
}

}  // namespace

bool LoadVideoServiceLibraries(const std::string& folder, vueVideoLibraryLog log) {
  VU_LOG_INFO(kLibraries);
  if (log == vueVideoLibraryLog::FirstDotNames) return LoadFirstDotNames(folder);
  // Here a relative folder lies below the engine's module directory, not the current one as in
  // LoadFirstDotNames, and an empty folder means the module directory itself.
  std::string directory;
  GetEngineModuleDirectory(directory);
  if (!folder.empty()) {
    if (IsAbsolutePath(folder))
      directory = folder;
    else
      JoinPath(directory, folder);
  }
  if (!directory.empty() && directory.back() != '/') directory += '/';
  // The folder as the caller named it (the resolved VIDEO_DLL_PATH).
  VU_LOG_INFO(kLibraryPath, folder.c_str());
  // A missing folder, or one without libraries, goes unnoticed.
  const std::vector<std::string> names = LibraryFiles(directory);
  if (names.empty()) return true;
  bool result = true;
  for (const std::string& found : names)
    if (!LoadLibraryLogged(directory + found, VideoLibraryDisplayName(found))) result = false;
  return result;
}

vucVideoSender* VideoServiceCreateSender(int type) {
  // Types 0 and 1 are looked up as service types 4 and 5; other values pass unchanged, so 2 looks
  // for 2.
  const int kind = type == 1 ? 5 : type == 0 ? 4 : type;
  for (const Entry& entry : s_registry) {
    if (entry.service->GetType() != kind) continue;
    entry.service->Prepare(0);
    // The first match decides: whatever it returns is the answer, and later entries of that type
    // are not asked.
    return entry.service->CreateSender();
  }
  return nullptr;
}

int VideoServiceRegistryCount() { return static_cast<int>(s_registry.size()); }

vucVideoService* VideoServiceRegistryGet(int index) {
  if (index < 0 || index >= static_cast<int>(s_registry.size())) return nullptr;
  return s_registry[index].service;
}

// Unlike the sender's lookup, the type is compared as given, without translation.
vucVideoCapture* VideoServiceCreateCapture(int type) {
  for (const Entry& entry : s_registry) {
    if (entry.service->GetType() != type) continue;
    entry.service->Prepare(0);
    return entry.service->CreateCapture();
  }
  return nullptr;
}

// Selects by type 0 without asking IsAvailable, whereas VideoServicesEnumerateDevices asks that
// and disregards the type.
void VideoManagerRefreshDevices() {
  for (const Entry& entry : s_registry)
    if (entry.service->GetType() == 0) entry.service->EnumerateDevices();
}

void VideoServicesEnumerateDevices() {
  for (const Entry& entry : s_registry)
    if (entry.service->IsAvailable()) entry.service->EnumerateDevices();
}

// Each service of the configured type receives the config, not just the first as when creating a
// capture.
void VideoServicesSelectDevice(vucVideoCaptureConfig* config) {
  if (!config) return;
  for (const Entry& entry : s_registry)
    if (entry.service->GetType() == config->type) entry.service->SelectDevice(config);
}
