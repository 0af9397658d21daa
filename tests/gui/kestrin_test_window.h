#pragma once
// A main window for tests: settings and profile in a private directory, no local address (so a
// search sends nothing), the ONVIF search, URL opener, message boxes and process exit recorded.
#include <unistd.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QStyleOptionViewItem>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process_restart.h"
#include "telvane/app/kestrin_dlg.h"
#include "telvane/devicelist/gui/sort_list_ctrl.h"

namespace guitest {

namespace fs = std::filesystem;

struct Recorder {
  std::vector<QString> urls;
  std::vector<QString> messages;
  std::vector<QString> confirmations;
  bool confirmAnswer = false;  // Cancel unless a test says otherwise
  std::vector<int> exits;
  std::vector<int32_t> onvifFlags;
  std::vector<void*> stoppedSearches;
  ZT_NET_SearchCallback onvifCallback = nullptr;
  void* onvifUser = nullptr;
  void* handleToReturn = reinterpret_cast<void*>(0x5EA);
  // ONVIF range searches started (first, last, per second), with the callback of the last one.
  struct RangeSearch {
    uint32_t first;
    uint32_t last;
    int32_t perSecond;
  };
  std::vector<RangeSearch> onvifRanges;
  ZT_NET_SearchCallback onvifRangeCallback = nullptr;
  void* onvifRangeUser = nullptr;
  void* rangeHandleToReturn = reinterpret_cast<void*>(0x7A4);
  struct Restart {
    platform::RestartKind kind;
    std::vector<std::string> argv;
  };
  std::vector<Restart> restarts;
  bool restartSucceeds = true;
};

class TestDir {
 public:
  TestDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() / ("telvane_gui_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TestDir() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string readText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeText(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// Builds the options of a test window that reports into `rec`.
inline telvane::KestrinDlgOptions testOptions(Recorder& rec, const TestDir& dir, bool softMode = false) {
  telvane::KestrinDlgOptions o;
  o.softMode = softMode;
  o.settingsFile = dir.file("Account.ini");
  o.profileFile = dir.file("Telvane.ini");
  o.addresses = [] { return std::optional<std::vector<uint32_t>>(std::vector<uint32_t>{}); };
  o.openUrl = [&rec](const QString& url) { rec.urls.push_back(url); };
  o.messageBox = [&rec](QWidget*, const QString& text) { rec.messages.push_back(text); };
  o.confirm = [&rec](QWidget*, const QString& text) {
    rec.confirmations.push_back(text);
    return rec.confirmAnswer;
  };
  o.startOnvifSearch = [&rec](int32_t flag, ZT_NET_SearchCallback cb, void* user) {
    rec.onvifFlags.push_back(flag);
    rec.onvifCallback = cb;
    rec.onvifUser = user;
    return rec.handleToReturn;
  };
  // A range typed into the window must not reach Pellora's real unicast search.
  o.startOnvifRangeSearch = [&rec](uint32_t first, uint32_t last, int32_t perSecond, ZT_NET_SearchCallback cb,
                                   void* user) {
    rec.onvifRanges.push_back({first, last, perSecond});
    rec.onvifRangeCallback = cb;
    rec.onvifRangeUser = user;
    return rec.rangeHandleToReturn;
  };
  o.stopOnvifSearch = [&rec](void* handle) {
    rec.stoppedSearches.push_back(handle);
    return int32_t{1};
  };
  o.exitProcess = [&rec](int code) { rec.exits.push_back(code); };
  platform::setRestartHook(
      [&rec](platform::RestartKind kind, const std::string&, const std::vector<std::string>& argv) {
        rec.restarts.push_back({kind, argv});
        return rec.restartSucceeds;
      });
  return o;
}

// A window in the given mode (the settings file is written first), initialised and shown.
struct TestWindow {
  // `libraries` stands in for Pellora and Quillet behind Modify IP (null: the real ones).
  explicit TestWindow(telvane::SearchMode mode, bool softMode = false, const std::string& profileText = "",
                      telvane::IDeviceLibraries* libraries = nullptr) {
    writeText(dir.file("Account.ini"),
              std::string("[SEARCHTYPE]\r\nTYPE=") + (mode == telvane::SearchMode::New ? "1" : "0") + "\r\n");
    if (!profileText.empty()) writeText(dir.file("Telvane.ini"), profileText);
    telvane::KestrinDlgOptions options = testOptions(rec, dir, softMode);
    options.deviceLibraries = libraries;
    window = std::make_unique<telvane::CKestrinDlg>(std::move(options));
    window->initDialog();
    window->show();
    QApplication::processEvents();
  }
  ~TestWindow() {
    window.reset();
    platform::setRestartHook({});
    // Messages posted to the window after it went away are dropped with it.
    QApplication::processEvents();
  }
  telvane::CSortListCtrl& list() const { return *window->deviceList(); }
  template <typename T>
  T* control(int id) const {
    return qobject_cast<T*>(window->control(id));
  }

  TestDir dir;
  Recorder rec;
  std::unique_ptr<telvane::CKestrinDlg> window;
};

// Rows in the two layouts.
inline std::vector<std::string> oldRow(const std::string& ip, const std::string& mask, const std::string& port,
                                       const std::string& name = "Cam") {
  return {"", "IPCAMERA", name, ip, mask, "00:11:22:33:44:55", port, "554", "1"};
}

inline std::vector<std::string> newRow(const std::string& ip, const std::string& dhcp, const std::string& type,
                                       const std::string& port = "80", const std::string& name = "Cam") {
  return {"",          "IPCAMERA",          name, "V5.1.28.5", ip,  "255.255.0.0", "10.1.0.254",
          "10.1.0.53", "00:11:22:33:44:55", port, "554",       "4", dhcp,          type};
}

inline void addRow(telvane::CSortListCtrl& list, std::vector<std::string> row) {
  row[0] = std::to_string(list.rowCount() + 1);
  list.appendRow(std::move(row));
}

// Centre of a row in the list's viewport.
inline QPoint rowPoint(telvane::CSortListCtrl& list, int row) {
  return QPoint(list.columnViewportPosition(1) + 5, list.rowViewportPosition(row) + list.rowHeight(row) / 2);
}

// Whether a cell of the list shows its text whole: the view's own delegate measures it against
// the column (the grid line takes a pixel of it).
inline bool cellShowsInFull(const telvane::CSortListCtrl& list, int row, int column) {
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.font = list.font();
  option.fontMetrics = QFontMetrics(list.font());
  const QModelIndex index = list.model()->index(row, column);
  const int needed = list.itemDelegate()->sizeHint(option, index).width() + (list.showGrid() ? 1 : 0);
  return needed <= list.columnWidth(column);
}

}  // namespace guitest
