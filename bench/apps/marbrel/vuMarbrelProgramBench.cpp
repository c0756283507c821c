// marbrel on its bundled sample (see vuSampleProgramBench.h):
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/vu_apps_bench --benchmark_filter=MarbrelSample

#include "apps/marbrel/vuMarbrelProfile.h"
#include "bench/apps/lounge/vuSampleProgramBench.h"

namespace {

void MarbrelSample(benchmark::State& state) {
  RunSampleProgram(state, MarbrelProfile(), VU_MARBREL_SAMPLES_DIR, "marbrel",
                   {"marbrel", "planar_target"}, "runtime.xml");
}
BENCHMARK(MarbrelSample)->Unit(benchmark::kMillisecond)->Iterations(1500)->UseRealTime();

}  // namespace
