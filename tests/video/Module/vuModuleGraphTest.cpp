#include "video/Module/vuModuleGraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <memory>

#include "video/Module/vuModule.h"

namespace {

/// Logs its name when it runs; output 0 counts its runs, input 2 is read.
class Step : public vucModule {
 public:
  Step(const char* name, std::vector<std::string>* log, int* liveCount = nullptr)
      : m_name(name), m_log(log), m_live(liveCount) {
    SetInputCount(3);
    SetOutputCount(1);
    CreateOutput<int>(0, 0);
    if (m_live) ++*m_live;
  }
  ~Step() override {
    if (m_live) --*m_live;
  }
  void Process() override {
    m_log->push_back(m_name);
    ++*Output<int>(0);
    if (const int* in = Input<int>(2)) seen.push_back(*in);
  }
  std::vector<int> seen;

 private:
  std::string m_name;
  std::vector<std::string>* m_log;
  int* m_live;
};

struct Graph {
  explicit Graph(int n) {
    const char* names[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < n; ++i) {
      steps.push_back(graph.AddModule(std::make_unique<Step>(names[i], &log, &live)));
    }
  }
  ~Graph() { graph.DeleteModules(); }
  Step* operator[](int i) { return steps[i]; }

  vucModuleGraph graph;
  std::vector<Step*> steps;
  std::vector<std::string> log;
  int live = 0;
};

using Log = std::vector<std::string>;

TEST(ModuleGraph, RunsStartsInOrderThenBreadthFirst) {
  Graph g(4);
  g.graph.LinkControl(g[0], g[2]);
  g.graph.LinkControl(g[1], g[3]);
  g.graph.AddStart(g[0]);
  g.graph.AddStart(g[1]);
  g.graph.Run();
  EXPECT_EQ(g.log, (Log{"A", "B", "C", "D"}));
  g.log.clear();
  g.graph.Run();  // the starts were used up
  EXPECT_TRUE(g.log.empty());
}

TEST(ModuleGraph, ADiamondRunsItsJoinTwice) {
  Graph g(4);
  g.graph.LinkControl(g[0], g[1]);
  g.graph.LinkControl(g[0], g[2]);
  g.graph.LinkControl(g[1], g[3]);
  g.graph.LinkControl(g[2], g[3]);
  g.graph.AddStart(g[0]);
  g.graph.Run();
  EXPECT_EQ(g.log, (Log{"A", "B", "C", "D", "D"}));
}

TEST(ModuleGraph, RunWithoutStartsDoesNothing) {
  Graph g(2);
  g.graph.LinkControl(g[0], g[1]);
  g.graph.Run();
  EXPECT_TRUE(g.log.empty());
}

TEST(ModuleGraph, RefusedLinks) {
  Graph g(3);
  Step outsider("X", &g.log);
  struct Case {
    vucModule* source;
    int output;
    vucModule* destination;
    int input;
  };
  const Case refused[] = {
      {g[0], 0, g[0], 1},      // to itself
      {g[0], -1, g[0], -1},    // control link to itself
      {&outsider, 0, g[1], 0},
      {g[0], 0, &outsider, 0},
  };
  for (const Case& c : refused)
    EXPECT_FALSE(g.graph.Link(c.source, c.output, c.destination, c.input));
  EXPECT_EQ(g.graph.GetLinkCount(), 0);
  EXPECT_EQ(g.graph.AddModule(std::unique_ptr<Step>()), nullptr);
  EXPECT_EQ(g.graph.GetModuleCount(), 3);
}

// Indices are not tested and a control cycle is accepted. A link past the
// slots transfers nothing: the slots that exist stay as they were.
TEST(ModuleGraph, LinksAreNotCheckedAgainstSlotsOrCycles) {
  Graph g(3);
  EXPECT_TRUE(g.graph.Link(g[0], 1, g[1], 0));   // no output 1
  EXPECT_TRUE(g.graph.Link(g[0], 0, g[1], 3));   // no input 3
  EXPECT_TRUE(g.graph.Link(g[0], -2, g[1], 0));
  EXPECT_TRUE(g.graph.LinkControl(g[0], g[1]));
  g.graph.AddStart(g[0]);
  g.graph.Run();
  EXPECT_EQ(g.log, (Log{"A", "B"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(g[1]->GetInput(i), nullptr) << i;

  EXPECT_TRUE(g.graph.LinkControl(g[1], g[2]));
  EXPECT_TRUE(g.graph.LinkControl(g[2], g[0]));  // a cycle: Run would never end
  EXPECT_TRUE(g.graph.Link(g[2], 0, g[0], 2));
  EXPECT_EQ(g.graph.GetLinkCount(), 7);
}

TEST(ModuleGraph, DataLinksPointAtTheProducersObject) {
  Graph g(2);
  EXPECT_TRUE(g.graph.Link(g[0], 0, g[1], 2));
  EXPECT_TRUE(g.graph.LinkControl(g[0], g[1]));
  g.graph.AddStart(g[0]);
  g.graph.Run();
  EXPECT_EQ(g[1]->GetInput(2), g[0]->GetOutput(0));
  EXPECT_EQ(g[1]->seen, (std::vector<int>{1}));  // A's first run, seen in the same pass
  ++*g[0]->Output<int>(0);  // a write by A is seen by B without a copy
  EXPECT_EQ(*g[1]->Input<int>(2), 2);
}

TEST(ModuleGraph, DeleteModulesDeletesEveryModule) {
  Graph g(3);
  g.graph.LinkControl(g[0], g[1]);
  g.graph.AddStart(g[0]);
  EXPECT_EQ(g.live, 3);
  g.graph.DeleteModules();
  EXPECT_EQ(g.live, 0);
  EXPECT_EQ(g.graph.GetModuleCount(), 0);
  EXPECT_EQ(g.graph.GetLinkCount(), 0);
  g.graph.Run();  // the pending start went with its module
  EXPECT_TRUE(g.log.empty());
}

TEST(ModuleGraph, TheGraphOwnsItsModules) {
  std::vector<std::string> log;
  int live = 0;
  {
    vucModuleGraph graph;
    Step* a = graph.AddModule(std::make_unique<Step>("A", &log, &live));
    Step* b = graph.AddModule(std::make_unique<Step>("B", &log, &live));
    EXPECT_TRUE(graph.LinkControl(a, b));
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
