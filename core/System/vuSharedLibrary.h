#pragma once
// An optional outside library loaded at run time. "Name.dll" stands for
// "Name.so"; a bare name is looked for in the program's folder first, then by
// the system loader; a name with a separator is loaded as given.

#include <string>
#include <vector>

class vucSharedLibrary {
 public:
  vucSharedLibrary();
  ~vucSharedLibrary();
  vucSharedLibrary(const vucSharedLibrary&) = delete;
  vucSharedLibrary& operator=(const vucSharedLibrary&) = delete;

  bool IsLoaded() const { return m_module != nullptr; }
  /// Unloads a library already held first. 0, or -2 after reporting the
  /// loader's failure (a null or empty name among them).
  int Load(const char* fileName);
  /// Loads the file (a bare name, "Name.dll" standing for "Name.so") only from
  /// the first of the folders that holds it; the system loader searches
  /// nothing. 0; -1 for a bad name or when no folder holds it; -2 after
  /// reporting the loader's failure.
  int LoadFromFolders(const char* fileName, const std::vector<std::string>& folders);
  /// The file loaded last (empty when nothing is loaded).
  const std::string& GetLoadedPath() const { return m_path; }
  /// Failures are reported; the handle is cleared in every case.
  void Unload();
  /// The exported function's address, or null (logged).
  void* GetFunction(const char* name);
  /// The loader's handle (null when nothing is loaded), for GetModulePath.
  void* GetHandle() const { return m_module; }

 private:
  void* m_module = nullptr;
  std::string m_path;
};
