#pragma once
// What the user must learn when a failure ends the program: the file (or the
// device, or the display) and what is wrong with it, in one line. The code
// that finds the fault records it here, where it still knows the file; the
// failure reporter prints it on standard error when the program ends, beside
// the texts kept for the box and the log, which often name only the step that
// failed. Any thread.

#include <string>

/// Records `cause` ("<file>: <what is wrong>") in place of any earlier one.
void SetFailureCause(const std::string& cause);
/// The cause recorded last; "" when none.
std::string FailureCause();
/// Forgets the recorded cause (a step that recovered, a new attempt).
void ClearFailureCause();
/// The cause of a file that could not be read: "<path>: it is a folder, not
/// a file", ": the file cannot be read" or ": no such file".
std::string UnreadableFileCause(const std::string& path);
