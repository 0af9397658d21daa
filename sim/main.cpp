// telvane-devsim: a fleet of simulated network video devices for tests, benchmarks and the demo.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "sim/address_setup.h"
#include "sim/brennic_device_server.h"
#include "sim/discovery_responder.h"
#include "sim/fleet_loader.h"
#include "sim/onvif_discovery_responder.h"
#include "sim/onvif_soap_server.h"
#include "sim/quillet_device_server.h"
#ifdef TELVANE_SIM_RTSP
#include "sim/rtsp_stream_server.h"
#endif
#include "sim/sim_service.h"
#include "sim/web_server.h"

namespace {
// The signal handler sets this and the main loop polls it. Being atomic makes the handler's write
// and the loop's reads well defined.
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"telvane-devsim: simulated IP cameras, DVRs, NVRs and decoders"};
  std::string fleetFile;
  sim::FleetFlags flags;
  std::string interfaceName;
  int prefixLength = 16;
  double durationSeconds = 0;
  app.add_option("--fleet", fleetFile, "Fleet file (JSON)");
  app.add_option("--count", flags.count, "Number of uniform devices to add");
  app.add_option("--first-ip", flags.firstIp, "Address of the first device");
  app.add_option("--kind", flags.kind, "Kind text (DVR, IPCAMERA, DECODER, NVR, ...)");
  app.add_option("--mac", flags.firstMac, "MAC of the first device (incremented per device)");
  app.add_option("--name", flags.name, "Device name; %d is replaced by the device number");
  app.add_option("--firmware", flags.firmware, "Firmware version text");
  app.add_option("--type", flags.type, "Device type code");
  app.add_option("--http-port", flags.httpPort, "HTTP port");
  app.add_option("--rtsp-port", flags.rtspPort, "RTSP port");
  app.add_option("--channels", flags.channels, "Channel count");
  app.add_flag("--dhcp", flags.dhcp, "Devices report DHCP on");
  app.add_option("--answers", flags.answers, "Requests answered: any of old,probe,param (or none)");
  app.add_option("--delay-ms", flags.misbehave.delayMs, "Delay before every reply");
  app.add_option("--jitter-ms", flags.misbehave.jitterMs, "Random extra delay 0..N ms");
  app.add_option("--copies", flags.misbehave.copies, "Send each reply N times");
  app.add_flag("--wrong-header", flags.misbehave.wrongHeader, "Header without its zero at offset 11");
  app.add_flag("--wrong-type", flags.misbehave.wrongType, "Type byte 2 in replies");
  app.add_option("--short", flags.misbehave.shortLength, "Send only the first N bytes of replies");
  app.add_option("--oversize", flags.misbehave.oversizeLength, "Pad replies to N bytes");
  app.add_option("--user", flags.webUser, "Web interface user name (default admin)");
  app.add_option("--password", flags.webPassword, "Web interface password (default admin)");
  app.add_option("--web-queries", flags.webQueries,
                 "Web pages known: any of paratest,getserialnum,getmervicsn,upgradeprocess (or none)");
  app.add_flag("--web-keep-open", flags.webKeepOpen, "Keep web connections open after each answer");
  app.add_option("--progress", flags.progressScript,
                 "Upgrade progress reported at each elapsed second, e.g. 0,40,99,100");
  // The leading ! makes this a negated CLI11 flag: giving --no-onvif stores false in flags.onvif,
  // whose default is true.
  app.add_flag("!--no-onvif", flags.onvif, "Devices do not answer ONVIF");
  app.add_flag("--onvif-auth", flags.onvifAuthReads, "ONVIF reads need a UsernameToken");
  app.add_option("--onvif-user", flags.onvifUser, "ONVIF user name");
  app.add_option("--onvif-password", flags.onvifPassword, "ONVIF password");
  app.add_option("--onvif-port", flags.onvifPort, "Port of the ONVIF device service");
  app.add_option("--onvif-copies", flags.onvifCopies, "Send each WS-Discovery answer N times");
  app.add_flag("--stream", flags.stream.on, "Serve a live H.264 stream over RTSP (rtsp://IP:RTSP_PORT/stream1)");
  app.add_option("--stream-width", flags.stream.width, "Width of the stream's pictures");
  app.add_option("--stream-height", flags.stream.height, "Height of the stream's pictures");
  app.add_option("--stream-fps", flags.stream.fps, "Frames per second of the stream");
  app.add_option("--stream-bitrate", flags.stream.bitrateKbps, "Bit rate of the stream (kbit/s)");
  app.add_flag("--stream-audio", flags.stream.audio, "Add AAC sound to the stream");
  app.add_flag("--stream-stamp", flags.stream.stamp, "Write each picture's wall-clock time into it");
  app.add_option("--interface", interfaceName, "Add the device addresses to this interface");
  app.add_option("--prefix-length", prefixLength, "Prefix length of the added addresses");
  app.add_option("--duration", durationSeconds, "Stop after this many seconds (0 = until signalled)");
  // On bad options or --help, CLI11_PARSE returns from main with the parser's exit code before any
  // device exists.
  CLI11_PARSE(app, argc, argv);

  sim::Fleet fleet;
  std::string error;
  // The fleet file is read first, so the flag devices come after the file's devices. A failure in
  // either source prints the message and exits with 2.
  if (!fleetFile.empty() && !sim::loadFleetFile(fleetFile, fleet, error)) {
    std::fprintf(stderr, "telvane-devsim: %s\n", error.c_str());
    return 2;
  }
  if (!sim::addFlagDevices(flags, fleet, error)) {
    std::fprintf(stderr, "telvane-devsim: %s\n", error.c_str());
    return 2;
  }
  // The command line overrides the fleet file. The prefix length is taken only when the option was
  // actually given; otherwise the local default of 16 would always overwrite the file's value.
  if (!interfaceName.empty()) fleet.interfaceName = interfaceName;
  if (app.count("--prefix-length")) fleet.prefixLength = prefixLength;
  // An empty fleet after both sources is a usage error and exits with 2, unlike the start-up
  // failures below, which exit with 1.
  if (fleet.devices.empty()) {
    std::fprintf(stderr, "telvane-devsim: no devices (give --count or --fleet)\n");
    return 2;
  }
  // The device addresses go on the interface before any service is started.
  if (!sim::addDeviceAddresses(fleet)) return 1;

  // The handlers are installed only after setup, so a signal before this point ends the process
  // the default way.
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);

  // Every service gets the same fleet. The order of this list is the order in which they are
  // started and stopped.
  std::vector<std::unique_ptr<sim::ISimService>> services;
  services.push_back(std::make_unique<sim::DiscoveryResponder>());
  services.push_back(std::make_unique<sim::OnvifDiscoveryResponder>());
  services.push_back(std::make_unique<sim::OnvifSoapServer>());
  services.push_back(std::make_unique<sim::WebServer>());
  services.push_back(std::make_unique<sim::QuilletDeviceServer>());
  services.push_back(std::make_unique<sim::BrennicDeviceServer>());
