/*
 * Builds the simulated fleet from command-line flags or from a JSON fleet file. addFlagDevices
 * clones one base device count times, at consecutive usable addresses and MACs. loadFleetFile
 * applies the file's defaults object and then each device entry onto a fresh SimDevice, so entry
 * keys override defaults, and it can repeat an entry at one address. Each apply helper writes only
 * the keys that are present and reports the first bad value through error. JSON type mismatches
 * and bad numbers throw, and loadFleetFile's catch turns them into the same kind of error.
 */
#include "sim/fleet_loader.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/ipv4.h"
#include "sim/upgrade_keys.h"

namespace sim {

namespace {

// Accepts six colon-separated hex fields with nothing after them. The trailing %c matches only
// when extra text follows, which makes sscanf return 7, so "aa:bb:cc:dd:ee:ff:" is refused. Fields
// above 255 are refused by the loop below.
bool parseMac(const std::string& text, std::array<uint8_t, 6>& mac) {
  unsigned v[6];
  char tail;
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 255) return false;
    mac[static_cast<size_t>(i)] = static_cast<uint8_t>(v[i]);
  }
  return true;
}

// Treats the six bytes as one 48-bit big-endian number and adds `by`, so carries cross byte
// boundaries: 00:11:22:33:44:ff plus 1 gives 00:11:22:33:45:00. A carry out of the top byte is
// lost.
void incrementMac(std::array<uint8_t, 6>& mac, uint32_t by) {
  uint64_t v = 0;
  for (uint8_t b : mac) v = (v << 8) | b;
  v += by;
  for (int i = 5; i >= 0; --i) {
    mac[static_cast<size_t>(i)] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// Replaces each "%d" with n and copies every other character, including a lone trailing '%'. For
// example, "cam-%d" with 3 gives "cam-3".
std::string numbered(const std::string& pattern, int n) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
      out += std::to_string(n);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

bool applyAnswers(const std::string& list, SimDevice& d, std::string& error) {
  // All three kinds are cleared first, so a list replaces any earlier one instead of adding to it.
  // "none" or an empty list leaves the device answering nothing.
  d.answersOld = d.answersProbe = d.answersParam = false;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (item == "old")
      d.answersOld = true;
    else if (item == "probe")
      d.answersProbe = true;
    else if (item == "param")
      d.answersParam = true;
    else if (item == "none" || item.empty())
      continue;
    else {
      error = "unknown request kind in answers: " + item;
      return false;
    }
  }
  return true;
}

// Empty items in the middle are kept, so "a,,b" gives three items. A trailing comma adds no item,
// and an empty string gives none.
std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) items.push_back(item);
  return items;
}

bool applyWebQueries(const std::string& list, SimDevice& d, std::string& error) {
  d.webQueries.clear();
  for (const std::string& item : splitList(list)) {
    if (item == "none" || item.empty()) continue;
    // Only these four names are accepted, and the list replaces any earlier one because webQueries
    // was cleared above.
    if (item != "paratest" && item != "getserialnum" && item != "getmervicsn" && item != "upgradeprocess") {
      error = "unknown web query: " + item;
      return false;
    }
    d.webQueries.push_back(item);
  }
  return true;
}

bool applyProgressScript(const std::vector<std::string>& values, SimDevice& d, std::string& error) {
  // An empty script is an error, so at least one value must be given wherever a script is set.
  if (values.empty()) {
    error = "empty progress script";
    return false;
  }
  d.progressScript = values;
  return true;
}

bool addressField(const nlohmann::json& j, const char* key, uint32_t& out, std::string& error) {
  // An absent key leaves the current value, which may have come from the defaults.
  if (!j.contains(key)) return true;
  auto a = platform::parseIpv4(j[key].get<std::string>());
  if (!a) {
    error = std::string("bad address for ") + key + ": " + j[key].get<std::string>();
    return false;
  }
  out = *a;
  return true;
}

