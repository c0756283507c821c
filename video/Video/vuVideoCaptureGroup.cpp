/*
 * Holds the state of the synchronisation groups in one table behind one mutex: a read returns a
 * copy, and a change runs as a callback inside the lock.
 */
#include "video/Video/vuVideoCaptureGroup.h"

#include <mutex>

namespace {

std::mutex s_groupLock;
vusVideoCaptureGroup s_groups[VideoCaptureGroupCount];  // guarded by s_groupLock

bool IsGroup(int group) { return group >= 0 && group < VideoCaptureGroupCount; }

}  // namespace

vusVideoCaptureGroup VideoCaptureGetGroup(int group) {
  if (!IsGroup(group)) return vusVideoCaptureGroup{};
  std::lock_guard<std::mutex> guard(s_groupLock);
  return s_groups[group];
}

void VideoCaptureResetGroup(int group) {
  VideoCaptureUpdateGroup(group, [](vusVideoCaptureGroup& state) {
    state.synchronized = false;
    state.count = 0;
    state.first = 0;
  });
}

void VideoCaptureUpdateGroupWith(int group, void (*change)(vusVideoCaptureGroup&, void*),
                                 void* context) {
  if (!IsGroup(group) || !change) return;
  // The mutex is not recursive, so a callback must not call back into this registry.
  std::lock_guard<std::mutex> guard(s_groupLock);
  change(s_groups[group], context);
}
