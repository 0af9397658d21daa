/*
 * Runs the Modify IP command. It reads the panel into values_, checks the user name and password
 * length, then picks one of four paths from the search mode and the Type of the selected row. The
 * Old and web-verified paths broadcast a change command. The enciphered path waits on a
 * ParamModify exchange. The Pellora path and the Quillet fallback only start a library login and
 * set pendingLoginAction; the rest runs later from onLoginOk or onLoginFailed. Because values_
 * survives between these calls, a continuation works on what the button read and the checks left.
 */
#include "telvane/netconfig/modify_ip_command.h"

#include <algorithm>
#include <cstring>

#include "platform/ipv4.h"
#include "platform/text_codec.h"
#include "platform/trace.h"
#include "telvane/netconfig/modify_messages.h"
#include "telvane/netconfig/modify_rules.h"

namespace telvane {

namespace {

constexpr const char* kAdministrator = "vexar";
// Counted in UTF-16 units, so a character outside the basic plane counts as two.
constexpr size_t kMaxPasswordLength = 31;  // UTF-16 units
constexpr int32_t kFirstEncipheredType = 500;
constexpr int32_t kFirstPelloraType = 900;

// Zero-fills the whole field, then copies at most width-1 bytes. The text is therefore always
// NUL-terminated, and a longer text is cut. width must be at least 1.
void copyText(char* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

}  // namespace

// Old mode takes the Old path whatever the type. Otherwise the thresholds are tried from the
// highest down: 950 gives Pellora, 620 Enciphered, and 300 or an empty Type (0) WebVerified.
ModifyPath modifyPathFor(SearchMode mode, int32_t type) {
  if (mode == SearchMode::Old) return ModifyPath::OldFormat;
  if (type >= kFirstPelloraType) return ModifyPath::Pellora;
  if (type >= kFirstEncipheredType) return ModifyPath::Enciphered;
  return ModifyPath::WebVerified;
}

OnvifResult pelloraChangeRecord(const SelectedDevice& v) {
  OnvifResult record;
  std::memset(&record, 0, sizeof record);
  copyText(record.mac, sizeof record.mac, platform::utf8ToAnsi(v.mac));
  copyText(record.netmask, sizeof record.netmask, platform::formatIpv4(v.netmask));
  copyText(record.gateway, sizeof record.gateway, platform::formatIpv4(v.gateway));
  copyText(record.addressBlock, sizeof record.addressBlock, platform::formatIpv4(v.ip));
  record.httpPort = decimalValue(v.httpPortText);
  record.dhcpEnabled = static_cast<uint8_t>(v.dhcpOn);
  return record;
}

void CModifyIpCommand::onModifyIp() {
  values_ = ui_.readPanel();
  if (mode_ == SearchMode::Old) {
    runOldFormatPath();
    return;
  }
  // The name must match exactly. On a mismatch only the name is emptied, the panel is rewritten
  // and the focus goes back to the name.
  if (values_.userName != kAdministrator) {
    ui_.showMessage(modify_message::kNotAdministrator);
    values_.userName.clear();
    ui_.writePanel(values_);
    ui_.focusUserName();
    return;
  }
  // More than 31 units empties the password and stops. Exactly 31 passes.
  if (platform::utf16Length(values_.password) > kMaxPasswordLength) {
    ui_.showMessage(modify_message::kPasswordTooLong);
    values_.password.clear();
    ui_.writePanel(values_);
    return;
  }
  // The current address text is rebuilt from oldIp, the address the device was found with, before
  // any path logs in or sends with it.
  values_.ipText = platform::formatIpv4(values_.oldIp);
  // The Type comes from the list row again. With no selection (row -1) the text is empty, which
  // gives type 0, the web-verified path, and then the invalid-address message.
  switch (modifyPathFor(mode_, decimalValue(ui_.typeTextOfRow(values_.selectedRow)))) {
    case ModifyPath::Pellora:
      runPelloraLogin();
      break;
    case ModifyPath::Enciphered:
      runEncipheredPath();
      break;
    case ModifyPath::WebVerified:
      runWebVerifiedPath();
      break;
    // Not reached, because Old mode returned above.
    case ModifyPath::OldFormat:
      break;
  }
}

void CModifyIpCommand::runOldFormatPath() {
  // The new address is checked first, without restoring control 1005; the found address is checked
  // after it.
  if (!newAddressPasses(false)) return;
  // OldModify names the device by the address it was found with; with no device chosen (or the
  // list it was chosen from cleared) there is none to name, and "Modify Success" would be untrue.
  if (!addressOctetPasses(values_.oldIp)) {
    ui_.showMessage(modify_message::kInvalidIp);
    return;
  }
  if (!gatewayFilledOrConfirmed()) return;
  // The Old layout fills no address text at selection; the command names the device by the
  // address it was found with.
  values_.ipText = platform::formatIpv4(values_.oldIp);
  channel_.sendOldModify(commandValues());
  ui_.showMessage(modify_message::kModifySuccess);
}

void CModifyIpCommand::runWebVerifiedPath() {
  if (!addressOctetPasses(values_.oldIp)) {
    ui_.showMessage(modify_message::kInvalidIp);
    return;
  }
  // The action is set before any Quillet login starts, so the login result is routed to
  // runQuilletContinuation or to the password error.
  sessions_.pendingLoginAction = kPendingQuilletModify;
  // values_.type is the panel's Type. At 500 and above the web check is skipped, and the Quillet
  // login result finishes the command.
  if (decimalValue(values_.type) >= kFirstEncipheredType) {
    startQuilletLogin();
    return;
  }
  WebLoginInputs web{values_.userName, values_.password, values_.ipText, values_.webPort, values_.model};
  // Any result other than 1 fails. For an empty password the callback puts the found address back
  // into control 1005.
  if (channel_.verifyWebLogin(web, [this](const std::string&) { ui_.setAddressControl(values_.oldIp); }) != 1) {
    // A non-empty password still gets a Quillet login after a failed web check. The password error
    // shows either way, and a later login OK still runs the continuation.
    if (!values_.password.empty()) startQuilletLogin();
    ui_.showMessage(modify_message::kPasswordError);
    return;
  }
  // The checks run in a fixed order: ports, new address with control 1005 restored, mask, then the
  // gateway segment against the found address.
  if (!portsPass()) return;
  if (!newAddressPasses(true)) return;
  if (!maskPasses()) return;
  if (!maskedSegmentConfirmed(values_.ipText)) return;
  channel_.sendModify(commandValues());
  ui_.showMessage(modify_message::kModifySuccess);
}

void CModifyIpCommand::runEncipheredPath() {
  platform::trace("Mofify...");
  if (!addressOctetPasses(values_.oldIp)) {
    ui_.showMessage(modify_message::kInvalidIp);
    return;
  }
  // An empty password is refused here, because this path has no web check to catch it.
  if (values_.password.empty()) {
    ui_.showMessage(modify_message::kPasswordError);
    return;
  }
  if (!portsPass()) return;
  if (!newAddressPasses(true)) return;
  if (!maskPasses()) return;
  // Unlike the web-verified path, the gateway is compared with the new address, not the found one.
  if (!maskedSegmentConfirmed(platform::formatIpv4(values_.ip))) return;
  onParamModifyResult(channel_.exchangeParamModify(commandValues()));
}

void CModifyIpCommand::onParamModifyResult(const ParamModifyResult& result) {
  // An outcome without a text shows nothing. Only WrongPassword also empties the password field.
  if (const char* message = paramModifyMessage(result.outcome)) ui_.showMessage(message);
  if (result.outcome == ParamModifyOutcome::WrongPassword) {
    values_.password.clear();
    ui_.writePanel(values_);
  }
}

void CModifyIpCommand::runPelloraLogin() {
  // Only the new address, the password and the ports are checked before login. The mask and
  // segment checks wait for runPelloraChange.
  if (!newAddressPasses(false)) return;
  if (values_.password.empty()) {
    ui_.showMessage(modify_message::kPasswordError);
    return;
  }
  if (!portsPass()) return;
  // A session left by an earlier attempt (failed check, Cancel, failed login) ends before the
  // handle is replaced, so the device does not keep a stale session open.
  if (sessions_.pelloraSession != 0) {
    libraries_.pelloraLogout(sessions_.pelloraSession);
    sessions_.pelloraSession = 0;
  }
  PelloraLoginRequest request;
  request.address = platform::utf8ToAnsi(values_.ipText);
  request.port = decimalValue(values_.webPort);
  request.user = platform::utf8ToAnsi(values_.userName);
  request.password = platform::utf8ToAnsi(values_.password);
  // Set before the call so that the result message reaches runPelloraChange. A 0 handle means no
  // result message follows.
  sessions_.pendingLoginAction = kPendingPelloraModify;
  sessions_.pelloraSession = libraries_.pelloraLogin(request);
}

void CModifyIpCommand::runPelloraChange() {
  if (!newAddressPasses(true)) return;
  if (!maskPasses()) return;
  if (!maskedSegmentConfirmed(values_.ipText)) return;
  OnvifResult record = pelloraChangeRecord(values_);
  // Uses the session the login stored. That session ends right after the call, whatever the
  // answer.
  int32_t accepted = libraries_.pelloraSetNetParam(sessions_.pelloraSession, record);
  libraries_.pelloraLogout(sessions_.pelloraSession);
  sessions_.pelloraSession = 0;
  // A refused change is reported as such rather than as a success.
  ui_.showMessage(accepted != 0 ? modify_message::kModifySuccess : modify_message::kModifyFailed);
}

void CModifyIpCommand::runQuilletContinuation() {
  if (!portsPass()) return;
  if (!newAddressPasses(false)) return;
  if (!gatewayFilledOrConfirmed()) return;
  channel_.sendModify(commandValues());
  ui_.showMessage(modify_message::kModifySuccess);
}

bool CModifyIpCommand::onLoginOk() {
  // Only the two Modify IP actions are handled. Any other value returns false so the dispatch
  // passes the message on.
  switch (sessions_.pendingLoginAction) {
    case kPendingQuilletModify:
      runQuilletContinuation();
      return true;
    case kPendingPelloraModify:
      runPelloraChange();
      return true;
    default:
      return false;
  }
}

bool CModifyIpCommand::onLoginFailed() {
  switch (sessions_.pendingLoginAction) {
    case kPendingQuilletModify:
      ui_.showMessage(modify_message::kPasswordError);
      return true;
    case kPendingPelloraModify:
      ui_.showMessage(modify_message::kModifyFailed);
      return true;
    default:
      return false;
  }
}

void CModifyIpCommand::onDisconnected(int32_t upgradeState) {
  // A disconnection while the upgrade state is nonzero is ignored here.
  if (upgradeState != 0) return;
  // Only the Quillet session is ended. A Pellora session is left as it is.
  if (sessions_.quilletSession != 0) {
    libraries_.quilletLogout(sessions_.quilletSession);
    sessions_.quilletSession = 0;
  }
  ui_.clearUpgradeRequest();
  ui_.refreshPanel();
  ui_.showMessage(modify_message::kConnectFail);
}

bool CModifyIpCommand::gatewayFilledOrConfirmed() {
  if (values_.gateway == 0) {
    values_.gateway = (values_.ip & 0xFFFFFF00u) | 1u;
    ui_.writePanel(values_);
    return true;
  }
  if (sameShortSegment(values_.ip, values_.gateway)) return true;
  return ui_.confirm(modify_message::kGatewayConfirmation);
}

bool CModifyIpCommand::maskedSegmentConfirmed(const std::string& addressText) {
  // The mask and gateway are formatted to text and parsed again by the shared rule.
  if (sameMaskedSegment(addressText, maskText(), gatewayText())) return true;
  return ui_.confirm(modify_message::kGatewayConfirmation);
}

bool CModifyIpCommand::portsPass() {
  std::optional<std::string> failure =
      checkPorts(values_.httpPortText, values_.rtspPortText, values_.channelText, values_.model, values_.type);
  if (!failure) return true;
  ui_.showMessage(*failure);
  return false;
}

bool CModifyIpCommand::newAddressPasses(bool restoreControl) {
  if (addressOctetPasses(values_.ip)) return true;
  // Only control 1005 shows the found address again. values_.ip keeps the rejected value.
  if (restoreControl) ui_.setAddressControl(values_.oldIp);
  ui_.showMessage(modify_message::kInvalidIp);
  return false;
}

bool CModifyIpCommand::maskPasses() {
  // Qualified so that it calls the free rule and not this member.
  if (telvane::maskPasses(maskText())) return true;
  ui_.showMessage(modify_message::kInvalidNetmask);
  return false;
}

void CModifyIpCommand::startQuilletLogin() {
  // The return value is not used. The outcome arrives through onLoginOk or onLoginFailed.
  quilletLogin(libraries_, sessions_, values_.password, values_.ipText, values_.webPort, values_.userName);
}

std::string CModifyIpCommand::maskText() const { return platform::formatIpv4(values_.netmask); }
std::string CModifyIpCommand::gatewayText() const { return platform::formatIpv4(values_.gateway); }

wire::ChangeCommandValues CModifyIpCommand::commandValues() const {
  wire::ChangeCommandValues c;
  // Names the device by its current (found) address text, not by the new address.
  c.currentAddressText = platform::utf8ToAnsi(values_.ipText);
  c.addressFieldsEnabled = values_.dhcpOn == 0;  // IP control 1005 is disabled while DHCP is ticked
  c.newAddress = values_.ip;
  c.mask = values_.netmask;
  c.gateway = values_.gateway;
  c.dns = values_.dns;
  // Any nonzero dhcpOn becomes 1.
  c.dhcp = values_.dhcpOn != 0 ? 1 : 0;
  // Port and channel texts that do not parse become 0.
  c.httpPort = decimalValue(values_.httpPortText);
  c.rtspPort = decimalValue(values_.rtspPortText);
  c.channel = decimalValue(values_.channelText);
  c.macText = platform::utf8ToAnsi(values_.mac);
  c.userName = platform::utf8ToAnsi(values_.userName);
  c.password = platform::utf8ToAnsi(values_.password);
  return c;
}

}  // namespace telvane
