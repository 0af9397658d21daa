// The search mode: read from the settings file at start; every change writes the file and
// restarts the program, because the list, the threads and the panel are set up for one mode.
#include <QComboBox>

#include "platform/ini_file.h"
#include "platform/process_restart.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/skin/png_button.h"

namespace telvane {

namespace {
constexpr std::string_view kSection = "SEARCHTYPE";
constexpr std::string_view kKey = "TYPE";
constexpr int kExitRestartFailed = -1;
}  // namespace

void CKestrinDlg::readSearchMode() {
  const int value = platform::readProfileInt(options_.settingsFile, kSection, kKey, 0);
  // Only the two values the program writes have a meaning; anything else is taken as Old.
  mode_ = value == 1 ? SearchMode::New : SearchMode::Old;
  modeCombo_->setCurrentIndex(static_cast<int>(mode_));
}

void CKestrinDlg::writeSearchMode(int mode) {
  platform::writeProfileString(options_.settingsFile, kSection, kKey, mode == 1 ? "1" : "0");
}

void CKestrinDlg::onModeComboChanged(int index) {
  if (index == 0 || index == 1) {
    writeSearchMode(index);
    mode_ = static_cast<SearchMode>(index);
  }
  restartPending_ = true;
  restartByNewProcess();
}

void CKestrinDlg::onOldButton() {
  writeSearchMode(0);
  mode_ = SearchMode::Old;
  restartPending_ = true;
  restartByNewProcess();
}

void CKestrinDlg::onModeToggle() {
  if (mode_ == SearchMode::Old) {
    modeToggle_->setToolTipText(QStringLiteral("New"));
    writeSearchMode(1);
    mode_ = SearchMode::New;
  } else {
    modeToggle_->setToolTipText(QStringLiteral("Old"));
    writeSearchMode(0);
    mode_ = SearchMode::Old;
  }
  restartThroughShell();
}

void CKestrinDlg::restartByNewProcess() {
  if (platform::startNewCopy(platform::RestartKind::SameArguments)) {
    // The window closes the normal way; the teardown runs in Close and not again in Destroy.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  options_.exitProcess(kExitRestartFailed);
}

void CKestrinDlg::restartThroughShell() {
  // The new copy starts without the old command line; this one ends at once whatever happened.
  platform::startNewCopy(platform::RestartKind::WithoutArguments);
  options_.exitProcess(0);
}

}  // namespace telvane
