/*
 * Exercises the scene model without any file: its time-ordered scenario, node search, clearing,
 * binding options and generated names. Actions pass through setActions or mergeActions, which keep
 * the scenario sorted by time and collapse equal neighbours. Node lookups walk the tree under the
 * root, and clearing empties the content but leaves settings. Names come from one counter shared
 * by the whole process, so the test for them works relative to the first value it gets.
 */
#include "scene/Scenette/vuScenette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Action = vucScenette::Action;

// Times are cut to whole numbers and the data text is left out, so two steps that print alike may
// still be different actions.
std::vector<std::string> Steps(const vucScenette& scene) {
  std::vector<std::string> steps;
  for (const Action& a : scene.scenario)
    steps.push_back(std::to_string(static_cast<int>(a.time)) + ":" + a.op + ":" + a.target);
  return steps;
}

TEST(Scenette, ScenarioIsSortedStablyAndAdjacentDuplicatesCollapse) {
  vucScenette scene;
  scene.setActions({{2, "start", "c", ""}, {1, "start", "a", ""}, {1, "stop", "b", ""}});
  EXPECT_EQ(Steps(scene), (std::vector<std::string>{"1:start:a", "1:stop:b", "2:start:c"}));

  // Equal neighbours collapse; equal actions apart after sorting stay.
  scene.setActions({{1, "start", "a", ""},
                    {1, "start", "a", ""},
                    {1, "stop", "a", ""},
                    {1, "start", "a", ""},
                    {0, "start", "a", "x"}});
  // Five actions go in and four remain: after sorting only the first two at time 1 touch, while
  // the third equal one is kept apart by the stop between them.
  EXPECT_EQ(Steps(scene), (std::vector<std::string>{"0:start:a", "1:start:a", "1:stop:a",
                                                    "1:start:a"}));
  scene.setActions(scene.scenario);  // the scenario itself: unchanged
  EXPECT_EQ(Steps(scene).size(), 4u);

  scene.setActions({{1, "own", "a", ""}, {3, "own", "b", ""}});
  // At equal times the scene's own actions stay ahead of the merged ones. The action at time 3 is
  // in both lists, ends up beside its twin and collapses, so two plus three give four.
  scene.mergeActions({{1, "merged", "a", ""}, {2, "merged", "c", ""}, {3, "own", "b", ""}});
  EXPECT_EQ(Steps(scene), (std::vector<std::string>{"1:own:a", "1:merged:a", "2:merged:c",
                                                    "3:own:b"}));

  scene.mergeActions({{5, "own", "b", ""}, {6, "own", "b", ""}});
  // The argument is an element of the very list being edited. Only the action at time 6 goes,
  // although the one at 5 has the same op and target, so time is part of the match.
  scene.removeAction(scene.scenario.back());
  EXPECT_EQ(Steps(scene), (std::vector<std::string>{"1:own:a", "1:merged:a", "2:merged:c",
                                                    "3:own:b", "5:own:b"}));
  // Data takes part in the comparison too, so nothing is removed.
  scene.removeAction({1, "own", "a", "data differs"});
  EXPECT_EQ(scene.scenario.size(), 5u);
}

TEST(Scenette, NodesAreFoundDepthFirstInNameOrder) {
  vucScenette scene;
  scene.root.child("b").child("target").setPriority(2);
  scene.root.child("a").child("x").child("target").setPriority(1);
  scene.root.child("a").child("x").child("y");
  // The match under "a" lies deeper than the one under "b" but wins, because the whole of "a" is
  // searched before "b".
  EXPECT_EQ(scene.findNode("target").getPriority(), 1);
  const vucScenette& constant = scene;
  // Comparing addresses shows that the const lookup returns the node in the tree, not a copy.
  EXPECT_EQ(&constant.findNode("y"), &scene.root.child("a").child("x").child("y"));
  EXPECT_TRUE(scene.hasNode("b"));
  EXPECT_FALSE(scene.hasNode(""));
  try {
    scene.findNode("Target");  // case matters
    ADD_FAILURE();
  } catch (const vucScenette::Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid node name");
  }
}

TEST(Scenette, ClearKeepsTheSettingsAndTheRootsOwnProperties) {
  vucScenette scene;
  scene.root.setPosition({1, 2, 3});
  scene.root.child("n").object("o");
  scene.environment.setCamera("cam");
  scene.shadow.setDistance(50);
  scene.track("t")[0.5f] = vucScenette::Any("1 2 3");
  scene.animation("a").loop = true;
  scene.imports.push_back({});
  scene.setActions({{0, "start", "a", ""}});
  scene.sound("s") = "s.ogg";
  scene.material("m") = "Base";
  scene.clear();

  vucScenette expected;
  expected.root.setPosition({1, 2, 3});
  expected.environment.setCamera("cam");
  expected.shadow.setDistance(50);
  EXPECT_EQ(scene, expected);
  // Guards the comparison above: a clear that also reset the settings would leave a scene equal to
  // a new one.
  EXPECT_NE(scene, vucScenette());
}

TEST(Scenette, BindingOptionsAndTheirLookups) {
  vucScenette::Binding bind;
  EXPECT_EQ(bind.mode, vucScenette::Binding::Mode::Absolute);
  EXPECT_EQ(bind.options.size(), 6u);
  // The fallback is the opposite of the stored value, so this shows that the stored one is
  // returned.
  EXPECT_TRUE(bind.getOption("reset", false));
  EXPECT_EQ(bind.getOption("mode", "none"), "absolute");
  EXPECT_EQ(bind.getOption("id", 7u), 7u);
  bind.options["reset"] = vucScenette::Any("false");
  bind.options["id"] = vucScenette::Any("3");
  bind.options["weight"] = vucScenette::Any("heavy");
  EXPECT_FALSE(bind.getOption("reset", true));
  EXPECT_EQ(bind.getOption("id", 0u), 3u);
  EXPECT_EQ(bind.getOption("weight", 9u), 9u);  // not a number: the default
  // The type of the fallback decides how the text is read: "heavy" is no number and no boolean, so
  // those reads give their fallback, while a string read returns it as it is.
  EXPECT_EQ(bind.getOption("weight", std::string()), "heavy");
  EXPECT_TRUE(bind.getOption("weight", true));
}

TEST(Scenette, UniqueNamesCountInLowerCaseHexadecimal) {
  const std::string first = MakeUniqueName("VU/Scenette/Node/", "");
  // The prefix has 17 characters and is followed by eight hexadecimal digits.
  ASSERT_EQ(first.size(), 17u + 8u);
  // Earlier tests in the same process may have advanced the counter, so its start is read, not
  // assumed.
  const unsigned long start = std::strtoul(first.c_str() + 17, nullptr, 16);
  std::string last;
  // The name above was call 1, so call 256 carries start + 255. The prefix changes in between,
  // which shows that the counter is not kept per prefix.
  for (int call = 2; call <= 256; ++call) last = MakeUniqueName("p", ".s");
  char expected[16];
  // The mask keeps the sum to eight digits where unsigned long is wider than 32 bits.
  std::snprintf(expected, sizeof expected, "p%08lx.s", (start + 255) & 0xffffffffUL);
  EXPECT_EQ(last, expected);
  if (start == 0) {
    EXPECT_EQ(last, "p000000ff.s");  // a fresh process
  }
}

}  // namespace
