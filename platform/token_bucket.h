#pragma once
// A token bucket: sends paced to a rate with a small burst. The caller passes the time, so the
// pacing is tested without waiting.
#include <algorithm>
#include <chrono>

namespace platform {

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  // `perSecond` tokens are added each second, up to `burst`; the bucket starts full.
  TokenBucket(double perSecond, double burst, Clock::time_point now)
      : perSecond_(std::max(perSecond, 1e-3)), burst_(std::max(burst, 1.0)), tokens_(burst_), last_(now) {}

  // Takes one token when there is one.
  bool take(Clock::time_point now) {
    refill(now);
    if (tokens_ < 1.0) return false;
    tokens_ -= 1.0;
    return true;
  }

  // How long until take() can succeed (zero when it can now).
  Clock::duration untilNext(Clock::time_point now) {
    refill(now);
    if (tokens_ >= 1.0) return Clock::duration::zero();
    auto wait = std::chrono::duration<double>((1.0 - tokens_) / perSecond_);
    return std::chrono::ceil<Clock::duration>(wait);
  }

 private:
  void refill(Clock::time_point now) {
    if (now <= last_) return;
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - last_).count() * perSecond_);
    last_ = now;
  }

  double perSecond_;
  double burst_;
  double tokens_;
  Clock::time_point last_;
};

// The burst a sender at `perSecond` is allowed: a twentieth of a second's worth, at least one.
inline double burstFor(double perSecond) { return std::max(1.0, perSecond / 20.0); }

}  // namespace platform
