/*
 * Logs into Pellora devices, sets their network parameters and logs out, recording every nonzero
 * session so that logoutAll and the destructor can end those still open. Each login record carries
 * slot_, through which loginCallback posts the login outcome to the message target.
 */
#include "telvane/libraries/pellora_library.h"

#include <cstring>
#include <vector>

#include "telvane/libraries/record_text.h"

namespace telvane {

// slot_'s address goes into every login record, which is why the adapter cannot be copied.
CPelloraLibrary::CPelloraLibrary(IMessageTarget& target) { slot_.target = &target; }

CPelloraLibrary::~CPelloraLibrary() { logoutAll(); }

void CPelloraLibrary::loginCallback(int32_t, int32_t code, intptr_t, void* user) {
  auto* slot = static_cast<CallbackSlot*>(user);
  if (slot == nullptr || slot->target == nullptr) return;
  if (std::optional<uint32_t> id = pelloraLoginEventMessage(code)) slot->target->post(Message::plain(*id));
}

ZT_NET_CLIENTINFO CPelloraLibrary::loginRecord(const PelloraLoginRequest& request) {
  ZT_NET_CLIENTINFO info;
  // Zeroed first so that every text field ends in zero and no byte is left undefined.
  std::memset(&info, 0, sizeof info);
  copyRecordText(info.address, sizeof info.address, request.address);
  info.port = request.port;
  copyRecordText(info.user, sizeof info.user, request.user);
  copyRecordText(info.password, sizeof info.password, request.password);
  info.userData = &slot_;
  info.callback = &CPelloraLibrary::loginCallback;
  return info;
}

int32_t CPelloraLibrary::pelloraLogin(const PelloraLoginRequest& request) {
  const ZT_NET_CLIENTINFO info = loginRecord(request);
  const int32_t session = ZT_NET_Login(&info);
  if (session != 0) {
    std::lock_guard guard(lock_);
    open_.insert(session);
  }
  return session;
}

int32_t CPelloraLibrary::pelloraSetNetParam(int32_t session, const OnvifResult& record) {
  return ZT_NET_SetNetParam(session, &record);
}

void CPelloraLibrary::pelloraLogout(int32_t session) {
  ZT_NET_Logout(session);
  std::lock_guard guard(lock_);
  open_.erase(session);
}

void CPelloraLibrary::logoutAll() {
  std::vector<int32_t> open;
  {
    std::lock_guard guard(lock_);
    // The set is emptied under the lock and the logouts run outside it.
    open.assign(open_.begin(), open_.end());
    open_.clear();
  }
  for (int32_t session : open) ZT_NET_Logout(session);
}

}  // namespace telvane
