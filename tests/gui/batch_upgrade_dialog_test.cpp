// The batch upgrade in the window: the button takes the rows gathered in the list (in list order)
// into the dialog, and the dialog runs the upgrade command of every device through the batch
// runner, one bar and one result per row, a summary at the end, while the window's event loop keeps
// turning. The TCP workers here are stand-ins that report progress and a result without a
// network; everything between them and the widgets is the product's.
#include "telvane/upgrade/gui/batch_upgrade_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "kestrin_test_window.h"
#include "platform/ipv4.h"
#include "telvane/upgrade/gui/gradient_progress_ctrl.h"

namespace {

using namespace telvane;

template <typename Done>
bool pumpUntil(Done done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Uploads that take a while and end with the result given per device address; counts how many run
// at once.
class StandInWorkers : public ITcpUpgradeWorkers {
 public:
  struct Shared {
    std::mutex lock;
    std::map<std::string, int> results;  // address -> worker result; 0 when not listed
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
  };
  explicit StandInWorkers(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  ~StandInWorkers() override {
    if (thread_.joinable()) thread_.join();
  }
  bool start(const TcpUpgradeJob& job, std::shared_ptr<UpgradeWorkerShare> share,
             std::function<void(int)> done) override {
    int result = 0;
    {
      std::lock_guard guard(shared_->lock);
      if (auto it = shared_->results.find(job.deviceAddress); it != shared_->results.end()) result = it->second;
    }
    thread_ = std::thread([shared = shared_, share, done = std::move(done), result] {
      const int now = ++shared->running;
      for (int peak = shared->peak.load(); now > peak && !shared->peak.compare_exchange_weak(peak, now);) {
      }
      for (int p : {10, 30, 50}) {
        share->progress.store(p, UpgradePhase::Upload);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
      }
      share->progress.store(80, UpgradePhase::Reboot);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      --shared->running;
      done(result);
    });
    return true;
  }
  void stop(std::chrono::milliseconds) override {}

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

SelectedDevice device(const std::string& ip, const std::string& type) {
  SelectedDevice d;
  d.oldIp = *platform::parseIpv4(ip);
  d.ipText = ip;
  d.type = type;
  return d;
}

TEST(BatchUpgradeDialog, EachRowFollowsItsDeviceToItsOwnEnding) {
  guitest::TestDir dir;
  const std::string package = dir.file("firmware.bin");
  guitest::writeText(package, std::string(5000, 'x'));
  auto shared = std::make_shared<StandInWorkers::Shared>();
  shared->results["127.0.0.12"] = 7;  // the device's final reply carries code 7

  BatchUpgradeServices services;
  services.methods = [shared](IMessageTarget&, LoginSessions&) {
    return UpgradeMethods{std::make_shared<StandInWorkers>(shared), nullptr, nullptr};
  };
  // The web interface of .13 refuses the password.
  services.webLogin = [](const SelectedDevice& d, const std::string&, const std::string&) {
    return d.ipText == "127.0.0.13" ? 0 : 1;
  };
  CBatchUpgradeDialog dialog({device("127.0.0.10", "300"), device("127.0.0.11", "210"), device("127.0.0.12", "300"),
                              device("127.0.0.13", "300"), device("127.0.0.14", "950"), device("127.0.0.15", "260")},
                             services);
  dialog.show();
  ASSERT_EQ(dialog.table()->rowCount(), 6);
  EXPECT_EQ(dialog.table()->item(1, CBatchUpgradeDialog::kAddressColumn)->text(), "127.0.0.11");
  EXPECT_EQ(dialog.table()->item(1, CBatchUpgradeDialog::kTypeColumn)->text(), "210");
  EXPECT_EQ(dialog.parallelBox()->value(), 4) << "four at once unless changed";
  EXPECT_EQ(dialog.userNameEdit()->text(), "vexar");

  QTest::keyClicks(dialog.filePathEdit(), QString::fromStdString(package));
  QTest::keyClicks(dialog.passwordEdit(), "pw");
  dialog.parallelBox()->setValue(2);

  // The event loop is never held up while the devices run.
  QElapsedTimer sinceBeat;
  qint64 longestGap = 0;
  QTimer beat;
  beat.setInterval(20);
  QObject::connect(&beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
  sinceBeat.start();
  beat.start();
  bool signalled = false;
  QObject::connect(&dialog, &CBatchUpgradeDialog::batchFinished, [&] { signalled = true; });
  int highestShown = 0;
  QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.startButton()->isEnabled()) << "one run per dialog";
  EXPECT_FALSE(dialog.filePathEdit()->isEnabled());
  ASSERT_TRUE(pumpUntil(
      [&] {
        for (int r = 0; r < 6; ++r)
          if (!dialog.progressBar(r)->isComplete()) highestShown = std::max(highestShown, dialog.progressBar(r)->pos());
        return dialog.finished();
      },
      20000))
      << dialog.summaryText().toStdString();
  beat.stop();
  EXPECT_TRUE(signalled);
  EXPECT_LT(longestGap, 500) << "the window stalled for " << longestGap << " ms";
  EXPECT_GE(highestShown, 30) << "the bars showed the progress on the way";
  EXPECT_EQ(shared->peak.load(), 2) << "two uploads at once, as asked";

  // A device refused by the checks never moved its bar: it stays at rest, as the panel's does.
  enum Bar { Complete, Emptied, AtRest };
  struct Expected {
    Bar bar;
    const char* resultStart;
  };
  const Expected expected[] = {
      {Complete, "succeeded ("},
      {Complete, "succeeded ("},
      {Emptied, "Upload file failed! ("},
      {AtRest, "Password error! ("},
      {AtRest, "Onvif Device does not support to upgrade!! ("},
      {Complete, "succeeded ("},
  };
  for (int r = 0; r < 6; ++r) {
    CGradientProgressCtrl* bar = dialog.progressBar(r);
    EXPECT_TRUE(dialog.resultText(r).startsWith(expected[r].resultStart))
        << r << ": " << dialog.resultText(r).toStdString();
    EXPECT_EQ(bar->isComplete(), expected[r].bar == Complete) << r;
    if (expected[r].bar == Emptied) {
      EXPECT_EQ(bar->pos(), 0) << r;
      EXPECT_TRUE(bar->isShowingPercent()) << r;
    }
    if (expected[r].bar == AtRest) {
      EXPECT_EQ(bar->pos(), 99) << r;
      EXPECT_FALSE(bar->isShowingPercent()) << r;
    }
  }
  EXPECT_TRUE(dialog.summaryText().startsWith("3 succeeded, 3 failed, ")) << dialog.summaryText().toStdString();
  EXPECT_EQ(dialog.closeButton()->text(), "Close");
}

TEST(BatchUpgradeDialog, TheWindowButtonTakesTheGatheredRowsInListOrder) {
  guitest::TestWindow w(SearchMode::New);
  auto* button = w.control<QPushButton>(CKestrinDlg::kBatchUpgrade);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isVisibleTo(w.window.get())) << "it belongs to the upgrade panel";
  w.control<QAbstractButton>(CKestrinDlg::kUpgradeTab)->click();
  ASSERT_TRUE(button->isVisibleTo(w.window.get()));
  EXPECT_TRUE(w.window->rect().contains(button->geometry()));
  for (QWidget* other : w.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (other == button || !other->isVisibleTo(w.window.get()) || other->isWindow()) continue;
    EXPECT_FALSE(button->geometry().intersects(other->geometry())) << "overlaps " << other->objectName().toStdString();
  }

  // Nothing listed, nothing chosen: the panel's own answer.
  button->click();
  EXPECT_EQ(w.rec.messages, (std::vector<QString>{"Please choose the device!"}));
  EXPECT_EQ(w.window->findChild<CBatchUpgradeDialog*>(), nullptr);

  for (const char* address : {"127.0.0.51", "127.0.0.52", "127.0.0.53", "127.0.0.54"})
    guitest::addRow(w.list(), guitest::newRow(address, "Close", address[9] == '3' ? "210" : "300", "8080"));
  QTest::mouseClick(w.list().viewport(), Qt::LeftButton, {}, guitest::rowPoint(w.list(), 3));
  QTest::mouseClick(w.list().viewport(), Qt::LeftButton, Qt::ControlModifier, guitest::rowPoint(w.list(), 0));
  QTest::mouseClick(w.list().viewport(), Qt::LeftButton, Qt::ControlModifier, guitest::rowPoint(w.list(), 2));
  button->click();
  auto* dialog = w.window->findChild<CBatchUpgradeDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  QTableWidget* table = dialog->table();
  ASSERT_EQ(table->rowCount(), 3);
  const char* rows[][2] = {{"127.0.0.51", "300"}, {"127.0.0.53", "210"}, {"127.0.0.54", "300"}};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(table->item(r, CBatchUpgradeDialog::kAddressColumn)->text(), rows[r][0]) << r;
    EXPECT_EQ(table->item(r, CBatchUpgradeDialog::kTypeColumn)->text(), rows[r][1]) << r;
  }
  // Closed before it ran: it goes away with nothing sent.
  dialog->closeButton()->click();
  EXPECT_TRUE(pumpUntil([&] { return w.window->findChild<CBatchUpgradeDialog*>() == nullptr; }, 2000));
  EXPECT_EQ(w.rec.messages.size(), 1u);
}

}  // namespace
