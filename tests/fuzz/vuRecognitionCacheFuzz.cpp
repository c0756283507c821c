// libFuzzer target: the forest stream and the classifier cache files. The
// first byte of an input picks what the rest replaces (modulo 6):
//   0  a forest stream, loaded from memory; a forest that loads classifies a
//      patch and is written and read back
//   1  "/parameters.bin"  2  "/keypoints.bin"  3  "/corners.txt"
//   4  "/forest.bin"      5  "/original_image.bmp"
// of a small cache folder trained at start-up, which is then loaded; a model
// that loads detects in a frame.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <unistd.h>

#include "core/Base/vuRandom.h"
#include "core/Error/vuErrorReporter.h"
#include "core/System/vuFile.h"
#include "recognition/viewsets/vuImageClassificationForest.h"
#include "recognition/viewsets/vuPlanarObjectRecognizer.h"
#include "tests/fuzz/vuFuzzScratch.h"

namespace {

const char* const kFiles[5] = {"/parameters.bin", "/keypoints.bin", "/corners.txt",
                               "/forest.bin", "/original_image.bmp"};

std::string s_folder;
std::vector<std::vector<uint8_t>> s_original;
cv::Mat s_frame;

bool IgnoreCheck(const char*, const char*, int, const char*, bool*, bool* log) {
  *log = false;
  return false;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::string text;
  ReadWholeFile(path.c_str(), text, "rb");
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteAll(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

/// A textured 96 x 72 model and a small model trained on it.
void MakeCache() {
  cv::Mat model(72, 96, CV_8U);
  cv::RNG rng(5);
  cv::Mat small(9, 12, CV_8U);
  rng.fill(small, cv::RNG::UNIFORM, 0, 256);
  cv::resize(small, model, model.size(), 0, 0, cv::INTER_CUBIC);
  s_frame = cv::Mat(72, 96, CV_8U, cv::Scalar(100));
  model(cv::Rect(8, 8, 80, 56)).copyTo(s_frame(cv::Rect(4, 10, 80, 56)));
  s_folder = vuFuzzScratchFolder("recognition_fuzz") + "model.bmp.classifier";
  vuSrand(1);
  planar_object_recognizer r;
  r.SetTrainingValues(10, 0.2, 10, 4, false);
  if (!r.BuildOrLoad(true, false, &model, "", 16, 30, 3, 2, 2, nullptr) || !r.SaveCache(s_folder))
    std::abort();
  for (const char* f : kFiles) s_original.push_back(ReadAll(s_folder + f));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AssertionHandler = &IgnoreCheck;
  MakeCache();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 6;
  ++data, --size;
  if (kind == 0) {
    image_classification_forest forest;
    vusStreamCursor cursor;
    cursor.data = data;
    cursor.size = size;
    if (forest.load(cursor)) {
      std::vector<uint8_t> patch(static_cast<size_t>(forest.get_width()) * forest.get_height(), 90);
      for (size_t i = 0; i < patch.size(); i += 3) patch[i] = static_cast<uint8_t>(i);
      float score;
      forest.classify(patch.data(), &score);
      std::vector<uint8_t> again;
      forest.save(again);
      vusStreamCursor back;
      back.data = again.data();
      back.size = again.size();
      image_classification_forest copy;
      if (!copy.load(back)) std::abort();
    }
    return 0;
  }
  const int file = kind - 1;
  WriteAll(s_folder + kFiles[file], data, size);
  // One recogniser for the whole run: a failed load must leave its model usable.
  static planar_object_recognizer r;
  if (r.LoadCacheFiles(s_folder) || r.HasModel()) r.DetectAndRefine(s_frame);
  const std::vector<uint8_t>& original = s_original[file];
  WriteAll(s_folder + kFiles[file], original.data(), original.size());
  return 0;
}
