#pragma once
// The two ends of the video input's chains. They touch no pixel: output 0 is
// input 0's frame, null included, and the last frame that was not null stays
// at hand for readers (the tracker's processing frame, and the full-size
// colour frame of the high-quality branch).

#include "video/Input/vuRUD_FrameModule.h"

class vucRUD_FrameToProcess : public vucRUD_FrameModule {
 public:
  vucRUD_FrameToProcess() : vucRUD_FrameModule(1) {}
  void Process() override;
  /// The last frame that was not null (not owned), or null.
  vusImageBuffer* GetLast() const { return m_last; }

 private:
  vusImageBuffer* m_last = nullptr;
};

class vucRUD_HighQualityFrame : public vucRUD_FrameModule {
 public:
  vucRUD_HighQualityFrame() : vucRUD_FrameModule(1) {}
  void Process() override;
  vusImageBuffer* GetLast() const { return m_last; }

 private:
  vusImageBuffer* m_last = nullptr;
};
