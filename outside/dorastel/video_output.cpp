/*
 * One process-wide output thread owns every SDL window, renderer and texture. Callers only leave
 * requests in a per-port Surface under lock_: a new window, the newest picture, a refresh, a crop
 * rectangle, a draw callback or a detach. show starts the thread on first use, waits until SDL
 * video init is known, then bumps the port's window serial and waits up to five seconds for the
 * thread's answer. The thread handles window events, sleeps briefly when nothing is asked and
 * serves each surface in turn. detach blocks until the thread has released that port's surface.
 */
#include "outside/dorastel/video_output.h"

#include <SDL.h>

#include <chrono>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace dorastel {

namespace {
constexpr auto kWindowAnswerLimit = std::chrono::seconds(5);
constexpr auto kIdle = std::chrono::milliseconds(10);
constexpr int kOwnWindowWidth = 960, kOwnWindowHeight = 540;
}  // namespace

struct CVideoOutput::Surface {
  int32_t port = 0;
  // Asked by the callers (under lock_).
  void* window = nullptr;
  // windowSerial counts show calls, servedSerial is the last one the thread acted on, and
  // answeredSerial the last one answered; show waits until answeredSerial reaches its own serial.
  uint64_t windowSerial = 0, answeredSerial = 0;
  int windowResult = -1;
  AVFrame* pending = nullptr;
  bool refresh = false;
  std::optional<QV_RECT> rect;
  QV_DrawCallback draw = nullptr;
  void* drawUser = nullptr;
  Notify notify;
  // detach is set by detach(); released is set by the output thread once the surface's resources
  // are freed.
  bool detach = false, released = false;
  uint64_t shown = 0;
  // The output thread's own.
  uint64_t servedSerial = 0;
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  AVFrame* last = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* converted = nullptr;
  bool dirty = false;
};

CVideoOutput& CVideoOutput::instance() {
  // Built on first use; its destructor stops and joins the thread when the program exits.
  static CVideoOutput output;
  return output;
}

