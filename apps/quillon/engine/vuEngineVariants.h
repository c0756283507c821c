#pragma once
// quillon's choices among the shared engine's policies. The program's profile
// calls QuillonSelectEngineVariants once at start-up, before other threads:
// the sampling library reports through the tracking error report, the filter
// factory offers quillon's filter kinds, and the OpenGL texture reports its
// misuse and OpenGL errors as quillon does, and the recognition variants
// (vuQuillonRecognition.h) are selected.

void QuillonSelectEngineVariants();
