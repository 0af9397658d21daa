/*
 * Forwards each Pellora and Quillet session call unchanged to one of two adapters held by
 * reference; it owns neither, so both must outlive it.
 */
#pragma once
// The two libraries of the Modify IP command as one IDeviceLibraries.
#include "telvane/netconfig/device_libraries.h"

namespace telvane {

class CDeviceLibrarySet : public IDeviceLibraries {
 public:
  CDeviceLibrarySet(IPelloraSessions& pellora, IQuilletSessions& quillet) : pellora_(pellora), quillet_(quillet) {}

  // Results, sessions included, pass through with no check.
  int32_t pelloraLogin(const PelloraLoginRequest& request) override { return pellora_.pelloraLogin(request); }
  int32_t pelloraSetNetParam(int32_t session, const OnvifResult& record) override {
    return pellora_.pelloraSetNetParam(session, record);
  }
  void pelloraLogout(int32_t session) override { pellora_.pelloraLogout(session); }
  int32_t quilletLogin(const QuilletLoginFields& request) override { return quillet_.quilletLogin(request); }
  void quilletLogout(int32_t session) override { quillet_.quilletLogout(session); }

 private:
  IPelloraSessions& pellora_;
  IQuilletSessions& quillet_;
};

}  // namespace telvane
