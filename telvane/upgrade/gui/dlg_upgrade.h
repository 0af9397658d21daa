#pragma once
// The upgrade panel: a child window of the main window where the user picks a firmware package,
// types the administrator account and password, and starts the upgrade.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "telvane/upgrade/gui/gradient_progress_ctrl.h"
#include "telvane/upgrade/upgrade_command.h"
#include "telvane/upgrade/upgrade_owner.h"

class CPngButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace telvane {

// It is the upgrade command's front end: the command's checks, methods and endings run behind the
// Upgrade button, and its progress, message boxes and refreshes come back here.
class CDlgUpgrade : public QWidget, public IUpgradeFrontEnd {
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
  // Shows a modal message box with one OK button.
  using MessageBox = std::function<void(QWidget* parent, const QString& text)>;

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
  void readControlsToMembers();
  using IUpgradeFrontEnd::writeControls;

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

  // Creates the upgrade command behind the Upgrade button, over the owner's state and the given
  // methods. Until then the button does nothing.
  void attachCommand(IUpgradeHost& host, UpgradeMethods methods);
  CUpgradeCommand* command() const { return command_.get(); }
  void setMessageBox(MessageBox box) { messageBox_ = std::move(box); }

  // Keeps the panel's top-left corner just below the lower of the two widgets (the panel tabs),
  // also when their images change their size later.
  void placeBelow(QWidget* first, QWidget* second);

  void onUpgrade();
  void onBrowse();

  // Stops a running worker (clears the run flag, waits up to 2000 ms) and closes what the
  // libraries hold. Runs once.
  void destroyPanel();
  bool ticking() const;

  // IUpgradeFrontEnd
  void showMessage(std::string_view text) override;
  UpgradePanelValues readControls() override;
  void writeControls(const UpgradePanelValues& values) override;
  void focusUserName() override;
  void showProgress(const ProgressView& view) override;
  void setTicking(bool on) override;
  void postToUiThread(std::function<void()> task) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static bool isSwallowedKey(const QEvent* event);
  void filterKeysOf(QWidget* widget);
  void followAnchors();
  void fitNote();
  void setLook(bool showText, const QColor& start, const QColor& end);

  QFont panelFont_;
  IUpgradeOwner* owner_ = nullptr;
  QString filePath_;
  CGradientProgressCtrl* progress_ = nullptr;
  QString userName_ = QString::fromLatin1(kDefaultUserName);
  QString password_;
  QColor background_{248, 248, 248};
  std::unique_ptr<CUpgradeCommand> command_;
  MessageBox messageBox_;
  QTimer* tick_ = nullptr;
  QPointer<QWidget> anchorA_;
  QPointer<QWidget> anchorB_;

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