#ifdef TELVANE_SIM_RTSP
  services.push_back(std::make_unique<sim::RtspStreamServer>());
#else
  // Built without the RTSP server, the program prints one warning if any device asked for a
  // stream, then runs all devices without one.
  for (const auto& d : fleet.devices)
    if (d.stream.on) {
      std::fprintf(stderr, "telvane-devsim: built without GStreamer's RTSP server; no stream is served\n");
      break;
    }
#endif
  // If any service fails to start, stop() is called on every service in the list, including the
  // one that failed and the ones not yet started, and the process exits with 1.
  for (auto& s : services) {
    if (!s->start(fleet)) {
      for (auto& t : services) t->stop();
      return 1;
    }
  }
  // The ready line is flushed at once, so a process reading stdout through a pipe sees it without
  // waiting for the buffer to fill.
  std::printf("ready devices=%zu\n", fleet.devices.size());
  std::fflush(stdout);

  // With a duration of 0 or less the deadline is ignored and only a signal ends the loop. For
  // example, --duration 2.5 stops after about 2.5 s, checked every 20 ms.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(durationSeconds);
  while (!g_stop && (durationSeconds <= 0 || std::chrono::steady_clock::now() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Services are stopped in the order they were started.
  for (auto& s : services) s->stop();
  return 0;
}
