#pragma once
// One simulated device: everything it reports and how it behaves on the wire.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "sim/stream_settings.h"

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

// Settings an ONVIF client has set that the device takes only at its next SystemReboot, as
// devices do that answer RebootNeeded.
struct OnvifPendingChange {
  std::optional<uint32_t> address;
  std::optional<uint32_t> mask;
  std::optional<bool> dhcp;
  std::optional<uint32_t> onvifPort;
  std::optional<uint32_t> rtspPort;
  bool any() const { return address || mask || dhcp || onvifPort || rtspPort; }
};

// How the device takes a TCP upgrade (sim/upgrade_receiver.h) and reboots after it.
struct UpgradeBehaviour {
  std::string firstReply = "CMD:UPGRADE OK\n";  // "" closes the connection after the command
  std::string finalReply = "@0@\n";             // "" closes without a final reply
  // From the end of the upload until the device drops off its link.
  int rebootAfterMs = 0;
  // How long it stays away; 0: it does not reboot.
  int rebootMs = 10000;
  // Keep each upload in this directory ("" = only its SHA-256 is logged).
  std::string storeDirectory;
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
  // The device's clock runs this many seconds ahead of the machine's (behind when negative); it
  // reports that time and checks a UsernameToken's Created against it.
  int64_t onvifClockSkew = 0;
  // SetNetworkInterfaces takes effect as soon as it is answered (RebootNeeded false), as on
  // devices that clients such as the npm onvif package expect; otherwise at SystemReboot.
  bool onvifIpAtOnce = false;
  OnvifPendingChange onvifPending;
  std::string ptzMotion = "stopped";
  // Live stream served over RTSP on rtspPort (media profile Profile_1).
  StreamSettings stream;  // the last PTZ command: "stopped" or "moving pan tilt zoom"
  // Web interface (served on httpPort).
  std::string webUser = "admin";
  std::string webPassword = "admin";
  // Pages the device knows: any of paratest, getserialnum, getmervicsn, upgradeprocess.
  std::vector<std::string> webQueries = {"paratest", "getserialnum", "getmervicsn", "upgradeprocess"};
  bool webKeepOpen = false;  // keep the connection open after an answer instead of closing it
  // The upgrade progress reported at each elapsed second since the first progress request; the
  // last value holds from then on. Texts, so that malformed reports can be scripted too.
  std::vector<std::string> progressScript = {"0", "50", "100"};
  // Change commands (OldModify, Modify, ParamModify). The ParamModify answer's result byte:
  // kModifyAnswerByPassword answers 0 or 16 after checking the enciphered password,
  // kModifyAnswerNone sends nothing, 0..255 is sent as given.
  static constexpr int kModifyAnswerByPassword = -1;
  static constexpr int kModifyAnswerNone = -2;
  int modifyAnswer = kModifyAnswerByPassword;
  int modifyAnswerLength = 0;      // bytes of the answer sent (0 = the whole answer)
  bool modifyAnswerAny = false;    // answer every ParamModify, whichever device it names, never moving
  int modifyAnswerIntervalMs = 0;  // the answer's `copies` go out this far apart
  bool ignoresChanges = false;     // takes no change command: never moves, never answers ParamModify
  // Quillet device service (see outside/quillet/PROTOCOL.md), off unless switched on.
  bool quillet = false;
  uint32_t quilletPort = 7100;
  std::string quilletUser = "admin";
  std::string quilletPassword = "admin";
  bool quilletRefuseLogin = false;                  // refuse every login, whatever the password
  std::vector<int> quilletProgress = {0, 50, 100};  // writing progress after a package arrived
  int quilletStepMs = 200;                          // between two writing progress reports
  bool quilletUpgradeFails = false;                 // the writing ends in failure instead of success
  uint32_t quilletStopAfter = 0;                    // drop the link once this many package bytes arrived
  // Brennic device service (see outside/brennic/PROTOCOL.md), off unless switched on.
  bool brennic = false;
  uint32_t brennicPort = 4000;
  std::string brennicUser = "admin";
  std::string brennicPassword = "admin";
  bool brennicUpdateFails = false;  // a complete package is refused at the end
  uint32_t brennicStopAfter = 0;    // drop the link once this many package bytes arrived
  UpgradeBehaviour upgrade;

  std::string formattedMac() const;
  std::string paramMacText() const { return macText.empty() ? formattedMac() : macText; }
};

// The fleet is live: a device that accepts a change of its network settings moves to its new
// address while the services run (see network_change.h). Services read devices under a shared
// lock of `lock` and never keep a device's address or ports across requests.
struct Fleet {
  std::string interfaceName;  // where the device addresses live ("" = do not add addresses)
  int prefixLength = 16;
  std::vector<SimDevice> devices;  // never resized once the services run
  std::shared_ptr<std::shared_mutex> lock = std::make_shared<std::shared_mutex>();
  // Called after a device's settings changed (outside the lock), with the device's index; the
  // web server uses it to listen on a new HTTP port. Register before the services start.
  std::vector<std::function<void(size_t)>> changeListeners;

  // Index of the device that owns `address` (and `port` when given), under the shared lock.
  std::optional<size_t> indexOf(uint32_t address) const;
  std::optional<size_t> indexOf(uint32_t address, uint32_t httpPort) const;
  // A copy of one device taken under the shared lock.
  SimDevice copyOf(size_t index) const;
};

// True when `address` is one device's own address. The caller holds the fleet's lock.
bool isDeviceAddress(const Fleet& fleet, uint32_t address);

}  // namespace sim
