#pragma once
// quillon's choices among the shared recognition and tracking policies:
// the keypoint forest reports every load failure with its cause and its
// building, testing and refining progress through the tracking error report;
// the face manager makes only the four OpenCV engines, which write their
// scores and fits on the console, the frontal one keeping the accumulated
// score; the planar recogniser names its region-of-interest file on the
// console and its detector trusts an existing cache; the GPU pointing
// detection writes each render's duration on the console.
// Called by QuillonSelectEngineVariants, once at start-up before other threads.

void QuillonSelectRecognitionVariants();
/// Back to the shared engine's reports (tests).
void QuillonResetRecognitionVariants();
