/*
 * Serves two callers with one set of Quillet sessions: the Modify IP command through quilletLogin
 * and quilletLogout, and the upgrade through login, upgrade and logout, which work through the
 * shared LoginSessions. Every nonzero session is recorded, so that logoutAll and the destructor
 * can end those still open. Login records carry slot_, whose progress pointer reaches
 * sessions.quilletProgress, and eventCallback turns library events into posted messages.
 */
#include "telvane/libraries/quillet_library.h"

#include <cstring>
#include <vector>

#include "telvane/libraries/record_text.h"

namespace telvane {

namespace {
constexpr uint8_t kQuilletProtocolVersion = 1;
}  // namespace

CQuilletLibrary::CQuilletLibrary(IMessageTarget& target, LoginSessions& sessions) : sessions_(sessions) {
  slot_.target = &target;
  slot_.progress = &sessions.quilletProgress;
}

CQuilletLibrary::~CQuilletLibrary() { logoutAll(); }

void CQuilletLibrary::eventCallback(int32_t, int32_t code, void* parameter, void* user) {
  auto* slot = static_cast<CallbackSlot*>(user);
  if (slot == nullptr || slot->target == nullptr) return;
  std::optional<uint32_t> id = quilletEventMessage(code);
  if (!id) return;
  switch (*id) {
    case WM_APP_UPGRADE_STATE0: {
      int32_t percent = 0;
      // memcpy reads the percentage without assuming `parameter` is aligned for int32_t; a null
      // parameter reports 0.
      if (parameter != nullptr) std::memcpy(&percent, parameter, sizeof percent);
      // Stored before posting, so the handler of the message finds this value or a newer one.
      if (slot->progress != nullptr) slot->progress->store(percent);
      slot->target->post(Message::upgradeEvent(*id, percent));
      return;
    }
    case WM_APP_UPGRADE_STATE1:
    case WM_APP_UPGRADE_STATE2:
      slot->target->post(Message::upgradeEvent(*id, 0));
      return;
    default:
      slot->target->post(Message::plain(*id));
  }
}

QuilletLoginInfo CQuilletLibrary::loginRecord(const QuilletLoginFields& request) {
  QuilletLoginInfo info;
  std::memset(&info, 0, sizeof info);
  copyRecordText(info.address, sizeof info.address, request.address);
  info.port = request.port;
  // The port is the one the device was listed with, its web port.
  info.portKind = QV_PORT_WEB;
  copyRecordText(info.userName, sizeof info.userName, request.user);
  copyRecordText(info.password, sizeof info.password, request.password);
  info.version = kQuilletProtocolVersion;
  // Any flag other than 1 is sent as 0; for example, 2 becomes 0.
  info.loginFlag = static_cast<uint8_t>(request.loginFlag == 1 ? 1 : 0);
  info.user = &slot_;
  info.callback = &CQuilletLibrary::eventCallback;
  return info;
}

int32_t CQuilletLibrary::quilletLogin(const QuilletLoginFields& request) {
  const QuilletLoginInfo info = loginRecord(request);
  const int32_t session = QV_NET_Login(&info);
  if (session != 0) {
    std::lock_guard guard(lock_);
    open_.insert(session);
  }
  return session;
}

void CQuilletLibrary::quilletLogout(int32_t session) {
  QV_NET_Logout(session);
  std::lock_guard guard(lock_);
  open_.erase(session);
}

int32_t CQuilletLibrary::login(const QuilletLoginRequest& request) {
  sessions_.loginFlag = request.loginFlag;
  // Qualified so that the namespace-level helper is called rather than this class's member
  // quilletLogin; its session is read back from sessions_.quilletSession.
  telvane::quilletLogin(*this, sessions_, request.password, request.deviceAddress, request.webPort, request.userName);
  return sessions_.quilletSession;
}

int32_t CQuilletLibrary::upgrade(int32_t session, const std::string& ansiPackagePath) {
  return QV_NET_Upgrade(session, ansiPackagePath.c_str());
}

void CQuilletLibrary::logout(int32_t session) { quilletLogout(session); }

void CQuilletLibrary::logoutAll() {
  std::vector<int32_t> open;
  {
    std::lock_guard guard(lock_);
    open.assign(open_.begin(), open_.end());
    open_.clear();
  }
  for (int32_t session : open) QV_NET_Logout(session);
}

}  // namespace telvane
