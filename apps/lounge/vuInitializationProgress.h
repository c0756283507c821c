#pragma once
// Progress of the application's initialisation, 0 to 100, written by the main
// thread and shown by the waiting render's progress bar.

#include <functional>

/// The progress, clamped to 0..100; 0 without a source.
int GetInitializationProgress();
/// The application object registers where its progress is read (empty: none).
void SetInitializationProgressSource(std::function<int()> source);
