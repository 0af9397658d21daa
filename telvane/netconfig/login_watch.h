#pragma once
// The device libraries as a Modify IP command uses them, noting whether a login is out whose
// result the front end must wait for before the command has ended (a login that returned no
// session reports nothing).
#include "telvane/netconfig/device_libraries.h"

namespace telvane {

class CLoginWatch : public IDeviceLibraries {
 public:
  explicit CLoginWatch(IDeviceLibraries& libraries) : libraries_(libraries) {}
  int32_t pelloraLogin(const PelloraLoginRequest& request) override { return noted(libraries_.pelloraLogin(request)); }
  int32_t pelloraSetNetParam(int32_t session, const OnvifResult& record) override {
    return libraries_.pelloraSetNetParam(session, record);
  }
  void pelloraLogout(int32_t session) override { libraries_.pelloraLogout(session); }
  int32_t quilletLogin(const QuilletLoginFields& request) override { return noted(libraries_.quilletLogin(request)); }
  void quilletLogout(int32_t session) override { libraries_.quilletLogout(session); }

  // A login result is still to come.
  bool awaiting = false;

 private:
  int32_t noted(int32_t session) {
    if (session != 0) awaiting = true;
    return session;
  }
  IDeviceLibraries& libraries_;
};

}  // namespace telvane
