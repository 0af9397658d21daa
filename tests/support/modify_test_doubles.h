#pragma once
// A recording front end for the Modify IP command (it answers confirmations from a script) and a
// recording stand-in for the device libraries, shared by the core and the test-bed tests.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/ipv4.h"
#include "telvane/netconfig/modify_ip_command.h"

namespace testsupport {

class RecordingFrontEnd : public telvane::IModifyFrontEnd {
 public:
  telvane::SelectedDevice panel;        // what the controls show
  std::map<int, std::string> rowTypes;  // "Type" column per row
  std::deque<bool> answers;             // confirmations, in order; an empty script answers Cancel
  // Everything the command did to the front end, in order; point it at a log shared with other
  // recorders to check the order across them.
  std::vector<std::string> ownLog;
  std::vector<std::string>* log = &ownLog;

  telvane::SelectedDevice readPanel() override { return panel; }
  void writePanel(const telvane::SelectedDevice& v) override {
    panel = v;
    log->push_back("write-panel user=" + v.userName + " password=" + v.password +
                   " gateway=" + platform::formatIpv4(v.gateway));
  }
  void refreshPanel() override { log->push_back("refresh-panel"); }
  std::string typeTextOfRow(int row) override {
    auto it = rowTypes.find(row);
    return it == rowTypes.end() ? std::string() : it->second;
  }
  void setAddressControl(uint32_t address) override {
    panel.ip = address;
    log->push_back("set-1005 " + platform::formatIpv4(address));
  }
  void focusUserName() override { log->push_back("focus-user"); }
  void showMessage(std::string_view text) override {
    messages.emplace_back(text);
    log->push_back("message " + std::string(text));
  }
  bool confirm(std::string_view text) override {
    log->push_back("confirm " + std::string(text));
    if (answers.empty()) return false;
    bool ok = answers.front();
    answers.pop_front();
    return ok;
  }
  void clearUpgradeRequest() override { log->push_back("clear-upgrade"); }

  std::vector<std::string> messages;
};

class RecordingLibraries : public telvane::IDeviceLibraries {
 public:
  int32_t nextPelloraSession = 7;
  int32_t nextQuilletSession = 11;
  int32_t setNetParamResult = 1;
  std::vector<std::string> ownLog;
  std::vector<std::string>* log = &ownLog;
  std::vector<telvane::PelloraLoginRequest> pelloraLogins;
  std::vector<telvane::QuilletLoginFields> quilletLogins;
  std::vector<OnvifResult> records;

  int32_t pelloraLogin(const telvane::PelloraLoginRequest& r) override {
    pelloraLogins.push_back(r);
    log->push_back("pellora-login " + r.address);
    return nextPelloraSession;
  }
  int32_t pelloraSetNetParam(int32_t session, const OnvifResult& record) override {
    records.push_back(record);
    log->push_back("pellora-set " + std::to_string(session));
    return setNetParamResult;
  }
  void pelloraLogout(int32_t session) override { log->push_back("pellora-logout " + std::to_string(session)); }
  int32_t quilletLogin(const telvane::QuilletLoginFields& r) override {
    quilletLogins.push_back(r);
    log->push_back("quillet-login " + r.address);
    return nextQuilletSession;
  }
  void quilletLogout(int32_t session) override { log->push_back("quillet-logout " + std::to_string(session)); }
};

}  // namespace testsupport
