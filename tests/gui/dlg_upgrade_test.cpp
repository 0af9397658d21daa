// The upgrade panel: its controls and first state, the key filter and Browse.
#include "telvane/upgrade/gui/dlg_upgrade.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>
#include <QTextCursor>
#include <chrono>
#include <cmath>
#include <thread>

#include "telvane/skin/png_button.h"

namespace {

using telvane::CDlgUpgrade;

// Minimal owner whose accessors return references to its own fields, so whatever the panel writes
// to the device or to the two flags lands here for the test to read.
class Owner : public telvane::IUpgradeOwner {
 public:
  telvane::SelectedDevice& selectedDevice() override { return device; }
  int& upgrading() override { return upgradingFlag; }
  int& upgradeRequested() override { return requestedFlag; }
  telvane::SelectedDevice device;
  int upgradingFlag = 0;
  int requestedFlag = 0;
};

// Attaches the owner, builds the controls, sizes the panel to 250 x 400 (the bounds the note test
// measures against) and shows it, then runs one event pass so that layout has taken effect before
// any geometry is read.
struct PanelFixture {
  PanelFixture() {
    panel.setOwner(&owner);
    panel.initDialog();
    panel.resize(250, 400);
    panel.show();
    QApplication::processEvents();
  }
  template <typename T>
  T* control(int id) {
    // Controls are looked up by their object name, the numeric id as text; a wrong id or type
    // gives null, which the tests assert on.
    return panel.findChild<T*>(QString::number(id));
  }
  Owner owner;
  CDlgUpgrade panel;
};

TEST(UpgradePanelInit, ControlsTextsAndIdleProgress) {
  PanelFixture f;
  struct Label {
    int id;
    const char* text;
  };
  for (Label l : {Label{1032, "File Path"}, Label{1034, "Status"}, Label{1035, "User name"}, Label{1024, "Password"},
                  Label{1025, "Note"}}) {
    auto* label = f.control<QLabel>(l.id);
    ASSERT_NE(label, nullptr) << l.id;
    EXPECT_EQ(label->text(), l.text);
    EXPECT_EQ(label->font().family(), "Microsoft YaHei") << l.id;
  }
  EXPECT_EQ(f.control<QLineEdit>(1030)->text(), "vexar");
  EXPECT_TRUE(f.control<QLineEdit>(1031)->text().isEmpty());
  EXPECT_EQ(f.control<QLineEdit>(1031)->echoMode(), QLineEdit::Password);
  auto* note = f.control<QPlainTextEdit>(1037);
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->toPlainText().startsWith("The upgrading process will be 1 to 10 minutes"));
  EXPECT_TRUE(note->toPlainText().endsWith("The device reboots automatically after upgrading."));
  EXPECT_TRUE(note->isReadOnly());
  EXPECT_FALSE(note->isEnabled());
  auto* bar = f.panel.progressBar();
  EXPECT_EQ(bar->objectName(), "1029");
  EXPECT_EQ(bar->lower(), 0);
  EXPECT_EQ(bar->upper(), 100);
  // At rest the bar sits at 99, not at 0 or 100, shows no percentage and uses a white to light
  // grey gradient.
  EXPECT_EQ(bar->pos(), 99);
  EXPECT_FALSE(bar->isShowingPercent());
  EXPECT_EQ(bar->startColor(), QColor(255, 255, 255));
  EXPECT_EQ(bar->endColor(), QColor(240, 240, 240));
  EXPECT_TRUE(f.control<CPngButton>(1036)->hasImage());
  EXPECT_TRUE(f.control<CPngButton>(1033)->hasImage());
  EXPECT_EQ(f.panel.owner(), &f.owner);
}

TEST(UpgradePanelKeys, EnterEscapeAndSpaceNeverReachTheControls) {
  PanelFixture f;
  auto* password = f.control<QLineEdit>(1031);
  password->setFocus();
  // keyClicks sends 'a', space and 'b' as separate keys, so the filtered space is dropped and the
  // edit holds "ab".
  QTest::keyClicks(password, "a b");
  EXPECT_EQ(password->text(), "ab") << "a space cannot be typed";
  auto* user = f.control<QLineEdit>(1030);
  QTest::keyClick(user, Qt::Key_Space);
  EXPECT_EQ(user->text(), "vexar");
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    // Each key goes both to the focused edit and to the panel itself; the panel staying visible
    // shows that none of them closed it the way a dialog's default or escape key would.
    QTest::keyClick(password, key);
    QTest::keyClick(&f.panel, key);
    EXPECT_TRUE(f.panel.isVisible()) << key;
  }
}

