#pragma once
// quillon's small base services: two path routines and the listing of the
// current folder's subfolders. The engine log's default path is the shared
// LogGetDefaultPath (<temp>/Vostrel/log/<program>.log), the reduced core
// start-up is CoreServicesInit (core/Base/vuMainModule.h), and the thread
// classes are vucThreadUtil and vucDelay (core/Threads/vuThreadUtil.h).

#include <string>
#include <vector>

/// The path up to and including its last separator ('/' or '\'); false, with
/// the text untouched, for a path without one.
bool GetDirectoryPart(const std::string& path, std::string& directory);
/// Creates the folder part of a file path with its parents; 0 also for a path
/// without folder part, else the failing step's code.
int CreateDirectoryOfFile(const std::string& path);

/// The names of the current folder's entries that hold no dot (folders and
/// files without an extension) in the order the system gives them; the list is emptied first. A listing that
/// cannot start writes "Invalid file handle. Error is %u\n" on the console
/// channel and leaves the list empty; one that ends with an error writes
/// "FindNextFile error. Error is %u\n" and keeps what it found. 0, or the
/// system error.
int ListCurrentSubdirectories(std::vector<std::string>& names);
