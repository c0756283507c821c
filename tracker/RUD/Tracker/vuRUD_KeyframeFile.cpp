/*
 * Reads and writes keyframes as text: an image name, a pose name, an integer, then the numbers of
 * C, R and T, separated by white space. Reading splits the text into words that remember their
 * line, checks them, fills the pose and then loads the image named in the file from the keyframe
 * file's directory. Writing puts out the three header lines, appends the numbers in the order the
 * parser expects, and writes the image last. Failures are reported where they occur and answered
 * with false.
 */
#include "tracker/RUD/Tracker/vuRUD_KeyframeFile.h"

#include <opencv2/core/core_c.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Error/vuFailureCause.h"
#include "core/Error/vuReportErrorF.h"
#include "core/Image/vuImageFile.h"
#include "core/Log/vuLog.h"
#include "core/Log/vuLogConsole.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "core/System/vuFile.h"
#include "geometry/Geometry/FptProjectionMatrix.h"
#include "tracker/RUD/Config/vuKeyframeDesc.h"
#include "tracker/RUD/Tracker/vuTrackerNotices.h"

namespace {

const char* const kKeyframeCouldNotLoad = "AutoInit parsing : could not load \"%s\"";
const char* const kCouldNotLoadImage =
    "AutoInit parsing : could not load the image \"%s\" attached to the keyframe.";
const char* const kMalformed = "Keyframe file \"%s\", line %d: %s\n";
const char* const kTruncated = "the file ends before the pose";
const char* const kNameTooLong =
    "the image name is longer than the 259 characters a keyframe file holds";
const char* const kNotAnInteger = "an integer is expected";
const char* const kKeyframeNotANumber = "a number is expected";
const char* const kSavingKeyframes = "Saving key frames in file %s:\n";
const char* const kImageNotWritten = "Cannot write the keyframe image '%s'\n";
const char* const kErrorCaption = "ERROR MIRADOR";
constexpr int32_t kMessageCannotWrite = 112;
constexpr int32_t kMessageBadPath = 131;
constexpr int kColour = 1;
// 3 for C, 9 for R and 3 for T.
constexpr int kPoseNumbers = 15;

struct Word {
  std::string text;
  int line;
};

std::vector<Word> SplitWords(const std::string& text, size_t maxWords) {
  std::vector<Word> words;
  int line = 1;
  size_t i = 0;
  while (i < text.size() && words.size() < maxWords) {
    if (text[i] == '\n') ++line;
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    words.push_back({text.substr(i, end - i), line});
    i = end;
  }
  return words;
}

int LastLine(const std::string& text) {
  int line = 1;
  for (char c : text) line += c == '\n';
  return line;
}

/// Folder + name made a full path; name alone when it is absolute.
bool SolvePath(const std::string& folder, const std::string& name, std::string& path) {
  const bool useFolder = !folder.empty() && folder != " " && folder != "./";
  // Without a usable folder the name is taken as it stands, with no check and no expansion to a
  // full path.
  if (!useFolder) {
    path = name;
    return true;
  }
  path = folder;
  JoinPath(path, name);
  if (GetFullPath(path)) return true;
  const std::string format = vucRUD_MessageManager::GetTableText(kMessageBadPath);
  VU_LOG_WARNING(format.c_str(), path.c_str());
  ReportErrorF(kErrorCaption, 0, format.c_str(), path.c_str());
  return false;
}

void ReportCannotWrite(const std::string& name) {
  const std::string format = vucRUD_MessageManager::GetTableText(kMessageCannotWrite);
  VU_LOG_WARNING(format.c_str(), name.c_str());
  ReportErrorF(kErrorCaption, 0, format.c_str(), name.c_str());
}

}  // namespace

bool ParseKeyframeText(const std::string& text, const std::string& name, FptProjectionMatrix& pose,
                       std::string& imageName) {
  const std::vector<Word> words = SplitWords(text, 3 + kPoseNumbers);
  // Reports the reason on the console and as the failure cause, and returns false so that callers
  // can return it directly.
  auto fail = [&](int line, const char* why) {
    LogConsoleProgramError(kMalformed, name.c_str(), line, why);
    SetFailureCause(name + " line " + std::to_string(line) + ": " + why);
    return false;
  };
  // 18 words are needed; with 17 the error names the text's last line, as no word exists to point
  // at.
  if (words.size() < 3 + kPoseNumbers) return fail(LastLine(text), kTruncated);
  if (words[0].text.size() > static_cast<size_t>(VU_KEYFRAME_IMAGE_NAME_MAX))
    return fail(words[0].line, kNameTooLong);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an older ERANGE would reject a good
  // number. The value itself is dropped: "-1" passes, while "12x" stops at the x and fails.
  errno = 0;
  std::strtol(words[2].text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE) return fail(words[2].line, kNotAnInteger);
  double values[kPoseNumbers];
  for (int i = 0; i < kPoseNumbers; ++i) {
    const Word& word = words[3 + i];
    values[i] = std::strtod(word.text.c_str(), &end);
    // strtod also accepts "nan" and "inf" and returns infinity on overflow, hence the finite
    // check.
    if (*end != '\0' || !std::isfinite(values[i])) return fail(word.line, kKeyframeNotANumber);
  }
  // The outputs are written only after every check has passed, so a failure leaves both as they
  // were. In values, C sits at 0 to 2, R at 3 to 11 and T at 12 to 14.
  imageName = words[0].text;
  pose.name = words[1].text;
  CopyDoubles(pose.C, values, 3);
  CopyDoubles(pose.R, values + 3, 9);
  CopyDoubles(pose.T, values + 12, 3);
  return true;
}

