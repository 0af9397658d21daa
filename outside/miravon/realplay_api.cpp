// Miravon's exported live-stream calls. A device's stream settings (auto-connect, message
// callback) are kept by its descriptor; each open stream by the number in the live-view
// descriptor's first word.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "outside/miravon/live_stream.h"
#include "pellora/outside/miravon.h"
#include "platform/ipv4.h"

namespace {

using miravon::CLiveStream;

// Kept per descriptor pointer and copied into a stream's setup when it opens, so later changes do
// not reach streams already open.
struct DeviceStreamSettings {
  bool autoConnect = false;
  QvMessageCallback messages = nullptr;
  void* messagesUser = nullptr;
};

// One process-wide table under lock: last is the most recently issued stream number, and byNumber
// owns each open stream.
struct Streams {
  std::mutex lock;
  int32_t last = 0;
  std::map<const QvDeviceDescriptor*, DeviceStreamSettings> settings;
  std::map<int32_t, std::unique_ptr<CLiveStream>> byNumber;
};

Streams& streams() {
  static Streams s;
  return s;
}

// The fixed-width fields need not end in NUL; strnlen stops at the field's width.
std::string fieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

extern "C" {

MIRAVON_API int32_t QvSetAutoConnect(QvDeviceDescriptor* device, int32_t on) {
  if (!device) return -1;
  std::lock_guard guard(streams().lock);
  // operator[] creates the device's entry on first use, with the message callback left at its
  // defaults.
  streams().settings[device].autoConnect = on != 0;
  return 0;
}

MIRAVON_API int32_t QvSetMessageCallback(QvDeviceDescriptor* device, QvMessageCallback callback, void* user) {
  if (!device) return -1;
  std::lock_guard guard(streams().lock);
  DeviceStreamSettings& s = streams().settings[device];
  s.messages = callback;
  s.messagesUser = user;
  return 0;
}

MIRAVON_API int32_t QvOpenRealplay(QvDeviceDescriptor* device, QvLiveViewDescriptor* liveView,
                                   QvRealplayCallback callback, void* user) {
  if (!device || !device->params || !liveView) return -1;
  if (device->words[QV_DEVICE_CONNECTION_WORD] == 0) return -1;  // not logged in
  try {
    const QvDeviceParams& p = *device->params;
    auto address = platform::parseIpv4(fieldText(p.address, sizeof p.address));
    if (!address) return -1;
    miravon::LiveStreamSetup setup;
    // A port of 0 or less falls back to 80, so port 0 gives ":80/onvif/device_service" after the
    // address.
    setup.deviceUrl = "http://" + platform::formatIpv4(*address) + ":" + std::to_string(p.port > 0 ? p.port : 80) +
                      "/onvif/device_service";
    setup.credentials = {fieldText(p.user, sizeof p.user), fieldText(p.password, sizeof p.password)};
    // memcpy reads the int32 out of the byte block whatever its alignment.
    if (liveView->block)
      std::memcpy(&setup.profileIndex, liveView->block + QV_LIVE_VIEW_PROFILE_OFFSET, sizeof(int32_t));
    setup.frames = callback;
    setup.framesUser = user;
    std::lock_guard guard(streams().lock);
    Streams& s = streams();
    // A live view whose word already names an open stream is refused. Numbers start at 1, so a
    // cleared word of 0 never matches.
    if (s.byNumber.count(liveView->words[QV_LIVE_VIEW_STREAM_WORD])) return -1;
    const DeviceStreamSettings settings = s.settings[device];
    setup.autoConnect = settings.autoConnect;
    setup.messages = settings.messages;
    setup.messagesUser = settings.messagesUser;
    // Numbers run from 1 to 0x7FFFFFFF, then wrap to 1, skipping any still open, so each open
    // stream's number stays positive and unique.
    do {
      s.last = s.last >= 0x7FFFFFFF ? 1 : s.last + 1;
    } while (s.byNumber.count(s.last));
    setup.streamNumber = static_cast<uint32_t>(s.last);
    auto stream = std::make_unique<CLiveStream>(std::move(setup));
    // If construction or start() throws, the catch returns -1, the table and the live-view word
    // stay unchanged, and the unique_ptr destroys the stream.
    stream->start();
    s.byNumber[s.last] = std::move(stream);
    liveView->words[QV_LIVE_VIEW_STREAM_WORD] = s.last;
    return 0;
  } catch (...) {
    return -1;
  }
}

MIRAVON_API int32_t QvCloseRealplay(QvDeviceDescriptor* /*device*/, QvLiveViewDescriptor* liveView) {
  if (!liveView) return -1;
  std::unique_ptr<CLiveStream> stream;
  {
    std::lock_guard guard(streams().lock);
    auto it = streams().byNumber.find(liveView->words[QV_LIVE_VIEW_STREAM_WORD]);
    // The word is cleared even when no stream is found, so a second close returns -1 and touches
    // no other stream.
    liveView->words[QV_LIVE_VIEW_STREAM_WORD] = 0;
    if (it == streams().byNumber.end()) return -1;
    stream = std::move(it->second);
    streams().byNumber.erase(it);
  }
  stream->stop();  // outside the lock: the stream's callbacks may open or close other streams
  return 0;
}

}  // extern "C"
