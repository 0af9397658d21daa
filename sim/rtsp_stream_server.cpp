/*
 * Runs one GStreamer RTSP server per streaming device, bound to that device's address and RTSP
 * port, all attached to one private main context whose loop runs on its own thread. Each server
 * mounts a shared factory at streamPath(0) built from launchLine. When stamping is on, each
 * media's "stamp" element gets a buffer probe that writes the wall-clock time into every picture's
 * luma plane. stop quits the loop, joins the thread and releases servers, loop and context, and
 * can run more than once.
 */
#include "sim/rtsp_stream_server.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/ipv4.h"
#include "sim/stream_settings.h"

namespace sim {

namespace {

int64_t wallClockMs() {
  using namespace std::chrono;
  // Milliseconds since the Unix epoch from the system clock, the value written into each stamped
  // picture.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct StampGeometry {
  int width, height;
};

GstPadProbeReturn stampPicture(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const auto* g = static_cast<const StampGeometry*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (!buffer) return GST_PAD_PROBE_OK;
  // The buffer may be shared, so a writable copy may come back; the probe info is pointed at it so
  // that copy is what flows on.
  buffer = gst_buffer_make_writable(buffer);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    // I420 from videotestsrc: the luma plane comes first, rows of `width` bytes rounded to 4.
    const int stride = (g->width + 3) & ~3;
    // Skips buffers too small for the whole luma plane rather than writing past them.
    if (map.size >= static_cast<gsize>(stride) * static_cast<gsize>(g->height))
      writePictureStamp(map.data, stride, g->width, g->height, wallClockMs());
    gst_buffer_unmap(buffer, &map);
  }
  return GST_PAD_PROBE_OK;
}

void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
  GstElement* element = gst_rtsp_media_get_element(media);
  // The media element, this element and its pad are each returned with a reference that is
  // released below.
  GstElement* stamp = gst_bin_get_by_name_recurse_up(GST_BIN(element), "stamp");
  if (stamp) {
    GstPad* pad = gst_element_get_static_pad(stamp, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, stampPicture, data, nullptr);
    gst_object_unref(pad);
    gst_object_unref(stamp);
  }
  gst_object_unref(element);
}

}  // namespace

struct RtspStreamServer::State {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;
  std::vector<GstRTSPServer*> servers;
  std::vector<guint> sources;
  // Held by pointer so the addresses given to the signal handlers stay valid as the vector grows.
  std::vector<std::unique_ptr<StampGeometry>> geometries;
};

RtspStreamServer::RtspStreamServer() : state_(std::make_unique<State>()) {}

RtspStreamServer::~RtspStreamServer() { stop(); }

std::string RtspStreamServer::launchLine(const StreamSettings& s) {
  // A key frame every two seconds: 25 fps gives key-int-max=50.
  const int keyInterval = s.fps * 2;
  std::string line = "( videotestsrc is-live=true pattern=smpte horizontal-speed=2 ! video/x-raw,format=I420,width=" +
                     std::to_string(s.width) + ",height=" + std::to_string(s.height) +
                     ",framerate=" + std::to_string(s.fps) +
                     "/1 ! identity name=stamp ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" +
                     std::to_string(keyInterval) + " bitrate=" + std::to_string(s.bitrateKbps) +
                     " ! video/x-h264,profile=constrained-baseline ! rtph264pay name=pay0 pt=96 config-interval=-1";
  if (s.audio)
    line +=
        " audiotestsrc is-live=true wave=sine freq=440 volume=0.2 ! audio/x-raw,rate=48000,channels=1 ! "
        "audioconvert ! voaacenc bitrate=64000 ! rtpmp4gpay name=pay1 pt=97";
  return line + " )";
}

bool RtspStreamServer::start(Fleet& fleet) {
  std::vector<SimDevice> devices;
  {
    std::shared_lock guard(*fleet.lock);
    devices = fleet.devices;
  }
  bool any = false;
  for (const auto& d : devices) any = any || d.stream.on;
  // With no streaming device GStreamer is never initialised and start still succeeds.
  if (!any) return true;
  gst_init(nullptr, nullptr);
  State& st = *state_;
  st.context = g_main_context_new();
  st.loop = g_main_loop_new(st.context, FALSE);
  for (const auto& d : devices) {
    if (!d.stream.on) continue;
    GstRTSPServer* server = gst_rtsp_server_new();
    const std::string address = platform::formatIpv4(d.address);
    const std::string port = std::to_string(d.rtspPort);
    gst_rtsp_server_set_address(server, address.c_str());
    gst_rtsp_server_set_service(server, port.c_str());
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launchLine(d.stream).c_str());
    // Shared: every client of a device gets the same running pipeline.
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_set_protocols(
        factory, static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_TCP | GST_RTSP_LOWER_TRANS_UDP));
    if (d.stream.stamp) {
      st.geometries.push_back(std::make_unique<StampGeometry>(StampGeometry{d.stream.width, d.stream.height}));
      g_signal_connect(factory, "media-configure", G_CALLBACK(onMediaConfigure), st.geometries.back().get());
    }
    // Mounted at "/stream1", the path of the first profile.
    gst_rtsp_mount_points_add_factory(mounts, streamPath(0).c_str(), factory);
    g_object_unref(mounts);
    const guint source = gst_rtsp_server_attach(server, st.context);
    // Attach returns 0 when the server cannot listen; stop then releases the servers attached so
    // far, the loop and the context.
    if (source == 0) {
      std::fprintf(stderr, "telvane-devsim: cannot serve RTSP on %s:%s\n", address.c_str(), port.c_str());
      g_object_unref(server);
      stop();
      return false;
    }
    st.servers.push_back(server);
    st.sources.push_back(source);
  }
  // The loop and context are captured by value, so the thread never reads state_.
  st.thread = std::thread([loop = st.loop, context = st.context] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  return true;
}

void RtspStreamServer::stop() {
  State& st = *state_;
  if (st.loop) g_main_loop_quit(st.loop);
  if (st.thread.joinable()) st.thread.join();
  // Sources are destroyed only after the loop thread has stopped, so none is dispatched while
  // being removed.
  for (guint source : st.sources) {
    if (GSource* s = g_main_context_find_source_by_id(st.context, source)) g_source_destroy(s);
  }
  st.sources.clear();
  for (GstRTSPServer* server : st.servers) g_object_unref(server);
  st.servers.clear();
  if (st.loop) g_main_loop_unref(st.loop);
  if (st.context) g_main_context_unref(st.context);
  st.loop = nullptr;
  st.context = nullptr;
}

}  // namespace sim
