#include "tracker/RUD/Tracker/vuRUD_ObjectTrackingManager.h"

#include <opencv2/core/core_c.h>

#include <utility>

#include "tracker/RUD/Tracker/vuProfiler.h"
#include "tracker/RUD/Tracker/vuRUD_ExclusionMask.h"
#include "tracker/RUD/Tracker/vuRUD_FeaturePointTable.h"
#include "tracker/RUD/Tracker/vuRUD_ObjectTracking.h"
#include "video/Input/vuRUD_SubImage.h"
#include "video/Video/vuImageBuffer.h"

void vucRUD_ObjectTrackingManager::BufferRelease::operator()(vusImageBuffer* buffer) const {
  buffer->Release();
  delete buffer;
}

vucRUD_ObjectTrackingManager::vucRUD_ObjectTrackingManager()
    : m_subImage(std::make_unique<vucRUD_SubImage>()),
      m_sharedPoints(std::make_unique<vucRUD_FeaturePointTable>()) {}

vucRUD_ObjectTrackingManager::~vucRUD_ObjectTrackingManager() = default;

void vucRUD_ObjectTrackingManager::ResetObjects(int count, int nbMaxTargetToTrack) {
  m_objects.clear();
  m_nbMaxTargetToTrack = nbMaxTargetToTrack;
  for (int i = 0; i < count; ++i) {
    m_objects.push_back(std::make_unique<vucRUD_ObjectTracking>());
    m_objects.back()->SetCurrentFrameImage(m_currentFrame.get());
    m_objects.back()->SetPreviousFrameImage(m_previousFrame.get());
  }
}

vucRUD_ObjectTracking* vucRUD_ObjectTrackingManager::GetObject(int i) const {
  return i >= 0 && i < GetCount() ? m_objects[i].get() : nullptr;
}

void vucRUD_ObjectTrackingManager::SetObjectCameraActive(int i, bool active) {
  if (vucRUD_ObjectTracking* object = GetObject(i)) object->SetAutoInitEnabled(active);
}

int vucRUD_ObjectTrackingManager::FirstTrackedObject() const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_objects[i]->GetState() == 3) return i;
  return -1;
}

bool vucRUD_ObjectTrackingManager::AllocateFrames(int width, int height) {
  FrameBuffer current(new vusImageBuffer), previous(new vusImageBuffer);
  const bool ok = current->Create(width, height) && previous->Create(width, height);
  if (ok) {
    // Defined pixels before the first frame arrives.
    cvZero(current->image);
    cvZero(previous->image);
    m_currentFrame = std::move(current);
    m_previousFrame = std::move(previous);
  } else {
    m_currentFrame.reset();
    m_previousFrame.reset();
  }
  for (auto& object : m_objects) {
    object->SetCurrentFrameImage(m_currentFrame.get());
    object->SetPreviousFrameImage(m_previousFrame.get());
  }
  return ok;
}

void vucRUD_ObjectTrackingManager::ResizeFrames(int width, int height) {
  if (m_currentFrame) m_currentFrame->Resize(width, height);
  if (m_previousFrame) m_previousFrame->Resize(width, height);
}

void vucRUD_ObjectTrackingManager::SwapFrames() {
  vucProfilerScope timer(vucProfilerSlot_RecopyPreviousFrame);
  std::swap(m_currentFrame, m_previousFrame);
  for (auto& object : m_objects) {
    object->SetCurrentFrameImage(m_currentFrame.get());
    object->SetPreviousFrameImage(m_previousFrame.get());
  }
}

bool vucRUD_ObjectTrackingManager::CreateExclusionMask(int width, int height) {
  auto mask = std::make_unique<vucRUD_ExclusionMask>();
  if (!mask->Create(width, height, false)) {
    m_exclusionMask.reset();
    return false;
  }
  m_exclusionMask = std::move(mask);
  return true;
}

void vucRUD_ObjectTrackingManager::DeleteExclusionMask() { m_exclusionMask.reset(); }
