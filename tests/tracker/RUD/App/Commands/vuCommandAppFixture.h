#pragma once
// Test helper for the pointing, face and detector commands: the host-fed
// application of the command tests, with targets of given types (named
// "Target<i>", each section open to an edit before it is added), set commands
// run as a host sends them (and whether they configured an object again), and
// every log record kept from Start on.

#include <initializer_list>
#include <string>

#include "tests/tracker/RUD/App/Commands/vuCommandTestSupport.h"
#include "tracker/RUD/App/Commands/vuTrackedObjectCommands.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"
#include "vuLogCapture.h"

class vuCommandAppFixture : public vuTest::TrackingCommandTest {
 protected:
  template <class Edit>
  void Start(std::initializer_list<int32_t> types, Edit edit) {
    int32_t i = 0;
    for (int32_t type : types) {
      const std::string name = "Target" + std::to_string(i++);
      AddTarget(name.c_str(), type, 300.0, 200.0);
      edit(Target(i - 1));
    }
    TrackingCommandTest::Start();
    log.Clear();
  }
  void Start(std::initializer_list<int32_t> types) {
    Start(types, [](vucTargetConfig&) {});
  }

  void Set(const std::string& command) { app.ExecuteSetCommand(command); }
  /// Runs the set command; true when object i read its target section again
  /// meanwhile (configured again, or made again by a rebuild). The section's
  /// MaxIterNbPreviousOnly is moved for the command's time: only a
  /// configuration from the section brings it into the object.
  bool Reconfigures(const std::string& command, int32_t i = 0) {
    int32_t& marker = Tracking(i).maxIterNbPreviousOnly;
    const int32_t kept = marker;
    marker = kept + 1000 + ++marks;  // a value no earlier call left in the object
    Set(command);
    const vucRUD_ObjectTracking* object = app.GetTrackingManager()->GetObject(i);
    const bool read = object && object->GetMaxIterPreviousOnly() == marker;
    marker = kept;
    return read;
  }
  vucTargetConfig& Target(int32_t i) { return *CommandTarget(app, i); }

  /// Log records of every level holding the text, since Start.
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& record : log.Records()) n += record.message.find(text) != std::string::npos;
    return n;
  }

  vuLogCapture log{-1};
  int32_t marks = 0;
};
