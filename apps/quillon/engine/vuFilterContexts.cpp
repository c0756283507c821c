/*
 * Gives the filter factory one creator function for each offered kind, so that a kind number picks
 * the class to build.
 */
#include "apps/quillon/engine/vuFilterContexts.h"

#include "apps/quillon/engine/vuFilterExpSmoothing.h"
#include "apps/quillon/engine/vuFilterKalmanCV.h"
#include "apps/quillon/engine/vuFilterKesh.h"
#include "apps/quillon/engine/vuFilterRII.h"

namespace {

// Each instantiation is a plain function of the same signature, which RegisterKind takes by
// address.
template <class F>
vucFilter* Make(vucSampleHistory* input, vucSampleHistory* output, vucOperationBase* operation) {
  return new F(input, output, operation);
}

}  // namespace

void QuillonRegisterFilters() {
  vucFilter::RegisterKind(VU_FILTER_KIND_KESH, &Make<vucFilterKesh>);
  vucFilter::RegisterKind(VU_FILTER_KIND_EXP_SMOOTHING, &Make<vucFilterExpSmoothing>);
  vucFilter::RegisterKind(VU_FILTER_KIND_KALMAN_CV, &Make<vucFilterKalmanCV>);
  vucFilter::RegisterKind(VU_FILTER_KIND_LOW_PASS, &Make<vucFilterLowPass>);
}
