// The tools over the main window's device list: the filter box (rows hidden, never renumbered;
// later rows and sorts obey it) and the export of the rows and columns shown to CSV or JSON.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "kestrin_test_window.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"
#include "telvane/devicelist/list_export.h"
#include "telvane/discovery/onvif_search.h"
#include "tests/support/csv_reader.h"

namespace {

using guitest::TestWindow;
using telvane::CKestrinDlg;
using telvane::ExportFormat;
using telvane::SearchMode;
namespace nc = telvane::new_column;
namespace fs = std::filesystem;

// Control ids of the filter box and the export button. TestWindow::control uses qobject_cast, so
// asking for the wrong widget type yields null rather than a bad pointer.
constexpr int kFilter = CKestrinDlg::kListFilter;
constexpr int kExport = CKestrinDlg::kExportList;

// Five New-mode rows numbered 1 to 5.
void fillNew(TestWindow& w) {
  // Each row tests one case. "Hall, 1" carries a comma and "Yard \"east\"" carries quotes, both
  // for CSV quoting. The Cyrillic name tests case folding beyond ASCII. Row 2 is the only one with
  // DHCP "Open". The IPs .11, .9, .30, .4 and .5 sort differently as text than as numbers.
  guitest::addRow(w.list(), guitest::newRow("10.1.0.11", "Close", "120", "80", "Gate"));
  guitest::addRow(w.list(), guitest::newRow("10.1.0.9", "Open", "300", "80", "Hall, 1"));
  guitest::addRow(w.list(), guitest::newRow("10.1.0.30", "Close", "900", "8080", "garage"));
  guitest::addRow(w.list(), guitest::newRow("10.1.0.4", "Close", "120", "80", "Лифт"));
  guitest::addRow(w.list(), guitest::newRow("10.1.0.5", "Close", "650", "80", "Yard \"east\""));
}

// The "Index" texts of the rows shown, top to bottom.
std::vector<std::string> shownNumbers(const TestWindow& w) {
  // A hidden row keeps its "Index" text, so a gap in the result shows which rows the filter hid.
  std::vector<std::string> out;
  for (int r = 0; r < w.list().rowCount(); ++r)
    if (!w.list().isRowHidden(r)) out.push_back(w.list().text(r, nc::Index));
  return out;
}

void typeFilter(TestWindow& w, const QString& text) {
  auto* edit = w.control<QLineEdit>(kFilter);
  // Selecting everything first makes the new text replace the old one instead of being appended to
  // it.
  edit->setFocus();
  edit->selectAll();
  // With nothing to type, Backspace is what removes the selected old text. Otherwise the first
  // typed character overwrites the selection.
  if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Backspace);
  // Key by key, each carrying its character (QTest's key clicks know ASCII only).
  for (QChar ch : text) {
    // QLineEdit inserts the event's text whatever the key code is, so Key_unknown carries any
    // Unicode character.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &press);
  }
  // Lets anything the window queued in reaction to the edits run before the caller inspects the
  // rows.
  QApplication::processEvents();
}

// Each TestWindow has its own temporary directory, so exported files never collide between tests.
std::string exportedFile(const TestWindow& w, const char* name) { return w.dir.file(name); }

OnvifResult onvifRecord(const char* ip, const char* name) {
  OnvifResult r;
  // Zeroed first, so every field the test does not set holds zeros and each copied string stays
  // terminated.
  std::memset(&r, 0, sizeof r);
  r.recordType = 900;
  std::strcpy(r.mac, "AA:BB:CC:DD:EE:FF");
  std::strcpy(r.netmask, "255.255.255.0");
  std::strcpy(r.gateway, "10.1.0.254");
  std::strcpy(r.deviceName, name);
  std::strcpy(r.addressBlock, ip);
  r.httpPort = 80;
  std::strcpy(r.dns, "10.1.0.53");
  r.channelCount = 1;
  return r;
}

