/*
 * Fills each unset hook of the window's options with the program's own behaviour and leaves every
 * member the caller already set untouched, so a test can replace only the parts it needs. The two
 * file paths default to fixed names in the folder settingsDirectory() picks, and the dialogs are
 * Qt message boxes titled Telvane.
 */
#include "telvane/app/kestrin_dlg_options.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "platform/local_addresses.h"
#include "telvane/app/settings_location.h"

namespace telvane {

void KestrinDlgOptions::fillDefaults() {
  // settingsDirectory() is called only when a path is missing, because it may create the per-user
  // folder; both default names then share that one folder.
  if (settingsFile.empty() || profileFile.empty()) {
    const std::string folder = settingsDirectory();
    if (settingsFile.empty()) settingsFile = folder + "Account.ini";
    if (profileFile.empty()) profileFile = folder + "Telvane.ini";
  }
  if (!addresses) addresses = [] { return platform::localIpv4Addresses(); };
  if (!openUrl) openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); };
  if (!messageBox)
    messageBox = [](QWidget* parent, const QString& text) {
      QMessageBox::information(parent, QStringLiteral("Telvane"), text, QMessageBox::Ok);
    };
  if (!confirm)
    confirm = [](QWidget* parent, const QString& text) {
      // True only for OK; Cancel or closing the box gives false.
      return QMessageBox::warning(parent, QStringLiteral("Telvane"), text, QMessageBox::Ok | QMessageBox::Cancel) ==
             QMessageBox::Ok;
    };
  if (!startOnvifSearch) startOnvifSearch = ZT_NET_StartSearchDevice;
  if (!stopOnvifSearch) stopOnvifSearch = ZT_NET_StopSearchDevice;
  if (!startOnvifRangeSearch) startOnvifRangeSearch = ZT_NET_StartSearchDeviceRange;
  if (!exitProcess)
    exitProcess = [](int code) {
      // At once: the window is not closed and the libraries are not cleaned up.
      std::fflush(nullptr);
      std::_Exit(code);
    };
}

}  // namespace telvane
