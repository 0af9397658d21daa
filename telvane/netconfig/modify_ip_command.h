#pragma once
// The Modify IP command (button 1004): reads the panel, runs the checks in their fixed order,
// chooses the change path from the search mode and the device's Type, and carries the paths that
// continue after a library login (messages 16024, 16025, 16029).
#include <cstdint>
#include <string>

#include "telvane/command/prompt.h"
#include "telvane/discovery/change_wire_format.h"
#include "telvane/discovery/device_record.h"
#include "telvane/netconfig/change_channel.h"
#include "telvane/netconfig/device_libraries.h"

namespace telvane {

// What the command needs of its front end (the main window, the CLI, a test). Its message boxes
// and the gateway confirmation are the shared prompt: showMessage() is a modal box with an OK
// button, confirm() an OK / Cancel box with the exclamation icon, true only for OK.
class IModifyFrontEnd : public IPrompt {
 public:
  // Every panel control read into its member (exchange from controls to members), returned with
  // the rest of SelectedDevice.
  virtual SelectedDevice readPanel() = 0;
  // The members become `values` and every panel control shows them (members to controls).
  virtual void writePanel(const SelectedDevice& values) = 0;
  // Every panel control shows the window's own members again (members to controls).
  virtual void refreshPanel() = 0;
  // The "Type" text (column 13) of list row `row`; empty when there is no such row.
  virtual std::string typeTextOfRow(int row) = 0;
  // IP control 1005 alone shows `address`; the members are left alone.
  virtual void setAddressControl(uint32_t address) = 0;
  // The user-name edit takes the focus.
  virtual void focusUserName() = 0;
  // A lost library connection while no upgrade transfer runs: the upgrade flags cleared and the
  // upgrade panel's file path and password emptied.
  virtual void clearUpgradeRequest() = 0;
};

// Which path the New search mode takes for a Type.
enum class ModifyPath { OldFormat, WebVerified, Enciphered, Pellora };
ModifyPath modifyPathFor(SearchMode mode, int32_t type);

class CModifyIpCommand {
 public:
  CModifyIpCommand(SearchMode mode, IModifyFrontEnd& frontEnd, IChangeChannel& channel, IDeviceLibraries& libraries,
                   LoginSessions& sessions)
      : mode_(mode), ui_(frontEnd), channel_(channel), libraries_(libraries), sessions_(sessions) {}

  // Button 1004.
  void onModifyIp();

  // Message dispatch. Each returns false when the message is not for a Modify IP continuation
  // (PendingLoginAction 2 belongs to the upgrade; -1 to nobody), so the dispatch can pass it on.
  bool onLoginOk();      // WM_APP_LOGIN_OK (16024)
  bool onLoginFailed();  // WM_APP_LOGIN_FAILED (16025)
  // WM_APP_DISCONNECTED (16029), for any PendingLoginAction; acts only while `upgradeState` is 0.
  void onDisconnected(int32_t upgradeState);

  // The end of the enciphered path: the device's answer to ParamModify. The button calls it right
  // after the blocking exchange; should the exchange move to a worker, the dispatch calls it with
  // the result the worker posts.
  void onParamModifyResult(const ParamModifyResult& result);

  // The values read when the button was last pressed, as the checks left them.
  const SelectedDevice& values() const { return values_; }

 private:
  void runOldFormatPath();
  void runWebVerifiedPath();
  void runEncipheredPath();
  void runPelloraLogin();
  void runPelloraChange();
  void runQuilletContinuation();

  // Fills the gateway from the new address when it is 0.0.0.0, else asks when the first three
  // octets differ. False when the user cancelled.
  bool gatewayFilledOrConfirmed();
  // Asks the confirmation when the gateway lies outside the masked segment of `addressText`.
  bool maskedSegmentConfirmed(const std::string& addressText);
  // Port rule; shows its message and returns false on failure.
  bool portsPass();
  // New-address octet rule; on failure optionally puts the current address back into 1005.
  bool newAddressPasses(bool restoreControl);
  bool maskPasses();
  void startQuilletLogin();
  wire::ChangeCommandValues commandValues() const;
  std::string maskText() const;
  std::string gatewayText() const;

  SearchMode mode_;
  IModifyFrontEnd& ui_;
  IChangeChannel& channel_;
  IDeviceLibraries& libraries_;
  LoginSessions& sessions_;
  SelectedDevice values_;
};

// The record ZT_NET_SetNetParam takes: MAC, mask, gateway and new address texts (whether or not
// DHCP is ticked), the panel's HTTP port and the DHCP flag; everything else zero.
OnvifResult pelloraChangeRecord(const SelectedDevice& values);

}  // namespace telvane