bool ReadKeyframeFile(FptProjectionMatrix& pose, const std::string& keyframeFile,
                      IplImage*& image) {
  std::string text;
  if (!ReadWholeFile(keyframeFile.c_str(), text, "r")) {
    VU_LOG_WARNING(kKeyframeCouldNotLoad, keyframeFile.c_str());
    SetFailureCause(keyframeFile + (FileExists(keyframeFile)
                                        ? ": the keyframe file cannot be read"
                                        : ": the keyframe file does not exist"));
    return false;
  }
  // The pose record takes the file's values before the image is looked for;
  // a file that does not parse leaves it untouched.
  FptProjectionMatrix read(pose);
  std::string imageName;
  if (!ParseKeyframeText(text, keyframeFile, read, imageName)) return false;
  pose = read;
  std::string imagePath = keyframeFile;
  // If no directory can be found, the image name is used alone. It is appended without a
  // separator, so the directory has to end in one.
  if (!GetFullDirectoryPath(imagePath)) imagePath.clear();
  imagePath += imageName;
  IplImage* loaded = nullptr;
  if (!LoadImage(imagePath, loaded, kColour)) {
    VU_LOG_WARNING(kCouldNotLoadImage, imagePath.c_str());
    SetFailureCause(imagePath +
                    (FileExists(imagePath) ? ": the keyframe's image cannot be read"
                                           : ": the keyframe's image does not exist") +
                    " (" + keyframeFile + " names it)");
    return false;
  }
  // The caller's old image is released only once the new one has loaded, so a failed load leaves
  // it usable. On entry the pointer must be null or an image that may be released; the caller owns
  // the new one.
  if (image) cvReleaseImage(&image);
  image = loaded;
  return true;
}

bool WriteKeyframeFile(const FptProjectionMatrix& pose, const IplImage* image,
                       const std::string& keyframeFile, const std::string& imageFile,
                       const std::string& folder) {
  std::string path;
  if (!SolvePath(folder, keyframeFile, path)) return false;
  {
    vuFilePtr file(std::fopen(path.c_str(), "w"));
    if (!file || std::fprintf(file.get(), "%s\nUnused\n-1\n", imageFile.c_str()) < 0) {
      ReportCannotWrite(keyframeFile);
      return false;
    }
  }
  {
    // The first block has closed the file, and append mode keeps its three lines.
    vuFilePtr file(std::fopen(path.c_str(), "a"));
    bool written = file != nullptr;
    const double* groups[5] = {pose.C, pose.R, pose.R + 3, pose.R + 6, pose.T};
    for (int g = 0; g < 5 && written; ++g)
      for (int i = 0; i < 3 && written; ++i)
        written = std::fprintf(file.get(), (g == 4 && i == 2) ? "%lf\n" : "%lf ", groups[g][i]) > 0;
    // Buffered output may fail only when it is flushed, so the result of fclose counts too.
    // release() gives up the handle first, which prevents a second close.
    if (written) written = std::fclose(file.release()) == 0;
    if (!written) {
      ReportCannotWrite(keyframeFile);
      return false;
    }
  }
  std::string imagePath;
  // The keyframe text is complete by now and stays on disk even if the image path or the image
  // write fails.
  if (!SolvePath(folder, imageFile, imagePath)) return false;
  if (!vuRUD::WriteImageFile(image, imagePath)) {
    // Not a saved keyframe: said on standard error, the write answers false.
    LogConsoleProgramError(kImageNotWritten, imagePath.c_str());
    return false;
  }
  if (TrackerNoticesOnStandardOutput())
    LogConsole(kSavingKeyframes, keyframeFile.c_str());
  else
    VU_LOG_INFO(kSavingKeyframes, keyframeFile.c_str());
  return true;
}
