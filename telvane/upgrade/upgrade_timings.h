#pragma once
// How long each step of a TCP upgrade may take or waits. The defaults are the product's; tests
// shorten the bounds they need to reach.
namespace telvane {

struct UpgradeTimings {
  int connectMs = 20000;
  int sendMs = 20000;
  int receiveMs = 20000;
  int settleMs = 5000;      // after the upload, before the first ping
  int cycleMs = 1000;       // between two pings, and between two progress requests
  int boundPauseMs = 5000;  // when a bounded ping wait reaches 98
  int finalPauseMs = 1000;  // at 100, before the success ending
  // A flashing or down-wait phase whose progress has not changed for this long has failed.
  int stallLimitMs = 10 * 60 * 1000;
};

}  // namespace telvane
