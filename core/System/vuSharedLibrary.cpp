/*
 * Holds at most one loaded shared library and looks up functions in it. Both load calls first drop
 * the library held, adapt the file name to Linux and store handle and path only on success, so a
 * failed load leaves the object empty. Addresses from GetFunction belong to the loaded library and
 * must not be used after Unload, another load or the destructor.
 */
#include "core/System/vuSharedLibrary.h"

#include <string>

#include "core/Base/vuException.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformSharedLibrary.h"

namespace {

// Messages.
constexpr char kSharedlibrayNotLoadedCannotFind[] =
    "Sharedlibray not loaded. Cannot find function:%s";
constexpr char kSharedlibrayCannotFindFunction[] = "Sharedlibray cannot find function:%s";
constexpr char kLibraryNotInFolders[] = "Shared library %s: %s";
constexpr char kNoLibraryName[] = "no library name";

}  // namespace

namespace {

// "Name.dll" -> "Name.so"; a file name without an extension gets ".so".
std::string LibraryFileName(const char* fileName) {
  // fileName must not be null; both callers check it first.
  std::string name(fileName);
  NormalisePathSeparators(name);
  size_t slash = name.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // A dot in a folder name does not count: "dir.d/name" becomes "dir.d/name.so".
  if (dot == std::string::npos || dot < start) {
    name += ".so";
  } else {
    std::string extension = name.substr(dot);
    // Lowers a copy, so "Name.DLL" becomes "Name.so", while another extension keeps its case, as
    // the ".1" of "name.so.1" stays.
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".dll") name.replace(dot, std::string::npos, ".so");
  }
  return name;
}

}  // namespace

vucSharedLibrary::vucSharedLibrary() = default;

vucSharedLibrary::~vucSharedLibrary() {
  if (m_module) Unload();
}

int vucSharedLibrary::Load(const char* fileName) {
  // Comes before the name check, so even a call without a name gives up the library held.
  if (m_module) Unload();
  // dlopen of no name opens the program itself.
  if (!fileName || !*fileName)
    return ReportSystemErrorText("dlopen", 0, kNoLibraryName, __FILE__, __LINE__);

  std::string path = LibraryFileName(fileName);
  // A bare name is tried beside the executable first. If it is not there it stays without a slash,
  // which makes dlopen use its own search path.
  if (path.find('/') == std::string::npos) {
    std::string local;
    if (GetEngineModuleDirectory(local) == VU_OK) {
      local += path;
      if (FileExists(local)) path = local;
    }
  }
  std::string error;
  void* module = PlatformLoadLibrary(path.c_str(), &error);
  // The dl functions describe a failure by text and not by an error number, hence the 0.
  if (!module) return ReportSystemErrorText("dlopen", 0, error.c_str(), __FILE__, __LINE__);
  m_module = module;
  m_path = path;
  return VU_OK;
}

int vucSharedLibrary::LoadFromFolders(const char* fileName, const std::vector<std::string>& folders) {
  if (m_module) Unload();
  if (!fileName || !*fileName) return VU_FAILED;
  const std::string name = LibraryFileName(fileName);
  std::string error, path;
  void* module = PlatformLoadLibraryFromFolders(name.c_str(), folders, &path, &error);
  // An empty path means no folder gave a candidate, which is only a warning. With a path set, a
  // file was found but did not load, and that is reported as a failed call.
  if (!module && path.empty()) {
    VU_LOG_WARNING(kLibraryNotInFolders, name.c_str(), error.c_str());
    return VU_FAILED;
  }
  if (!module) return ReportSystemErrorText("dlopen", 0, error.c_str(), __FILE__, __LINE__);
  m_module = module;
  m_path = path;
  return VU_OK;
}

void vucSharedLibrary::Unload() {
  if (!m_module) return;
  std::string error;
  if (PlatformFreeLibrary(m_module, &error) != 0)
    ReportSystemErrorText("dlclose", 0, error.c_str(), __FILE__, __LINE__);
  // Cleared even when dlclose fails, so the handle is not closed twice.
  m_module = nullptr;
  m_path.clear();
}

void* vucSharedLibrary::GetFunction(const char* name) {
  const char* shown = name ? name : "";
  if (!m_module) {
    VU_LOG_WARNING(kSharedlibrayNotLoadedCannotFind, shown);
    return nullptr;
  }
  std::string error;
  void* address = PlatformGetLibrarySymbol(m_module, name, &error);
  // A null address counts as not found. It is logged with the function's name, then reported with
  // the loader's own text.
  if (!address) {
    VU_LOG_WARNING(kSharedlibrayCannotFindFunction, shown);
    ReportSystemErrorText("dlsym", 0, error.c_str(), __FILE__, __LINE__);
  }
  return address;
}
