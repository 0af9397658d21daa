// telvane-cli upgrade --batch with wrong arguments: refused while the arguments are parsed (exit 2
// and the usage hint), before any search is sent. This runs outside the test bed, so as a second
// guard it runs the program in a network namespace of its own whenever it may create one: should a
// case ever get past the parser, its search stays there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

namespace {

struct BadBatch {
  const char* name;
  std::vector<std::string> args;
};

class CliBatchArguments : public testing::TestWithParam<BadBatch> {};

TEST_P(CliBatchArguments, RefusedWhileParsing) {
  // Both streams into one, to read the refusal.
  std::vector<std::string> argv = {"sh", "-c", "exec \"$@\" 2>&1", "sh"};
  if (::geteuid() == 0) argv.insert(argv.end(), {"unshare", "-n"});
  argv.push_back(testsupport::binDir() + "telvane-cli");
  argv.push_back("upgrade");
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  auto r = testsupport::runCommand(argv, 10000);
  EXPECT_EQ(r.exitCode, 2) << GetParam().name;
  // Only the parser's refusal prints the usage hint.
  EXPECT_NE(r.out.find("run telvane-cli --help for usage"), std::string::npos) << GetParam().name << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliBatchArguments,
    testing::Values(BadBatch{"address out of range", {"--batch", "--select", "10.1.1.300", "--file", "p"}},
                    BadBatch{"trailing comma", {"--batch", "--select", "10.1.1.3,", "--file", "p"}},
                    BadBatch{"empty item", {"--batch", "--select", "10.1.1.3,,10.1.1.4", "--file", "p"}},
                    BadBatch{"empty selection", {"--batch", "--select", "", "--file", "p"}},
                    BadBatch{"all in capitals", {"--batch", "--select", "ALL", "--file", "p"}},
                    BadBatch{"all among addresses", {"--batch", "--select", "10.1.1.3,all", "--file", "p"}},
                    BadBatch{"no package", {"--batch", "--select", "all"}},
                    BadBatch{"parallel zero", {"--batch", "--select", "all", "--file", "p", "--parallel", "0"}},
                    BadBatch{"parallel too many", {"--batch", "--select", "all", "--file", "p", "--parallel", "65"}},
                    BadBatch{"parallel not a number",
                             {"--batch", "--select", "all", "--file", "p", "--parallel", "four"}},
                    BadBatch{"parallel without batch", {"--select", "10.1.1.3", "--file", "p", "--parallel", "2"}},
                    BadBatch{"json without batch", {"--select", "10.1.1.3", "--file", "p", "--json"}},
                    BadBatch{"list without batch", {"--select", "10.1.1.3,10.1.1.4", "--file", "p"}},
                    BadBatch{"all without batch", {"--select", "all", "--file", "p"}},
                    BadBatch{"unknown mode", {"--batch", "--select", "all", "--file", "p", "--mode", "middle"}}),
    [](const testing::TestParamInfo<BadBatch>& param) {
      std::string name;
      for (char c : std::string(param.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
