#pragma once
// The upgrade panel: a child window of the main window where the user picks a firmware package,
// types the administrator account and password, and starts the upgrade.
#include <QFont>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "telvane/upgrade/gui/gradient_progress_ctrl.h"
#include "telvane/upgrade/upgrade_owner.h"

class CPngButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace telvane {

class CDlgUpgrade : public QWidget {
  Q_OBJECT
 public:
  // Control ids of the panel's template.
  enum ControlId : int {
    kFilePathLabel = 1032,
    kFilePath = 1028,
    kBrowse = 1033,
    kStatusLabel = 1034,
    kProgress = 1029,
    kUserNameLabel = 1035,
    kUserName = 1030,
    kPasswordLabel = 1024,
    kPassword = 1031,
    kNoteLabel = 1025,
    kNote = 1037,
    kUpgrade = 1036,
  };
  static constexpr const char* kDefaultUserName = "vexar";

  // Asks for a file to open; nothing when the user cancels.
  using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& filter)>;

  explicit CDlgUpgrade(QWidget* parent = nullptr);
  ~CDlgUpgrade() override;

  // Set by the main window before the panel is initialised; never null afterwards.
  void setOwner(IUpgradeOwner* owner) { owner_ = owner; }
  IUpgradeOwner* owner() const { return owner_; }

  // Builds the controls of the template, gives them the panel font, puts the progress bar in its
  // idle look, sets the note and the button images, and loads the controls from the stored values.
  void initDialog();

  // Dialog data exchange: the stored values to the controls, and back.
  void writeControls();
  void readControls();

  QString filePath() const { return filePath_; }
  void setFilePath(const QString& path) { filePath_ = path; }
  QString userName() const { return userName_; }
  void setUserName(const QString& name) { userName_ = name; }
  QString password() const { return password_; }
  void setPassword(const QString& password) { password_ = password; }

  // The progress bar and the panel's own copies of its range and position.
  CGradientProgressCtrl* progressBar() const { return progress_; }
  void resetProgress(int lower, int upper, int position);
  int progressLower() const { return progressLower_; }
  int progressUpper() const { return progressUpper_; }
  int progressPosition() const { return progressPosition_; }

  QLineEdit* passwordEdit() const { return passwordEdit_; }

  void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  // The filter of the file-open dialog, in the form the Qt dialog takes.
  static QString browseFilter();

  // The upgrade command; its checks and methods belong to the dispatch.
  void onUpgrade();
  void onBrowse();

  // Stops a running worker (clears the run flag, waits up to 2000 ms). Runs once.
  void destroyPanel();
  bool running() const { return runFlag_.load() != 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  static bool isSwallowedKey(const QEvent* event);
  void filterKeysOf(QWidget* widget);

  QFont panelFont_;
  IUpgradeOwner* owner_ = nullptr;
  QString filePath_;
  CGradientProgressCtrl* progress_ = nullptr;
  QString userName_ = QString::fromLatin1(kDefaultUserName);
  QString password_;
  QColor background_{248, 248, 248};
  std::atomic<int> progressCounter_{0};
  QString workerFilePath_;
  std::atomic<int> runFlag_{1};
  std::thread worker_;
  std::atomic<bool> workerDone_{true};

  int progressLower_ = 0;
  int progressUpper_ = 100;
  int progressPosition_ = 99;

  QLineEdit* filePathEdit_ = nullptr;
  QLineEdit* userNameEdit_ = nullptr;
  QLineEdit* passwordEdit_ = nullptr;
  QPlainTextEdit* note_ = nullptr;
  CPngButton* browse_ = nullptr;
  CPngButton* upgrade_ = nullptr;
  FileChooser chooser_;
  bool destroyed_ = false;
};

}  // namespace telvane