TEST(ListFilter, BoxAndExportButtonAreControlsOfTheWindowInBothModes) {
  // Old and New modes lay out different panels, so both placements are checked.
  for (SearchMode mode : {SearchMode::Old, SearchMode::New}) {
    TestWindow w(mode);
    auto* edit = w.control<QLineEdit>(kFilter);
    auto* button = w.control<QPushButton>(kExport);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(edit->isVisibleTo(w.window.get()));
    EXPECT_TRUE(button->isVisibleTo(w.window.get()));
    EXPECT_EQ(button->text(), "Export...");
    // Both sit above the list, inside the window, and overlap no other shown control.
    for (QWidget* c : {static_cast<QWidget*>(edit), static_cast<QWidget*>(button)}) {
      // QRect::bottom() is top + height - 1, so a control that ends right where the list begins
      // still passes.
      EXPECT_LE(c->geometry().bottom(), w.list().geometry().top());
      EXPECT_TRUE(w.window->rect().contains(c->geometry()));
      for (QWidget* other : w.window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Skips the control itself and hidden children. Children that are their own windows, such
        // as dialogs, are also skipped, because their geometry is not in the window's coordinates.
        if (other == c || !other->isVisibleTo(w.window.get()) || other->isWindow()) continue;
        EXPECT_FALSE(c->geometry().intersects(other->geometry()))
            << c->objectName().toStdString() << " overlaps " << other->objectName().toStdString();
      }
    }
  }
}