CVideoOutput::~CVideoOutput() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int CVideoOutput::show(int32_t port, void* window, Notify notify) {
  std::unique_lock guard(lock_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  // Every caller waits for the thread's SDL video init; if it failed, no surface is made and each
  // show returns -1.
  answered_.wait(guard, [this] { return initDone_; });
  if (!videoOk_) return -1;
  auto& slot = surfaces_[port];
  if (!slot) {
    slot = std::make_shared<Surface>();
    slot->port = port;
  }
  // This copy keeps the surface alive while the wait below has the lock released, even if detach
  // erases it from the map.
  std::shared_ptr<Surface> s = slot;
  s->window = window;
  s->notify = std::move(notify);
  const uint64_t serial = ++s->windowSerial;
  wake_.notify_all();
  // After a timeout -1 is returned, but the request stays, and the thread still creates the window
  // later.
  if (!answered_.wait_for(guard, kWindowAnswerLimit, [&] { return s->answeredSerial >= serial; })) return -1;
  return s->windowResult;
}

void CVideoOutput::present(int32_t port, AVFrame* picture) {
  std::lock_guard guard(lock_);
  auto it = surfaces_.find(port);
  if (it == surfaces_.end() || it->second->detach) {
    av_frame_free(&picture);
    return;
  }
  av_frame_free(&it->second->pending);  // an older picture not yet drawn is skipped
  it->second->pending = picture;
  wake_.notify_all();
}

bool CVideoOutput::refresh(int32_t port) {
  std::lock_guard guard(lock_);
  auto it = surfaces_.find(port);
  // Only a port whose last window was created (result 0) can be refreshed.
  if (it == surfaces_.end() || it->second->windowResult != 0) return false;
  it->second->refresh = true;
  wake_.notify_all();
  return true;
}

void CVideoOutput::setRect(int32_t port, std::optional<QV_RECT> rect) {
  std::lock_guard guard(lock_);
  auto it = surfaces_.find(port);
  if (it == surfaces_.end()) return;
  it->second->rect = rect;
  // A new crop redraws the last picture at once.
  it->second->refresh = true;
  wake_.notify_all();
}

void CVideoOutput::setDrawCallback(int32_t port, QV_DrawCallback callback, void* user) {
  std::lock_guard guard(lock_);
  auto it = surfaces_.find(port);
  if (it == surfaces_.end()) return;
  it->second->draw = callback;
  it->second->drawUser = user;
}

uint64_t CVideoOutput::shownCount(int32_t port) {
  std::lock_guard guard(lock_);
  auto it = surfaces_.find(port);
  return it == surfaces_.end() ? 0 : it->second->shown;
}

void CVideoOutput::detach(int32_t port) {
  std::unique_lock guard(lock_);
  auto it = surfaces_.find(port);
  if (it == surfaces_.end()) return;
  std::shared_ptr<Surface> s = it->second;
  s->detach = true;
  wake_.notify_all();
  // The output thread releases the surface between two of its steps, so no draw callback of the
  // port is running or will run once it has.
  answered_.wait(guard, [&] { return s->released; });
  // The surface is erased only after its release, so the thread no longer serves it; a later show
  // for this port makes a new surface.
  surfaces_.erase(port);
}

void CVideoOutput::release(Surface& s) {
  if (s.texture) SDL_DestroyTexture(s.texture);
  if (s.renderer) SDL_DestroyRenderer(s.renderer);
  if (s.sdlWindow) SDL_DestroyWindow(s.sdlWindow);  // a foreign window itself stays
  s.texture = nullptr;
  s.renderer = nullptr;
  s.sdlWindow = nullptr;
  s.textureWidth = s.textureHeight = 0;
}

void CVideoOutput::run() {
  const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  {
    std::lock_guard guard(lock_);
    // initDone_ is set even when init fails, so callers waiting in show are always woken.
    videoOk_ = ok;
    initDone_ = true;
  }
  answered_.notify_all();
  if (!ok) return;
  for (;;) {
    SDL_Event event;
    // Any window event for a surface's window, such as a resize or expose, asks for a redraw.
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_WINDOWEVENT) {
        std::lock_guard guard(lock_);
        for (auto& [port, s] : surfaces_)
          if (s->sdlWindow && SDL_GetWindowID(s->sdlWindow) == event.window.windowID) s->refresh = true;
      }
    }
    std::vector<std::shared_ptr<Surface>> work;
    {
      std::unique_lock guard(lock_);
      if (stop_) break;
      bool any = false;
      for (auto& [port, s] : surfaces_)
        any = any || s->detach || s->pending || s->refresh || s->windowSerial != s->servedSerial;
      // With nothing asked it sleeps up to 10 ms, then polls events again, so window events are
      // handled even when no pictures come.
      if (!any) wake_.wait_for(guard, kIdle);
      // Surfaces are copied out so that serve runs without lock_.
      for (auto& [port, s] : surfaces_) work.push_back(s);
    }
    for (auto& s : work) serve(*s);
  }
  std::lock_guard guard(lock_);
  // On stop, surfaces still attached have their windows and renderers released.
  for (auto& [port, s] : surfaces_) release(*s);
}

