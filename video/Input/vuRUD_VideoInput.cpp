/*
 * Builds the input graph anew or only changes the processing size. A rebuild reads the sizes back
 * from the new graph and passes the capture size on to the sub-image, whose window is kept inside
 * that frame.
 */
#include "video/Input/vuRUD_VideoInput.h"

#include "core/Error/vuErrorReporter.h"
#include "core/Log/vuRUD_MessageManager.h"
#include "video/Input/vuRUD_GraphInputManager.h"
#include "video/Input/vuRUD_InputContext.h"
#include "video/Input/vuRUD_SubImage.h"

vucRUD_VideoInput::vucRUD_VideoInput() = default;

vucRUD_VideoInput::~vucRUD_VideoInput() = default;

void vucRUD_VideoInput::InitVideoInput(bool rebuild, int width, int height,
                                       const vusRUD_InputContext& context,
                                       vucRUD_SubImage* subImage) {
  if (!rebuild) {
    m_processWidth = width;
    m_processHeight = height;
    return;
  }
  // The former graph goes first: its capture module may hold the channel.
  m_manager.reset();
  m_manager = std::make_unique<vucRUD_GraphInputManager>();
  m_manager->Build(context);
  m_captureWidth = m_manager->GetCaptureWidth();
  m_captureHeight = m_manager->GetCaptureHeight();
  m_processWidth = m_manager->GetProcessWidth();
  m_processHeight = m_manager->GetProcessHeight();
  m_ready = true;
  if (subImage) subImage->SetImageSize(m_captureWidth, m_captureHeight);
  // Tested last, so the graph, its sizes and the ready mark are already stored when the error is
  // raised. One zero size is enough.
  if (m_captureWidth == 0 || m_captureHeight == 0 || m_processWidth == 0 || m_processHeight == 0)
    ReportError(__LINE__, __FILE__, true, VU_CRITICAL_ERROR_CAPTION, "%s",
                RUD_Message(RUD_MessageUnableToOpenVideoCapture).c_str());
}