// "ok" or the failing word (`bad`), for the scripted outcomes.
bool outcomeField(const nlohmann::json& j, const char* key, const char* bad, bool& out, std::string& error) {
  if (!j.contains(key)) return true;
  std::string v = j[key].get<std::string>();
  if (v != "ok" && v != bad) {
    error = std::string(key) + " must be \"ok\" or \"" + bad + "\": " + v;
    return false;
  }
  // The failing word sets the flag and "ok" clears it, so a device entry can undo a failing
  // default.
  out = v == bad;
  return true;
}

bool applyDeviceLibraryKeys(const nlohmann::json& j, SimDevice& d, std::string& error) {
  if (j.contains("quillet")) d.quillet = j["quillet"].get<bool>();
  if (j.contains("quillet_port")) d.quilletPort = j["quillet_port"].get<uint32_t>();
  if (j.contains("quillet_user")) d.quilletUser = j["quillet_user"].get<std::string>();
  if (j.contains("quillet_password")) d.quilletPassword = j["quillet_password"].get<std::string>();
  if (!outcomeField(j, "quillet_login", "refuse", d.quilletRefuseLogin, error)) return false;
  if (!outcomeField(j, "quillet_result", "fail", d.quilletUpgradeFails, error)) return false;
  if (j.contains("quillet_progress")) {
    d.quilletProgress.clear();
    const auto& v = j["quillet_progress"];
    // Takes either a comma list such as "10,50,100" or a JSON array of integers. A non-numeric
    // list item makes std::stoi throw, which loadFleetFile catches.
    if (v.is_string()) {
      for (const std::string& item : splitList(v.get<std::string>())) d.quilletProgress.push_back(std::stoi(item));
    } else {
      for (const auto& item : v) d.quilletProgress.push_back(item.get<int>());
    }
  }
  if (j.contains("quillet_step_ms")) d.quilletStepMs = j["quillet_step_ms"].get<int>();
  if (j.contains("quillet_stop_after")) d.quilletStopAfter = j["quillet_stop_after"].get<uint32_t>();
  if (j.contains("brennic")) d.brennic = j["brennic"].get<bool>();
  if (j.contains("brennic_port")) d.brennicPort = j["brennic_port"].get<uint32_t>();
  if (j.contains("brennic_user")) d.brennicUser = j["brennic_user"].get<std::string>();
  if (j.contains("brennic_password")) d.brennicPassword = j["brennic_password"].get<std::string>();
  if (!outcomeField(j, "brennic_result", "fail", d.brennicUpdateFails, error)) return false;
  if (j.contains("brennic_stop_after")) d.brennicStopAfter = j["brennic_stop_after"].get<uint32_t>();
  // Both ports are checked after the keys are read, on every call, whether they were set here or
  // earlier. For example, a port of 70000 fails.
  for (uint32_t port : {d.quilletPort, d.brennicPort}) {
    if (port == 0 || port > 65535) {
      error = "device library port out of range: " + std::to_string(port);
      return false;
    }
  }
  return true;
}

