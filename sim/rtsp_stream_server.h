#pragma once
// The RTSP side of the simulated cameras: each device whose stream is on gets a GStreamer RTSP
// server on its own address and RTSP port, streaming H.264 (and AAC when asked) made by
// GStreamer's test sources. Built only when GStreamer's RTSP server library is found.
#include <memory>
#include <string>

#include "sim/sim_service.h"

namespace sim {

class RtspStreamServer : public ISimService {
 public:
  RtspStreamServer();
  ~RtspStreamServer() override;
  std::string name() const override { return "rtsp"; }
  bool start(Fleet& fleet) override;
  void stop() override;

  // The gst-launch description of a device's stream (for tests).
  static std::string launchLine(const struct StreamSettings& settings);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sim