TEST(UpgradePanelBrowse, ChosenFileIsStoredAndCancelReloadsTheStoredValues) {
  PanelFixture f;
  QString seenFilter;
  std::optional<QString> answer = QStringLiteral("/srv/fw/camera.package");
  // The injected chooser takes the place of the native file dialog: it records the filter it was
  // given and returns answer, where an empty optional stands for Cancel.
  f.panel.setFileChooser([&](QWidget*, const QString& filter) {
    seenFilter = filter;
    return answer;
  });
  // This text is never stored, so finding it empty after Browse proves that the edits are refilled
  // from the stored values rather than left as typed.
  f.control<QLineEdit>(1031)->setText("typed-not-read");
  // The click lands at the centre of the button's first cell region, the area that answers the
  // mouse.
  QTest::mouseClick(f.control<CPngButton>(1033), Qt::LeftButton, {},
                    f.control<CPngButton>(1033)->cellRegion(0).boundingRect().center());
  EXPECT_EQ(f.panel.filePath(), "/srv/fw/camera.package");
  EXPECT_EQ(f.control<QLineEdit>(1028)->text(), "/srv/fw/camera.package");
  EXPECT_TRUE(f.control<QLineEdit>(1031)->text().isEmpty()) << "controls reloaded from the stored values";
  EXPECT_TRUE(seenFilter.contains("*.package"));
  EXPECT_TRUE(seenFilter.contains("*.FLS"));
  EXPECT_TRUE(seenFilter.startsWith(QString::fromUtf8("所有文件 (*.*)")));

  answer.reset();
  f.control<QLineEdit>(1030)->setText("someone");
  // With answer empty, onBrowse keeps the stored path and still reloads the edits, so the changed
  // user name goes back to the stored "vexar".
  f.panel.onBrowse();
  EXPECT_EQ(f.panel.filePath(), "/srv/fw/camera.package") << "cancel keeps the stored path";
  EXPECT_EQ(f.control<QLineEdit>(1030)->text(), "vexar");
}

// ---- the panel as the upgrade command's front end ----

// The window's side, for the panel alone.
struct Host : telvane::IUpgradeHost {
  // Each override below returns a reference to one of these fields, so the command's reads and
  // writes of the window's state happen here, where the test can check them.
  telvane::SelectedDevice device;
  int upgradingFlag = 0, requestedFlag = 0, pending = -1, flag = -1, state = 0;
  int32_t session = 0;
  telvane::SelectedDevice& selectedDevice() override { return device; }
  int& upgrading() override { return upgradingFlag; }
  int& upgradeRequested() override { return requestedFlag; }
  int& pendingLoginAction() override { return pending; }
  int& loginFlag() override { return flag; }
  int& upgradeState() override { return state; }
  int32_t& quilletLogin() override { return session; }
  int quilletProgressValue() override { return 0; }
  // Always 1, so the web login never blocks the command in these tests.
  int verifyWebLogin(const std::string&, const std::string&) override { return 1; }
};

// TCP workers whose progress and end the test plays from threads of their own.
struct Workers : telvane::ITcpUpgradeWorkers {
  // jobs records every start call; share and done keep only the latest, and the progress and
  // finish helpers act on those.
  std::vector<telvane::TcpUpgradeJob> jobs;
  std::shared_ptr<telvane::UpgradeWorkerShare> share;
  std::function<void(int)> done;
  std::vector<std::chrono::milliseconds> stops;
  // Stays -1 until stop runs; then it holds the share's run flag as stop saw it, or -1 if no job
  // had started.
  int runFlagAtStop = -1;
  bool start(const telvane::TcpUpgradeJob& job, std::shared_ptr<telvane::UpgradeWorkerShare> s,
             std::function<void(int)> d) override {
    jobs.push_back(job);
    share = std::move(s);
    done = std::move(d);
    return true;
  }
  void stop(std::chrono::milliseconds limit) override {
    stops.push_back(limit);
    runFlagAtStop = share ? share->runFlag.load() : -1;
  }
  void progress(int position, telvane::UpgradePhase phase) {
    // The store is made from a new thread that is joined at once, so the panel gets the value from
    // outside the GUI thread as it would from a real worker, and the store is complete before the
    // test goes on.
    std::thread([s = share, position, phase] { s->progress.store(position, phase); }).join();
  }
  void finish(int result) {
    // done is called off the GUI thread; the panel has to carry the ending back to its own thread,
    // which is why the tests wait for it with QTRY.
    std::thread([d = done, result] { d(result); }).join();
  }
};