TEST(ListFilter, NarrowsRowsByAnyColumnIgnoringCaseAndKeepsTheirNumbers) {
  TestWindow w(SearchMode::New);
  fillNew(w);
  struct Case {
    const char* filter;
    std::vector<std::string> shown;
  };
  // The cases run in order on one window, each replacing the previous filter. The final empty
  // filter therefore also checks that clearing brings every row back.
  const std::vector<Case> cases = {
      {"ga", {"1", "3"}},                // Gate, garage: case ignored
      {"GA", {"1", "3"}},                //
      {"hall, 1", {"2"}},                // a comma is plain text
      {"10.1.0.3", {"3"}},               // IP address column
      {"900", {"3"}},                    // Type column
      {"open", {"2"}},                   // DHCP column
      {"8080", {"3"}},                   // HTTP and RTSP port columns
      {"лиф", {"4"}},                    // case folding beyond ASCII
      {"\"east\"", {"5"}},               // quotes
      {"  gate  ", {"1"}},               // blanks around the text do not count
      {"5", {"1", "2", "3", "4", "5"}},  // every row's firmware "V5.1.28.5"
      {"4", {"1", "2", "3", "4", "5"}},  // every RTSP port "554"
      {"nothing like it", {}},
      {"", {"1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // fromUtf8 because the Cyrillic case is UTF-8 in the source.
    typeFilter(w, QString::fromUtf8(c.filter));
    EXPECT_EQ(shownNumbers(w), c.shown);
    EXPECT_EQ(w.list().rowCount(), 5) << "filtering removes no row";
  }
}

TEST(ListFilter, ClearingShowsEveryRowAndEscapeClears) {
  TestWindow w(SearchMode::New);
  fillNew(w);
  typeFilter(w, "gate");
  ASSERT_EQ(shownNumbers(w), std::vector<std::string>{"1"});
  // Escape goes to the filter box itself, not to the window.
  QTest::keyClick(w.control<QLineEdit>(kFilter), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(w.control<QLineEdit>(kFilter)->text().isEmpty());
  EXPECT_EQ(shownNumbers(w), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_TRUE(w.window->isVisible()) << "Escape in the box does not close the window";
}

TEST(ListFilter, EnterInTheBoxDoesNotSearchWhileEnterElsewhereStillDoes) {
  TestWindow w(SearchMode::Old);  // an Old-mode search clears the list without a wait dialog
  guitest::addRow(w.list(), guitest::oldRow("10.1.0.2", "255.255.0.0", "80"));
  typeFilter(w, "10.1");
  // Return and keypad Enter are different keys, so both are sent.
  QTest::keyClick(w.control<QLineEdit>(kFilter), Qt::Key_Return);
  QTest::keyClick(w.control<QLineEdit>(kFilter), Qt::Key_Enter);
  QApplication::processEvents();
  EXPECT_EQ(w.list().rowCount(), 1) << "Enter in the filter box started a search";
  // No local addresses are configured, so this search sends nothing. It only clears the list,
  // which is what shows that the search ran.
  QTest::keyClick(w.window->control(CKestrinDlg::kIp), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(w.list().rowCount(), 0) << "Enter in the panel searches as before";
}

TEST(ListFilter, SortingKeepsTheFilterAndRenumbersAllRows) {
  TestWindow w(SearchMode::New);
  fillNew(w);
  // Only row 2 ("Hall, 1") has DHCP "Open", so it is the one hidden.
  typeFilter(w, "close");          // rows 1, 3, 4, 5
  w.list().onColumnClick(nc::Ip);  // 10.1.0.4, .5, .9, .11, .30
  QApplication::processEvents();
  std::vector<std::string> ips;
  for (int r = 0; r < w.list().rowCount(); ++r)
    if (!w.list().isRowHidden(r)) ips.push_back(w.list().text(r, nc::Ip));
  EXPECT_EQ(ips, (std::vector<std::string>{"10.1.0.4", "10.1.0.5", "10.1.0.11", "10.1.0.30"}));
  // The sort numbers every row from the top; the hidden "Open" row is third.
  EXPECT_EQ(shownNumbers(w), (std::vector<std::string>{"1", "2", "4", "5"}));
  EXPECT_TRUE(w.list().isRowHidden(2));
  EXPECT_EQ(w.list().text(2, nc::DeviceName), "Hall, 1");
}

TEST(ListFilter, RowsArrivingDuringASearchObeyTheFilter) {
  TestWindow w(SearchMode::New);
  typeFilter(w, "lobby");
  std::vector<bool> hiddenWhileWaiting;
  // The handler runs while onSearch is waiting on its dialog. It plays the library's side of the
  // search.
  QObject::connect(w.window.get(), &CKestrinDlg::waitDialogShown, w.window.get(), [&] {
    // The callback is called from a separate thread, as the library calls it, and joined before
    // the GUI thread continues.
    std::thread library([&] {
      for (auto [ip, name] : {std::pair{"10.1.0.20", "Lobby 1"}, {"10.1.0.21", "Dock"}, {"10.1.0.22", "LOBBY 2"}}) {
        OnvifResult r = onvifRecord(ip, name);
        w.rec.onvifCallback(&r, w.rec.onvifUser);
      }
    });
    library.join();
    // Delivers to the GUI thread whatever the callbacks handed over, so the rows exist before they
    // are inspected.
    QApplication::processEvents();
    for (int r = 0; r < w.list().rowCount(); ++r) hiddenWhileWaiting.push_back(w.list().isRowHidden(r));
    // A null record after the three serves as the end of the results, so the search can finish.
    w.rec.onvifCallback(nullptr, w.rec.onvifUser);
  });
  w.window->onSearch();
  // "Dock" does not contain "lobby", so only the middle row arrives hidden. Matching ignores case,
  // so "LOBBY 2" stays shown.
  EXPECT_EQ(hiddenWhileWaiting, (std::vector<bool>{false, true, false}));
  // Rows are numbered in arrival order, so Dock keeps number 2 while hidden.
  EXPECT_EQ(shownNumbers(w), (std::vector<std::string>{"1", "3"}));
}

TEST(ListExport, WritesTheShownRowsAndColumnsInDisplayOrder) {
  TestWindow w(SearchMode::New);
  fillNew(w);
  w.list().onColumnClick(nc::DeviceName);  // Gate, garage, Hall 1, Yard, Лифт (letters without case)
  typeFilter(w, "close");
  // The user moved "IP address" to the front and narrowed "MAC" to nothing; "Type" is hidden.
  w.list().horizontalHeader()->moveSection(w.list().horizontalHeader()->visualIndex(nc::Ip), 0);
  // A column of zero width counts as not shown, so MAC is left out of the export just like the
  // hidden Type column.
  w.list().setColumnWidth(nc::Mac, 0);
  w.list().setColumnHidden(nc::Type, true);
  // The expected headers are in display order: IP first, then the remaining logical columns
  // without MAC and Type.
  const std::vector<std::string> headers = {"IP address",       "Index",       "Model",    "Device Name",
                                            "Firmware Version", "Subnet Mask", "GateWay",  "DNS",
                                            "HTTP Port",        "RTSP Port",   "Channels", "DHCP Enable"};
  std::vector<std::vector<std::string>> expected;
  for (int r = 0; r < w.list().rowCount(); ++r) {
    if (w.list().isRowHidden(r)) continue;
    std::vector<std::string> row = {w.list().text(r, nc::Ip)};
    for (int c : {nc::Index, nc::Model, nc::DeviceName, nc::Firmware, nc::Mask, nc::Gateway, nc::Dns, nc::HttpPort,
                  nc::RtspPort, nc::Channels, nc::Dhcp})
      row.push_back(w.list().text(r, c));
    expected.push_back(row);
  }
  // Of the five rows, only "Hall, 1" is "Open", so the "close" filter leaves four.
  ASSERT_EQ(expected.size(), 4u);
  // Ignoring case, "garage" sorts before "Gate" (r before t). The sort renumbered it as row 1.
  EXPECT_EQ(expected[0][3], "garage");
  EXPECT_EQ(expected[0][1], "1");

  // The name ends in .csv while JSON is requested. The extension wins, so the file must parse as
  // CSV.
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "list.csv")), ExportFormat::Json));
  const auto csv = testsupport::readCsv(guitest::readText(exportedFile(w, "list.csv")));
  // readCsv gives an empty optional when the text does not parse as CSV.
  ASSERT_TRUE(csv.has_value()) << "the extension chose CSV";
  // One header line plus one line per shown row.
  ASSERT_EQ(csv->size(), expected.size() + 1);
  EXPECT_EQ((*csv)[0], headers);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*csv)[i + 1], expected[i]);

  // An upper-case ".JSON" still chooses JSON over the requested CSV.
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "list.JSON")), ExportFormat::Csv));
  // ordered_json keeps each object's key order, so the keys can be compared with the headers in
  // display order.
  const auto json = nlohmann::ordered_json::parse(guitest::readText(exportedFile(w, "list.JSON")));
  ASSERT_EQ(json.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    std::vector<std::string> keys, values;
    for (const auto& [key, value] : json[i].items()) {
      keys.push_back(key);
      // Every cell is exported as a JSON string, including numbers such as ports and the index.
      values.push_back(value.get<std::string>());
    }
    EXPECT_EQ(keys, headers);
    EXPECT_EQ(values, expected[i]);
  }
  EXPECT_TRUE(w.rec.messages.empty());
}

