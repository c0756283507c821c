// frostel on its bundled sample (see vuSampleProgramBench.h); frostel's
// start-up changes process-wide engine choices, so run it in its own process:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/vu_apps_bench --benchmark_filter=FrostelSample

#include "apps/frostel/vuFrostelProfile.h"
#include "bench/apps/lounge/vuSampleProgramBench.h"

namespace {

void FrostelSample(benchmark::State& state) {
  RunSampleProgram(state, FrostelProfile(), VU_MARBREL_SAMPLES_DIR, "frostel",
                   {"frostel", "planar_target"}, "runtime.xml");
}
BENCHMARK(FrostelSample)->Unit(benchmark::kMillisecond)->Iterations(1500)->UseRealTime();

}  // namespace
