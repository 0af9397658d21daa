/*
 * Carries out ONVIF requests that change a simulated device: network interface, gateway, DNS,
 * ports, reboot and PTZ motion. Each handler checks the request's values, then writes either a
 * SOAP answer or a fault into the OnvifAnswer. Gateway and DNS changes go through
 * applyNetworkChange at once. Address and port changes are either deferred through the afterReply
 * callback or held in the device's onvifPending until SystemReboot applies them. Device records
 * are read and written under the fleet lock through withDevice.
 */
#include "sim/onvif_device_changes.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "outside/miravon/onvif_text.h"
#include "outside/miravon/soap_xml.h"
#include "platform/ipv4.h"
#include "sim/network_change.h"
#include "sim/sim_service.h"

namespace sim {

namespace m = miravon;

namespace {

constexpr const char* kInterfaceToken = "eth0";
constexpr const char* kProfileToken = "Profile_1";

// Every refusal is HTTP 400 with env:Sender and ter:InvalidArgVal, with the given subcode nested
// below them.
void refuse(OnvifAnswer& a, const std::string& subcode, const std::string& reason) {
  a.httpStatus = 400;
  a.body = onvifFault("env:Sender", "ter:InvalidArgVal", reason, subcode);
}

// Only a whole decimal number is accepted, since from_chars must consume every character: "12"
// gives 12, while "", "12x" and " 12" give nothing.
std::optional<int> toInt(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// An address a device can take as its own: not 0.x, loopback, multicast or broadcast.
bool usableHostAddress(uint32_t a) {
  const uint32_t first = a >> 24;
  return first != 0 && first != 127 && first < 224;
}

template <typename F>
void withDevice(Fleet& fleet, size_t index, F change) {
  // The fleet lock is held for the whole callback. at() throws for an index outside the fleet.
  std::unique_lock guard(*fleet.lock);
  change(fleet.devices.at(index));
}

std::string device(const SimDevice& d) { return platform::formatIpv4(d.address); }

void setNetworkInterfaces(Fleet& fleet, size_t index, const SimDevice& d, pugi::xml_node op, OnvifAnswer& a) {
  // eth0 is the only interface token, the same one GetNetworkInterfaces reports.
  if (m::textAt(op, {"InterfaceToken"}) != kInterfaceToken) {
    refuse(a, "ter:InvalidNetworkInterface", "The supplied network interface token does not exist");
    return;
  }
  pugi::xml_node v4 = m::childByLocalName(m::childByLocalName(op, "NetworkInterface"), "IPv4");
  OnvifPendingChange wanted;
  // A request without an IPv4 element changes nothing but still gets an answer, whose RebootNeeded
  // reflects what was already held.
  if (v4) {
    const std::string dhcp = m::textAt(v4, {"DHCP"});
    // DHCP true wins over any Manual address in the same request; only the DHCP switch is wanted
    // then.
    if (dhcp == "true" || dhcp == "1") {
      wanted.dhcp = true;
    } else {
      auto address = platform::parseIpv4(m::textAt(v4, {"Manual", "Address"}));
      auto prefix = toInt(m::textAt(v4, {"Manual", "PrefixLength"}));
      // A prefix that is not a number leaves the mask empty. That case is refused below, along
      // with prefixes outside 1 to 30.
      auto mask = prefix ? m::maskFromPrefixLength(*prefix) : std::nullopt;
      // The running address may be re-sent as it is, whatever it is.
      if (!address || (*address != d.address && !usableHostAddress(*address))) {
        refuse(a, "ter:InvalidIPv4Address", "The suggested IPv4 address is invalid");
        return;
      }
      if (!mask || *prefix < 1 || *prefix > 30) {
        refuse(a, "ter:InvalidIPv4Address", "The suggested prefix length is invalid");
        return;
      }
      wanted.address = *address;
      wanted.mask = *mask;
      wanted.dhcp = false;
    }
  }
  // A device with onvifIpAtOnce applies only the settings that differ, through afterReply, and
  // always answers that no reboot is needed.
  if (d.onvifIpAtOnce) {
    NetworkChange now;
    if (wanted.address && *wanted.address != d.address) now.address = wanted.address;
    if (wanted.mask && *wanted.mask != d.mask) now.mask = wanted.mask;
    if (wanted.dhcp && *wanted.dhcp != d.dhcp) now.dhcp = wanted.dhcp;
    // The callback copies index and the change but refers to the fleet, so the fleet must outlive
    // the answer.
    if (now.address || now.mask || now.dhcp)
      a.afterReply = [&fleet, index, now] { applyNetworkChange(fleet, index, now, "onvif"); };
    emitEvent("onvif-set device=" + device(d) + " op=SetNetworkInterfaces reboot_needed=0");
    a.body = onvifEnvelope(
        "<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>false</tds:RebootNeeded></"
        "tds:SetNetworkInterfacesResponse>");
    return;
  }
  bool rebootNeeded = false;
  // Otherwise the request is held in onvifPending until SystemReboot. RebootNeeded is true when
  // anything is held after this request, including settings left by earlier requests.
  withDevice(fleet, index, [&](SimDevice& dev) {
    OnvifPendingChange& p = dev.onvifPending;
    // Only what differs from the running settings waits for the reboot.
    auto hold = [&](auto& slot, const auto& value, const auto& current) {
      // An absent value leaves its slot alone. A value equal to the running one clears the slot,
      // so re-sending the current address cancels an earlier pending address.
      if (!value) return;
      if (*value != current)
        slot = *value;
      else
        slot.reset();
    };
    // Asking for DHCP drops any held manual address and mask, even when the request did not send
    // them.
    if (wanted.dhcp.value_or(false)) {
      p.address.reset();  // a lease replaces any manual address still held
      p.mask.reset();
    }
    hold(p.address, wanted.address, dev.address);
    hold(p.mask, wanted.mask, dev.mask);
    hold(p.dhcp, wanted.dhcp, dev.dhcp);
    rebootNeeded = p.address || p.mask || p.dhcp;
  });
  // The event names the device by its address from before the request.
  emitEvent("onvif-set device=" + device(d) + " op=SetNetworkInterfaces reboot_needed=" + (rebootNeeded ? "1" : "0"));
  a.body = onvifEnvelope(std::string("<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>") +
                         (rebootNeeded ? "true" : "false") + "</tds:RebootNeeded></tds:SetNetworkInterfacesResponse>");
}

void setGateway(Fleet& fleet, size_t index, pugi::xml_node op, OnvifAnswer& a) {
  // Without an IPv4Address element the answer is success with no change.
  pugi::xml_node given = m::childByLocalName(op, "IPv4Address");
  if (given) {
    auto gateway = platform::parseIpv4(m::trimmed(given.child_value()));
    if (!gateway || !usableHostAddress(*gateway)) {
      refuse(a, "ter:InvalidGatewayAddress", "The supplied gateway address was invalid");
      return;
    }
    NetworkChange change;
    change.gateway = *gateway;
    // A gateway change moves no address, so applyNetworkChange fails here only for an index
    // outside the fleet.
    if (!applyNetworkChange(fleet, index, change, "onvif")) {
      a.httpStatus = 500;
      a.body = onvifFault("env:Receiver", "ter:Action", "The gateway could not be set");
      return;
    }
  }
  a.body = onvifEnvelope("<tds:SetNetworkDefaultGatewayResponse/>");
}

void setDns(Fleet& fleet, size_t index, pugi::xml_node op, OnvifAnswer& a) {
  // Only DNSManual is read. A request without it succeeds and changes nothing.
  pugi::xml_node manual = m::childByLocalName(op, "DNSManual");
  if (manual) {
    auto dns = platform::parseIpv4(m::textAt(manual, {"IPv4Address"}));
    if (!dns || !usableHostAddress(*dns)) {
      refuse(a, "ter:InvalidIPv4Address", "The suggested IPv4 address is invalid");
      return;
    }
    NetworkChange change;
    change.dns = *dns;
    if (!applyNetworkChange(fleet, index, change, "onvif")) {
      a.httpStatus = 500;
      a.body = onvifFault("env:Receiver", "ter:Action", "The DNS server could not be set");
      return;
    }
  }
  a.body = onvifEnvelope("<tds:SetDNSResponse/>");
}

void setNetworkProtocols(Fleet& fleet, size_t index, const SimDevice& d, pugi::xml_node op, OnvifAnswer& a) {
  std::optional<uint32_t> http, rtsp;
  // Every entry is checked before anything changes, so one bad entry refuses the whole request. A
  // later entry with the same name overwrites an earlier one.
  for (pugi::xml_node p : m::findAllByLocalName(op, "NetworkProtocols")) {
    const std::string name = m::textAt(p, {"Name"});
    auto port = toInt(m::textAt(p, {"Port"}));
    if (name != "HTTP" && name != "RTSP") {
      refuse(a, "ter:ServiceNotSupported", "The protocol " + m::xmlEscape(name) + " is not supported");
      return;
    }
    // A port that is not a number or lies outside 1 to 65535 is refused. HTTP here means the ONVIF
    // device service port, for example: with a web port of 80 and an ONVIF port of 8000, HTTP 80
    // is refused; if both were already 80, it is accepted.
    if (!port || *port < 1 || *port > 65535) {
      refuse(a, "ter:PortAlreadyInUse", "The port is invalid");
      return;
    }
    // The web interface has its own port; the device service cannot share it.
    if (name == "HTTP" && static_cast<uint32_t>(*port) == d.httpPort && d.httpPort != d.onvifPort) {
      refuse(a, "ter:PortAlreadyInUse", "The port is in use by the web interface");
      return;
    }
    (name == "HTTP" ? http : rtsp) = static_cast<uint32_t>(*port);
  }
  // New ports join an interface change that waits for the reboot; otherwise the device restarts
  // its services on them once the answer is out.
  NetworkChange now;
  withDevice(fleet, index, [&](SimDevice& dev) {
    OnvifPendingChange& p = dev.onvifPending;
    // While an interface change waits for reboot, new ports join it in onvifPending. Otherwise
    // they go into the change run after the answer. A port equal to the running one stores nothing
    // and clears any held port.
    const bool waiting = p.address || p.mask || p.dhcp;
    if (http) {
      std::optional<uint32_t> port = *http == dev.onvifPort ? std::nullopt : http;
      (waiting ? p.onvifPort : now.onvifPort) = port;
    }
    if (rtsp) {
      std::optional<uint32_t> port = *rtsp == dev.rtspPort ? std::nullopt : rtsp;
      (waiting ? p.rtspPort : now.rtspPort) = port;
    }
  });
  // With no port actually changing, no afterReply is set.
  if (now.onvifPort || now.rtspPort)
    a.afterReply = [&fleet, index, now] { applyNetworkChange(fleet, index, now, "onvif"); };
  a.body = onvifEnvelope("<tds:SetNetworkProtocolsResponse/>");
}

void systemReboot(Fleet& fleet, size_t index, const SimDevice& d, OnvifAnswer& a) {
  a.body = onvifEnvelope("<tds:SystemRebootResponse><tds:Message>Rebooting</tds:Message></tds:SystemRebootResponse>");
  // The capture keeps the address text from before the request, because the reboot may move the
  // device.
  a.afterReply = [&fleet, index, from = device(d)] {
    OnvifPendingChange pending;
    // Pending settings are taken and cleared under the lock, then applied outside it, because
    // applyNetworkChange takes the same lock itself.
    withDevice(fleet, index, [&](SimDevice& dev) {
      pending = dev.onvifPending;
      dev.onvifPending = {};
    });
    emitEvent("onvif-reboot device=" + from + " pending=" + (pending.any() ? "1" : "0"));
    // A reboot with nothing pending only writes the event.
    if (!pending.any()) return;
    NetworkChange change;
    change.address = pending.address;
    change.mask = pending.mask;
    change.dhcp = pending.dhcp;
    change.onvifPort = pending.onvifPort;
    change.rtspPort = pending.rtspPort;
    applyNetworkChange(fleet, index, change, "onvif");
  };
}

// A missing node or attribute reads as 0, so a ContinuousMove without Zoom reports zoom=0.00.
double attribute(pugi::xml_node n, const char* name) { return n ? n.attribute(name).as_double(0.0) : 0.0; }

void ptz(Fleet& fleet, size_t index, const SimDevice& d, const std::string& op, pugi::xml_node body, OnvifAnswer& a) {
  const std::string profile = m::textAt(body, {"ProfileToken"});
  if (profile != kProfileToken) {
    refuse(a, "ter:NoProfile", "The requested profile token does not exist");
    return;
  }
  // Stop leaves the motion text at "stopped". Only ContinuousMove replaces it with the velocities.
  std::string motion = "stopped";
  if (op == "ContinuousMove") {
    pugi::xml_node velocity = m::childByLocalName(body, "Velocity");
    char text[96];
    std::snprintf(text, sizeof text, "moving pan=%.2f tilt=%.2f zoom=%.2f",
                  attribute(m::childByLocalName(velocity, "PanTilt"), "x"),
                  attribute(m::childByLocalName(velocity, "PanTilt"), "y"),
                  attribute(m::childByLocalName(velocity, "Zoom"), "x"));
    motion = text;
  }
  withDevice(fleet, index, [&](SimDevice& dev) { dev.ptzMotion = motion; });
  emitEvent("onvif-ptz device=" + device(d) + " op=" + op + " profile=" + profile + " " + motion);
  // The response element is named after the operation, so ContinuousMove gives
  // tptz:ContinuousMoveResponse.
  a.body = onvifEnvelope("<tptz:" + op + "Response/>");
}

}  // namespace

// Anything not matched above goes to ptz. answer() sends here only the operations isChange names,
// so what reaches ptz is ContinuousMove or Stop.
void answerOnvifChange(Fleet& fleet, size_t index, const SimDevice& d, pugi::xml_node operation, OnvifAnswer& a) {
  const std::string& op = a.operation;
  if (op == "SetNetworkInterfaces")
    setNetworkInterfaces(fleet, index, d, operation, a);
  else if (op == "SetNetworkDefaultGateway")
    setGateway(fleet, index, operation, a);
  else if (op == "SetDNS")
    setDns(fleet, index, operation, a);
  else if (op == "SetNetworkProtocols")
    setNetworkProtocols(fleet, index, d, operation, a);
  else if (op == "SystemReboot")
    systemReboot(fleet, index, d, a);
  else
    ptz(fleet, index, d, op, operation, a);
}

}  // namespace sim