TEST(ListExport, ANameWithoutKnownExtensionTakesTheChosenFormat) {
  TestWindow w(SearchMode::Old);
  guitest::addRow(w.list(), guitest::oldRow("10.1.0.2", "255.255.0.0", "80"));
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "list.txt")), ExportFormat::Json));
  // Only a key lookup is needed here, so the plain json type, which does not keep order, is
  // enough.
  EXPECT_EQ(nlohmann::json::parse(guitest::readText(exportedFile(w, "list.txt")))[0]["IP address"], "10.1.0.2");
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "list")), ExportFormat::Csv));
  // The Old layout's first two headers are "Index" and "Model", which shows CSV was written for a
  // file with no extension.
  EXPECT_EQ(guitest::readText(exportedFile(w, "list")).substr(0, 12), "Index,Model,");
}

TEST(ListExport, AnEmptyListWritesTheHeadersOnly) {
  TestWindow w(SearchMode::Old);
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "empty.csv")), ExportFormat::Csv));
  // The Old layout's nine headers, comma-separated, each line ended by CRLF.
  EXPECT_EQ(guitest::readText(exportedFile(w, "empty.csv")),
            "Index,Model,Device Name,IP address,Subnet Mask,MAC,HTTP Port,RTSP Port,Channels\r\n");
  // ".json" overrides the requested CSV. An empty list becomes an empty array followed by a
  // newline.
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "empty.json")), ExportFormat::Csv));
  EXPECT_EQ(guitest::readText(exportedFile(w, "empty.json")), "[]\n");
}

// The files of a directory, by name.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted, so two listings compare equal whatever order the directory iterator returns.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ListExport, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft) {
  TestWindow w(SearchMode::New);
  fillNew(w);
  const std::string missingDir = exportedFile(w, "no-such-folder") + "/list.csv";
  EXPECT_FALSE(w.window->exportListTo(QString::fromStdString(missingDir), ExportFormat::Csv));
  ASSERT_EQ(w.rec.messages.size(), 1u);
  // The message names the path in quotes, followed by the reason, which is not checked.
  EXPECT_TRUE(w.rec.messages[0].startsWith(
      QStringLiteral("Cannot write the file \"%1\": ").arg(QString::fromStdString(missingDir))))
      << w.rec.messages[0].toStdString();
  EXPECT_FALSE(fs::exists(missingDir));

  // A folder where the file should go.
  fs::create_directory(exportedFile(w, "taken.csv"));
  EXPECT_FALSE(w.window->exportListTo(QString::fromStdString(exportedFile(w, "taken.csv")), ExportFormat::Csv));
  EXPECT_EQ(w.rec.messages.size(), 2u);
  EXPECT_TRUE(fs::is_directory(exportedFile(w, "taken.csv")));
}

