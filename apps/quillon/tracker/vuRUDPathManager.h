#pragma once
// The PATH section of a quillon tracking context: eleven named tracking
// folders (raw value as configured, resolved full folder ending with '/'),
// addressed by index. Every folder but BASE_PATH is relative to BASE_PATH
// unless its value is absolute (starts with '/' or holds ':'); EXEC_PATH
// becomes the program's folder, raw and resolved, and is never written. File names of the tracking
// configuration are resolved against an entry (ResolvePath) and made relative
// to it again when saved (MakeRelative). Resolution changes no working folder;
// only PushDirectory / PopDirectory do. One per context, on the thread that
// loads, saves or edits the tracking configuration; not locked.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Configuration/vuPathManager.h"

enum vueTrackingPath : int32_t {
  VU_TPATH_BASE = 0,
  VU_TPATH_EXEC = 1,
  VU_TPATH_ARCONF = 2,
  VU_TPATH_VIDEO = 3,
  VU_TPATH_CALIB = 4,
  VU_TPATH_MODEL = 5,
  VU_TPATH_KEYFRAME = 6,
  VU_TPATH_AUTOINIT = 7,
  VU_TPATH_POINTINGDETECTION = 8,
  VU_TPATH_MULTITARGET = 9,
  VU_TPATH_FACETRACKING = 10,
  VU_TPATH_COUNT = 11,
};

class vucRUDPathManager : public vucPathManager {
 public:
  /// Every entry "./", resolved against the current folder.
  vucRUDPathManager();
  ~vucRUDPathManager() override;
  /// The loaded flag, binder and every raw value but EXEC_PATH's; resolved.
  vucRUDPathManager& operator=(const vucRUDPathManager& other);
  vucRUDPathManager(const vucRUDPathManager&) = delete;

  /// Entry name by index ("BASE_PATH" ...); empty outside the table.
  static const char* GetEntryName(int32_t index);

  /// Stores the value as it stands; an absolute value makes the entry a folder
  /// of its own. Not resolved until ResolveAll. False outside the table.
  bool SetRawPath(int32_t index, const std::string& text);
  /// By name (upper-cased first), environment references expanded.
  bool SetRawPathByName(const std::string& name, const std::string& text);
  std::string GetResolvedPath(int32_t index) const;
  bool GetRawPath(std::string& text, int32_t index) const;
  /// An empty BASE_PATH stays empty, its children relative to the working folder.
  void ResolveAll() override;

  /// In place: the full path of the name (relative names under the entry's
  /// folder). With isFile the name must have a file part and the file must
  /// exist; create makes the missing folders and an empty file. False, the
  /// name unchanged, on failure.
  bool ResolvePath(std::string& name, int32_t index, bool isFile, bool create) const;
  /// In place: an absolute name made relative to the entry's folder ("./",
  /// "../" per folder, the rest). False for a relative name or no common folder.
  bool MakeRelative(std::string& name, int32_t index, bool isFile) const;

  /// Makes the folder current, remembering the one left.
  bool PushDirectory(const std::string& folder);
  /// Back to the folder left by the last push (stored into folder when given).
  bool PopDirectory(std::string* folder = nullptr);
  size_t GetDirectoryDepth() const { return m_directories.size(); }

  bool Load(vucXMLParser& parser) override;
  bool Save(vucXMLParser& parser) override;
  void Reset() override;
  void EndLoad() override;

 private:
  std::vector<std::string> m_directories;  ///< folders left by PushDirectory
  std::string m_programFolder;
};

/// True for "/..." and for a name holding ':' (a drive or a URL-like name as
/// stored by configurations written elsewhere).
bool IsTrackingAbsolutePath(const std::string& path);
/// Why the file (a full path) that ResolvePath was to create is not there:
/// "the folder <folder> cannot be written (<reason>)", naming the deepest
/// folder of the path that exists, or "<path> is a file, not a folder".
std::string FileNotMadeReason(const std::string& path);
/// Makes the folder current; with create, missing folders are made first
/// (a library call, never a shell).
bool ChangeCurrentDirectory(const std::string& folder, bool create);
/// Creates the folder with its missing parents; true when it exists after.
bool MakeDirectoryTree(const std::string& folder);
bool FileOpensForReading(const std::string& path);
/// The full folder of a path, ending with '/' (the whole path when it ends
/// with a separator); and its file part (empty when none).
bool GetFullDirectoryPath(const std::string& path, std::string& folder);
bool GetFullPathFilePart(const std::string& path, std::string& file);
/// 2 a directory, 1 a regular file, 0 neither, missing or empty.
int GetPathKind(const std::string& path);
/// The file's bytes; false also for an empty file.
bool ReadWholeFile(const std::string& path, std::string& text);
