/*
 * Presents a folder on disk to OGRE as an archive whose names match whatever their letter case or
 * slash direction. A name is joined to the archive's folder, ResolveLetterCase turns it into the
 * spelling found on disk, and Contains judges whether it lies within the folder. The four listing
 * methods all end in Search, which fills either a list of names or a list of file records. The
 * factory creates and destroys the archives for OGRE.
 */
#include "apps/lounge/vuMiradorLoungeArchive.h"

#include <OgreDataStream.h>
#include <OgreStringVector.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "core/Base/vuTextFile.h"
#include "core/System/vuDirectoryParser.h"
#include "core/System/vuFile.h"
#include "platform/vuPlatformFileSystem.h"

namespace {

const char* const kArchiveType = "MiradorLounge Files";

std::string WithSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A failed status call counts as "not there". The kind of entry is not looked at, so folders pass
// too, which ResolveLetterCase needs for the middle parts of a path.
bool EntryExists(const std::string& path) {
  vusPlatformFileStatus status;
  return PlatformGetFileStatus(path, status) == 0 && status.exists;
}

// Folder and mask of a search, and the text that prefixes each name found.
struct SearchPattern {
  std::string directoryPart;  // up to and including the last separator
  std::string mask;           // the rest
};

SearchPattern SplitPattern(const std::string& pattern) {
  const std::string folder = PathFolder(pattern);
  return {folder, pattern.substr(folder.size())};
}

}  // namespace

