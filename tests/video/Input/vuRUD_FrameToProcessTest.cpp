/*
 * Runs one shared check on two modules that hand on the very frame pointer they read, without
 * copying, and remember the last frame that was not null.
 */
#include "video/Input/vuRUD_FrameToProcess.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

template <class Module>
void ExpectPassesOnAndKeepsTheLastFrame() {
  Module module;
  vusImageBuffer a, b;
  vusImageBuffer* word = &a;
  module.SetInput(0, &word, &typeid(vusImageBuffer*));
  EXPECT_EQ(module.GetLast(), nullptr);
  module.Process();
  EXPECT_EQ(module.GetOutputFrame(), &a);
  // A null input clears the output but must not replace the remembered frame, which stays a until
  // b arrives.
  word = nullptr;
  module.Process();
  EXPECT_EQ(module.GetOutputFrame(), nullptr);
  EXPECT_EQ(module.GetLast(), &a);
  word = &b;
  module.Process();
  EXPECT_EQ(module.GetLast(), &b);
}

TEST(RUD_FrameToProcess, PassesTheFrameOnAndKeepsTheLastOne) {
  ExpectPassesOnAndKeepsTheLastFrame<vucRUD_FrameToProcess>();
  ExpectPassesOnAndKeepsTheLastFrame<vucRUD_HighQualityFrame>();
}

}  // namespace
