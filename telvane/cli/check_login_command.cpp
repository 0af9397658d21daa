/*
 * Registers the check-login subcommand. Its flags land in a shared Flags block that the parse
 * fills and the callback reads. The callback turns them into web login inputs, asks VerifyWebLogin
 * once, and maps the answer to a printed word and to the exit code.
 */
#include "telvane/cli/check_login_command.h"

#include <iostream>
#include <memory>

#include "platform/ipv4.h"
#include "telvane/netconfig/web_login.h"

namespace telvane::cli {

void addCheckLoginCommand(CLI::App& app, int& exitCode) {
  struct Flags {
    std::string ip;
    int port = 80;
    std::string user;
    std::string password;
    std::string model = "unknown";
  };
  // Held by shared_ptr because the callback outlives this function, and CLI11 writes the parsed
  // values into this block before the callback runs.
  auto flags = std::make_shared<Flags>();
  CLI::App* cmd = app.add_subcommand("check-login", "Check a user name and password against a device's web interface");
  cmd->add_option("--ip", flags->ip, "Device address (dotted IPv4)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            // A CLI11 validator passes a value when it returns an empty string; any other text
            // becomes the error message.
            return platform::parseIpv4(text) ? std::string() : "not a dotted IPv4 address: " + text;
          },
          "IPV4", "IPv4"));
  cmd->add_option("--port", flags->port, "The device's HTTP port")->required()->check(CLI::Range(1, 65535));
  cmd->add_option("--user", flags->user, "User name")->required();
  cmd->add_option("--password", flags->password, "Password (an empty password is refused without asking)")->required();
  cmd->add_option("--model", flags->model,
                  "The device's Model text as listed (an empty text is refused without asking; default \"unknown\")");
  cmd->callback([flags, &exitCode] {
    WebLoginInputs inputs;
    inputs.user = flags->user;
    inputs.password = flags->password;
    inputs.currentAddress = flags->ip;
    inputs.listedHttpPort = std::to_string(flags->port);
    inputs.model = flags->model;
    std::string token;
    // Only a return of exactly 1 counts as accepted. Any other value prints "refused" and sets
    // exit 1.
    int accepted = VerifyWebLogin(inputs, token, nullptr);
    std::cout << (accepted == 1 ? "accepted" : "refused") << std::endl;
    exitCode = accepted == 1 ? 0 : 1;
  });
}

}  // namespace telvane::cli
