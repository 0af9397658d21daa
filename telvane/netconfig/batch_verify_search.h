#pragma once
// The search after a batch that tells whether the devices whose change got no answer took it.
// It is the Search command's own discovery requests and reply decoding, with every answer kept
// (repeats included): a device seen first at its old address and then at its new one is seen at
// both, where the device list would keep only the first.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "telvane/command/message_dispatch.h"
#include "telvane/devicelist/device_list.h"
#include "telvane/discovery/device_record.h"

namespace telvane {

class DiscoveryService;

// A device list that takes every row it is given: no answer counts as a repeat of another.
class CAnswerList : public IDeviceList {
 public:
  explicit CAnswerList(int columns = 0) : columns_(columns) {}
  void reset(int columns);

  int rowCount() const override { return static_cast<int>(rows_.size()); }
  const std::string& text(int row, int column) const override;
  bool containsText(int, std::string_view) const override { return false; }
  int appendRow(std::vector<std::string> texts) override;
  void setRedraw(bool) override {}
  int columnCount() const { return columns_; }

 private:
  int columns_;
  std::vector<DeviceRecord> rows_;
};

class IBatchVerifySearch {
 public:
  virtual ~IBatchVerifySearch() = default;
  // Sends the search requests of the mode. From then until end(), each answer the front end's
  // loop delivers is appended to `answers` (one row per answer) and followed by `answered()`, on
  // the loop's thread. Called again, it sends the requests again.
  virtual void send(IDeviceList& answers, std::function<void()> answered) = 0;
  // Nothing is appended afterwards. Safe to repeat.
  virtual void end() = 0;
};

// The real search: the discovery service's sockets and decoders. While it runs it takes the
// reply messages (1025, 1027) before the front end's Search command does, so the front end's
// device list is left as it was.
class CDiscoveryVerifySearch : public IBatchVerifySearch {
 public:
  CDiscoveryVerifySearch(DiscoveryService& discovery, CMessageDispatch& dispatch)
      : discovery_(discovery), dispatch_(dispatch) {}
  ~CDiscoveryVerifySearch() override { end(); }
  CDiscoveryVerifySearch(const CDiscoveryVerifySearch&) = delete;
  CDiscoveryVerifySearch& operator=(const CDiscoveryVerifySearch&) = delete;

  void send(IDeviceList& answers, std::function<void()> answered) override;
  void end() override;

 private:
  // Replies still queued from before were sent before the changes: they say nothing about them.
  void dropQueuedReplies();
  bool onReply(Message& message);
  bool onParamReply(Message& message);
  void listed();

  DiscoveryService& discovery_;
  CMessageDispatch& dispatch_;
  IDeviceList* answers_ = nullptr;
  std::function<void()> answered_;
};

}  // namespace telvane
