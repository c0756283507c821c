// quillon on its bundled sample beside marbrel on its own (see
// vuSampleProgramBench.h); quillon's start-up changes process-wide engine
// choices, so it runs after marbrel:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/vu_apps_bench
//     --benchmark_filter='MarbrelSample|QuillonSample'

#include "apps/quillon/app/vuQuillonProfile.h"
#include "bench/apps/lounge/vuSampleProgramBench.h"

namespace {

void QuillonSample(benchmark::State& state) {
  RunSampleProgram(state, QuillonProfile(), VU_MARBREL_SAMPLES_DIR, "quillon",
                   {"quillon", "marbrel", "planar_target"}, "runtime.xml");
}
BENCHMARK(QuillonSample)->Unit(benchmark::kMillisecond)->Iterations(1500)->UseRealTime();

}  // namespace