namespace vuMediaPath {

// Only a leading slash or backslash counts, so a name with a drive letter is treated as relative.
bool IsAbsolutePath(const std::string& name) {
  return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

std::string ConcatenatePath(const std::string& base, const std::string& name) {
  if (base.empty() || IsAbsolutePath(name)) return name;
  return base + "/" + name;
}

bool IsReservedDirectory(const std::string& name) { return name == "." || name == ".."; }

// Returns the path as spelled on disk. With "media/Sky.png" on disk, "Media\sky.png" first becomes
// "Media/sky.png"; "Media" is missing and matches "media", then "media/sky.png" is missing and
// matches "Sky.png". If a part has no match or its folder cannot be listed, the requested path
// comes back with only its slashes changed, and the caller then finds nothing there.
std::string ResolveLetterCase(const std::string& path) {
  std::string wanted = WithSlashes(path);
  if (wanted.empty() || EntryExists(wanted)) return wanted;
  // Walk the components; a missing one is looked up among its folder's entries.
  std::string resolved = IsAbsolutePath(wanted) ? "/" : "";
  // Begins after the root slash of an absolute path (1) or at the first character of a relative
  // one (0).
  size_t start = resolved.size();
  while (start <= wanted.size()) {
    size_t end = wanted.find('/', start);
    if (end == std::string::npos) end = wanted.size();
    std::string component = wanted.substr(start, end - start);
    // For the last component end is the length, so start becomes length + 1 and the loop stops.
    start = end + 1;
    if (component.empty() || component == ".") continue;
    std::string candidate = resolved.empty() || resolved.back() == '/'
                                ? resolved + component
                                : resolved + "/" + component;
    // An exact spelling wins over a lookup, and ".." is taken as it stands because it is no entry
    // to match by name.
    if (component != ".." && !EntryExists(candidate)) {
      std::vector<vusPlatformDirectoryEntry> entries;
      const char* failedCall = nullptr;
      std::string folder = resolved.empty() ? "." : resolved;
      if (PlatformListDirectory(folder, entries, &failedCall) != 0) return wanted;
      // Listing order is not relied on: if "SKY.png" and "Sky.png" both match, the sort makes
      // "SKY.png" the choice each time.
      std::sort(entries.begin(), entries.end(),
                [](const vusPlatformDirectoryEntry& a, const vusPlatformDirectoryEntry& b) {
                  return a.name < b.name;
                });
      auto match = std::find_if(entries.begin(), entries.end(),
                                [&](const vusPlatformDirectoryEntry& entry) {
                                  return strcasecmp(entry.name.c_str(), component.c_str()) == 0;
                                });
      if (match == entries.end()) return wanted;
      candidate = resolved.empty() || resolved.back() == '/' ? resolved + match->name
                                                              : resolved + "/" + match->name;
    }
    resolved = candidate;
  }
  return resolved;
}

}  // namespace vuMediaPath

const Ogre::String& MiradorLoungeArchiveType() {
  static const Ogre::String type(kArchiveType);
  return type;
}

MiradorLoungeArchive::MiradorLoungeArchive(const Ogre::String& name)
    : Ogre::Archive(name, MiradorLoungeArchiveType()) {}

MiradorLoungeArchive::~MiradorLoungeArchive() = default;

// For a relative name only the text is examined and full is unused; for an absolute name full is
// compared and must already be resolved.
bool MiradorLoungeArchive::Contains(const std::string& filename, const std::string& full) const {
  if (!vuMediaPath::IsAbsolutePath(filename)) {
    // A relative name may not climb above the archive's folder.
    int depth = 0;
    size_t start = 0;
    const std::string name = WithSlashes(filename);
    while (start <= name.size()) {
      const size_t end = std::min(name.find('/', start), name.size());
      const std::string part = name.substr(start, end - start);
      if (part == "..") {
        // The depth is tested at each step, not just at the end: "a/../b" goes 1, 0, 1 and passes,
        // while "../a" reaches -1 and fails although it would end at 0.
        if (--depth < 0) return false;
      } else if (!part.empty() && part != ".") {
        ++depth;
      }
      start = end + 1;
    }
    return true;
  }
  // An absolute name counts only inside this archive's folder (whole
  // components, whatever the letter case).
  std::string folder;
  std::string path;
  if (PlatformGetAbsolutePath(WithSlashes(mName), folder) != 0 ||
      PlatformGetAbsolutePath(full, path) != 0)
    return false;
  // The closing slash keeps the match to whole components: with "/data/media/" the path
  // "/data/media2/x" does not match.
  if (folder.empty() || folder.back() != '/') folder += '/';
  // The length must be greater, so the folder itself does not count as its own content.
  return path.size() > folder.size() && strncasecmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

Ogre::DataStreamPtr MiradorLoungeArchive::open(const Ogre::String& filename, bool) const {
  std::string bytes;
  const std::string full = vuMediaPath::ResolveLetterCase(vuMediaPath::ConcatenatePath(mName, filename));
  // A relative name that climbs out of the archive opens as nothing, as a
  // missing file does; an absolute name is the caller's choice.
  if (vuMediaPath::IsAbsolutePath(filename) || Contains(filename, full)) ReadTextFile(full, bytes, 0);
  // The stream allocates its own buffer of this size and frees it on closing, so the bytes are
  // copied and the local string may go. An empty result is a valid stream of length 0, not a null
  // pointer.
  auto* stream = OGRE_NEW Ogre::MemoryDataStream(filename, bytes.size(), true, true);
  if (!bytes.empty()) std::memcpy(stream->getPtr(), bytes.data(), bytes.size());
  return Ogre::DataStreamPtr(stream);
}

Ogre::StringVectorPtr MiradorLoungeArchive::list(bool recursive, bool dirs) const {
  return find("*", recursive, dirs);
}

Ogre::FileInfoListPtr MiradorLoungeArchive::listFileInfo(bool recursive, bool dirs) const {
  return findFileInfo("*", recursive, dirs);
}

Ogre::StringVectorPtr MiradorLoungeArchive::find(const Ogre::String& pattern, bool recursive,
                                                 bool dirs) const {
  // SPFM_DELETE_T matches the OGRE_NEW_T allocation; the two must be changed together, as the
  // shared pointer frees the list with it.
  Ogre::StringVectorPtr names(OGRE_NEW_T(Ogre::StringVector, Ogre::MEMCATEGORY_GENERAL)(),
                              Ogre::SPFM_DELETE_T);
  Search(pattern, recursive, dirs, names.get(), nullptr);
  return names;
}

Ogre::FileInfoListPtr MiradorLoungeArchive::findFileInfo(const Ogre::String& pattern,
                                                         bool recursive, bool dirs) const {
  Ogre::FileInfoListPtr infos(OGRE_NEW_T(Ogre::FileInfoList, Ogre::MEMCATEGORY_GENERAL)(),
                              Ogre::SPFM_DELETE_T);
  Search(pattern, recursive, dirs, nullptr, infos.get());
  return infos;
}

bool MiradorLoungeArchive::exists(const Ogre::String& filename) const {
  std::string full = vuMediaPath::ResolveLetterCase(vuMediaPath::ConcatenatePath(mName, filename));
  // Contains gets the resolved path, since an absolute name is judged by where it really lies on
  // disk.
  return EntryExists(full) && Contains(filename, full);
}

// Appends to whichever list is not null and clears neither, which lets the recursive calls add to
// the same result.
void MiradorLoungeArchive::Search(const Ogre::String& pattern, bool recursive, bool dirs,
                                  Ogre::StringVector* names, Ogre::FileInfoList* infos) const {
  SearchPattern split = SplitPattern(pattern);
  std::string folder = vuMediaPath::ResolveLetterCase(
      split.directoryPart.empty() ? mName : vuMediaPath::ConcatenatePath(mName, split.directoryPart));
  if (folder.empty()) folder = ".";

  vucDirectoryParser parser;
  parser.Open(split.mask.c_str(), folder.c_str());
  std::string entry;
  bool isFile = true;
  while (parser.Next(entry, false, &isFile)) {
    // With dirs false this skips folders, with dirs true it skips files; "." and ".." are dropped
    // in both cases.
    if (isFile == dirs || vuMediaPath::IsReservedDirectory(entry)) continue;
    // Names are relative to the archive, with the pattern's own folder spelling rather than the
    // one on disk; open resolves them again.
    std::string name = WithSlashes(split.directoryPart) + entry;
    if (names) names->push_back(name);
    if (infos) {
      int64_t size = 0;
      std::string onDisk = vuMediaPath::ConcatenatePath(folder, entry);
      // An entry whose size cannot be read is still listed, with size 0.
      if (!EntryExists(onDisk) || GetFileSizeByName(onDisk, size) != 0) size = 0;
      Ogre::FileInfo info;
      // A plain pointer to this archive, so the record must not be used to reach it after
      // destroyInstance.
      info.archive = this;
      info.filename = name;
      info.path = WithSlashes(split.directoryPart);
      info.basename = entry;
      info.compressedSize = info.uncompressedSize = static_cast<uint32_t>(size);
      infos->push_back(info);
    }
  }
  parser.Close();
  if (!recursive) return;

  // Then every sub-folder, its matches after those of the folder above it.
  std::vector<std::string> subfolders;
  // A second pass with "*", because a mask such as "*.png" would hide the sub-folders whose names
  // do not match it.
  parser.Open("*", folder.c_str());
  while (parser.Next(entry, false, &isFile)) {
    if (!isFile && !vuMediaPath::IsReservedDirectory(entry)) subfolders.push_back(entry);
  }
  parser.Close();
  for (const std::string& subfolder : subfolders)
    Search(split.directoryPart + subfolder + "/" + split.mask, true, dirs, names, infos);
}

MiradorLoungeArchiveFactory::~MiradorLoungeArchiveFactory() = default;

// The flag is ignored, as open makes read-only streams in any case. The archive must go back
// through destroyInstance, whose OGRE_DELETE pairs with this OGRE_NEW.
Ogre::Archive* MiradorLoungeArchiveFactory::createInstance(const Ogre::String& name, bool) {
  return OGRE_NEW MiradorLoungeArchive(name);
}

void MiradorLoungeArchiveFactory::destroyInstance(Ogre::Archive* archive) { OGRE_DELETE archive; }
