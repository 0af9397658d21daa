#pragma once
// Where the pictures of every port are drawn: one thread owns SDL's video side (windows,
// renderers, textures) for all ports, since SDL wants its video calls on one thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "pellora/outside/dorastel.h"

struct AVFrame;

namespace dorastel {

class CVideoOutput {
 public:
  using Notify = std::function<void(int32_t message, int32_t parameter)>;

  static CVideoOutput& instance();

  // Shows the port's pictures in `window` (an X11 window id; nullptr: an own window). Waits until
  // the window is ready; 0 on success, -1 when there is no display or the window cannot be used.
  int show(int32_t port, void* window, Notify notify);
  // Hands over the newest decoded picture (the output takes the reference).
  void present(int32_t port, AVFrame* picture);
  // Draws the last picture again; false when the port shows nothing.
  bool refresh(int32_t port);
  void setRect(int32_t port, std::optional<QV_RECT> rect);
  void setDrawCallback(int32_t port, QV_DrawCallback callback, void* user);
  // Forgets the port; once it returns, no draw callback of the port runs any more.
  void detach(int32_t port);
  // Pictures shown so far on a port (for tests and measurements).
  uint64_t shownCount(int32_t port);

 private:
  struct Surface;
  CVideoOutput() = default;
  ~CVideoOutput();
  void run();
  void serve(Surface& s);
  void render(Surface& s);
  void release(Surface& s);

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable answered_;
  std::map<int32_t, std::shared_ptr<Surface>> surfaces_;
  std::thread thread_;
  bool stop_ = false;
  bool videoOk_ = false;
  bool initDone_ = false;
};

}  // namespace dorastel
