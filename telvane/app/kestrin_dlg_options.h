#pragma once
// What the main window takes from its surroundings. The program uses the defaults; tests replace
// the parts that would reach the network, the desktop or the process.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "pellora/pellora.h"
#include "telvane/discovery/socket_list.h"
#include "telvane/upgrade/upgrade_interfaces.h"

class QWidget;

namespace telvane {

class IDeviceLibraries;

struct KestrinDlgOptions {
  // The program was started with the single argument "-Soft".
  bool softMode = false;
  // Settings file; empty means "Account.ini" in settingsDirectory() (beside the executable when
  // that folder is writable).
  std::string settingsFile;
  // Profile file holding saved list column widths; empty means "Telvane.ini" in the same folder.
  std::string profileFile;
  // Local IPv4 addresses the discovery sockets are bound to; empty means every local interface.
  AddressSource addresses;
  // Opens a URL with the desktop's default handler.
  std::function<void(const QString& url)> openUrl;
  // Shows a modal message box with one OK button.
  std::function<void(QWidget* parent, const QString& text)> messageBox;
  // Asks a modal OK / Cancel question with a warning; true for OK.
  std::function<bool(QWidget* parent, const QString& text)> confirm;
  // The ONVIF search calls into the bridge library.
  std::function<void*(int32_t flag, ZT_NET_SearchCallback callback, void* user)> startOnvifSearch;
  std::function<int32_t(void* handle)> stopOnvifSearch;
  // The ONVIF search of an address range (the range field), stopped by stopOnvifSearch.
  std::function<void*(uint32_t first, uint32_t last, int32_t perSecond, ZT_NET_SearchCallback callback, void* user)>
      startOnvifRangeSearch;
  // The upgrade's methods; null means the TCP workers and the Quillet and Brennic libraries.
  std::function<UpgradeMethods()> upgradeMethods;
  // The device libraries the Modify IP command logs in through; null means Pellora and Quillet
  // (tests give a recording stand-in). Not owned; it outlives the window.
  IDeviceLibraries* deviceLibraries = nullptr;
  // Ends the process at once (after a restart through the shell, or when a restart failed).
  std::function<void(int code)> exitProcess;

  // Fills every empty member with the program's own behaviour.
  void fillDefaults();
};

}  // namespace telvane
