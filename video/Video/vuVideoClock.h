#pragma once
// The time base of the video module: the process clock by default, or a
// clock that a host (a test, a replay) puts in its place. Captures stamp,
// pace and synchronise frames with it; the channel stop reads its last frame
// index. Replace it before any capture opens and restore it after the last
// one closed; readers call it from every thread.

#include <cstdint>

class vucVideoClock {
 public:
  virtual ~vucVideoClock() = default;

  /// Ticks since the clock started.
  virtual int64_t GetTick() const;
  virtual double GetSeconds() const;
  /// Seconds per tick and per clock frame; 0 before the clock is set up.
  virtual double GetTickPeriod() const;
  virtual double GetFramePeriod() const;
  /// The frame index that the tracking capture loop recorded last.
  virtual int64_t GetLastFrameIndex() const;

  /// Clock frames to ticks and back, rounded to nearest; 0 without periods.
  int64_t FramesToTicks(int64_t frames) const;
  int64_t TicksToFrames(int64_t ticks) const;
  /// The clock frame that holds the current tick.
  int64_t GetFrameNow() const { return TicksToFrames(GetTick()); }
  /// Clock frames per second; 0 without a frame period.
  double GetFrameRate() const;
};

/// Null puts the process clock back. The caller keeps ownership.
void SetVideoClock(vucVideoClock* clock);
vucVideoClock& GetVideoClock();

/// value rounded half away from zero, limited to +/-2^62 (0 when not finite),
/// so that tick arithmetic never overflows.
int64_t RoundTicks(double value);
