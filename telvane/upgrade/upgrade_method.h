#pragma once
// Which upgrade method a device gets, chosen by its type code.
#include <cstdint>
#include <string_view>

namespace telvane {

enum class UpgradeMethodKind {
  Tcp,      // the TCP command upgrade on a worker thread
  Quillet,  // through the Quillet library
  Brennic,  // through the Brennic library
  Refused,  // ONVIF devices cannot be upgraded
};

// How a TCP upload is framed.
enum class TcpVariant : int { PlainStream = 1, LengthPrefixedPoll = 2, LengthPrefixedWait = 3 };

// How a TCP worker follows the device after the upload.
enum class RebootFollowUp {
  None,               // not a TCP method
  OpenEndedDownWait,  // ping until the device stops answering
  UpWait,             // ping until the device answers again
  HttpProgressPoll,   // poll the device's web interface up to 100
  BoundedDownWait,    // ping until the device stops answering, at most 16 cycles
};

struct UpgradeMethod {
  UpgradeMethodKind kind = UpgradeMethodKind::Refused;
  TcpVariant variant = TcpVariant::PlainStream;  // Tcp only
  RebootFollowUp followUp = RebootFollowUp::None;
  int loginFlag = 0;  // Quillet only: 0 for 500-699, 1 for 800-899
  bool operator==(const UpgradeMethod&) const = default;
};

// ONVIF devices (found through Pellora) carry this type code and above.
inline constexpr int32_t kFirstOnvifTypeCode = 900;

// The decimal value of a "Type" text: leading white space and a sign are allowed, the number ends
// at the first other character, text that does not start with a number is 0, and values beyond
// 32 bits saturate.
int32_t parseTypeCode(std::string_view text);

UpgradeMethod chooseUpgradeMethod(int32_t typeCode);

// Quillet devices: 500-699 and 800-899.
bool isQuilletTypeCode(int32_t typeCode);

}  // namespace telvane
