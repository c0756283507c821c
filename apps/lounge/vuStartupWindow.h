#pragma once
// A window the main thread shows while the program starts (a program's
// profile makes it): hidden once the initialisation ends or fails, destroyed
// at the end of the main routine, after any failure box has been closed.

class vucStartupWindow {
 public:
  virtual ~vucStartupWindow() = default;
  virtual void Hide() = 0;
};
