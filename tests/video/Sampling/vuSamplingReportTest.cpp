#include "video/Sampling/vuSamplingReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The log names the build's source file; the tracking error report names the
// program's own source.
TEST(SamplingReport, SourceFollowsTheChannel) {
  const struct {
    vucSamplingReportChannel channel;
    std::string source;
  } cases[] = {
      {vucSamplingReportChannel::LogManager, "vuFilter.cpp"},
      {vucSamplingReportChannel::ErrorManager, ".\\Sampling2\\Filter\\vuFilterBase"},
  };
  for (const auto& c : cases) {
    SamplingSetReportChannel(c.channel);
    EXPECT_EQ(SamplingReportSource("vuFilter.cpp", ".\\Sampling2\\Filter\\vuFilterBase"), c.source);
  }
  SamplingSetReportChannel(vucSamplingReportChannel::LogManager);
}

}  // namespace
