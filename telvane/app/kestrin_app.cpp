/*
 * Starts the program: probes the network layer with one datagram socket, reads the soft-mode flag
 * from the arguments, then builds the QApplication and the main window, runs it modally and
 * destroys it. The exit code is 1 only when the probe fails.
 */
#include "telvane/app/kestrin_app.h"

#include <QApplication>
#include <cstdio>

#include "platform/udp_socket.h"
#include "telvane/app/kestrin_dlg.h"

namespace telvane {

CKestrinApp::CKestrinApp(int& argc, char** argv) : argc_(argc), argv_(argv) {}

int CKestrinApp::softModeFromArguments(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments[0] == "-Soft" ? 1 : 0;
}

bool CKestrinApp::platformReady() {
  platform::SocketHandle s = platform::createUdpSocket();
  if (s == platform::kInvalidSocket) return false;
  platform::closeSocket(s);
  return true;
}

int CKestrinApp::run() {
  // Without a network layer there is nothing the program could do: end at once, as it always has.
  if (!platformReady()) {
    std::fprintf(stderr, "telvane: the network layer cannot be used (no datagram socket)\n");
    return 1;
  }
  // The program name is skipped: "telvane -Soft" gives {"-Soft"} and soft mode 1, while "telvane
  // -Soft x" gives 0.
  std::vector<std::string> arguments(argv_ + (argc_ > 0 ? 1 : 0), argv_ + argc_);
  softMode_ = softModeFromArguments(arguments);

  QApplication application(argc_, argv_);
  QApplication::setApplicationName(QStringLiteral("Telvane"));

  KestrinDlgOptions options;
  options.softMode = softMode_ != 0;
  auto window = std::make_unique<CKestrinDlg>(std::move(options));
  window->initDialog();
  window->runModal();
  // The window is destroyed while the QApplication, which holds argc_ by reference, still exists.
  window.reset();
  return 0;
}

}  // namespace telvane
