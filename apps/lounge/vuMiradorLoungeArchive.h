#pragma once
// The archive kind through which OGRE reads the media folders: a plain folder
// whose files are read whole into memory, found whatever the letter case of
// the name asked for, and never reported as modified.

#include <OgreArchive.h>
#include <OgreArchiveFactory.h>

/// Archive type of the media folders ("MiradorLounge Files").
const Ogre::String& MiradorLoungeArchiveType();

class MiradorLoungeArchive : public Ogre::Archive {
 public:
  /// name: the folder, relative to the current directory or absolute.
  explicit MiradorLoungeArchive(const Ogre::String& name);
  ~MiradorLoungeArchive() override;

  bool isCaseSensitive() const override { return false; }
  void load() override {}
  void unload() override {}
  /// The whole file in a memory stream; a file that cannot be read gives an
  /// empty stream.
  Ogre::DataStreamPtr open(const Ogre::String& filename, bool readOnly = true) const override;
  Ogre::StringVectorPtr list(bool recursive = true, bool dirs = false) const override;
  Ogre::FileInfoListPtr listFileInfo(bool recursive = true, bool dirs = false) const override;
  Ogre::StringVectorPtr find(const Ogre::String& pattern, bool recursive = true,
                             bool dirs = false) const override;
  Ogre::FileInfoListPtr findFileInfo(const Ogre::String& pattern, bool recursive = true,
                                     bool dirs = false) const override;
  /// False for an absolute name outside the archive's folder.
  bool exists(const Ogre::String& filename) const override;
  /// Always 0: OGRE never sees a media file as changed.
  time_t getModifiedTime(const Ogre::String& filename) const override { return 0; }

 private:
  /// True when `filename` (resolved as `full`) lies inside the archive's
  /// folder: a relative name never climbing above it with "..", an absolute
  /// one under it.
  bool Contains(const std::string& filename, const std::string& full) const;
  void Search(const Ogre::String& pattern, bool recursive, bool dirs, Ogre::StringVector* names,
              Ogre::FileInfoList* infos) const;
};

class MiradorLoungeArchiveFactory : public Ogre::ArchiveFactory {
 public:
  ~MiradorLoungeArchiveFactory() override;
  const Ogre::String& getType() const override { return MiradorLoungeArchiveType(); }
  Ogre::Archive* createInstance(const Ogre::String& name, bool readOnly) override;
  void destroyInstance(Ogre::Archive* archive) override;
};

namespace vuMediaPath {
/// A path is absolute when it starts with a separator.
bool IsAbsolutePath(const std::string& name);
/// name alone when base is empty or name absolute, else base + "/" + name.
std::string ConcatenatePath(const std::string& base, const std::string& name);
/// "." or "..".
bool IsReservedDirectory(const std::string& name);
/// The path as it is on disk when it exists with other letter cases (the
/// first match of each component in name order); the path unchanged when
/// nothing matches.
std::string ResolveLetterCase(const std::string& path);
}  // namespace vuMediaPath
