#pragma once
// A patch generator for forest tests: per batch one 8 x 8 patch of each of
// two classes, class c a ramp starting at 50 c.

#include <cstdint>
#include <memory>
#include <vector>

#include "recognition/viewsets/vuAffineImageGenerator.h"

class vuRampPatchGenerator : public example_generator {
 public:
  bool generate(bool, keypoint_orientation_corrector*, std::vector<example_patch*>& set) override {
    set.clear();
    for (int c = 0; c < 2; ++c) {
      m_made.push_back(std::make_unique<example_patch>(8));
      for (int i = 0; i < 64; ++i) m_made.back()->patch->data[i] = static_cast<uint8_t>(50 * c + i);
      m_made.back()->class_index = c;
      set.push_back(m_made.back().get());
    }
    return true;
  }
  void release() override { m_made.clear(); }

 private:
  std::vector<std::unique_ptr<example_patch>> m_made;
};