bool applyJson(const nlohmann::json& j, SimDevice& d, std::string& error) {
  if (!addressField(j, "ip", d.address, error) || !addressField(j, "mask", d.mask, error) ||
      !addressField(j, "gateway", d.gateway, error) || !addressField(j, "dns", d.dns, error))
    return false;
  if (j.contains("mac") && !parseMac(j["mac"].get<std::string>(), d.mac)) {
    error = "bad mac: " + j["mac"].get<std::string>();
    return false;
  }
  if (j.contains("mac_text")) d.macText = j["mac_text"].get<std::string>();
  if (j.contains("kind")) d.kind = j["kind"].get<std::string>();
  if (j.contains("name")) d.name = j["name"].get<std::string>();
  if (j.contains("firmware")) d.firmware = j["firmware"].get<std::string>();
  if (j.contains("type")) d.type = j["type"].get<int32_t>();
  if (j.contains("http_port")) d.httpPort = j["http_port"].get<uint32_t>();
  if (j.contains("rtsp_port")) d.rtspPort = j["rtsp_port"].get<uint32_t>();
  if (j.contains("channels")) d.channels = j["channels"].get<uint8_t>();
  if (j.contains("dhcp")) d.dhcp = j["dhcp"].get<bool>();
  if (j.contains("answers") && !applyAnswers(j["answers"].get<std::string>(), d, error)) return false;
  if (j.contains("user")) d.webUser = j["user"].get<std::string>();
  if (j.contains("password")) d.webPassword = j["password"].get<std::string>();
  if (j.contains("web_queries") && !applyWebQueries(j["web_queries"].get<std::string>(), d, error)) return false;
  if (j.contains("web_keep_open")) d.webKeepOpen = j["web_keep_open"].get<bool>();
  if (j.contains("progress_script")) {
    std::vector<std::string> values;
    if (j["progress_script"].is_string()) {
      values = splitList(j["progress_script"].get<std::string>());
    } else {
      // Array elements that are not strings are kept as their JSON text, so 50 becomes "50".
      for (const auto& v : j["progress_script"]) values.push_back(v.is_string() ? v.get<std::string>() : v.dump());
    }
    if (!applyProgressScript(values, d, error)) return false;
  }
  if (!applyDeviceLibraryKeys(j, d, error)) return false;
  Misbehaviour& m = d.misbehave;
  if (j.contains("delay_ms")) m.delayMs = j["delay_ms"].get<int>();
  if (j.contains("jitter_ms")) m.jitterMs = j["jitter_ms"].get<int>();
  if (j.contains("copies")) m.copies = j["copies"].get<int>();
  if (j.contains("wrong_header")) m.wrongHeader = j["wrong_header"].get<bool>();
  if (j.contains("wrong_type")) m.wrongType = j["wrong_type"].get<bool>();
  if (j.contains("short_length")) m.shortLength = j["short_length"].get<int>();
  if (j.contains("oversize_length")) m.oversizeLength = j["oversize_length"].get<int>();
  if (j.contains("onvif")) d.onvif = j["onvif"].get<bool>();
  if (j.contains("onvif_auth")) d.onvifAuthReads = j["onvif_auth"].get<bool>();
  if (j.contains("onvif_user")) d.onvifUser = j["onvif_user"].get<std::string>();
  if (j.contains("onvif_password")) d.onvifPassword = j["onvif_password"].get<std::string>();
  if (j.contains("onvif_port")) d.onvifPort = j["onvif_port"].get<uint32_t>();
  if (j.contains("onvif_copies")) d.onvifCopies = j["onvif_copies"].get<int>();
  if (j.contains("modify_answer")) {
    const auto& a = j["modify_answer"];
    // Accepts the words "none" and "password" or an integer from 0 to 255. Anything else,
    // including a number outside that range, is an error.
    if (a.is_string() && a.get<std::string>() == "none")
      d.modifyAnswer = SimDevice::kModifyAnswerNone;
    else if (a.is_string() && a.get<std::string>() == "password")
      d.modifyAnswer = SimDevice::kModifyAnswerByPassword;
    else if (a.is_number_integer() && a.get<int>() >= 0 && a.get<int>() <= 255)
      d.modifyAnswer = a.get<int>();
    else {
      error = "modify_answer must be 0..255, \"password\" or \"none\": " + a.dump();
      return false;
    }
  }
  if (j.contains("modify_answer_length")) d.modifyAnswerLength = j["modify_answer_length"].get<int>();
  if (j.contains("modify_answer_any")) d.modifyAnswerAny = j["modify_answer_any"].get<bool>();
  if (j.contains("modify_answer_interval_ms")) d.modifyAnswerIntervalMs = j["modify_answer_interval_ms"].get<int>();
  if (j.contains("ignore_changes")) d.ignoresChanges = j["ignore_changes"].get<bool>();
  if (j.contains("onvif_clock_skew")) d.onvifClockSkew = j["onvif_clock_skew"].get<int64_t>();
  if (j.contains("onvif_ip_at_once")) d.onvifIpAtOnce = j["onvif_ip_at_once"].get<bool>();
  if (!applyUpgradeKeys(j, d.upgrade, error)) return false;
  if (!readStreamKeys(j, d.stream, error)) return false;
  return true;
}

}  // namespace

