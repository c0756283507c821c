#pragma once
// Start-up registration of the recognition library's detectors with the
// tracker: the planar textured-rectangle detector under "[PLANE]" and the
// face detector under "[FACE]". Call once at start, before tracking contexts
// build their objects; Unregister at shut-down.

void RegisterRecognitionDetectorKinds();
void UnregisterRecognitionDetectorKinds();
