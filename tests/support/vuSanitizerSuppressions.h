#pragma once
// Sanitizer settings shared by the test programs and the fuzz targets.
//
// A suppression hides one report of a library's own, named by the library
// functions in its stack, never by the library's file: a fault of ours whose
// stack passes through the library must still be reported. Add one only with
// the report it answers, as narrow as that report allows.

// Allocation stacks through libraries built without frame pointers (Coin) end
// at their first frame with the fast unwinder; the suppressions below need the
// whole stack.
#define VU_ASAN_DEFAULT_OPTIONS "fast_unwind_on_malloc=0"

// Coin's global "realTime" field, made by SoDB::init and kept for the life of
// the process (Coin finds it by an offset, which the leak checker does not
// follow), and the room its connection list grows to as time sensors connect
// to it. A time sensor node itself is made outside these functions.
#define VU_LSAN_COIN_STARTUP_SUPPRESSIONS \
  "leak:SoDB::init\n"                     \
  "leak:SoVRMLTimeSensor::SoVRMLTimeSensor\n"