struct CommandFixture : PanelFixture {
  CommandFixture() {
    host.device.oldIp = 0x7F000005;
    host.device.ipText = "127.0.0.5";
    host.device.type = "300";
    // Messages are collected rather than shown, so the tests can compare them and no modal box
    // stops the run.
    panel.setMessageBox([this](QWidget*, const QString& text) { messages.push_back(text); });
    // The command gets the same Workers object the fixture holds, so the test sees every start and
    // stop call it makes.
    panel.attachCommand(host, telvane::UpgradeMethods{workers, nullptr, nullptr});
    package.open();
    package.write("firmware");
    package.flush();
  }
  // Presses the Upgrade button at the centre of its first cell region, the same way the Browse
  // button is clicked.
  void click() {
    QTest::mouseClick(control<CPngButton>(1036), Qt::LeftButton, {},
                      control<CPngButton>(1036)->cellRegion(0).boundingRect().center());
  }
  Host host;
  std::shared_ptr<Workers> workers = std::make_shared<Workers>();
  std::vector<QString> messages;
  // A real, non-empty file, flushed in the constructor so its content is written out before the
  // command opens it by name.
  QTemporaryFile package;
};

TEST(UpgradePanelCommand, TheButtonRunsTheCommandWithTheEditsAndTheBarFollowsTheWorker) {
  CommandFixture f;
  f.control<QLineEdit>(1028)->setText(f.package.fileName());
  f.control<QLineEdit>(1031)->setText("secret");
  f.click();
  ASSERT_EQ(f.workers->jobs.size(), 1u);
  EXPECT_EQ(f.workers->jobs[0].filePath, f.package.fileName().toStdString());
  EXPECT_EQ(f.workers->jobs[0].password, "secret");
  EXPECT_EQ(f.workers->jobs[0].deviceAddress, "127.0.0.5");
  EXPECT_TRUE(f.panel.ticking()) << "progress comes from another thread";

  // The worker's progress reaches the bar through the ticks of the panel's timer.
  f.workers->progress(37, telvane::UpgradePhase::Upload);
  // Polls until the panel's timer has copied 37 from the share into the bar, failing after 2 s.
  QTRY_COMPARE_WITH_TIMEOUT(f.panel.progressBar()->pos(), 37, 2000);
  EXPECT_TRUE(f.panel.progressBar()->isShowingPercent());
  // While a run is active the bar shows its percentage on a green to blue gradient, in place of
  // the resting white to grey.
  EXPECT_EQ(f.panel.progressBar()->startColor(), QColor(0, 255, 0));
  EXPECT_EQ(f.panel.progressBar()->endColor(), QColor(0, 0, 255));

  // Its end comes back through the panel's event queue.
  f.workers->finish(0);
  QTRY_VERIFY_WITH_TIMEOUT(f.panel.progressBar()->isComplete(), 2000);
  EXPECT_EQ(f.panel.progressBar()->percentText(), "100%");
  EXPECT_FALSE(f.panel.ticking());
  EXPECT_TRUE(f.control<QLineEdit>(1028)->text().isEmpty()) << "inputs cleared";
  EXPECT_TRUE(f.control<QLineEdit>(1031)->text().isEmpty());
  // The host's upgrading flag is back to 0, and the empty message list shows that success is
  // reported by the bar alone.
  EXPECT_EQ(f.host.upgradingFlag, 0);
  EXPECT_TRUE(f.messages.empty());
  // A row click puts the bar back to 0, no longer complete.
  f.panel.resetProgress(0, 100, 0);
  EXPECT_FALSE(f.panel.progressBar()->isComplete());
}

