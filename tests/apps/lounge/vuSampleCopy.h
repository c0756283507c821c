#pragma once
// Copies of the bundled samples for the program tests. A program's first run
// in a copy trains the card's classifier beside its tracking files (seconds
// of work); the classifier folders one test leaves are kept in the build tree
// and put into the copies of later tests. The program checks the model
// digest stored in a classifier folder against its image, so a test that
// changes the image still trains. A model image is rendered from files of
// every copied folder (the keyframe and its pose beside the tracking file,
// the calibration in the start folder): only a run on a copy that is the
// sample's own in all of them leaves its classifiers for the others.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vuTest {

#ifdef VU_TEST_CLASSIFIER_CACHE
inline const std::string& ClassifierCacheFolder() {
  static const std::string folder = VU_TEST_CLASSIFIER_CACHE;
  return folder;
}
#else
inline const std::string& ClassifierCacheFolder() {
  static const std::string none;
  return none;
}
#endif

/// Classifier folders ("*.classifier") directly inside `folder`.
inline std::vector<std::filesystem::path> ClassifierFolders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_directory() && it->path().extension() == ".classifier") found.push_back(it->path());
  return found;
}

/// Copies `folders` of `source` into `destination` (made when missing), each
/// with the classifiers kept for it in `cache`.
inline void CopySampleFolders(const std::string& source, const std::string& destination,
                              const std::vector<std::string>& folders,
                              const std::string& cache = ClassifierCacheFolder()) {
  namespace fs = std::filesystem;
  fs::create_directories(destination);
  for (const std::string& folder : folders) {
    fs::copy(fs::path(source) / folder, fs::path(destination) / folder, fs::copy_options::recursive);
    if (cache.empty()) continue;
    for (const fs::path& kept : ClassifierFolders(fs::path(cache) / folder)) {
      std::error_code error;
      fs::copy(kept, fs::path(destination) / folder / kept.filename(), fs::copy_options::recursive, error);
    }
  }
}

/// True when every file of `source` (not its subfolders) is in `copy` unchanged.
inline bool SameSampleFiles(const std::filesystem::path& source, const std::filesystem::path& copy) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream a(it->path(), std::ios::binary), b(copy / it->path().filename(), std::ios::binary);
    if (!b || !std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                          std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>()))
      return false;
  }
  return !error;
}

/// The whole text of a file; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Keeps in `cache` the complete classifier folders (their digest is written
/// last) that the copy in `destination` of `source`'s folders holds and the
/// cache does not hold with the same digest, when the files of every copied
/// folder are the sample's own (a changed calibration in one folder renders
/// another model image for the classifier of the next); a folder appears in
/// the cache whole or not at all, whatever other tests do at the same time (a
/// test copying one being replaced trains its own).
inline void KeepSampleClassifiers(const std::string& source, const std::string& destination,
                                  const std::vector<std::string>& folders,
                                  const std::string& cache = ClassifierCacheFolder()) {
  namespace fs = std::filesystem;
  if (cache.empty()) return;
  for (const std::string& folder : folders)
    if (!SameSampleFiles(fs::path(source) / folder, fs::path(destination) / folder)) return;
  for (const std::string& folder : folders) {
    for (const fs::path& made : ClassifierFolders(fs::path(destination) / folder)) {
      const fs::path kept = fs::path(cache) / folder / made.filename();
      std::error_code error;
      const std::string digest = FileText(made / "model_digest.txt");
      if (digest.empty() || FileText(kept / "model_digest.txt") == digest) continue;
      fs::create_directories(kept.parent_path(), error);
      const fs::path partial = kept.string() + ".part" + std::to_string(getpid()) + "-" +
                               std::to_string(std::random_device()());
      fs::copy(made, partial, fs::copy_options::recursive, error);
      // One trained from another model image (the sample changed) is replaced.
      if (!error && fs::exists(kept, error)) fs::remove_all(kept, error);
      if (!error) fs::rename(partial, kept, error);
      fs::remove_all(partial, error);
    }
  }
}

}  // namespace vuTest
