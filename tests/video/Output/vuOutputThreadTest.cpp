/*
 * Tests the thread that runs the output graph on a time grid, first the arithmetic of its
 * deadlines and then the live thread. Grid points lie at frame time plus phase plus a whole number
 * of periods. The live tests keep one order: Init with the settings record, Setup with the graph
 * and its start modules, SetTime, Start, and Stop before the recordings are read. SetTime must
 * follow Init, which sets the time back to 0. A recording module behind a start module notes what
 * the thread hands over at a tick.
 */
#include "video/Output/vuOutputThread.h"

#include <gtest/gtest.h>

#include <future>

#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <memory>

#include "core/System/vuClock.h"
#include "platform/vuPlatformMessageBox.h"
#include "tests/support/vuLogCapture.h"
#include "tests/support/vuSanitizer.h"
#include "video/Config/vuRUD_NetworkOutput.h"
#include "video/Module/vuModuleGraph.h"
#include "video/Output/vuOutputPoseModules.h"
#include "video/Output/vuPosePackets.h"
#include "video/Output/vuUDPSocket.h"
#include "tests/video/Output/vuUdpTestReceiver.h"

namespace {

// Compared in full with both the box text and the log message, so it must match them character for
// character.
const char kConflict[] = "Warning ! ThreadMS and SendUDP are in confict, SendUDP mode is disabled";

TEST(OutputThreadDeadline, DeadlinesLieOnTheGridOfTheFrameTime) {
  // MS 16.68335002 and PhaseMS 8 at one-microsecond ticks.
  const int64_t P = 16683, H = 8000, B = 1000000;
  struct Case {
    int64_t base, phase, now, last;
    int64_t deadline;
    int64_t skipped;  // added by this call
  };
  // In the third case the points after B are at 8000, 24683, 41366 and 58049; the first one beyond
  // 50000 is 58049, which is H + 3 * P. In the moved grid, B + 12000 lies 2000 after the last
  // deadline, less than P/2 = 8341, so it is passed over for B + 28683. In the last case the
  // distance is 9000 and the point stands.
  const Case cases[] = {
      {B, H, B, 0, B + H, 0},                           // B + H still ahead
      {B, H, B + H, 0, B + H + P, 0},                   // B + H reached: next point
      {B, H, B + 50000, 0, B + H + 3 * P, 0},           // first point after now
      {B, H, B + H + 3 * P - 1, 0, B + H + 3 * P, 0},
      {B, -H, B - 20000, 0, B - H, 0},                  // negative phase: before the frame
      {B, -H, B, 0, B - H + P, 0},
      {B, H, B + H + P + 5, B + H + P, B + H + 2 * P, 0},  // regular tick: one period on
      // The grid moved (new frame time) to a point less than P/2 after the
      // last deadline: one period later, counted.
      {B + 4000, H, B + 5000, B + H + 2000, B + 4000 + H + P, 1},
      {B + 9000, H, B + 5000, B + H, B + 9000 + H, 0},  // P/2 or more away: kept
  };
  for (const Case& c : cases) {
    // The counter starts at 10 to show that the call adds to it instead of setting it. The last
    // deadline is both input and output: the call stores its result there for the next one.
    int64_t last = c.last, skipped = 10;
    const int64_t d = vucThreadMilliseconds::NextDeadline(c.base, c.phase, P, c.now, last, skipped);
    EXPECT_EQ(d, c.deadline) << c.base << " " << c.phase << " " << c.now << " " << c.last;
    EXPECT_EQ(last, d);
    EXPECT_EQ(skipped, 10 + c.skipped) << c.now;
    // A deadline equal to the current time would count as reached, so the result must lie strictly
    // after it.
    EXPECT_GT(d, c.now);
  }
  // A period below one tick counts as one: the search always ends.
  int64_t last = 0, skipped = 0;
  EXPECT_EQ(vucThreadMilliseconds::NextDeadline(0, 0, 0, 1000, last, skipped), 1001);
}

TEST(OutputThreadDeadline, PeriodsAreWholeTicksOfMsAtLeastOne) {
  // 16.68335002 ms is 16683.35 ticks and gives 16683. Zero, negative and NaN periods all come out
  // as 1, which keeps the grid moving forward, and 1e12 ms is capped at INT_MAX.
  struct Case {
    double ms;
    int64_t ticks;  // at one-microsecond ticks
  } cases[] = {
      {16.68335002, 16683}, {0.5, 500}, {0.0005, 1}, {0.0, 1}, {-3.0, 1}, {std::nan(""), 1},
      {1e12, INT_MAX},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vucThreadMilliseconds::PeriodTicks(c.ms, 1e-6), c.ticks) << c.ms;
}

TEST(OutputThread, ConflictingSettingsDisableSendUdpWithAWarningBox) {
  struct Box {
    std::string caption, text;
    int kind, icon;
  };
  std::vector<Box> boxes;
  // The handler takes the place of the real box, which would wait for a user. It writes into a
  // local vector, so it has to be removed before that vector goes out of scope.
  SetMessageBoxHandler([&boxes](const char* caption, const char* text, int kind, int icon) {
    boxes.push_back({caption, text, kind, icon});
    return 1;
  });
  struct Case {
    bool sendUDP, thread;
    bool sendUDPAfter;
    size_t boxes;
  };
  for (const Case& c : {Case{true, true, false, 1}, Case{true, false, true, 0},
                        Case{false, true, false, 0}}) {
    vuLogCapture log;
    boxes.clear();
    vusRUD_NetworkOutput record;
    record.sendUDP = c.sendUDP;
    record.useThreadMilliseconds = c.thread;
    vucThreadMilliseconds output;
    // A time set before Init shows that Init clears it.
    output.SetTime(55);
    output.Init(&record);
    EXPECT_EQ(output.GetTime(), 0);
    // The record is kept by address and Init switches off sendUDP in the caller's own object, so
    // the record must outlive the output.
    EXPECT_EQ(output.GetNetworkRecord(), &record);
    EXPECT_EQ(record.sendUDP, c.sendUDPAfter);
    ASSERT_EQ(boxes.size(), c.boxes);
    // Without a box there is no first element to look at.
    if (c.boxes == 0) continue;
    EXPECT_EQ(boxes[0].caption, "ERROR MIRADOR");
    EXPECT_EQ(boxes[0].text, kConflict);
    EXPECT_EQ(boxes[0].kind, vucMessageBoxKind_Ok);
    EXPECT_EQ(boxes[0].icon, vucMessageBoxIcon_None);
    bool warned = false;
    // Other messages may be logged as well, so the search is for one record with both the right
    // level and the right text.
    for (const auto& r : log.Records())
      warned |= r.level == vucLogLevel_Warning && r.message == kConflict;
    EXPECT_TRUE(warned);
  }
  SetMessageBoxHandler(nullptr);
}

TEST(OutputThread, StopWithoutThreadDoesNothing) {
  vuLogCapture log;
  vucThreadMilliseconds output;
  output.Stop();
  EXPECT_EQ(output.GetState(), vucThreadMilliseconds::State_NotRunning);
  EXPECT_FALSE(log.Contains("Asynchrone Output Thread Stopped."));
}

TEST(OutputThread, DebugPacketCarriesTheThreadsTimingUnlessSwitchedOff) {
  using vuTest::At;
  ClockInit(0.000001, 1.0 / 60.0);
  vucThreadMilliseconds output;
  // Half a second back, converted to ticks: 500000 at one microsecond each.
  const int64_t frameTime = ClockGetTick() - static_cast<int64_t>(0.5 / ClockGetTickPeriod());
  output.SetTime(frameTime);
  // The filler makes a field that was not written stand out, since the checks below would find
  // 0xEE bytes in it.
  std::vector<uint8_t> first(VU_DEBUG_PACKET_SIZE, 0xEE), second(VU_DEBUG_PACKET_SIZE, 0xEE);
  const int64_t before = ClockGetTick();
  ASSERT_TRUE(output.BuildDebugPacket(first.data()));
  EXPECT_EQ(std::string(first.begin(), first.begin() + 8), "DBG_PCKT");
  EXPECT_EQ(At<int32_t>(first, 8), 96);
  EXPECT_EQ(At<int32_t>(first, 12), 0);
  EXPECT_EQ(At<double>(first, 16), ClockGetTickPeriod());
  const int64_t tick = At<int64_t>(first, 24);
  EXPECT_GE(tick, before);
  // The first packet counts from itself.
  EXPECT_EQ(At<int64_t>(first, 32), 0);
  EXPECT_EQ(At<double>(first, 40), 0.0);
  EXPECT_EQ(At<double>(first, 48), 0.0);
  EXPECT_EQ(At<double>(first, 56), 0.0);
  EXPECT_EQ(At<double>(first, 64), 0.0);
  EXPECT_EQ(At<int64_t>(first, 72), frameTime);
  // The frame time minus the packet's own tick, in seconds: about -0.5 here, because the frame
  // lies in the past.
  EXPECT_NEAR(At<double>(first, 80),
              ClockTicksToSeconds(frameTime) - ClockTicksToSeconds(tick), 1e-9);
  EXPECT_EQ(At<int64_t>(first, 88), 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(output.BuildDebugPacket(second.data()));
  const int64_t ticks = At<int64_t>(second, 32);
  EXPECT_EQ(ticks, At<int64_t>(second, 24) - tick);
  // Slightly below the 30 ms slept, to allow for small differences between the two clocks.
  EXPECT_GE(ClockTicksToSeconds(ticks), 0.029);
  // Performance-counter seconds agree with the clock's within a millisecond.
  EXPECT_NEAR(At<double>(second, 48), ClockTicksToSeconds(ticks), 1e-3);
  // Offset 40 adds up the time since the first packet and offset 48 holds the time since the
  // previous one. For the second packet both span the same interval.
  EXPECT_EQ(At<double>(second, 40), At<double>(second, 48));

  // A switch value of 1 turns the packets off: the call returns false and must leave the buffer as
  // it was.
  output.SetDebugPacketSwitch(1);
  std::vector<uint8_t> untouched(VU_DEBUG_PACKET_SIZE, 0xEE);
  EXPECT_FALSE(output.BuildDebugPacket(untouched.data()));
  EXPECT_EQ(untouched, std::vector<uint8_t>(VU_DEBUG_PACKET_SIZE, 0xEE));

  // Sent over the output socket to a loopback peer.
  vuTest::LoopbackReceiver peer;
  ASSERT_TRUE(UdpOpen(0));
  const uint32_t loopback = 127u | 1u << 24;
  // Nothing is sent while the switch is off, so the packet received below is the one sent after it
  // is turned on again.
  EXPECT_FALSE(output.SendDebugPacket(loopback, peer.Port()));
  output.SetDebugPacketSwitch(0);
  ASSERT_TRUE(output.SendDebugPacket(loopback, peer.Port()));
  const std::vector<uint8_t> packet = peer.Receive();
  ASSERT_EQ(packet.size(), 96u);
  EXPECT_EQ(std::string(packet.begin(), packet.begin() + 8), "DBG_PCKT");
  // The sum at offset 40 goes on growing from packet to packet.
  EXPECT_GT(At<double>(packet, 40), At<double>(second, 40));
  UdpClose();
}

// Records, at each run, the frame time its start module carries and the
// thread's deadline.
class TickRecorder : public vucModule {
 public:
  explicit TickRecorder(const vucThreadMilliseconds* thread) : m_thread(thread) {
    SetInputCount(1);
  }
  // Runs on the output thread while the test polls Count, hence the lock around the vectors. An
  // input that cannot be read is recorded as -1. The clock is read last, so the recorded time is
  // no earlier than the start of the run.
  void Process() override {
    const int64_t* time = Input<int64_t>(0);
    std::lock_guard<std::mutex> lock(m_lock);
    times.push_back(time ? *time : -1);
    deadlines.push_back(m_thread->GetLastDeadline());
    nows.push_back(ClockGetTick());
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return times.size();
  }
  // These are read without the lock, which is sound only after Stop has ended the thread.
  std::vector<int64_t> times, deadlines, nows;

 private:
  const vucThreadMilliseconds* m_thread;
  std::mutex m_lock;
};

TEST(OutputThread, RunsTheGraphOnTheGridUntilStopped) {
  ClockInit(0.000001, 1.0 / 60.0);
  vuLogCapture log;
  vusRUD_NetworkOutput record;
  record.ms = 4.5;
  record.phaseMS = 1;
  const int64_t P = 4500, H = 1000;

  vucThreadMilliseconds output;
  output.Init(&record);
  vucModuleGraph graph;
  vucModGetTrackerData* starts[2];
  TickRecorder* recorders[2];
  for (int i = 0; i < 2; ++i) {
    starts[i] = graph.AddModule(std::make_unique<vucModGetTrackerData>());
    recorders[i] = graph.AddModule(std::make_unique<TickRecorder>(&output));
    graph.LinkControl(starts[i], recorders[i]);
    graph.Link(starts[i], vucModGetTrackerData::Out_FrameTime, recorders[i], 0);
  }
  output.Setup(&graph, starts, 2);
  const int64_t base = ClockGetTick() + 123;
  output.SetTime(base);

  ASSERT_EQ(output.Start(), 0);
  EXPECT_TRUE(output.HasThread());
  const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(2);
  // The second chain is polled because it is the later one to be set up. The time limit keeps a
  // thread that does not tick from hanging the test.
  while (recorders[1]->Count() < 4 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  output.Stop();
  EXPECT_FALSE(output.HasThread());
  EXPECT_EQ(output.GetState(), vucThreadMilliseconds::State_NotRunning);

  ASSERT_GE(recorders[1]->Count(), 4u);
  EXPECT_EQ(recorders[0]->Count(), recorders[1]->Count());  // one run per tick, both chains
  const std::vector<int64_t>& deadlines = recorders[0]->deadlines;
  for (size_t k = 0; k < deadlines.size(); ++k) {
    EXPECT_EQ(recorders[0]->times[k], base);
    // With the phase taken off, the distance from the frame time must be a whole number of
    // periods: base + 1000, base + 5500, base + 10000 and so on.
    EXPECT_EQ((deadlines[k] - base - H) % P, 0) << k;
    EXPECT_GE(recorders[0]->nows[k], deadlines[k]);  // never before its deadline
    if (k > 0) {
      // Follows from the rule in NextDeadline that a point less than half a period after the last
      // deadline is passed over.
      EXPECT_GE(deadlines[k] - deadlines[k - 1], P / 2);
    }
  }
  EXPECT_TRUE(log.Contains("Asynchrone Output Thread Started.\n"));
  EXPECT_TRUE(log.Contains("Asynchrone Output Thread Stopped.\n"));
  // The recorders belong to the graph, so their pointers are used up to this point and not after
  // it.
  graph.DeleteModules();
}

// An output thread over a graph that records its ticks, started on the
// clock's grid of `ms` with `phaseMS`.
struct RecordedOutput {
  // The thread object and the recorder keep addresses of other members, so the object must stay
  // where it was built. Start is left to the test.
  RecordedOutput(double ms, int32_t phaseMS) {
    ClockInit(0.000001, 1.0 / 60.0);
    record.ms = ms;
    record.phaseMS = phaseMS;
    output.Init(&record);
    start = graph.AddModule(std::make_unique<vucModGetTrackerData>());
    recorder = graph.AddModule(std::make_unique<TickRecorder>(&output));
    graph.LinkControl(start, recorder);
    output.Setup(&graph, &start, 1);
    output.SetTime(ClockGetTick());
  }
  /// The deadline the body waits for once it has passed its loop head; 0 if none came.
  int64_t WaitForTheFirstDeadline() {
    const auto end = std::chrono::steady_clock::now() + vuTest::ScaledWait(5);
    // The last deadline is 0 until the thread has worked out its first one, so 0 doubles as the
    // sign of a timeout.
    while (output.GetLastDeadline() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return output.GetLastDeadline();
  }
  vusRUD_NetworkOutput record;
  vucThreadMilliseconds output;
  vucModuleGraph graph;
  vucModGetTrackerData* start = nullptr;
  TickRecorder* recorder = nullptr;
};

TEST(OutputThread, AStopDuringTheWaitStillRunsTheTickWaitedFor) {
  RecordedOutput o(1000.0, 300);  // the first deadline lies 300 ms after the frame time
  ASSERT_EQ(o.output.Start(), 0);
  const int64_t waitedFor = o.WaitForTheFirstDeadline();
  ASSERT_NE(waitedFor, 0);
  // The stop arrives while the thread waits for the point 300 ms after the frame time. It returns
  // once that tick has run, so the last recording must carry the deadline read before.
  o.output.Stop();
  ASSERT_GE(o.recorder->Count(), 1u);
  EXPECT_EQ(o.recorder->deadlines.back(), waitedFor);
  EXPECT_GE(o.recorder->nows.back(), waitedFor);
  o.graph.DeleteModules();
}

TEST(OutputThread, AStopIsNotHeldByAPhaseLongerThanThePeriod) {
  RecordedOutput o(10.0, 2000000000);  // the first deadline about 23 days away
  ASSERT_EQ(o.output.Start(), 0);
  ASSERT_NE(o.WaitForTheFirstDeadline(), 0);
  vucThreadMilliseconds& output = o.output;
  // Stop is called on another thread so that the test can give up on it after a limit.
  auto stopped = std::async(std::launch::async, [&output] { output.Stop(); });
  if (stopped.wait_for(vuTest::ScaledWait(10)) != std::future_status::ready) {
    // The stop would hold the test for days: say so and end here.
    std::fprintf(stderr, "the stop waits for the far deadline\n");
    // An ordinary failure would not get out of here: the destructor of a future from std::async
    // waits for its task, and so for the stop itself.
    std::_Exit(1);
  }
  // Unlike a stop during a short wait, this one gives up the awaited tick, and the graph does not
  // run.
  EXPECT_EQ(o.recorder->Count(), 0u);
  o.graph.DeleteModules();
}

TEST(OutputThread, APhaseChangeMovesTheGrid) {
  ClockInit(0.000001, 1.0 / 60.0);
  vusRUD_NetworkOutput record;
  record.ms = 3.0;
  record.phaseMS = 0;
  vucThreadMilliseconds output;
  output.Init(&record);
  vucModuleGraph graph;
  vucModGetTrackerData* start = graph.AddModule(std::make_unique<vucModGetTrackerData>());
  TickRecorder* recorder = graph.AddModule(std::make_unique<TickRecorder>(&output));
  graph.LinkControl(start, recorder);
  output.Setup(&graph, &start, 1);
  const int64_t base = ClockGetTick();
  output.SetTime(base);
  ASSERT_EQ(output.Start(), 0);
  for (int i = 0; i < 400 && recorder->Count() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    // The running thread reads the same record, so the phase is changed under the thread's lock.
    // The block ends right after the change and lets the thread go on.
    vucScopedLock<vusRUD_NetworkOutput> lock(&record, output.GetLock());
    record.phaseMS = 1;
  }
  const size_t before = recorder->Count();
  // Three more ticks leave room for one that was already being waited for when the phase changed.
  for (int i = 0; i < 400 && recorder->Count() < before + 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  output.Stop();
  ASSERT_GE(recorder->Count(), before + 3);
  // The tick after the change may still be on the old grid; the last is on the new one.
  EXPECT_EQ((recorder->deadlines.back() - base - 1000) % 3000, 0);
  graph.DeleteModules();
}

}  // namespace