TEST(UpgradePanelCommand, AFailedWorkerSaysSoAndEmptiesTheBar) {
  CommandFixture f;
  f.control<QLineEdit>(1028)->setText(f.package.fileName());
  f.control<QLineEdit>(1031)->setText("secret");
  f.click();
  f.workers->progress(20, telvane::UpgradePhase::Upload);
  QTRY_COMPARE_WITH_TIMEOUT(f.panel.progressBar()->pos(), 20, 2000);
  // A worker result of 203 ends in the upload failure message, with the bar set to 0 rather than
  // complete.
  f.workers->finish(203);
  QTRY_COMPARE_WITH_TIMEOUT(f.messages.size(), size_t{1}, 2000);
  EXPECT_EQ(f.messages[0], "Upload file failed!");
  EXPECT_EQ(f.panel.progressBar()->pos(), 0);
  EXPECT_FALSE(f.panel.progressBar()->isComplete());
}

TEST(UpgradePanelCommand, ChecksSpeakThroughTheMessageBox) {
  CommandFixture f;
  // An oldIp of 0 stops the command at its first check, before any job is handed to the workers.
  f.host.device.oldIp = 0;
  f.click();
  EXPECT_EQ(f.messages, std::vector<QString>{"Please choose the device!"});
  EXPECT_TRUE(f.workers->jobs.empty());
}

TEST(UpgradePanelCommand, BrowseStoresTheChoiceInTheCommand) {
  CommandFixture f;
  f.panel.setFileChooser([](QWidget*, const QString&) { return std::optional<QString>("/srv/fw/a.package"); });
  f.control<QLineEdit>(1031)->setText("typed-not-read");
  f.panel.onBrowse();
  // Browse writes the chosen path into the command's stored values, and the edits are then
  // refilled from them, which empties the unstored password.
  EXPECT_EQ(f.panel.command()->stored().filePath, "/srv/fw/a.package");
  EXPECT_EQ(f.control<QLineEdit>(1028)->text(), "/srv/fw/a.package");
  EXPECT_TRUE(f.control<QLineEdit>(1031)->text().isEmpty());
}

TEST(UpgradePanelLifecycle, DestroyStopsARunningWorkerOnceAndDropsItsLateEnd) {
  CommandFixture f;
  f.control<QLineEdit>(1028)->setText(f.package.fileName());
  f.control<QLineEdit>(1031)->setText("secret");
  f.click();
  // Called twice, it must stop the worker exactly once with a 2000 ms limit, and the share's run
  // flag must already read 0 when stop is called.
  f.panel.destroyPanel();
  f.panel.destroyPanel();
  ASSERT_EQ(f.workers->stops.size(), 1u);
  EXPECT_EQ(f.workers->stops[0], std::chrono::milliseconds(2000));
  EXPECT_EQ(f.workers->runFlagAtStop, 0);
  EXPECT_FALSE(f.panel.ticking());
  // The ending arrives after destroyPanel, and the 100 ms wait lets any queued delivery run; the
  // bar still must not turn complete.
  f.workers->finish(0);
  QTest::qWait(100);
  EXPECT_FALSE(f.panel.progressBar()->isComplete()) << "an ending after the panel went is not shown";
}

// ---- looks ----

TEST(UpgradePanelLooks, TheBarHasAVisibleBorderAlsoAtRestAfterARowClick) {
  PanelFixture f;
  f.panel.resetProgress(0, 100, 0);  // what a row click does
  CGradientProgressCtrl* bar = f.panel.progressBar();
  EXPECT_TRUE(bar->isBordered());
  const QImage image = bar->renderToImage(bar->size());
  const QRgb border = CGradientProgressCtrl::borderColor().rgb();
  // The corners and edge midpoints of the rendered image must all be the border colour, even at
  // position 0 where nothing is filled.
  for (QPoint p : {QPoint(0, 0), QPoint(image.width() - 1, image.height() / 2), QPoint(image.width() / 2, 0),
                   QPoint(image.width() / 2, image.height() - 1)})
    EXPECT_EQ(image.pixel(p), border) << p.x() << "," << p.y();
  EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), border) << "the inside is the bar's own";
}

