#pragma once
// Module and special folders, path helpers and whole-file reading.
// Paths are UTF-8 with '/' separators; '\' is accepted on input. Functions
// returning a directory end it with '/'. Int results are the core return codes
// (0, -1, -2 after a failed system call, logged unless said otherwise);
// nothing here throws.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

/// An open stdio file that closes itself.
struct vusFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using vuFilePtr = std::unique_ptr<FILE, vusFileCloser>;

/// Replaces every '\' by '/'.
void NormalisePathSeparators(std::string& path);

// Module and special folders. `module` is null for the program's executable,
// otherwise a handle of a loaded shared library (vucSharedLibrary::GetHandle).
// On failure the result is left unchanged; a failed system call gives -2
// without a report.
int GetModuleDirectory(std::string& result, void* module = nullptr);
int GetModulePath(std::string& result, void* module = nullptr);
int GetModuleName(std::string& result, void* module = nullptr);
/// The engine is linked into each program: these name the executable.
int GetEngineModuleDirectory(std::string& result);
int GetEngineModulePath(std::string& result);
int GetEngineModuleName(std::string& result);
/// $TMPDIR, else /tmp.
int GetTempDirectory(std::string& result);
int GetCurrentDirectoryPath(std::string& result);
/// $XDG_DATA_HOME, else ~/.local/share.
int GetApplicationDataDirectory(std::string& result);
/// $XDG_DOCUMENTS_DIR (absolute), else its line in user-dirs.dirs of
/// $XDG_CONFIG_HOME (else ~/.config), else ~/Documents when it exists, else
/// the home folder.
int GetDocumentsDirectory(std::string& result);

// Paths.
/// Creates the directory and every missing parent; 0 also when it exists.
/// On failure *systemError (when given) is the refused call's error number.
int CreateDirectoryRecursive(const std::string& path, int* systemError = nullptr);
bool DirectoryExists(const std::string& path);
/// True for an existing entry that is not a directory.
bool FileExists(const std::string& path);
/// In place: when the path does not exist as written, each component that is
/// missing is replaced by the one entry of its folder whose name matches it
/// regardless of ASCII case (configuration files written for case-insensitive
/// systems, and upper-cased values). True when the path exists afterwards; the
/// path is left unchanged otherwise. Relative paths start at the current folder.
bool FindPathIgnoringCase(std::string& path);
bool IsAbsolutePath(const std::string& path);
/// In place: the absolute path of the path's directory (the last component is
/// dropped unless the path ends with a separator), ending with '/'.
bool GetFullDirectoryPath(std::string& path);
/// In place: the absolute path, "." and ".." steps removed.
bool GetFullPath(std::string& path);
void EnsureTrailingSeparator(std::string& path);
/// In place: directory + '/' + name, or the name alone when the directory is
/// empty or the name is absolute.
void JoinPath(std::string& directory, const std::string& name);
/// The folder part of a path as written: up to and including its last
/// separator ('/' or '\\'); empty when it has none.
std::string PathFolder(const std::string& path);
/// The last component; without keepExtension the text from its last dot on is
/// dropped. True when the result is not empty or an extension was dropped.
bool GetFileNameFromPath(const std::string& path, std::string& result, bool keepExtension);
/// The text after the last dot of the last component; false when none.
bool GetFileExtension(const std::string& path, std::string& result);
/// Size in bytes; 0, or -2 after reporting the failed call.
int GetFileSizeByName(const std::string& path, int64_t& size);
/// Adds the owner write permission; 0, or -1 when that cannot be done.
int MakeFileWritable(const std::string& path);
/// fopen() when a path is given; null otherwise or on failure.
FILE* OpenFileIfPathGiven(const char* path, const char* mode);
/// fclose() when `close` is set; 0, or EOF when closing failed.
int CloseFileIfOwned(FILE* file, bool close);
/// Adds the owner read and write permissions; 0, or -1.
int MakeFileReadWrite(const std::string& path);

// Files.
/// Reads the whole file opened with an fopen() mode. In text mode (no 'b')
/// CR LF pairs are delivered as LF.
bool ReadWholeFile(const char* path, std::string& result, const char* mode);
bool ReadWholeFileWrapper(const std::string& path, std::string& result, const char* mode);
/// ReadWholeFile's reading of a file it has opened: up to `size` bytes in
/// 512-byte blocks (fewer at end of file), then the file is closed. False when
/// a read or the close fails; what was read stays in `result` either way.
bool ReadOpenFile(FILE* file, int64_t size, std::string& result, bool textMode);
/// fprintf() into an open file; the count written, or -1 (also for a null file).
int PrintToFile(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// The debug text channel of the debugger log listener.
void WriteDebuggerOutput(const char* text);
