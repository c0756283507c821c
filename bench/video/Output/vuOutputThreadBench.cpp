// Deadline error of the timed output thread: how late each run of the output
// graph starts after its deadline, in microseconds (one-microsecond ticks).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <memory>

#include "core/System/vuClock.h"
#include "video/Config/vuRUD_NetworkOutput.h"
#include "video/Module/vuModuleGraph.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuOutputThread.h"

namespace {

// Measures lateness from inside the graph that the output thread runs: the probe, linked behind
// the start module, compares the clock with the thread's last deadline and adds the result to
// atomic totals. The benchmark thread only waits for the run count to change and reads the totals
// after stopping the output.
class LatenessProbe : public vucModule {
 public:
  explicit LatenessProbe(const vucThreadMilliseconds* thread) : m_thread(thread) {}
  void Process() override {
    const int64_t late = ClockGetTick() - m_thread->GetLastDeadline();
    sum.fetch_add(late);
    int64_t previous = worst.load();
    // A failed exchange reloads previous, so the loop ends once late is stored or a value at least
    // as large is found.
    while (late > previous && !worst.compare_exchange_weak(previous, late)) {
    }
    // Counted last, so whoever sees the new count also finds this run in sum and worst.
    runs.fetch_add(1);
  }
  std::atomic<int64_t> runs{0}, sum{0}, worst{0};

 private:
  const vucThreadMilliseconds* m_thread;
};

void BM_OutputThreadDeadlineError(benchmark::State& state) {
  ClockInit(0.000001, 1.0 / 60.0);
  vusRUD_NetworkOutput record;
  record.ms = static_cast<double>(state.range(0)) / 1000.0;  // period in microseconds
  record.phaseMS = 0;
  vucThreadMilliseconds output;
  output.Init(&record);
  vucModuleGraph graph;
  vucModGetTrackerData* start = graph.AddModule(std::make_unique<vucModGetTrackerData>());
  auto* probe = graph.AddModule(std::make_unique<LatenessProbe>(&output));
  graph.LinkControl(start, probe);
  output.Setup(&graph, &start, 1);
  output.SetTime(ClockGetTick());
  output.Start();

  for (auto _ : state) {
    // Polling makes the iteration time coarse; the lateness comes from the probe's counters.
    const int64_t seen = probe->runs.load();
    while (probe->runs.load() == seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  output.Stop();
  // At least 1, so that no runs give a mean of 0 instead of a division by zero.
  const double runs = static_cast<double>(std::max<int64_t>(probe->runs.load(), 1));
  state.counters["mean_late_us"] = static_cast<double>(probe->sum.load()) / runs;
  state.counters["max_late_us"] = static_cast<double>(probe->worst.load());
  state.counters["skipped"] = static_cast<double>(output.GetSkippedCount());
  graph.DeleteModules();
}
// 120 iterations of 16683 µs take about 2 s. Real time is used because the waiting thread mostly
// sleeps.
BENCHMARK(BM_OutputThreadDeadlineError)
    ->Arg(16683)
    ->Arg(5000)
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