bool addFlagDevices(const FleetFlags& f, Fleet& fleet, std::string& error) {
  // A count of zero or less adds no devices and is not an error.
  if (f.count <= 0) return true;
  auto first = platform::parseIpv4(f.firstIp);
  if (!first) {
    error = "bad --first-ip: " + f.firstIp;
    return false;
  }
  std::array<uint8_t, 6> mac{};
  if (!parseMac(f.firstMac, mac)) {
    error = "bad --mac: " + f.firstMac;
    return false;
  }
  SimDevice base;
  base.kind = f.kind;
  base.firmware = f.firmware;
  base.type = f.type;
  base.httpPort = static_cast<uint32_t>(f.httpPort);
  base.rtspPort = static_cast<uint32_t>(f.rtspPort);
  base.channels = static_cast<uint8_t>(f.channels);
  base.dhcp = f.dhcp;
  base.misbehave = f.misbehave;
  base.onvif = f.onvif;
  base.onvifAuthReads = f.onvifAuthReads;
  base.onvifUser = f.onvifUser;
  base.onvifPassword = f.onvifPassword;
  base.onvifPort = static_cast<uint32_t>(f.onvifPort);
  base.onvifCopies = f.onvifCopies;
  base.stream = f.stream;
  if (!applyAnswers(f.answers, base, error)) return false;
  base.webUser = f.webUser;
  base.webPassword = f.webPassword;
  base.webKeepOpen = f.webKeepOpen;
  // An empty progress-script flag splits into no values and fails here, so the flags must always
  // name at least one progress value.
  if (!applyWebQueries(f.webQueries, base, error) || !applyProgressScript(splitList(f.progressScript), base, error))
    return false;
  uint32_t address = *first;
  for (int i = 0; i < f.count; ++i) {
    // Skip network and broadcast-looking host parts so every device gets a usable address.
    while ((address & 0xFF) == 0 || (address & 0xFF) == 255) ++address;
    SimDevice d = base;
    d.address = address++;
    d.mac = mac;
    // Device i gets the first MAC plus i, and its name is numbered from 1.
    incrementMac(d.mac, static_cast<uint32_t>(i));
    d.name = numbered(f.name, i + 1);
    d.gateway = (d.address & 0xFFFFFF00) | 1;
    d.dns = d.gateway;
    fleet.devices.push_back(std::move(d));
  }
  return true;
}

bool loadFleetFile(const std::string& path, Fleet& fleet, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open fleet file " + path;
    return false;
  }
  try {
    nlohmann::json j = nlohmann::json::parse(in);
    if (j.contains("interface")) fleet.interfaceName = j["interface"].get<std::string>();
    if (j.contains("prefix_length")) fleet.prefixLength = j["prefix_length"].get<int>();
    // A missing "defaults" or "devices" key falls back to an empty object or array, so a file
    // without devices adds nothing.
    nlohmann::json defaults = j.value("defaults", nlohmann::json::object());
    for (const auto& dj : j.value("devices", nlohmann::json::array())) {
      SimDevice d;
      // The defaults are applied to each device afresh, then the entry's own keys on top.
      if (!applyJson(defaults, d, error) || !applyJson(dj, d, error)) return false;
      // Checked after the defaults are merged, so an ip given in the defaults satisfies it.
      if (d.address == 0) {
        error = "a device in " + path + " has no ip";
        return false;
      }
      // "count": N devices at this one address (a delivery still on its factory address), told
      // apart by consecutive MACs from the entry's MAC.
      const int count = dj.value("count", 1);
      if (count < 1 || count > 65536) {
        error = "a device in " + path + " has a count outside 1..65536";
        return false;
      }
      // A single mac_text would be repeated on every copy, while the copies are told apart only by
      // their MACs.
      if (count > 1 && !d.macText.empty()) {
        error = "a device in " + path + " with a count cannot give one mac_text to all";
        return false;
      }
      fleet.devices.push_back(d);
      // Copy i gets the entry's MAC plus i, with every other setting the same. For example, count
      // 3 from a MAC ending :01 gives :01, :02 and :03.
      for (int i = 1; i < count; ++i) {
        fleet.devices.push_back(d);
        incrementMac(fleet.devices.back().mac, static_cast<uint32_t>(i));
      }
    }
  } catch (const std::exception& e) {
    // This also reports JSON parse and type errors and std::stoi failures, prefixed with the
    // file's path.
    error = "fleet file " + path + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace sim
