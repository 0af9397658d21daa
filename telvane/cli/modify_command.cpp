#include "telvane/cli/modify_command.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "platform/ipv4.h"
#include "telvane/cli/modify_session.h"

namespace telvane::cli {

namespace {

const CLI::Validator kIpv4(
    [](std::string& text) { return platform::parseIpv4(text) ? std::string() : "not a dotted IPv4 address: " + text; },
    "IPV4", "IPv4");

std::optional<uint32_t> address(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return platform::parseIpv4(text);
}

std::optional<std::string> port(int value) {
  if (value < 0) return std::nullopt;
  return std::to_string(value);
}

}  // namespace

void addModifyCommand(CLI::App& app, int& exitCode) {
  struct Flags {
    std::string select;
    std::string mode = "new";
    int waitMs = 3000;
    bool noOnvif = false;
    std::string ip, mask, gateway, dns, dhcp;
    int httpPort = -1;
    int rtspPort = -1;
    std::optional<std::string> user, password;
    bool yes = false;
  };
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd = app.add_subcommand(
      "modify", "Search, select the device listed at an address and change its network settings (Modify IP)");
  cmd->add_option("--select", flags->select, "The \"IP address\" of the listed device to change")
      ->required()
      ->check(kIpv4);
  cmd->add_option("--mode", flags->mode, "Search mode: old or new (default new)")->check(CLI::IsMember({"old", "new"}));
  cmd->add_option("--wait", flags->waitMs, "Milliseconds to collect replies after the requests are sent")
      ->check(CLI::Range(0, 600000));
  cmd->add_flag("--no-onvif", flags->noOnvif, "Leave out the ONVIF search (new mode; ONVIF devices are not listed)");
  cmd->add_option("--ip", flags->ip, "New IP address")->check(kIpv4);
  cmd->add_option("--mask", flags->mask, "New subnet mask")->check(kIpv4);
  cmd->add_option("--gateway", flags->gateway, "New gateway")->check(kIpv4);
  cmd->add_option("--dns", flags->dns, "New DNS server")->check(kIpv4);
  cmd->add_option("--dhcp", flags->dhcp, "DHCP on or off")->check(CLI::IsMember({"on", "off"}));
  cmd->add_option("--http-port", flags->httpPort, "New HTTP port")->check(CLI::Range(0, 65535));
  cmd->add_option("--rtsp-port", flags->rtspPort, "New RTSP port")->check(CLI::Range(0, 65535));
  cmd->add_option("--user", flags->user, "User name (default as a click fills it)");
  cmd->add_option("--password", flags->password, "Password");
  cmd->add_flag("--yes", flags->yes,
                "Answer OK when asked whether to go on with a gateway outside the address's segment (without it "
                "the question is asked on a terminal, and answered Cancel otherwise)");
  cmd->callback([flags, &exitCode] {
    ModifyOptions options;
    options.search.mode = flags->mode == "old" ? SearchMode::Old : SearchMode::New;
    options.search.waitMs = flags->waitMs;
    options.search.onvif = !flags->noOnvif;
    options.select = flags->select;
    options.ip = address(flags->ip);
    options.mask = address(flags->mask);
    options.gateway = address(flags->gateway);
    options.dns = address(flags->dns);
    if (!flags->dhcp.empty()) options.dhcp = flags->dhcp == "on";
    options.httpPort = port(flags->httpPort);
    options.rtspPort = port(flags->rtspPort);
    options.user = flags->user;
    options.password = flags->password;
    options.confirm = flags->yes               ? ConfirmAnswer::Ok
                      : ::isatty(STDIN_FILENO) ? ConfirmAnswer::AskTerminal
                                               : ConfirmAnswer::Cancel;
    CCliModifySession session(options, std::cout, std::cerr, std::cin);
    exitCode = session.run();
  });
}

}  // namespace telvane::cli
