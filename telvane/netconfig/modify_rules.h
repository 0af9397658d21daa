#pragma once
// The check rules of the Modify IP command, shared by every change path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvane {

// Decimal text to integer as the panel's texts are read: leading white space and a sign are
// accepted, reading stops at the first non-digit, no digits give 0. Saturates at the 32-bit range.
int32_t decimalValue(std::string_view text);

// Only the last octet is looked at: 0 and 255 fail.
bool addressOctetPasses(uint32_t address);

// "%u.%u.%u.%u" read into one 32-bit value; missing numbers count as 0.
uint32_t scannedAddressValue(std::string_view text);

// Passes when the mask is a run of one-bits from the top followed only by zero-bits
// (0.0.0.0 and 255.255.255.255 included).
bool maskPasses(std::string_view maskText);

// Same segment unless ((gateway XOR address) AND mask) is not 0.
bool sameMaskedSegment(std::string_view addressText, std::string_view maskText, std::string_view gatewayText);

// Same unless the top 24 bits differ.
bool sameShortSegment(uint32_t a, uint32_t b);

// The port rule: nothing when the ports pass, otherwise the message to show.
std::optional<std::string> checkPorts(std::string_view httpPortText, std::string_view rtspPortText,
                                      std::string_view channelText, std::string_view modelText,
                                      std::string_view typeText);

}  // namespace telvane
