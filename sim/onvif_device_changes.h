#pragma once
// The changes an ONVIF client makes to a simulated device: network interface, gateway, DNS,
// protocols (ports), reboot and PTZ moves.
#include <cstddef>
#include <pugixml.hpp>
#include <string>

#include "sim/onvif_device_service.h"
#include "sim/sim_device.h"

namespace sim {

// The SOAP envelope and fault texts of the simulated device service.
std::string onvifEnvelope(const std::string& body);
// A SOAP 1.2 fault; `innerSubcode` (when given) nests below `subcode`, as ONVIF errors do.
std::string onvifFault(const std::string& code, const std::string& subcode, const std::string& reason,
                       const std::string& innerSubcode = {});

// Answers a change request (`operation` is the body element; the token has been checked) for
// device `index`, whose state before the request is `d`.
void answerOnvifChange(Fleet& fleet, size_t index, const SimDevice& d, pugi::xml_node operation, OnvifAnswer& a);

}  // namespace sim
