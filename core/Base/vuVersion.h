#pragma once
// The build's version line, as the session logs and the tracker's about text
// print it: revision, flavour, build date and kind, fixed for this build.

constexpr const char* kVersionLine =
    "Version      : 6146 (Uniform 6146) 2009/01/29 15:36:19 Regular";
