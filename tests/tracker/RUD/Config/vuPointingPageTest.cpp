// Pointing pages: deep copies, comparison position by position, mirroring.

#include <gtest/gtest.h>

#include <memory>

#include "tracker/RUD/Config/vuPointingPage.h"

namespace {

vusPointingPage PageWithZones(int count) {
  vusPointingPage page;
  for (int i = 0; i < count; ++i) {
    auto zone = std::make_unique<vusPointingZone>();
    // Zone i starts at 0.1 * i, so the zones differ and a mix-up of their order shows in a
    // comparison.
    zone->locU = 0.1f * static_cast<float>(i);
    zone->width = 0.05f;
    page.zones.push_back(std::move(zone));
  }
  auto group = std::make_unique<vusPointingGroup>();
  group->objects = "a b";
  page.groups.push_back(std::move(group));
  return page;
}

TEST(PointingPage, ACopyIsDeepAndEqual) {
  const vusPointingPage page = PageWithZones(3);
  // Starting with five zones makes the assignment drop the surplus two besides replacing the other
  // three.
  vusPointingPage copy = PageWithZones(5);
  copy = page;
  ASSERT_EQ(copy.zones.size(), 3u);
  EXPECT_TRUE(copy == page);
  EXPECT_NE(copy.zones[0].get(), page.zones[0].get());
  copy.zones[2]->ipdist = 8;
  EXPECT_FALSE(copy == page);
  // The page still has the 7 that a new zone starts with, so the write above reached the copy
  // alone.
  EXPECT_EQ(page.zones[2]->ipdist, 7);
}

TEST(PointingPage, PagesDifferWhenOneZoneMoved) {
  const vusPointingPage page = PageWithZones(2);
  vusPointingPage moved(page);
  moved.zones[1]->locV += 0.01f;
  EXPECT_FALSE(moved == page);
  vusPointingPage regrouped(page);
  regrouped.groups[0]->groupString = "other";
  EXPECT_FALSE(regrouped == page);
  vusPointingPage fewer(page);
  fewer.zones.pop_back();
  EXPECT_FALSE(fewer == page);
}

TEST(PointingPage, MirroringTwiceGivesTheZonesBack) {
  vusPointingPage page;
  auto zone = std::make_unique<vusPointingZone>();
  zone->locU = 0.1f;
  zone->width = 0.2f;
  page.zones.push_back(std::move(zone));
  page.MirrorZones();
  // Mirroring moves the left edge to 1 - locU - width: 1 - 0.1 - 0.2 = 0.7. The second pass gives
  // 1 - 0.7 - 0.2 = 0.1.
  EXPECT_FLOAT_EQ(page.zones[0]->locU, 0.7f);
  page.MirrorZones();
  EXPECT_FLOAT_EQ(page.zones[0]->locU, 0.1f);
  page.Keyframe = "kf.kf";
  page.Clear();
  EXPECT_TRUE(page.zones.empty());
  EXPECT_TRUE(page.groups.empty());
  EXPECT_TRUE(page.Keyframe.empty());
}

}  // namespace
