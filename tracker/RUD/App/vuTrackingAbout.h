#pragma once
// What the tracker says about itself: the answer of the aboutString command.

#include <string>
#include <vector>

/// The four lines: the product, the engine, the build's version line (the
/// session log's form) and the notice.
std::vector<std::string> TrackingAboutLines();
/// The lines joined by line feeds (none after the last).
std::string TrackingAboutString();