TEST(UpgradePanelLooks, TheCompleteLookIsAFullBarWithItsPercentage) {
  PanelFixture f;
  CGradientProgressCtrl* bar = f.panel.progressBar();
  // ProgressView::active with 100 is not the complete state: near its right edge the bar still
  // shows the palette's Button colour, while only ProgressView::complete fills it.
  f.panel.showProgress(telvane::ProgressView::active(100, telvane::UpgradePhase::Reboot));
  const QColor face = bar->palette().color(QPalette::Button);
  QImage plain = bar->renderToImage(bar->size());
  EXPECT_EQ(QColor(plain.pixel(plain.width() - 3, 2)), face) << "a plain 100 is the empty surface";

  f.panel.showProgress(telvane::ProgressView::complete());
  QImage full = bar->renderToImage(bar->size());
  // Inside the border: green at the left edge, blue at the right.
  const QColor left(full.pixel(1, 2)), right(full.pixel(full.width() - 2, 2));
  // Thresholds are used instead of exact colours because the gradient blends across the width: the
  // leading channel above 200 and the other below 60.
  EXPECT_GT(left.green(), 200);
  EXPECT_LT(left.blue(), 60);
  EXPECT_GT(right.blue(), 200);
  EXPECT_LT(right.green(), 60);
  EXPECT_EQ(bar->percentText(), "100%");
  EXPECT_EQ(bar->pos(), 100);

  // idle() gives the resting look again: 99, no percentage and not complete.
  f.panel.showProgress(telvane::ProgressView::idle());
  EXPECT_FALSE(bar->isComplete());
  EXPECT_EQ(bar->pos(), 99);
  EXPECT_FALSE(bar->isShowingPercent());
}

// Relative luminance and contrast ratio as WCAG defines them.
double luminance(const QColor& c) {
  // Linearises one channel scaled to 0..1: values up to 0.03928 are divided by 12.92 and larger
  // ones follow the 2.4 power curve, so 0 gives 0 and 255 gives 1.
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
  double la = luminance(a), lb = luminance(b);
  // The lighter luminance goes over the darker, each plus 0.05, so the ratio runs from 1 for equal
  // colours up to 21 for black on white (1.05 / 0.05).
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(UpgradePanelLooks, TheWholeNoteIsShownAtAReadableContrast) {
  PanelFixture f;
  auto* note = f.control<QPlainTextEdit>(1037);
  // As drawn: disabled, on its own base.
  const QPalette& palette = note->palette();
  const double ratio =
      contrast(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Disabled, QPalette::Base));
  // The colours are read from the disabled group because the note is disabled and is drawn with
  // those colours.
  EXPECT_GE(ratio, 7.0) << "contrast " << ratio << ":1";

  // Every line of the wrapped text lies inside the box, none behind a scroll bar.
  EXPECT_EQ(note->verticalScrollBar()->maximum(), 0) << "the text needs no scrolling";
  QTextCursor end(note->document());
  end.movePosition(QTextCursor::End);
  // cursorRect at the end of the document gives the last line's position in viewport coordinates,
  // so its bottom must not pass the viewport's height.
  const QRect last = note->cursorRect(end);
  EXPECT_LE(last.bottom(), note->viewport()->height()) << "the last words are inside the box";

  // The box fits in the panel, and the Upgrade button is below it, not over it.
  auto* button = f.control<CPngButton>(1036);
  // Both geometries are in the panel's coordinates, so a button top below the note's bottom means
  // the two do not overlap; 400 and 250 are the fixture's panel size.
  EXPECT_GT(button->geometry().top(), note->geometry().bottom());
  EXPECT_LE(button->geometry().bottom(), 400) << "the panel is 400 pixels high";
  EXPECT_LE(note->geometry().right(), 250);
  // For the eye: the panel as it looks now.
  f.panel.grab().save(QString::fromStdString(
      std::string(std::getenv("TELVANE_BIN") ? std::getenv("TELVANE_BIN") : ".") + "/../upgrade_panel_note.png"));
}

}  // namespace
