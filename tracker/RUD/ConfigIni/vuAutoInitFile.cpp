/*
 * Reads blocks of detector parameters from text into a list of records. ReadAutoInitFile loads the
 * file and drops a byte order mark, then ParseAutoInitText walks the words: a header, then keys
 * looked up in the Keys table, whose setter takes the value from the same reader and stores it in
 * the block. A setter that returns false ends the parse, and a failed parse empties the list, so
 * no partial result is left behind.
 */
#include "tracker/RUD/ConfigIni/vuAutoInitFile.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <map>

#include "core/Base/vuByteOrderMark.h"
#include "core/Log/vuLog.h"
#include "core/System/vuFile.h"
#include "tracker/RUD/Config/vuPlanarDetectorParams.h"
#include "tracker/RUD/ConfigIni/vuWordReader.h"

namespace {

const char* const kCouldNotLoad = "AutoInit parsing : could not load \"%s\"";
const char* const kEndMissing = "the file ends before \"[END]\"";
const char* const kTooManyBlocks = "more than 100 blocks";
const char* const kEnd = "[END]";
// Buffer sizes of the file's readers: block headers, keys, values, names.
constexpr size_t kHeaderLength = 187;
constexpr size_t kKeyLength = 199;
constexpr size_t kValueLength = 503;
constexpr size_t kObjectNameLength = 499;

using P = vucPlanarDetectorParams;
using Setter = std::function<bool(vucWordReader&, P&)>;

// Next may succeed without a value having been read; LastRead tells the two apart, and without one
// the field keeps what it held. Nonzero counts as true.
bool Flag(vucWordReader& in, bool& field) {
  int32_t v = 0;
  if (!in.Next(v)) return false;
  if (in.LastRead()) field = v != 0;
  return true;
}
/// The file counts methods from 1.
bool Method(vucWordReader& in, int32_t& field) {
  int32_t v = 0;
  if (!in.Next(v)) return false;
  if (!in.LastRead()) return true;
  // v - 1 would overflow for this one value, so it is refused before the subtraction. Method 1 is
  // stored as 0.
  if (v == INT32_MIN) return in.OutOfRange();
  field = v - 1;
  return true;
}
/// A float widened into a double field.
bool FloatWide(vucWordReader& in, double& field) {
  float f = 0.0f;
  if (!in.Next(f)) return false;
  if (in.LastRead()) field = f;
  return true;
}
bool Name(vucWordReader& in, std::string& field) {
  std::string word;
  if (!in.NextWord(word, kValueLength)) return in.TooLong() ? false : in.Fail(kEndMissing);
  field = vuRUD::AfterLastSeparator(word);
  return true;
}

// The field's name is also the word looked for in the file, so renaming a field changes the file's
// keys. The field's type chooses the Next overload.
#define VU_NUMBER(key) {#key, [](vucWordReader& in, P& p) { return in.Next(p.key); }}
#define VU_FLAG(key) {#key, [](vucWordReader& in, P& p) { return Flag(in, p.key); }}

// Built once, on the first call; the lookup is exact, so case matters.
const std::map<std::string, Setter>& Keys() {
  static const std::map<std::string, Setter> keys = {
      {"imageName", [](vucWordReader& in, P& p) { return Name(in, p.ImageName); }},
      {"keyframe", [](vucWordReader& in, P& p) { return Name(in, p.Keyframe); }},
      {"modelImageWidth", [](vucWordReader& in, P& p) { return in.Next(p.ModelImageWidth); }},
      {"method", [](vucWordReader& in, P& p) { return Method(in, p.Method); }},
      VU_NUMBER(match_score_threshold),
      VU_NUMBER(max_ransac_iterations),
      VU_NUMBER(ransac_dist_threshold),
      VU_NUMBER(ransac_stop_support),
      VU_NUMBER(min_support_affine),
      VU_NUMBER(min_support_homography),
      VU_NUMBER(nb_iter_estimate_homography),
      VU_NUMBER(non_linear_refine_threshold),
      VU_NUMBER(min_view_rate),
      VU_NUMBER(views_number),
      VU_NUMBER(max_keypoint_number),
      VU_NUMBER(patch_size),
      VU_NUMBER(tree_number),
      VU_NUMBER(yape_radius),
      VU_NUMBER(level_number_gausspyr),
      VU_NUMBER(noise_level),
      VU_NUMBER(min_theta),
      VU_NUMBER(max_theta),
      VU_NUMBER(min_phi),
      VU_NUMBER(max_phi),
      VU_NUMBER(min_scale1),
      VU_NUMBER(max_scale1),
      VU_NUMBER(min_scale2),
      VU_NUMBER(max_scale2),
      VU_NUMBER(sample_number_for_refining),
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

#undef VU_NUMBER
#undef VU_FLAG

}  // namespace

std::string vuRUD::AfterLastSeparator(const std::string& text) {
  // img\set/a.png gives a.png, and a text that ends in a separator gives an empty one.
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
    // Tested once another header has been read, so exactly 100 blocks pass and the 101st header
    // fails. The comma runs Fail for its effect and then returns the false of fail().
    if (blocks.size() == VU_AUTOINIT_MAX_BLOCKS) return in.Fail(kTooManyBlocks), fail();
    auto block = std::make_unique<P>();
    block->IsAutoInitKeyframe = true;
    for (;;) {
      if (!in.NextWord(word, kKeyLength)) return (in.TooLong() || in.Fail(kEndMissing)), fail();
      if (word == kEnd) break;
      auto key = Keys().find(word);
      // A word that is no key is passed over. Its value is then taken as the next word and passed
      // over too, unless it happens to be a key or [END].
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
  SkipByteOrderMark(text);
  return ParseAutoInitText(text, path, blocks);
}
