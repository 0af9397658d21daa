/*
 * Wraps one X11 display connection. open creates a top window holding a video child of width by
 * height, with a status strip kStatusHeight pixels tall below it, and the destructor frees them.
 * The caller polls nextKey, which drains pending events without blocking and redraws the status
 * line on Expose. setStatus repaints only when the text changes.
 */
#include "view_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace view {

namespace {
constexpr int kStatusHeight = 24;
}

CViewWindow::~CViewWindow() {
  // If open was never called or failed to connect, there is nothing to free. Destroying the top
  // window also destroys its video child.
  if (!display_) return;
  if (gc_) XFreeGC(display_, gc_);
  XDestroyWindow(display_, top_);
  XCloseDisplay(display_);
}

bool CViewWindow::open(int width, int height, const std::string& title) {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  width_ = width;
  height_ = height;
  const int screen = DefaultScreen(display_);
  top_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height + kStatusHeight), 0, BlackPixel(display_, screen),
                             BlackPixel(display_, screen));
  video_ = XCreateSimpleWindow(display_, top_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                               BlackPixel(display_, screen), BlackPixel(display_, screen));
  XStoreName(display_, top_, title.c_str());
  XSelectInput(display_, top_, KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask);
  // Registering WM_DELETE_WINDOW makes the window manager's close button arrive as a
  // ClientMessage, which nextKey turns into Escape.
  deleteWindow_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display_, top_, &deleteWindow_, 1);
  gc_ = XCreateGC(display_, top_, 0, nullptr);
  XSetForeground(display_, gc_, WhitePixel(display_, screen));
  XMapWindow(display_, video_);
  XMapWindow(display_, top_);
  // Keys go to the top window whichever child the pointer is over.
  XSetInputFocus(display_, top_, RevertToParent, CurrentTime);
  // Waits until the server has handled the requests above, so the windows exist before their ids
  // are handed out.
  XSync(display_, False);
  return true;
}

Key CViewWindow::nextKey() {
  while (XPending(display_)) {
    XEvent e;
    XNextEvent(display_, &e);
    // An Expose event returns nothing, and the loop moves on to the next pending event.
    if (e.type == Expose) drawStatus();
    if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_)
      return {Key::Pressed, "Escape"};
    if (e.type == KeyPress || e.type == KeyRelease) {
      // A held key repeats as release + press pairs; the release of such a pair is not wanted.
      if (e.type == KeyRelease && XPending(display_)) {
        XEvent next;
        XPeekEvent(display_, &next);
        // A release followed by a press with the same time and keycode is an autorepeat pair. Both
        // are dropped, so a held key yields one press and one final release.
        if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) {
          XNextEvent(display_, &next);
          continue;
        }
      }
      KeySym sym = XLookupKeysym(&e.xkey, 0);
      const char* name = XKeysymToString(sym);
      return {e.type == KeyPress ? Key::Pressed : Key::Released, name ? name : ""};
    }
  }
  // Returns Nothing when no event is pending, so the caller's loop never blocks here.
  return {};
}

void CViewWindow::setStatus(const std::string& text) {
  if (text == status_) return;
  status_ = text;
  drawStatus();
}

void CViewWindow::drawStatus() {
  // Clears only the strip below the video, from y = height_ to height_ + 24. The text baseline
  // sits 16 pixels into that strip.
  XClearArea(display_, top_, 0, height_, static_cast<unsigned>(width_), kStatusHeight, False);
  XDrawString(display_, top_, gc_, 8, height_ + 16, status_.c_str(), static_cast<int>(status_.size()));
  XFlush(display_);
}

}  // namespace view
