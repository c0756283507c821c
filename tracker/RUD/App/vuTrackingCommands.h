#pragma once
// The script commands of the tracking application, in registration order.
// Names are kept as hosts spell them, typos included (SetOuputMode,
// getNumberOfGeomtries); three setter-like names (SetSubImage,
// ChangeDisplayedKeyframe, SetOuputMode) are get commands. A command whose
// body this program does not build is registered with no callback: the
// dispatcher logs it and a get answers the empty string. Bodies live in
// the command families (vuTrackingCommandBodies.h).

#include <cstddef>

#include "tracker/RUD/App/vuRUDApplication.h"
#include "tracker/RUD/App/vuTrackingCommandBodies.h"

enum class vucTrackingCommandKind { Set, Get };

struct vusTrackingCommand {
  vucTrackingCommandKind kind;
  const char* name;
};

/// The whole list (226 entries: 117 set, 109 get) in registration order.
const vusTrackingCommand* TrackingCommands(size_t& count);
/// One registration call per entry, in order, into the application's tables.
void RegisterTrackingCommands(vucRUDApplication& app);

/// The same for a program's own list: each name takes the program's own body
/// when `own` has one, else the shared body of that name.
void RegisterCommandList(vucRUDApplication& app, const vusTrackingCommand* list, size_t count,
                         vusTrackingCommandFamily own = {});
