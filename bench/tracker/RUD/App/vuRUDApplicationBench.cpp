// Dispatch cost of a script command: the walk over the tracking application's
// tables, the split into name and arguments and the copy handed to the body.

#include <benchmark/benchmark.h>

#include <string>

#include "tracker/RUD/App/vuRUDApplication.h"
#include "tracker/RUD/App/vuTrackingCommands.h"

namespace {

void Answer(std::string arguments, std::string& answer, vucRUDApplication&) { answer = arguments; }
void Ignore(std::string arguments, vucRUDApplication&) { benchmark::DoNotOptimize(arguments); }

// The whole table, with bodies on the first and the last names of each kind.
void Fill(vucRUDApplication& app) {
  app.RegisterGetCommand(Answer, "getTrackingStatus");
  app.RegisterSetCommand(Ignore, "setPose");
  RegisterTrackingCommands(app);
  app.RegisterGetCommand(Answer, "LastGet");
  app.RegisterSetCommand(Ignore, "LastSet");
}

void BM_GetCommand(benchmark::State& state, const char* command) {
  vucRUDApplication app;
  Fill(app);
  std::string answer;
  for (auto _ : state) {
    app.ExecuteGetCommand(command, answer);
    benchmark::DoNotOptimize(answer);
  }
}

void BM_SetCommand(benchmark::State& state, const char* command) {
  vucRUDApplication app;
  Fill(app);
  for (auto _ : state) app.ExecuteSetCommand(command);
}

BENCHMARK_CAPTURE(BM_GetCommand, first, "getTrackingStatus;0");
BENCHMARK_CAPTURE(BM_GetCommand, last, "LastGet;0");
BENCHMARK_CAPTURE(BM_GetCommand, unknown, "NoSuchCommand;0");
BENCHMARK_CAPTURE(BM_SetCommand, first, "setPose;1;2;3;0;0;0");
BENCHMARK_CAPTURE(BM_SetCommand, last, "LastSet;1;2;3;0;0;0");

}  // namespace
