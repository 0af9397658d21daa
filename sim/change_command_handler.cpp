/*
 * Carries out the sender's address-change commands on the simulated fleet. A datagram is
 * recognised as one of three layouts by its header text, type byte and minimum length, and the new
 * settings are read through that layout's field table. Under a shared fleet lock, each device that
 * does not ignore changes and is named by the command, or answers any param-modify, gets a Plan.
 * Plans without an answer apply the change immediately. With an answer, copies are scheduled from
 * the device's old address, and the last copy carries the move.
 */
#include "sim/change_command_handler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ipv4.h"
#include "sim/network_change.h"
#include "sim/sim_service.h"
#include "telvane/discovery/change_wire_format.h"

namespace sim {

namespace w = telvane::wire;

namespace {

enum class Command { OldModify, Modify, ParamModify };

const char* viaName(Command c) {
  switch (c) {
    case Command::OldModify:
      return "old-modify";
    case Command::Modify:
      return "modify";
    case Command::ParamModify:
      return "param-modify";
  }
  return "";
}

std::optional<Command> commandOf(std::span<const uint8_t> d) {
  // The size check makes the type byte readable. Each layout also demands its full size, so later
  // fixed-offset reads stay in range.
  if (d.size() <= w::kTypeOffset) return std::nullopt;
  std::string_view header = w::readText(d, 0);
  uint8_t type = d[w::kTypeOffset];
  if (header == w::kOldHeader && type == w::kTypeModify && d.size() >= w::old_modify::kSize) return Command::OldModify;
  if (header == w::kNewHeader && type == w::kTypeModify && d.size() >= w::modify::kSize) return Command::Modify;
  if (header == w::kNewHeader && type == w::kTypeParamModify && d.size() >= w::param_modify::kSize)
    return Command::ParamModify;
  return std::nullopt;
}

std::string fieldText(std::span<const uint8_t> d, w::Field f) {
  // The subspan ends at the field's end, so the text stops there even without a terminator.
  std::string_view t = w::readText(d.subspan(0, f.offset + f.width), f.offset);
  return std::string(t);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Fields {
  w::Field current, newAddress, mask, gateway;
  std::optional<w::Field> dns;
  size_t dhcp;
  std::optional<size_t> httpPort, rtspPort;
};

// ParamModify falls through to the shared return so every path returns. The old layout has no DNS
// or port fields.
Fields fieldsOf(Command c) {
  switch (c) {
    case Command::OldModify: {
      namespace f = w::old_modify;
      return {f::kCurrentAddress, f::kNewAddress, f::kMask,     f::kGateway,
              std::nullopt,       f::kDhcp,       std::nullopt, std::nullopt};
    }
    case Command::Modify: {
      namespace f = w::modify;
      return {f::kCurrentAddress, f::kNewAddress, f::kMask, f::kGateway, f::kDns, f::kDhcp, f::kHttpPort, f::kRtspPort};
    }
    case Command::ParamModify:
      break;
  }
  namespace f = w::param_modify;
  return {f::kCurrentAddress, f::kNewAddress, f::kMask, f::kGateway, f::kDns, f::kDhcp, f::kHttpPort, f::kRtspPort};
}

// Address fields are empty while the sender's DHCP box is ticked: those settings stay.
NetworkChange changeOf(Command c, std::span<const uint8_t> d) {
  Fields f = fieldsOf(c);
  NetworkChange change;
  change.address = platform::parseIpv4(fieldText(d, f.newAddress));
  change.mask = platform::parseIpv4(fieldText(d, f.mask));
  change.gateway = platform::parseIpv4(fieldText(d, f.gateway));
  if (f.dns) change.dns = platform::parseIpv4(fieldText(d, *f.dns));
  // Only a byte of exactly 1 counts as DHCP on.
  change.dhcp = d[f.dhcp] == 1;
  auto port = [&](std::optional<size_t> at) -> std::optional<uint32_t> {
    if (!at) return std::nullopt;
    int32_t v = w::readI32LittleEndian(d, *at);
    // Ports outside 1–65535 count as absent: both 0 and 70000 give nullopt.
    if (v <= 0 || v > 65535) return std::nullopt;
    return static_cast<uint32_t>(v);
  };
  change.httpPort = port(f.httpPort);
  change.rtspPort = port(f.rtspPort);
  return change;
}

// Modify matches raw MAC bytes, and ParamModify matches MAC text in either of two formats,
// ignoring case. Each falls back to the current address when its MAC field is empty or all zero.
// OldModify matches by address only.
bool names(Command c, std::span<const uint8_t> d, const SimDevice& device) {
  std::string current = fieldText(d, fieldsOf(c).current);
  bool byAddress = current == platform::formatIpv4(device.address);
  if (c == Command::Modify) {
    std::array<uint8_t, 6> mac{};
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(w::modify::kMac.offset), mac.size(), mac.begin());
    if (mac == std::array<uint8_t, 6>{}) return byAddress;
    return mac == device.mac;
  }
  if (c == Command::ParamModify) {
    std::string mac = upper(fieldText(d, w::param_modify::kMac));
    if (mac.empty()) return byAddress;
    return mac == upper(device.paramMacText()) || mac == upper(device.formattedMac());
  }
  return byAddress;
}

bool passwordMatches(std::span<const uint8_t> d, const SimDevice& device) {
  // The device's web password is enciphered the same way and compared byte for byte with the
  // 32-byte password field.
  std::array<uint8_t, 32> expected = w::encipherPasswordField(device.webPassword);
  return std::equal(expected.begin(), expected.end(),
                    d.begin() + static_cast<std::ptrdiff_t>(w::param_modify::kPassword.offset));
}

}  // namespace

std::vector<uint8_t> buildParamModifyAnswer(uint8_t result) {
  // Everything but the header and the result byte stays zero.
  std::vector<uint8_t> b(kParamModifyAnswerSize, 0);
  w::writeHeader(b, w::kNewHeader, w::kTypeParamModify);
  b[w::param_modify_answer::kResult] = result;
  return b;
}

bool handleChangeCommand(Fleet& fleet, ReplyScheduler& scheduler, std::mt19937& random,
                         std::span<const uint8_t> datagram, platform::Endpoint from) {
  std::optional<Command> command = commandOf(datagram);
  if (!command) return false;
  const NetworkChange change = changeOf(*command, datagram);
  const std::string via = viaName(*command);

  struct Plan {
    size_t index;
    bool moves;
    std::optional<uint8_t> answer;
    uint32_t source;
    int delayMs;
    int copies;
    int intervalMs;
    int length;
  };
  std::vector<Plan> plans;
  {
    std::shared_lock guard(*fleet.lock);
    for (size_t i = 0; i < fleet.devices.size(); ++i) {
      const SimDevice& d = fleet.devices[i];
      if (d.ignoresChanges) continue;
      bool named = names(*command, datagram, d);
      // Unnamed devices are skipped unless this is a param-modify and the device answers any
      // command. Such devices answer but never move.
      if (!named && !(*command == Command::ParamModify && d.modifyAnswerAny)) continue;
      Plan p{i,
             named && !d.modifyAnswerAny,
             std::nullopt,
             d.address,
             d.misbehave.delayMs,
             std::max(1, d.misbehave.copies),
             d.modifyAnswerIntervalMs,
             d.modifyAnswerLength};
      if (*command == Command::ParamModify) {
        bool rightPassword = passwordMatches(datagram, d);
        int answer = d.modifyAnswer;
        // kModifyAnswerByPassword turns into accepted or wrong-password depending on the check.
        // kModifyAnswerNone leaves the device silent.
        if (answer == SimDevice::kModifyAnswerByPassword)
          answer = rightPassword ? w::param_modify_answer::kAccepted : w::param_modify_answer::kWrongPassword;
        if (answer != SimDevice::kModifyAnswerNone) p.answer = static_cast<uint8_t>(answer);
        // The device takes the change only with the right password and when it says so.
        p.moves = p.moves && rightPassword && (!p.answer || *p.answer == w::param_modify_answer::kAccepted);
      }
      // Jitter adds a uniform 0..jitterMs, inclusive at both ends.
      if (d.misbehave.jitterMs > 0) p.delayMs += std::uniform_int_distribution<int>(0, d.misbehave.jitterMs)(random);
      plans.push_back(p);
    }
  }
  emitEvent("change-command kind=" + via + " length=" + std::to_string(datagram.size()) +
            " from=" + platform::formatIpv4(from.address) + ":" + std::to_string(from.port) +
            " current=" + fieldText(datagram, fieldsOf(*command).current) + " matched=" + std::to_string(plans.size()));

  auto now = std::chrono::steady_clock::now();
  for (const Plan& p : plans) {
    // The move may run later from the scheduler, so it holds the fleet pointer and its own copy of
    // the change.
    Fleet* f = &fleet;
    auto move = [f, index = p.index, change, via] { applyNetworkChange(*f, index, change, via); };
    if (!p.answer) {
      if (p.moves) move();
      continue;
    }
    std::vector<uint8_t> answer = buildParamModifyAnswer(*p.answer);
    // The answer is only ever shortened. A length of 10 keeps the first 10 bytes, and a length of
    // 0 keeps the full answer.
    if (p.length > 0 && static_cast<size_t>(p.length) < answer.size()) answer.resize(static_cast<size_t>(p.length));
    emitEvent("param-modify-answer device=" + platform::formatIpv4(p.source) + " result=" + std::to_string(*p.answer) +
              " length=" + std::to_string(answer.size()) + " copies=" + std::to_string(p.copies));
    for (int c = 0; c < p.copies; ++c) {
      // Copy c is sent at delay + c·interval. With a 100 ms delay, 50 ms interval and 3 copies,
      // they go out at 100, 150 and 200 ms.
      auto when = now + std::chrono::milliseconds(p.delayMs + c * p.intervalMs);
      // The device answers from the address it had, then moves.
      bool last = c == p.copies - 1;
      scheduler.schedule(when, p.source, from, answer, last && p.moves ? std::function<void()>(move) : nullptr);
    }
  }
  // Returns true whenever the datagram is a change command, even when no device matched.
  return true;
}

}  // namespace sim
