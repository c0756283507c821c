// Reading a large configuration file: the nesting pre-check alone, and the
// whole parse (pre-check, TinyXML, root path) that every document goes through.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Configuration/vuXMLParser.h"

namespace {

// A configuration of about `bytes` bytes: sections of indexed values, with the
// comments, attributes, quoted '>' and multi-byte texts the pre-check follows.
std::string LargeConfiguration(size_t bytes) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  for (int section = 0; text.size() < bytes; ++section) {
    text += "    <!-- section " + std::to_string(section) + ": a <b>model</b> -->\n";
    text += "    <section name=\"s" + std::to_string(section) + "\" note='a > b'>\n";
    for (int i = 0; i < 32; ++i) {
      text += "        <point index=\"" + std::to_string(i) + "\"><x>" + std::to_string(i * 0.25) +
              "</x><y>-1.5e-3</y><label>caf\xC3\xA9 \xE2\x82\xAC</label><empty/></point>\n";
    }
    text += "    </section>\n";
  }
  return text + "</config>\n";
}

void BM_XmlDepthPreCheck(benchmark::State& state) {
  const std::string text = LargeConfiguration(static_cast<size_t>(state.range(0)) << 10);
  for (auto _ : state) benchmark::DoNotOptimize(XmlElementDepth(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlDepthPreCheck)->Arg(64)->Arg(700)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_XmlParseLargeConfiguration(benchmark::State& state) {
  const std::string text = LargeConfiguration(static_cast<size_t>(state.range(0)) << 10);
  vucXMLParser parser;
  for (auto _ : state) {
    if (!parser.ParseText(text, "config", "large.xml")) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParseLargeConfiguration)->Arg(64)->Arg(700)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
