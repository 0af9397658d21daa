// pellora-view: logs in to an ONVIF device with Pellora and shows its live stream.
//
//   pellora-view --address 10.1.1.31 [--port 8000] [--user admin] [--password admin]
//                [--profile 0] [--dir .] [--seconds 0]
//
// Keys: s snapshot (JPEG), r recording on / off (MP4), a sound on / off, arrows pan and tilt,
// + / - zoom (while held), q or Escape quits. The status line shows the measured bit rate and
// frame rate, the picture size and the last event.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pellora/pellora.h"
#include "view_window.h"

namespace {

// These defaults apply when a flag is absent. A seconds value of 0 means the loop runs until q,
// Escape or the window is closed.
struct Options {
  std::string address;
  int port = 8000;
  std::string user = "admin", password = "admin";
  int profile = 0;
  std::string dir = ".";
  double seconds = 0;
};

// What the library's threads report; read by the main loop.
struct Events {
  // The fields are atomics because onEvent and onData run on the library's threads while the main
  // loop reads last and frames on each pass.
  std::atomic<int> loginOk{0}, loginFailed{0};
  std::atomic<int> last{-1};
  std::atomic<long long> frames{0};
};

// This is the event callback set in the login info, and user is the Events passed as userData.
// last keeps only the most recent code, which the status line shows through eventText.
void onEvent(int32_t, int32_t code, intptr_t, void* user) {
  auto* events = static_cast<Events*>(user);
  if (code == ZT_NET_EVENT_LOGIN_OK) ++events->loginOk;
  if (code == ZT_NET_EVENT_LOGIN_FAILED) ++events->loginFailed;
  events->last = code;
}

// This is the data callback given to ClientStart. It counts only frames whose kind is 0, so the
// status line's frame total covers those alone.
void onData(void*, const uint8_t*, int32_t, const ZT_NET_FRAMEINFO* info, void* user) {
  if (info->kind == 0) ++static_cast<Events*>(user)->frames;
}

// Codes without a description give empty text, so the status line ends blank instead of showing a
// number.
const char* eventText(int code) {
  switch (code) {
    case ZT_NET_EVENT_LOGIN_OK:
      return "logged in";
    case ZT_NET_EVENT_LOGIN_FAILED:
      return "login failed";
    case ZT_NET_EVENT_STREAM_OK:
      return "stream delivered";
    case ZT_NET_EVENT_STREAM_FAILED:
      return "stream failed";
    case ZT_NET_EVENT_FIRST_PICTURE:
      return "first picture";
    case ZT_NET_EVENT_RECORD_STARTED:
      return "recording";
    case ZT_NET_EVENT_RECORD_FAILED:
      return "recording failed";
    case ZT_NET_EVENT_SNAPSHOT_OK:
      return "snapshot written";
    case ZT_NET_EVENT_SNAPSHOT_FAILED:
      return "snapshot failed";
    default:
      return "";
  }
}

// Each flag takes the following argument. value returns null unless the current argument equals
// name and another follows, and when it does it moves i past the value. An unknown flag, or a flag
// with no value after it, makes parse fail.
bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (a != name || i + 1 >= argc) return nullptr;
      return argv[++i];
    };
    if (const char* v = value("--address"))
      o.address = v;
    else if (const char* v2 = value("--port"))
      o.port = std::atoi(v2);
    else if (const char* v3 = value("--user"))
      o.user = v3;
    else if (const char* v4 = value("--password"))
      o.password = v4;
    else if (const char* v5 = value("--profile"))
      o.profile = std::atoi(v5);
    else if (const char* v6 = value("--dir"))
      o.dir = v6;
    else if (const char* v7 = value("--seconds"))
      o.seconds = std::atof(v7);
    else
      return false;
  }
  // Also refuses a missing address and an over-long user, password or address. For example, a
  // 32-character password fails.
  return !o.address.empty() && o.user.size() < 32 && o.password.size() < 32 && o.address.size() < 128;
}

