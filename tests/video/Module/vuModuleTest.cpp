#include "video/Module/vuModule.h"

#include <gtest/gtest.h>

namespace {

/// Counts live objects, to see what a module deletes.
struct Counted {
  static int live;
  Counted() { ++live; }
  ~Counted() { --live; }
};
int Counted::live = 0;

class Holder : public vucModule {
 public:
  Holder() {
    SetInputCount(2);
    SetOutputCount(2);
    CreateOutput<Counted>(0);
    CreateOutput<double>(1, 2.5);
    CreateOwnedInput<Counted>(1);
  }
};

TEST(Module, StartsWithoutSlots) {
  vucModule module;
  EXPECT_EQ(module.GetInputCount(), 0);
  EXPECT_EQ(module.GetOutputCount(), 0);
  EXPECT_EQ(module.GetInput(0), nullptr);
  EXPECT_EQ(module.GetOutput(-1), nullptr);
  module.SetInputCount(-3);
  EXPECT_EQ(module.GetInputCount(), 0);
  module.Process();  // does nothing
}

TEST(Module, DeletesItsOutputsAndOwnedInputsOnly) {
  {
    Holder holder;
    EXPECT_EQ(Counted::live, 2);
    EXPECT_TRUE(holder.IsInputOwned(1));
    EXPECT_FALSE(holder.IsInputOwned(0));
    EXPECT_NE(holder.Input<Counted>(1), nullptr);
    EXPECT_EQ(*holder.Output<double>(1), 2.5);

    // A link that later points the owned slot elsewhere: the module still
    // deletes its own object, never the other one.
    Counted other;
    EXPECT_TRUE(holder.SetInput(1, &other, &typeid(Counted)));
    EXPECT_EQ(holder.Input<Counted>(1), &other);
    EXPECT_EQ(Counted::live, 3);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(Module, TypedAccessRefusesAnotherType) {
  Holder holder;
  EXPECT_EQ(holder.Output<float>(1), nullptr);
  EXPECT_NE(holder.Output<double>(1), nullptr);
  double value = 1.0;
  EXPECT_TRUE(holder.SetInput(0, &value, &typeid(double)));
  EXPECT_EQ(holder.Input<int>(0), nullptr);
  EXPECT_EQ(holder.Input<double>(0), &value);
  EXPECT_FALSE(holder.SetInput(2, &value, &typeid(double)));
}

}  // namespace
