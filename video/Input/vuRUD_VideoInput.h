#pragma once
// The tracking application's video input: its input graph and the capture and
// processing sizes read from it. The tracking application owns one and sets
// it up with InitVideoInput whenever its video input is (re)built.
//
// Thread: the thread that runs the tracking application.

#include <memory>

class vucRUD_GraphInputManager;
class vucRUD_SubImage;
struct vusRUD_InputContext;

class vucRUD_VideoInput {
 public:
  vucRUD_VideoInput();
  ~vucRUD_VideoInput();
  vucRUD_VideoInput(const vucRUD_VideoInput&) = delete;
  vucRUD_VideoInput& operator=(const vucRUD_VideoInput&) = delete;

  /// rebuild false: width and height become the processing size, nothing
  /// else. rebuild true (the sizes given are not used): the input graph is
  /// replaced by a new one built from the context, the capture and processing
  /// sizes are read from it, the input is marked ready and the sub-image
  /// record (when given) takes the capture size as its frame size. When any
  /// of the four sizes is 0, message 101 is reported as a critical error,
  /// which raises vucStructuredException.
  void InitVideoInput(bool rebuild, int width, int height, const vusRUD_InputContext& context,
                      vucRUD_SubImage* subImage);

  /// The input graph, or null before the first rebuild.
  vucRUD_GraphInputManager* GetManager() const { return m_manager.get(); }
  bool IsReady() const { return m_ready; }
  int GetCaptureWidth() const { return m_captureWidth; }
  int GetCaptureHeight() const { return m_captureHeight; }
  int GetProcessWidth() const { return m_processWidth; }
  int GetProcessHeight() const { return m_processHeight; }

 private:
  std::unique_ptr<vucRUD_GraphInputManager> m_manager;
  bool m_ready = false;
  int m_captureWidth = 0, m_captureHeight = 0;
  int m_processWidth = 0, m_processHeight = 0;
};
