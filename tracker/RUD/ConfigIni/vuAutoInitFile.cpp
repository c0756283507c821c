#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"

#include <cstdint>
#include <functional>
#include <map>

#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/ConfigIni/vuWordReader.h"

namespace {

const char* const kCouldNotLoad = "AutoInit parsing : could not load \"%s\"";
const char* const kEndMissing = "the file ends before \"[END]\"";
const char* const kTooManyBlocks = "more than 100 blocks";
const char* const kOutOfRange = "the number is out of range";
const char* const kEnd = "[END]";
// Buffer sizes of the file's readers: block headers, keys, values, names.
constexpr size_t kHeaderLength = 187;
constexpr size_t kKeyLength = 199;
constexpr size_t kValueLength = 503;
constexpr size_t kObjectNameLength = 499;

using P = vucPlanarDetectorParams;
using Setter = std::function<bool(vucWordReader&, P&)>;

bool Int(vucWordReader& in, int32_t& field, long offset = 0) {
  long v;
  if (!in.NextInt(v)) return false;
  v -= offset;
  if (v < INT32_MIN || v > INT32_MAX) return in.Fail(kOutOfRange);
  field = static_cast<int32_t>(v);
  return true;
}
bool Unsigned(vucWordReader& in, uint32_t& field) {
  long v;
  if (!in.NextInt(v)) return false;
  if (v < 0 || v > static_cast<long>(UINT32_MAX)) return in.Fail(kOutOfRange);
  field = static_cast<uint32_t>(v);
  return true;
}
bool Flag(vucWordReader& in, bool& field) {
  int32_t v;
  if (!Int(in, v)) return false;
  field = v != 0;
  return true;
}
template <class T>
bool Real(vucWordReader& in, T& field) {
  double v;
  if (!in.NextDouble(v)) return false;
  field = static_cast<T>(v);
  return true;
}
/// A float widened into a double field.
bool FloatWide(vucWordReader& in, double& field) {
  float f;
  if (!Real(in, f)) return false;
  field = f;
  return true;
}
bool Name(vucWordReader& in, std::string& field) {
  std::string word;
  if (!in.NextWord(word, kValueLength)) return in.TooLong() ? false : in.Fail(kEndMissing);
  field = AfterLastSeparator(word);
  return true;
}

#define VU_INT(key) {#key, [](vucWordReader& in, P& p) { return Int(in, p.key); }}
#define VU_UNSIGNED(key) {#key, [](vucWordReader& in, P& p) { return Unsigned(in, p.key); }}
#define VU_REAL(key) {#key, [](vucWordReader& in, P& p) { return Real(in, p.key); }}
#define VU_FLAG(key) {#key, [](vucWordReader& in, P& p) { return Flag(in, p.key); }}

const std::map<std::string, Setter>& Keys() {
  static const std::map<std::string, Setter> keys = {
      {"imageName", [](vucWordReader& in, P& p) { return Name(in, p.ImageName); }},
      {"keyframe", [](vucWordReader& in, P& p) { return Name(in, p.Keyframe); }},
      {"modelImageWidth", [](vucWordReader& in, P& p) { return Unsigned(in, p.ModelImageWidth); }},
      {"method", [](vucWordReader& in, P& p) { return Int(in, p.Method, 1); }},
      VU_REAL(match_score_threshold),
      VU_INT(max_ransac_iterations),
      VU_REAL(ransac_dist_threshold),
      VU_UNSIGNED(ransac_stop_support),
      VU_UNSIGNED(min_support_affine),
      VU_UNSIGNED(min_support_homography),
      VU_UNSIGNED(nb_iter_estimate_homography),
      VU_REAL(non_linear_refine_threshold),
      VU_REAL(min_view_rate),
      VU_INT(views_number),
      VU_INT(max_keypoint_number),
      VU_INT(patch_size),
      VU_INT(tree_number),
      VU_INT(yape_radius),
      VU_INT(level_number_gausspyr),
      VU_INT(noise_level),
      VU_REAL(min_theta),
      VU_REAL(max_theta),
      VU_REAL(min_phi),
      VU_REAL(max_phi),
      VU_REAL(min_scale1),
      VU_REAL(max_scale1),
      VU_REAL(min_scale2),
      VU_REAL(max_scale2),
      VU_INT(sample_number_for_refining),
      {"orientationAngleLimit",
       [](vucWordReader& in, P& p) { return FloatWide(in, p.orientationAngleLimit); }},
      {"projectedAreaRatioLimit",
       [](vucWordReader& in, P& p) { return FloatWide(in, p.projectedAreaRatioLimit); }},
      VU_FLAG(shareable),
      VU_FLAG(use_bins_when_creating_model),
      VU_FLAG(use_bins_when_detecting_pts),
      VU_FLAG(use_random_background),
      VU_FLAG(use_orientation_correction),
      {"objectName",
       [](vucWordReader& in, P& p) { return in.RestOfLine(p.objectName, kObjectNameLength); }},
      VU_FLAG(use_debug_keyframe),
  };
  return keys;
}

#undef VU_INT
#undef VU_UNSIGNED
#undef VU_REAL
#undef VU_FLAG

}  // namespace

std::string AfterLastSeparator(const std::string& text) {
  const size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

bool ParseAutoInitText(const std::string& text, const std::string& name,
                       vusPlanarDetectorParamsList& blocks) {
  blocks.clear();
  vucWordReader in(text, name);
  std::string word;
  auto fail = [&]() {
    blocks.clear();
    return false;
  };
  while (!in.AtEnd()) {
    if (!in.NextWord(word, kHeaderLength)) return fail();  // the block's header
    if (blocks.size() == VU_AUTOINIT_MAX_BLOCKS) return in.Fail(kTooManyBlocks), fail();
    auto block = std::make_unique<P>();
    block->IsAutoInitKeyframe = true;
    for (;;) {
      if (!in.NextWord(word, kKeyLength)) return (in.TooLong() || in.Fail(kEndMissing)), fail();
      if (word == kEnd) break;
      auto key = Keys().find(word);
      if (key != Keys().end() && !key->second(in, *block)) return fail();
    }
    blocks.push_back(std::move(block));
  }
  return true;
}

bool ReadAutoInitFile(const std::string& path, vusPlanarDetectorParamsList& blocks) {
  std::string text;
  if (!ReadWholeFile(path.c_str(), text, "r")) {
    VU_LOG_WARNING(kCouldNotLoad, path.c_str());
    return false;
  }
  return ParseAutoInitText(text, path, blocks);
}
