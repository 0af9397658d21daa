#include "telvane/upgrade/upgrade_progress_poll.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/text_codec.h"
#include "platform/trace.h"
#include "telvane/webaccess/base64.h"
#include "telvane/webaccess/http_request.h"

namespace telvane {

namespace {

constexpr std::string_view kProcessKey = "process=";

// For a decimal number text that is not zero (sign, digits, point, digits, exponent): whether its
// magnitude is at least 1. Leading zeros, zeros after the point and the exponent all count, so
// "0.000…01" is below 1 however many zeros it has, and "0.001e5" is above.
bool beyondOne(std::string_view number) {
  if (!number.empty() && (number.front() == '-' || number.front() == '+')) number.remove_prefix(1);
  long long position = 0;  // decimal exponent of the first significant digit
  bool found = false;
  bool afterPoint = false;
  long long integerDigits = 0;
  size_t i = 0;
  for (; i < number.size() && !found; ++i) {
    char c = number[i];
    if (c == '.') {
      afterPoint = true;
    } else if (c >= '0' && c <= '9') {
      if (afterPoint) --position;
      if (c != '0') found = true;
    } else {
      break;
    }
  }
  if (!found) return false;
  if (!afterPoint) {
    // The first significant digit is in the integer part: count the digits that follow it there.
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) ++integerDigits;
    position = integerDigits;
  }
  size_t e = number.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    size_t k = e + 1;
    bool negative = k < number.size() && number[k] == '-';
    if (k < number.size() && (number[k] == '-' || number[k] == '+')) ++k;
    // Held far beyond any double's range, so that the sum cannot overflow.
    for (; k < number.size() && number[k] >= '0' && number[k] <= '9'; ++k)
      exponent = std::min<long long>(exponent * 10 + (number[k] - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  return position + exponent >= 0;
}

// A decimal floating-point number at the start of `text` (after white space), or 0. Hexadecimal
// forms, infinities and NaN are not numbers here, and huge values are held to the int range.
double leadingDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  text.remove_prefix(i);
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.' ||
                        (!plus && text.front() == '-')))
    return 0;
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here; whether it was too large or too small to hold shows
    // in the decimal exponent of its first significant digit.
    if (!beyondOne(std::string_view(text.data(), static_cast<size_t>(end - text.data())))) return 0;
    return text.front() == '-' ? -1e300 : 1e300;
  }
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

int truncateToInt(double value) {
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::trunc(std::clamp(value, lo, hi)));
}

}  // namespace

std::string progressPollUrl(const ProgressPollTarget& target) {
  return "http://" + target.address + ":" + target.webPort + "/vb.htm?setuser=" + target.user + "&upgradeprocess";
}

int parseProcessReport(std::string_view body) {
  size_t at = body.find(kProcessKey);
  if (at == std::string_view::npos) return 0;
  std::string_view value = body.substr(at + kProcessKey.size());
  size_t end = std::min(value.find("<br>"), value.find('\n'));
  if (end != std::string_view::npos) value = value.substr(0, end);
  return truncateToInt(leadingDecimal(value));
}

PollOutcome runProgressPoll(const ProgressPollTarget& target, CHttpRequest& http, CTcpUpgradeProgress& progress,
                            CStopSignal& stop, const UpgradeTimings& timings) {
  using Clock = std::chrono::steady_clock;
  const std::string url = platform::utf8ToAnsi(progressPollUrl(target));
  const std::string token = base64Encode(platform::utf8ToAnsi(target.user + ":" + target.password));
  progress.setPhase(TcpUpgradePhase::Flashing);
  int current = 0;  // the loop's own bookkeeping; the counter keeps the upload's 50 until an answer
  auto lastChange = Clock::now();
  while (true) {
    if (stop.requested()) return PollOutcome::Stopped;
    std::string header, body, requestText;
    if (FetchUrl(http, url, token, header, body, requestText) == 1 && header.find("200 OK") != std::string::npos) {
      int n = parseProcessReport(body);
      char line[32];
      std::snprintf(line, sizeof line, "UPGRADE:%d\r\n", n);
      platform::trace(line);
      int next = progressFromReport(n);
      if (next != current) lastChange = Clock::now();
      current = next;
      progress.set(current);
    }
    if (!stop.sleepFor(timings.cycleMs)) return PollOutcome::Stopped;
    if (current == 100) return PollOutcome::Completed;
    if (Clock::now() - lastChange >= std::chrono::milliseconds(timings.stallLimitMs)) return PollOutcome::Stalled;
  }
}

}  // namespace telvane
