#pragma once
// One simulated device: everything it reports and how it behaves on the wire.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Misbehaviour {
  int delayMs = 0;           // every reply waits this long
  int jitterMs = 0;          // plus a random 0..jitterMs
  int copies = 1;            // each reply sent this many times
  bool wrongHeader = false;  // header text without its zero at offset 11
  bool wrongType = false;    // type byte 2 instead of the reply type
  int shortLength = 0;       // send only this many bytes (0 = full size)
  int oversizeLength = 0;    // pad the reply to this many bytes (0 = full size)
};

struct SimDevice {
  uint32_t address = 0;
  uint32_t mask = 0xFFFF0000;
  uint32_t gateway = 0;
  uint32_t dns = 0;
  std::array<uint8_t, 6> mac{};
  std::string macText;  // ParamReply's MAC text; empty means the formatted raw MAC
  std::string kind = "IPCAMERA";
  std::string name = "Camera";
  std::string firmware = "V5.1.28.5";
  int32_t type = 300;
  uint32_t httpPort = 80;
  uint32_t rtspPort = 554;
  uint8_t channels = 1;
  bool dhcp = false;
  bool answersOld = true;
  bool answersProbe = true;
  bool answersParam = true;
  Misbehaviour misbehave;
  // ONVIF: WS-Discovery and the device service on onvifPort.
  bool onvif = true;
  bool onvifAuthReads = false;  // reads other than the clock need a UsernameToken
  std::string onvifUser = "admin";
  std::string onvifPassword = "admin";
  uint32_t onvifPort = 8000;
  int onvifCopies = 1;  // ProbeMatches sent per Probe
  // Web interface (served on httpPort).
  std::string webUser = "admin";
  std::string webPassword = "admin";
  // Pages the device knows: any of paratest, getserialnum, getmervicsn, upgradeprocess.
  std::vector<std::string> webQueries = {"paratest", "getserialnum", "getmervicsn", "upgradeprocess"};
  bool webKeepOpen = false;  // keep the connection open after an answer instead of closing it
  // The upgrade progress reported at each elapsed second since the first progress request; the
  // last value holds from then on. Texts, so that malformed reports can be scripted too.
  std::vector<std::string> progressScript = {"0", "50", "100"};

  std::string formattedMac() const;
  std::string paramMacText() const { return macText.empty() ? formattedMac() : macText; }
};

struct Fleet {
  std::string interfaceName;  // where the device addresses live ("" = do not add addresses)
  int prefixLength = 16;
  std::vector<SimDevice> devices;
};

}  // namespace sim
