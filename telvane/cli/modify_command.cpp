/*
 * Registers the modify subcommand, whose flags fill one shared Flags block. The callback checks
 * the flag combinations and then either hands the flags to runBatch, which builds
 * BatchModifyOptions for CCliBatchModifySession, or builds ModifyOptions for a single
 * CCliModifySession. Each argument error throws a CLI11 ValidationError through badArguments
 * before any session is built, and main reports it with exit 2. On both paths an empty text or a
 * negative number means "not given" and becomes an unset optional.
 */
#include "telvane/cli/modify_command.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

#include "platform/ipv4.h"
#include "telvane/cli/batch_modify_session.h"
#include "telvane/cli/modify_session.h"

namespace telvane::cli {

namespace {

const CLI::Validator kIpv4(
    [](std::string& text) { return platform::parseIpv4(text) ? std::string() : "not a dotted IPv4 address: " + text; },
    "IPV4", "IPv4");

// An empty flag yields nullopt. Non-empty text has already passed kIpv4, so parseIpv4 succeeds
// here.
std::optional<uint32_t> address(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return platform::parseIpv4(text);
}

// -1 is the flag default for "not given". The range check allows 0 to 65535, so any non-negative
// value is a real port, 0 included.
std::optional<std::string> port(int value) {
  if (value < 0) return std::nullopt;
  return std::to_string(value);
}

// Splits at every comma and keeps empty pieces: "a,,b" gives three items, "" gives one empty item,
// and "a," gives "a" then "". The loop runs while start <= size, so a trailing comma still yields
// its empty last item. The address and MAC checks in runBatch then refuse the empty items.
std::vector<std::string> commaList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Six two-digit hexadecimal groups separated by ':' or '-'.
bool isMacText(const std::string& text) {
  // 17 is six digit pairs plus five separators. Separators sit where i % 3 == 2 (positions 2, 5,
  // 8, 11 and 14), and a text mixing ':' and '-' passes.
  if (text.size() != 17) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool separator = i % 3 == 2;
    if (separator ? (text[i] != ':' && text[i] != '-') : !std::isxdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// The device list shows MACs with ':'.
std::string listedMacText(std::string text) {
  // This lets a MAC typed with '-' match the listed text.
  std::replace(text.begin(), text.end(), '-', ':');
  return text;
}

// Being [[noreturn]], it can end a check like a return. ValidationError is a ParseError, so main
// prints it and exits 2.
[[noreturn]] void badArguments(const std::string& why) { throw CLI::ValidationError("modify", why); }

// The defaults mean "not given": empty strings, -1 for the ports and the verify wait, and unset
// optionals for user and password.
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
  bool batch = false;
  std::string selectMac, startIp;
  bool json = false;
  bool noVerify = false;
  int verifyWaitMs = -1;
};

ConfirmAnswer confirmAnswer(bool yes) {
  // --yes always answers OK. Without it, the question goes to the user only when stdin is a
  // terminal; piped or redirected input answers Cancel.
  return yes ? ConfirmAnswer::Ok : ::isatty(STDIN_FILENO) ? ConfirmAnswer::AskTerminal : ConfirmAnswer::Cancel;
}

// All flag combinations are checked first and the options filled next, so the session is built and
// run only with valid arguments.
int runBatch(const Flags& f) {
  if (f.startIp.empty()) badArguments("--batch needs --start-ip");
  if (!f.ip.empty()) badArguments("--ip does not go with --batch (the addresses come from --start-ip)");
  if (!f.dhcp.empty() || f.httpPort >= 0 || f.rtspPort >= 0)
    badArguments("--dhcp, --http-port and --rtsp-port do not go with --batch (each device keeps its ports)");
  BatchModifyOptions options;
  // The literal "all" selects every listed device. Any other text is a comma list of addresses,
  // checked one by one here because --select has no kIpv4 validator.
  if (f.select == "all") {
    options.selectAll = true;
  } else if (!f.select.empty()) {
    for (const std::string& item : commaList(f.select)) {
      if (!platform::parseIpv4(item)) badArguments("--select: not a dotted IPv4 address: " + item);
      options.selectAddresses.push_back(item);
    }
  }
  // Unlike the single-device path, batch mode accepts --select and --select-mac together.
  if (!f.selectMac.empty())
    for (const std::string& item : commaList(f.selectMac)) {
      if (!isMacText(item)) badArguments("--select-mac: not a MAC address: " + item);
      options.selectMacs.push_back(listedMacText(item));
    }
  options.search.mode = f.mode == "old" ? SearchMode::Old : SearchMode::New;
  options.search.waitMs = f.waitMs;
  options.search.onvif = !f.noOnvif;
  // Dereferenced without a check: the text was required non-empty above, and kIpv4 validated it
  // during parse.
  options.startIp = *platform::parseIpv4(f.startIp);
  options.mask = address(f.mask);
  options.gateway = address(f.gateway);
  options.dns = address(f.dns);
  // An unset --user keeps the "vexar" default of BatchModifyOptions, and an unset --password keeps
  // the empty string.
  if (f.user) options.user = *f.user;
  if (f.password) options.password = *f.password;
  options.confirm = confirmAnswer(f.yes);
  options.json = f.json;
  options.verify = !f.noVerify;
  // -1 means no --verify-wait was given and keeps the 5000 ms default; 0 is taken as a real wait.
  if (f.verifyWaitMs >= 0) options.verifyWait = std::chrono::milliseconds(f.verifyWaitMs);
  CCliBatchModifySession session(options, std::cout, std::cerr, std::cin);
  return session.run();
}

}  // namespace

void addModifyCommand(CLI::App& app, int& exitCode) {
  // Shared for the same reason as in check-login: the callback outlives this function.
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd = app.add_subcommand(
      "modify", "Search, select the device listed at an address and change its network settings (Modify IP)");
  cmd->add_option("--select", flags->select,
                  "The \"IP address\" of the listed device to change; with --batch a comma-separated list (every "
                  "device listed at each address) or all");
  cmd->add_option("--select-mac", flags->selectMac,
                  "The \"MAC\" of the listed device to change (devices sharing an address are listed one by one); "
                  "with --batch a comma-separated list");
  cmd->add_flag("--batch", flags->batch,
                "Change every selected device in list order, giving consecutive addresses from --start-ip");
  cmd->add_option("--start-ip", flags->startIp, "With --batch: the first device's new address")->check(kIpv4);
  cmd->add_flag("--json", flags->json, "With --batch: one JSON object per device");
  cmd->add_flag("--no-verify", flags->noVerify,
                "With --batch: skip the search after the batch that checks each device whose change gets no answer "
                "(\"Modify Success\" then only says that the change was sent)");
  cmd->add_option("--verify-wait", flags->verifyWaitMs,
                  "With --batch: milliseconds the search after the batch waits for those devices (default 5000)")
      ->check(CLI::Range(0, 600000));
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
    // Everything is checked before the search: a wrong argument sends nothing.
    if (flags->select.empty() && flags->selectMac.empty()) badArguments("--select or --select-mac is required");
    if (flags->batch) {
      exitCode = runBatch(*flags);
      return;
    }
    // Everything from here down applies only to a single device.
    if (!flags->select.empty() && !flags->selectMac.empty()) badArguments("give --select or --select-mac, not both");
    if (!flags->select.empty() && !platform::parseIpv4(flags->select))
      badArguments("--select: not a dotted IPv4 address: " + flags->select);
    if (!flags->selectMac.empty() && !isMacText(flags->selectMac))
      badArguments("--select-mac: not a MAC address: " + flags->selectMac);
    // Flags that only batch mode uses are refused here rather than silently ignored.
    if (!flags->startIp.empty() || flags->json || flags->noVerify || flags->verifyWaitMs >= 0)
      badArguments("--start-ip, --json, --no-verify and --verify-wait go with --batch");
    ModifyOptions options;
    options.search.mode = flags->mode == "old" ? SearchMode::Old : SearchMode::New;
    options.search.waitMs = flags->waitMs;
    options.search.onvif = !flags->noOnvif;
    options.select = flags->select;
    // An empty --select-mac stays empty after the replace, and run then selects by address.
    options.selectMac = listedMacText(flags->selectMac);
    options.ip = address(flags->ip);
    options.mask = address(flags->mask);
    options.gateway = address(flags->gateway);
    options.dns = address(flags->dns);
    // An empty --dhcp leaves options.dhcp unset; IsMember has already limited the value to on or
    // off.
    if (!flags->dhcp.empty()) options.dhcp = flags->dhcp == "on";
    options.httpPort = port(flags->httpPort);
    options.rtspPort = port(flags->rtspPort);
    options.user = flags->user;
    options.password = flags->password;
    options.confirm = confirmAnswer(flags->yes);
    CCliModifySession session(options, std::cout, std::cerr, std::cin);
    exitCode = session.run();
  });
}

}  // namespace telvane::cli
