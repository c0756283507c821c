#pragma once
// The registry of capture synchronisation groups: the process-wide state each
// group's captures share (VIDEO_CAPTURE_SYNCALL 0..63) to start on the same
// clock frame. One lock guards every group; the captures' sample threads and
// their owners' threads update it.

#include <cstdint>
#include <type_traits>

/// Synchronisation groups (VIDEO_CAPTURE_SYNCALL values 0..63).
constexpr int VideoCaptureGroupCount = 64;

/// State of one synchronisation group, shared by its captures.
struct vusVideoCaptureGroup {
  int nbSync = 0;          ///< captures opened in the group
  bool synchronized = false;
  int count = 0;           ///< captures joined so far
  int64_t first = 0;       ///< the group's first clock frame
};

/// A copy of group g's state (zeroes for a g outside 0..63).
vusVideoCaptureGroup VideoCaptureGetGroup(int group);
/// Clears synchronized, count and first of group g (the channel start and stop).
void VideoCaptureResetGroup(int group);

/// Runs change(state, context) on group g's state under the registry lock;
/// nothing for a g outside 0..63.
void VideoCaptureUpdateGroupWith(int group, void (*change)(vusVideoCaptureGroup&, void*),
                                 void* context);

/// The same with any callable taking a vusVideoCaptureGroup&.
template <class Change>
void VideoCaptureUpdateGroup(int group, Change&& change) {
  using Callable = std::remove_reference_t<Change>;
  VideoCaptureUpdateGroupWith(
      group,
      [](vusVideoCaptureGroup& state, void* context) { (*static_cast<Callable*>(context))(state); },
      const_cast<void*>(static_cast<const void*>(&change)));
}
