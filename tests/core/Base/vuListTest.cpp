/*
 * Checks order, links and ownership in a doubly linked list of pointers. Data is either lent, and
 * left alone when the nodes go, or handed over, and deleted on clearing. A shared count of
 * destructor runs tells the two apart, so tests that read it set it to zero first.
 */
#include "core/Base/vuList.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The virtual destructor lets a delete through a Base pointer reach ~Derived, where the count is
// kept.
struct Base {
  virtual ~Base() = default;
};

int s_deleted = 0;
struct Derived : Base {
  ~Derived() override { ++s_deleted; }
};

TEST(List, AppendKeepsOrderAndLinks) {
  vucList<Base> list;
  Derived a, b, c;
  list.PushBack(&a);
  EXPECT_EQ(list.GetFirst(), list.GetLast());
  list.PushBack(&b);
  list.PushBack(&c);
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetAtIndex(0), &a);
  EXPECT_EQ(list.GetAtIndex(2), &c);
  EXPECT_EQ(list.GetAtIndex(3), nullptr);
  EXPECT_EQ(list.GetAtIndex(-1), nullptr);
  EXPECT_EQ(list.GetLast()->previous->data, &b);
  EXPECT_EQ(list.GetFirst()->previous, nullptr);

  EXPECT_EQ(list.PopFront(), &a);
  // The new first node must lose its link to the removed one, or a walk backwards would reach a
  // node no longer in the list.
  EXPECT_EQ(list.GetFirst()->previous, nullptr);
  EXPECT_EQ(list.PopFront(), &b);
  EXPECT_EQ(list.PopFront(), &c);
  EXPECT_EQ(list.PopFront(), nullptr);
  EXPECT_EQ(list.GetFirst(), nullptr);
  EXPECT_EQ(list.GetLast(), nullptr);
  s_deleted = 0;
}

TEST(List, ClearOwnedDeletesThroughVirtualDestructorsAndSkipsNull) {
  s_deleted = 0;
  vucList<Base> list;
  list.ClearOwned();  // empty: only the header is reset
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCachedIndex(), -1);

  list.AppendNew(new Derived);
  list.AppendNew(nullptr);
  list.AppendNew(new Derived);
  EXPECT_EQ(list.GetCount(), 3);
  list.Clear();
  // Three nodes but two deletions: the null entry counts as an element and has nothing to delete.
  EXPECT_EQ(s_deleted, 2);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetFirst(), nullptr);
  EXPECT_EQ(list.GetLast(), nullptr);
  EXPECT_EQ(list.GetCachedIndex(), -1);
}

TEST(List, NonOwningClearsLeaveOrFreeTheData) {
  s_deleted = 0;
  Derived kept;
  {
    vucList<Base> list;
    list.PushBack(&kept);
    list.ClearNodes();
    EXPECT_EQ(list.GetCount(), 0);
    // Filled again so that the destructor has a node to free.
    list.PushBack(&kept);
  }  // the destructor frees nodes only
  EXPECT_EQ(s_deleted, 0);

  vucList<int> blocks;
  blocks.PushBack(static_cast<int*>(std::malloc(sizeof(int))));
  blocks.PushBack(nullptr);
  blocks.ClearDeleting();  // leak-checked under the sanitizers
  EXPECT_EQ(blocks.GetCount(), 0);
}

}  // namespace
