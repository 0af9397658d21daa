#pragma once
// `telvane-cli modify --batch`: the search, the selected devices planned onto consecutive
// addresses, the plan shown and confirmed once, then the Modify IP command run on each device in
// turn by the core's batch runner, with one result line per device in plan order. A device whose
// change gets no answer has its line only after the search that checks it.
#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "telvane/cli/modify_session.h"
#include "telvane/netconfig/batch_modify_runner.h"

namespace telvane::cli {

struct BatchModifyOptions {
  SearchOptions search;
  bool selectAll = false;
  std::vector<std::string> selectAddresses;  // every row at each address
  std::vector<std::string> selectMacs;       // the row of each MAC
  uint32_t startIp = 0;
  // Unset mask: the first selected device's mask. Unset gateway or DNS: each device keeps its own.
  std::optional<uint32_t> mask, gateway, dns;
  std::string user = "vexar";
  std::string password;
  ConfirmAnswer confirm = ConfirmAnswer::Cancel;
  bool json = false;
  std::chrono::milliseconds loginBound{30000};
  // The search after the batch for changes that get no answer, and how long it waits.
  bool verify = true;
  std::chrono::milliseconds verifyWait{5000};
};

// Exit codes: 0 every device succeeded; 1 any failure, a refused plan or a Cancel (nothing sent
// for the last two); 3 no listed device selected.
inline constexpr int kBatchExitSuccess = 0;
inline constexpr int kBatchExitFailed = 1;
inline constexpr int kBatchExitNothingSelected = 3;

class CCliBatchModifySession : public IBatchModifyObserver {
 public:
  CCliBatchModifySession(const BatchModifyOptions& options, std::ostream& out, std::ostream& err, std::istream& in);
  int run();

  // IBatchModifyObserver
  void deviceStarted(size_t) override {}
  void deviceFinished(size_t entry, const BatchOutcome& outcome) override;
  void batchFinished() override {}
  void verificationStarted(size_t devices) override;
  void deviceVerified(size_t entry, const BatchOutcome& outcome) override;

 private:
  std::vector<BatchTarget> selectTargets() const;
  uint32_t maskFor(const std::vector<BatchTarget>& targets) const;
  void printPlan(const BatchPlan& plan);
  bool confirmed(const BatchPlan& plan);
  int runPlan(CCliSearchSession& search, const BatchPlan& plan, const BatchSettings& settings);
  // Prints the lines that are final, in plan order, up to the first that is not.
  void printReady();
  void printLine(size_t entry, const BatchOutcome& outcome);

  BatchModifyOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::istream& in_;
  DeviceRowStore rows_;
  const BatchPlan* plan_ = nullptr;
  std::vector<std::optional<BatchOutcome>> ready_;
  size_t printed_ = 0;
};

}  // namespace telvane::cli
