#pragma once
#include <string>

#include "sim/sim_device.h"

namespace sim {

// Flags that describe a uniform fleet; each device differs by address, MAC and name number.
struct FleetFlags {
  int count = 0;
  std::string firstIp = "10.1.1.1";
  std::string kind = "IPCAMERA";
  std::string firstMac = "00:1A:2B:00:00:01";
  std::string name = "Camera-%d";  // %d is the device's 1-based number
  std::string firmware = "V5.1.28.5";
  int type = 300;
  int httpPort = 80;
  int rtspPort = 554;
  int channels = 1;
  bool dhcp = false;
  std::string answers = "old,probe,param";
  Misbehaviour misbehave;
  bool onvif = true;
  bool onvifAuthReads = false;
  std::string onvifUser = "admin";
  std::string onvifPassword = "admin";
  int onvifPort = 8000;
  int onvifCopies = 1;
  std::string webUser = "admin";
  std::string webPassword = "admin";
  std::string webQueries = "paratest,getserialnum,getmervicsn,upgradeprocess";
  bool webKeepOpen = false;
  std::string progressScript = "0,50,100";
  StreamSettings stream;
};

// Appends the flag-described devices to the fleet. Returns false with `error` set on bad values.
bool addFlagDevices(const FleetFlags& flags, Fleet& fleet, std::string& error);

// Reads a fleet file (JSON): {"interface": "eth0", "prefix_length": 16, "defaults": {...},
// "devices": [{...}, ...]} where every device object may carry any key of a device (see
// sim/README.md). Keys a device lacks come from "defaults". Returns false with `error` set.
bool loadFleetFile(const std::string& path, Fleet& fleet, std::string& error);

}  // namespace sim
