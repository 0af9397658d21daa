// The flashing progress page a device's web interface answers to the upgrade progress poll: the
// percentage after "process=" and the progress it moves the bar to. The reading is checked
// against a plain reference built on the C library's strtod (decimal forms only), so that a
// number the C library reads one way never moves the bar another way.
//
// Input: the page's body.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "fuzz/fuzz_common.h"
#include "telvane/upgrade/upgrade_progress_poll.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr std::string_view kKey = "process=";

// The value text: after the first key, up to the first "<br>" or line feed, in one scan.
std::string valueText(std::string_view body) {
  size_t at = std::string_view::npos;
  for (size_t i = 0; i + kKey.size() <= body.size(); ++i) {
    if (std::memcmp(body.data() + i, kKey.data(), kKey.size()) == 0) {
      at = i + kKey.size();
      break;
    }
  }
  if (at == std::string_view::npos) return {};
  size_t end = at;
  while (end < body.size() && body[end] != '\n' && body.compare(end, 4, "<br>") != 0) ++end;
  return std::string(body.substr(at, end - at));
}

int referenceReport(std::string_view body) {
  const std::string text = valueText(body);  // strtod stops at an embedded zero, as a number does
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod also reads hexadecimal numbers, infinities and NaN; read as decimals, their longest
  // number is at most a zero.
  for (const char* p = text.c_str(); p < end; ++p)
    if (std::strchr("xXiInN", *p) != nullptr) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// A number-like text for the mutator: what devices print, and what breaks readers of numbers.
std::string numberText(std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  static const char* const kPieces[] = {
      "0", "1",  "9", "37",  ".",   "-",  "+", "e", "E", "e-", "e+",    "999",        " ",          "\t",
      "x", "0x", "p", "inf", "nan", "00", "5", "(", ")", "\v", "1e308", "4294967296", "2147483647", "-2147483648"};
  std::string out;
  size_t pieces = 1 + pick(8);
  for (size_t i = 0; i < pieces; ++i) {
    if (pick(10) == 0) {
      // A long run of digits: many significant ones, or many zeros before or after the point.
      out.append(1 + pick(700), "09"[pick(2)]);
    } else {
      out += kPieces[pick(std::size(kPieces))];
    }
  }
  return out;
}

size_t store(const std::string& body, uint8_t* data, size_t maxSize) {
  size_t n = std::min(body.size(), maxSize);
  std::memcpy(data, body.data(), n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  const int n = telvane::parseProcessReport(body);
  const int expected = referenceReport(body);
  if (n != expected) {
    std::fprintf(stderr, "read %d, the reference reads %d\n", n, expected);
    fuzzcommon::fail("the report reads differently from a decimal reading of its value");
  }
  // The bar: half the report above 50, truncated toward zero, without overflow anywhere in the
  // int range.
  const int progress = telvane::progressFromReport(n);
  const long long wanted = static_cast<long long>(n) / 2 + 50;
  if (progress != wanted) fuzzcommon::fail("the progress is not half the report above 50");
  if ((n == 100 || n == 101) != (progress == 100)) fuzzcommon::fail("completion does not follow a report of 100");
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  std::string body(reinterpret_cast<const char*>(data), size);
  size_t key = body.find(kKey);
  switch (rng() % 5) {
    case 0: {  // a new value after the key, the rest of the page kept
      if (key == std::string::npos) {
        key = body.empty() ? 0 : rng() % (body.size() + 1);
        body.insert(key, kKey);
      }
      size_t from = key + kKey.size();
      size_t to = body.find_first_of("<\n", from);
      if (to == std::string::npos || rng() % 4 == 0) to = body.size();
      body.replace(from, to - from, numberText(rng));
      return store(body, data, maxSize);
    }
    case 1: {  // a key, or a terminator, somewhere
      static const char* const kMarks[] = {"process=", "<br>", "\n", "\r\n", "upgradeprocess=", "<br"};
      size_t at = body.empty() ? 0 : rng() % (body.size() + 1);
      body.insert(at, kMarks[rng() % std::size(kMarks)]);
      return store(body, data, maxSize);
    }
    default:
      return LLVMFuzzerMutate(data, size, maxSize);
  }
}
