/*
 * Turns a device's "Type" text into a 32-bit type code and maps that code to an upgrade method.
 * parseTypeCode saturates instead of overflowing. chooseUpgradeMethod walks ascending upper
 * bounds, so each range starts one above the previous bound.
 */
#include "telvane/upgrade/upgrade_method.h"

#include <limits>

namespace telvane {

int32_t parseTypeCode(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // 2^31 = 2147483648, one past the int32 maximum, so that a negative text can still reach
  // -2147483648 exactly.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping after every digit keeps the int64 from overflowing, however long the digit run is.
    if (value > kLimit) value = kLimit;
  }
  // At most 2147483648, whose negation fits: "-99999999999" gives -2147483648.
  if (negative) return static_cast<int32_t>(-value);
  // "3000000000" clamps to 2147483647.
  return static_cast<int32_t>(value >= kLimit ? kLimit - 1 : value);
}

bool isQuilletTypeCode(int32_t t) { return (t >= 500 && t <= 699) || (t >= 800 && t <= 899); }

UpgradeMethod chooseUpgradeMethod(int32_t t) {
  using K = UpgradeMethodKind;
  auto tcp = [](TcpVariant v, RebootFollowUp f) { return UpgradeMethod{K::Tcp, v, f, 0}; };
  if (t < 0) return {K::Brennic};
  if (t <= 99) return tcp(TcpVariant::PlainStream, RebootFollowUp::OpenEndedDownWait);
  if (t <= 199) return {K::Brennic};
  if (t <= 249) return tcp(TcpVariant::LengthPrefixedPoll, RebootFollowUp::HttpProgressPoll);
  if (t <= 299) return tcp(TcpVariant::LengthPrefixedWait, RebootFollowUp::BoundedDownWait);
  if (t <= 499) return tcp(TcpVariant::PlainStream, RebootFollowUp::UpWait);
  if (t <= 699) return {K::Quillet, TcpVariant::PlainStream, RebootFollowUp::None, 0};
  if (t <= 799) return tcp(TcpVariant::LengthPrefixedPoll, RebootFollowUp::HttpProgressPoll);
  if (t < kFirstOnvifTypeCode) return {K::Quillet, TcpVariant::PlainStream, RebootFollowUp::None, 1};
  return {K::Refused};
}

}  // namespace telvane