void CVideoOutput::serve(Surface& s) {
  void* window = nullptr;
  uint64_t serial = 0;
  {
    std::lock_guard guard(lock_);
    // A released surface stays in the map until detach erases it, and is skipped until then.
    if (s.released) return;
    if (s.detach) {
      release(s);
      av_frame_free(&s.pending);
      av_frame_free(&s.last);
      av_frame_free(&s.converted);
      sws_freeContext(s.sws);
      s.sws = nullptr;
      s.released = true;
      answered_.notify_all();
      return;
    }
    window = s.window;
    serial = s.windowSerial;
    // Only the newest pending picture is taken; the previous last picture is freed.
    if (s.pending) {
      av_frame_free(&s.last);
      s.last = s.pending;
      s.pending = nullptr;
      s.dirty = true;
    }
    if (s.refresh) s.dirty = true;
    s.refresh = false;
  }
  // A new show request: the old window goes, and a window is made from the caller's handle or,
  // with none, an own resizable 960x540 window.
  if (serial != s.servedSerial) {
    release(s);
    s.sdlWindow = window ? SDL_CreateWindowFrom(window)
                         : SDL_CreateWindow("Dorastel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                            kOwnWindowWidth, kOwnWindowHeight, SDL_WINDOW_RESIZABLE);
    if (s.sdlWindow) s.renderer = SDL_CreateRenderer(s.sdlWindow, -1, 0);
    const int result = s.renderer ? 0 : -1;
    if (result != 0) release(s);
    Notify notify;
    {
      std::lock_guard guard(lock_);
      s.servedSerial = serial;
      s.answeredSerial = serial;
      s.windowResult = result;
      notify = s.notify;
    }
    answered_.notify_all();
    if (result != 0 && notify) notify(QV_MSG_WINDOW_FAILED, 0);
    // After a new window, the last picture, if any, is drawn again.
    s.dirty = result == 0 && s.last;
  }
  if (s.dirty && s.renderer && s.last) render(s);
  s.dirty = false;
}

void CVideoOutput::render(Surface& s) {
  AVFrame* picture = s.last;
  // YUV 4:2:0 in either range is uploaded as it is; any other format is first converted to it at
  // the same size with a cached scaler.
  if (picture->format != AV_PIX_FMT_YUV420P && picture->format != AV_PIX_FMT_YUVJ420P) {
    s.sws = sws_getCachedContext(s.sws, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                 picture->width, picture->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
    if (!s.converted || s.converted->width != picture->width || s.converted->height != picture->height) {
      av_frame_free(&s.converted);
      s.converted = av_frame_alloc();
      s.converted->format = AV_PIX_FMT_YUV420P;
      s.converted->width = picture->width;
      s.converted->height = picture->height;
      if (av_frame_get_buffer(s.converted, 32) < 0) return;
    }
    if (!s.sws) return;
    sws_scale(s.sws, picture->data, picture->linesize, 0, picture->height, s.converted->data, s.converted->linesize);
    picture = s.converted;
  }
  // The texture is made again only when the picture size changes.
  if (!s.texture || s.textureWidth != picture->width || s.textureHeight != picture->height) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, picture->width,
                                  picture->height);
    s.textureWidth = picture->width;
    s.textureHeight = picture->height;
    if (!s.texture) return;
  }
  SDL_UpdateYUVTexture(s.texture, nullptr, picture->data[0], picture->linesize[0], picture->data[1],
                       picture->linesize[1], picture->data[2], picture->linesize[2]);
  std::optional<QV_RECT> rect;
  QV_DrawCallback draw = nullptr;
  void* drawUser = nullptr;
  {
    std::lock_guard guard(lock_);
    rect = s.rect;
    draw = s.draw;
    drawUser = s.drawUser;
  }
  SDL_Rect source{0, 0, picture->width, picture->height};
  // Example: a 1920x1080 picture with rect left 100, top 50, right 3000, bottom 500 gives source
  // 100,50 and size 1820x450; an empty or inverted rect shows the whole picture.
  if (rect && rect->right > rect->left && rect->bottom > rect->top) {
    source.x = std::max(0, rect->left);
    source.y = std::max(0, rect->top);
    source.w = std::min(picture->width, rect->right) - source.x;
    source.h = std::min(picture->height, rect->bottom) - source.y;
    if (source.w <= 0 || source.h <= 0) source = SDL_Rect{0, 0, picture->width, picture->height};
  }
  SDL_RenderClear(s.renderer);
  // A null destination stretches the source over the whole output.
  SDL_RenderCopy(s.renderer, s.texture, &source, nullptr);
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(s.renderer, &width, &height);
  // The draw callback runs on the output thread after the video is copied and before present, so
  // it can draw over the picture with the renderer.
  if (draw) draw(s.port, s.renderer, width, height, drawUser);
  SDL_RenderPresent(s.renderer);
  std::lock_guard guard(lock_);
  ++s.shown;
}

}  // namespace dorastel
