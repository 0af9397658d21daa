#pragma once
// The viewer's window: a top-level X11 window with a child that the library draws the video
// into and a status line below it.
#include <string>

struct _XDisplay;
struct _XGC;

namespace view {

struct Key {
  enum Kind { Nothing, Pressed, Released } kind = Nothing;
  std::string name;  // X keysym name: "s", "Left", "Escape"...
};

class CViewWindow {
 public:
  CViewWindow() = default;
  ~CViewWindow();
  CViewWindow(const CViewWindow&) = delete;
  CViewWindow& operator=(const CViewWindow&) = delete;

  bool open(int width, int height, const std::string& title);
  // The window the video goes into (an X11 window id).
  unsigned long videoWindow() const { return video_; }
  // The next key, or None when no event is waiting; closing the window gives "Escape".
  Key nextKey();
  void setStatus(const std::string& text);

 private:
  void drawStatus();

  _XDisplay* display_ = nullptr;
  unsigned long top_ = 0, video_ = 0;  // X11 window ids
  _XGC* gc_ = nullptr;
  unsigned long deleteWindow_ = 0;  // the WM_DELETE_WINDOW atom
  int width_ = 0, height_ = 0;
  std::string status_;
};

}  // namespace view