// Maps X keysym names to the library's PTZ command numbers and returns -1 for any other key, so
// callers test command > 0. A press starts the move, and the release of the same key sends the
// stop below.
int ptzCommand(const std::string& key) {
  if (key == "Up") return 1;
  if (key == "Down") return 2;
  if (key == "Left") return 3;
  if (key == "Right") return 4;
  if (key == "plus" || key == "KP_Add" || key == "equal") return 9;
  if (key == "minus" || key == "KP_Subtract") return 10;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: pellora-view --address IP [--port 8000] [--user U] [--password P] [--profile N] [--dir D] "
                 "[--seconds S]\n");
    return 2;
  }
  view::CViewWindow window;
  if (!window.open(960, 540, "pellora-view " + o.address)) {
    std::fprintf(stderr, "pellora-view: no X display\n");
    return 1;
  }
  Events events;
  ZT_NET_Startup();
  ZT_NET_SetWaitTime(5, -1, 3);
  ZT_NET_CLIENTINFO info{};
  std::snprintf(info.address, sizeof info.address, "%s", o.address.c_str());
  info.port = o.port;
  info.streamSelector = o.profile;
  std::snprintf(info.user, sizeof info.user, "%s", o.user.c_str());
  std::snprintf(info.password, sizeof info.password, "%s", o.password.c_str());
  // The X window id travels as a pointer-sized value, so the library draws into the video child
  // rather than the top window.
  info.window = reinterpret_cast<void*>(static_cast<uintptr_t>(window.videoWindow()));
  info.userData = &events;
  info.callback = onEvent;
  const int32_t session = ZT_NET_Login(&info);
  // A zero session means no login was started. Cleanup balances Startup before exiting.
  if (!session) {
    std::fprintf(stderr, "pellora-view: no session\n");
    ZT_NET_Cleanup();
    return 1;
  }
  const int32_t channel = ZT_NET_ClientStart(session, &info, onData);
  std::printf("pellora-view: session %d, channel %d\n", session, channel);
  std::fflush(stdout);

  bool recording = false, sound = false;
  int snapshots = 0, recordings = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (;;) {
    view::Key key = window.nextKey();
    if (key.kind == view::Key::Pressed) {
      // Escape also arrives when the window's close button is used.
      if (key.name == "q" || key.name == "Escape") break;
      if (key.name == "s") {
        // Snapshots are numbered from 1 in each run. For example, the third one with --dir . goes
        // to ./snapshots/snap-3.jpg.
        const std::string path = o.dir + "/snapshots/snap-" + std::to_string(++snapshots) + ".jpg";
        ZT_NET_ClientCapturePicture(channel, path.c_str(), 0);
      } else if (key.name == "r") {
        if (!recording) {
          const std::string path = o.dir + "/recordings/clip-" + std::to_string(++recordings) + ".mp4";
          // recording becomes true only when the call returns 1, so after a failed start the next
          // r tries to start again, and the clip number still advances.
          recording = ZT_NET_ClientStartRecord(channel, path.c_str(), 0) == 1;
        } else {
          ZT_NET_ClientStopRecord(channel);
          recording = false;
        }
      } else if (key.name == "a") {
        sound = !sound;
        // The flag is toggled first and then reset to off if the call for the new state does not
        // return 1.
        if (sound ? ZT_NET_ClientPlayAudio(channel) != 1 : ZT_NET_ClientStopAudio(channel) != 1) sound = false;
      } else if (int command = ptzCommand(key.name); command > 0) {
        // The move continues until the key's release sends the stop command below.
        ZT_NET_PTZCMD move{command, 50, 0};
        ZT_NET_PTZCtrl(channel, &move);
      }
    } else if (key.kind == view::Key::Released && ptzCommand(key.name) > 0) {
      // This is sent on the release of any PTZ key. nextKey drops the release events from a held
      // key's autorepeat, so a held arrow keeps moving.
      ZT_NET_PTZCMD stop{0, 0, 0};
      ZT_NET_PTZCtrl(channel, &stop);
    }
    // These values are polled on every pass, about every 20 ms plus the work done. setStatus
    // redraws only when the resulting text differs.
    int32_t bitRate = 0, frameRate = 0, width = 0, height = 0;
    ZT_NET_GetBitStreamInfo(channel, &bitRate, &frameRate, &width, &height);
    char status[256];
    std::snprintf(status, sizeof status, "%s  %d Kibit/s  %d fps  %dx%d  frames %lld%s%s  %s", o.address.c_str(),
                  bitRate, frameRate, width, height, events.frames.load(), recording ? "  [REC]" : "",
                  sound ? "  [SOUND]" : "", eventText(events.last));
    window.setStatus(status);
    // --seconds bounds the run. For example, 10 quits after roughly 10 s even without a key.
    if (o.seconds > 0 && std::chrono::steady_clock::now() - begin > std::chrono::duration<double>(o.seconds)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Teardown reverses setup: recording stops before the channel, the channel before logout, and
  // Cleanup comes last.
  if (recording) ZT_NET_ClientStopRecord(channel);
  ZT_NET_ClientStop(channel);
  ZT_NET_Logout(session);
  ZT_NET_Cleanup();
  std::printf("pellora-view: %lld frames, %d snapshots, %d recordings\n", events.frames.load(), snapshots, recordings);
  return 0;
}