TEST(ListExport, AWriteThatFailsMidwayLeavesTheOlderFileWhole) {
  TestWindow w(SearchMode::New);
  for (int i = 0; i < 400; ++i)
    guitest::addRow(w.list(), guitest::newRow("10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1),
                                              "Close", "120"));
  const std::string target = exportedFile(w, "list.csv");
  const std::string older = "older export\r\n";
  guitest::writeText(target, older);
  const auto filesBefore = filesIn(exportedFile(w, "."));

  // The file system refuses anything past 4 KiB (as a full disk would), even to root.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. Ignoring it makes
  // the write fail with an error instead.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = w.window->exportListTo(QString::fromStdString(target), ExportFormat::Csv);
  // The limit and the handler are restored right after the export, before any assertion, so later
  // writes by the test framework or cleanup are not capped.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  ASSERT_EQ(w.rec.messages.size(), 1u);
  EXPECT_TRUE(w.rec.messages[0].startsWith(QStringLiteral("Cannot write the file"))) << w.rec.messages[0].toStdString();
  // The older file is untouched, byte for byte.
  EXPECT_EQ(guitest::readText(target), older);
  EXPECT_EQ(filesIn(exportedFile(w, ".")), filesBefore) << "no temporary file is left beside it";

  // Without the limit the same export replaces it whole.
  ASSERT_TRUE(w.window->exportListTo(QString::fromStdString(target), ExportFormat::Csv));
  const auto csv = testsupport::readCsv(guitest::readText(target));
  ASSERT_TRUE(csv.has_value());
  // 401 lines: the header plus the 400 rows.
  EXPECT_EQ(csv->size(), 401u);
}

// Answers the save dialog once it shows as a user does: picks the type `filter`, goes to `folder`,
// types `name` in the file name box and saves.
void answerSaveDialog(const QString& folder, const QString& name, const QString& filter, bool& answered) {
  // Polls every 50 ms until a visible file dialog exists, because the click that opens it blocks
  // until the dialog closes.
  QTimer::singleShot(50, [folder, name, filter, &answered] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(top);
      if (!dialog || !dialog->isVisible()) continue;
      dialog->selectNameFilter(filter);
      // selectNameFilter does not emit the signal that a user's choice of type emits, so it is
      // emitted here for whoever listens to it.
      emit dialog->filterSelected(filter);
      dialog->setDirectory(folder);
      // "fileNameEdit" is the object name of the name box in Qt's own, non-native file dialog.
      auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      // Without the box, the function gives up and leaves `answered` false, so the test's
      // assertion fails instead of hanging.
      if (!nameBox) return;
      nameBox->setText(name);
      answered = true;
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
      return;
    }
    // Re-arms the timer with the same arguments until the dialog appears.
    answerSaveDialog(folder, name, filter, answered);  // not shown yet
  });
}

TEST(ListExport, TheButtonAsksForAFileAndTheChosenTypeCompletesABareName) {
  TestWindow w(SearchMode::New);
  fillNew(w);
  typeFilter(w, "garage");
  struct Case {
    const char* typed;
    const char* filter;
    const char* written;
    bool json;
  };
  // A bare name gets the extension of the chosen type. A name that already has ".csv" keeps it and
  // is written as CSV even though JSON is selected.
  const std::vector<Case> cases = {
      {"bare", "JSON (*.json)", "bare.json", true},
      {"plain", "CSV (*.csv)", "plain.csv", false},
      {"named.csv", "JSON (*.json)", "named.csv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    bool answered = false;
    answerSaveDialog(QString::fromStdString(exportedFile(w, ".")), QString::fromLatin1(c.typed),
                     QString::fromLatin1(c.filter), answered);
    // The dialog is modal, so this click returns only after the timer has answered it and the
    // export has run.
    QTest::mouseClick(w.control<QPushButton>(kExport), Qt::LeftButton);
    ASSERT_TRUE(answered);
    const std::string text = guitest::readText(exportedFile(w, c.written));
    if (c.json) {
      const auto rows = nlohmann::json::parse(text);
      // The "garage" filter leaves a single row to export.
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0]["Device Name"], "garage");
    } else {
      const auto rows = testsupport::readCsv(text);
      ASSERT_TRUE(rows.has_value()) << text;
      ASSERT_EQ(rows->size(), 2u);
      // No column was moved here, so a CSV column's position equals its logical index.
      EXPECT_EQ((*rows)[1][nc::DeviceName], "garage");
    }
  }
  EXPECT_TRUE(w.rec.messages.empty());
}

TEST(ListExport, CancellingTheDialogWritesNothing) {
  TestWindow w(SearchMode::Old);
  bool cancelled = false;
  QTimer::singleShot(50, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) {
        // Rejecting the dialog is the same as pressing Cancel.
        dialog->reject();
        cancelled = true;
      }
  });
  const auto before = filesIn(exportedFile(w, "."));
  w.window->onExportList();
  EXPECT_TRUE(cancelled);
  // The directory listing is unchanged, so cancelling created no file, not even an empty one.
  EXPECT_EQ(filesIn(exportedFile(w, ".")), before);
  EXPECT_TRUE(w.rec.messages.empty());
}

}  // namespace
