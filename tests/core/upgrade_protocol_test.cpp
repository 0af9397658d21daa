// The pieces of the TCP upgrade that need no device: the command text, the final reply's result
// code, the upload progress, port texts, the package reader, and the flashing progress poll
// against a scripted web client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "telvane/upgrade/package_file.h"
#include "telvane/upgrade/tcp_upgrade.h"
#include "telvane/upgrade/upgrade_progress_poll.h"
#include "telvane/webaccess/base64.h"
#include "telvane/webaccess/http_request.h"

namespace telvane {
namespace {

// The package length goes between "@" signs in decimal, cut to its low 32 bits, so 4294967296 + 5
// is announced as 5.
TEST(UpgradeCommand, AnnouncesTheLow32BitsOfTheLength) {
  EXPECT_EQ(upgradeCommandText(1), "CMD:UPGRADE MCTP/1.0 CS\n@1@\nEND\n");
  EXPECT_EQ(upgradeCommandText(4294967295ULL), "CMD:UPGRADE MCTP/1.0 CS\n@4294967295@\nEND\n");
  EXPECT_EQ(upgradeCommandText(4294967296ULL + 5), "CMD:UPGRADE MCTP/1.0 CS\n@5@\nEND\n");
}

// The code is the number between the first two "@" signs. A space before it and trailing
// characters after its digits are accepted, while no digits or a number beyond int give
// kUpgradeNoResultCode.
TEST(FinalReply, ResultCodeTable) {
  struct Case {
    const char* reply;
    int result;
  };
  const Case cases[] = {
      {"@0@", kUpgradeOk},
      {"UPGRADE:@0@\nEND\n", kUpgradeOk},
      {"@7@", 7},
      {"result @12@ @0@", 12},  // the first pair counts
      {"@-3@", -3},
      {"@ 5@", 5},
      {"@0", kUpgradeNoResultCode},  // a single "@"
      {"0@", kUpgradeNoResultCode},
      {"OK", kUpgradeNoResultCode},
      {"", kUpgradeNoResultCode},
      {"@@", kUpgradeNoResultCode},  // two "@" but no code between them
      {"@OK@", kUpgradeNoResultCode},
      {"@99999999999@", kUpgradeNoResultCode},
      {"@42x@", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(resultFromFinalReply(c.reply), c.result) << '"' << c.reply << '"';
}

// The upload fills 0–50 of the bar, half the sent share, truncated: 1279 of 2560 is 24.98 and
// shows as 24, while 1280 gives exactly 25.
TEST(UploadProgress, RunsFromZeroToFiftyIn64BitArithmetic) {
  EXPECT_EQ(uploadProgress(1, 1), 50);
  EXPECT_EQ(uploadProgress(1280, 2560), 25);
  EXPECT_EQ(uploadProgress(1279, 2560), 24);
  EXPECT_EQ(uploadProgress(0, 100), 0);
  // 32-bit arithmetic would overflow sent * 100 long before a 4 GiB package is through.
  const uint64_t big = 6ULL * 1024 * 1024 * 1024;
  EXPECT_EQ(uploadProgress(big / 2, big), 25);
  EXPECT_EQ(uploadProgress(big, big), 50);
}

// portNumber reads an optional sign and leading digits like a decimal conversion; resolve then
// refuses ports outside 0–65535 and an empty host, but accepts port 0.
TEST(PortText, ReadsLikeADecimalConversion) {
  EXPECT_EQ(portNumber("80"), 80);
  EXPECT_EQ(portNumber("8080abc"), 8080);
  EXPECT_EQ(portNumber("abc"), 0);
  EXPECT_EQ(portNumber(""), 0);
  EXPECT_EQ(portNumber("-1"), -1);
  EXPECT_FALSE(CTcpUpgradeLink::resolve("127.0.0.1", 70000));
  EXPECT_FALSE(CTcpUpgradeLink::resolve("127.0.0.1", -1));
  EXPECT_FALSE(CTcpUpgradeLink::resolve("", 80));
  auto e = CTcpUpgradeLink::resolve("127.0.0.1", 0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->address, 0x7F000001u);
  EXPECT_EQ(e->port, 0);
}

// Below 100 the plain stream waits open-endedly for the device to go down, and from 100 on it
// waits for the device to come back up, matching the method table's 0–99 and 300–499 ranges.
TEST(PlainStreamWait, ChosenByTypeCode) {
  EXPECT_EQ(plainStreamWait(0), RebootWaitKind::OpenEndedDown);
  EXPECT_EQ(plainStreamWait(99), RebootWaitKind::OpenEndedDown);
  EXPECT_EQ(plainStreamWait(100), RebootWaitKind::Up);
  EXPECT_EQ(plainStreamWait(300), RebootWaitKind::Up);
  EXPECT_EQ(plainStreamWait(499), RebootWaitKind::Up);
}

TEST(ResultMessage, EveryFailureIsUploadFailed) {
  EXPECT_STREQ(upgradeResultMessage(kUpgradeOk), "");
  // Every nonzero code, including a device's own 7 and -1, shows the same text.
  for (int code : {kUpgradeFileUnreadable, kUpgradeFileEmpty, kUpgradeUnresolved, kUpgradeSocketFailed,
                   kUpgradeConnectFailed, kUpgradeNoCommandReply, kUpgradeChunkNotSent, kUpgradeCommandNotSent,
                   kUpgradeNoResultCode, kUpgradeProgressStalled, kUpgradeNeverWentDown, 7, -1})
    EXPECT_STREQ(upgradeResultMessage(code), "Upload file failed!") << code;
}

// A uniquely named file holding the given bytes, removed when the object goes out of scope.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    char name[] = "/tmp/telvane-package-XXXXXX";
    // mkstemp creates the file under a unique name; its descriptor is closed at once and the
    // content is written through an ofstream in binary mode.
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PackageFile, ReadsInSmallPiecesAcrossItsBuffer) {
  std::string content;
  // Two buffers plus 777 bytes force reads across buffer edges and a short last read; the bytes
  // follow i * 7 mod 251, so the pattern does not line up with the buffer size.
  for (size_t i = 0; i < CPackageFile::kReadBufferSize * 2 + 777; ++i) content += static_cast<char>(i * 7 % 251);
  TempFile f(content);
  CPackageFile package;
  ASSERT_TRUE(package.open(f.path()));
  EXPECT_EQ(package.size(), content.size());
  std::string back;
  std::vector<uint8_t> piece(1280);
  while (size_t n = package.read(piece)) back.append(reinterpret_cast<char*>(piece.data()), n);
  EXPECT_EQ(back, content);
  // Once at the end it keeps returning 0.
  EXPECT_EQ(package.read(piece), 0u);
}

// An empty path, a directory and a missing file fail to open, while an empty file opens with size
// 0, leaving emptiness for the caller to refuse.
TEST(PackageFile, RefusesWhatIsNotAReadableFile) {
  CPackageFile package;
  EXPECT_FALSE(package.open(""));
  EXPECT_FALSE(package.open("/tmp"));
  EXPECT_FALSE(package.open("/nonexistent/telvane/package.bin"));
  TempFile empty("");
  ASSERT_TRUE(package.open(empty.path()));
  EXPECT_EQ(package.size(), 0u);
}

// ---- flashing progress poll ----

TEST(ProgressReport, ParsingTable) {
  // n is the first "process=" value read as a decimal number, truncated toward zero and held to
  // the int range, with hex, inf and nan read as 0. The bar's value is 50 + n / 2 in integer
  // arithmetic: 37.9 gives 37 and then 50 + 18 = 68, -10 gives 45, and 2147483647 gives
  // 1073741873.
  struct Case {
    const char* body;
    int n;
    int progress;
  };
  const Case cases[] = {
      {"process=40<br>", 40, 70},
      {"process=99<br>", 99, 99},
      {"process=100<br>", 100, 100},
      {"process=101<br>", 101, 100},
      {"process=102<br>", 102, 101},
      {"process=37.9<br>", 37, 68},
      {"process=-10<br>", -10, 45},
      {"process=0<br>", 0, 50},
      {"no report here", 0, 50},
      {"", 0, 50},
      {"process=60\nprocess=80<br>", 60, 80},
      {"process=  25<br>", 25, 62},
      {"process=abc<br>", 0, 50},
      {"process=<br>", 0, 50},
      {"process=70", 70, 85},
      {"status=1<br>process=30<br>", 30, 65},
      {"process=1e1<br>", 10, 55},
      {"process=0x40<br>", 0, 50},  // decimal only
      {"process=inf<br>", 0, 50},   // not a number
      {"process=nan<br>", 0, 50},
      {"process=1e400<br>", 2147483647, 1073741873},  // held to the int range, not undefined
      {"process=1e-400<br>", 0, 50},
      {"process=+8<br>", 8, 54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseProcessReport(c.body), c.n) << c.body;
    EXPECT_EQ(progressFromReport(parseProcessReport(c.body)), c.progress) << c.body;
  }
}

// Numbers too small or too large for a double whatever their exponent says: hundreds of zeros
// after the point make a value below 1, not a huge one, and zeros in front change nothing.
TEST(ProgressReport, NumbersBeyondADoubleWithoutExponent) {
  // "1" followed by 400 zeros with e-392 is 10^400 × 10^-392 = 100000000, so the digits and the
  // exponent count together before any limit applies.
  const std::string zeros(400, '0');
  struct Case {
    std::string value;
    int n;
  };
  const Case cases[] = {
      {"0." + zeros + "1", 0},
      {"." + zeros + "7", 0},
      {"-0." + zeros + "1", 0},
      {"0." + zeros + "1e5", 0},
      {"0." + zeros + "1e500", 2147483647},
      {"1" + zeros, 2147483647},
      {"-1" + zeros, -2147483647 - 1},
      {zeros + "1" + zeros, 2147483647},
      {zeros + "42", 42},
      {"1" + zeros + "e-500", 0},
      {"1" + zeros + "e-392", 100000000},
  };
  for (const Case& c : cases) EXPECT_EQ(parseProcessReport("process=" + c.value + "<br>"), c.n) << c.value;
}

// The poll asks vb.htm at the device's address and web port, naming the user and the
// upgradeprocess query.
TEST(ProgressReport, PollAddress) {
  EXPECT_EQ(progressPollUrl({"10.1.0.20", "8081", "vexar", "pw"}),
            "http://10.1.0.20:8081/vb.htm?setuser=vexar&upgradeprocess");
}

// A web client that answers from a script: one (header, body) per request, the last one repeated;
// a header of "" makes the request fail.
class ScriptedHttp : public CHttpRequest {
 public:
  struct Answer {
    std::string header;
    std::string body;
  };
  explicit ScriptedHttp(std::vector<Answer> script) : script_(std::move(script)) {}
  // Records each URL and token, then answers from the script; the other arguments are ignored.
  int SendRequest(const char* url, const char*, const char*, long, HttpResult* result, const char* token) override {
    urls.push_back(url);
    tokens.push_back(token);
    const Answer& a = script_[std::min(calls++, script_.size() - 1)];
    if (a.header.empty()) return 1;
    result->header = a.header;
    result->body = a.body;
    result->bodyLength = a.body.size();
    return 0;
  }
  size_t calls = 0;
  std::vector<std::string> urls;
  std::vector<std::string> tokens;

 private:
  std::vector<Answer> script_;
};

struct PollRun {
  PollOutcome outcome;
  std::vector<int> shown;  // every progress value the sink heard of
  // The progress value when the poll ended.
  int last;
};

// Starts the progress at 50, as an upload leaves it, so shown always begins with 50; the sink
// records a value only when it differs from the last one, so repeats collapse.
PollRun poll(ScriptedHttp& http, UpgradeTimings timings, const std::string& password = "pw") {
  std::vector<int> shown;
  CTcpUpgradeProgress progress([&](const TcpUpgradeProgress& p) {
    if (shown.empty() || shown.back() != p.progress) shown.push_back(p.progress);
  });
  progress.set(50);  // what the upload left
  CStopSignal stop;
  PollOutcome outcome = runProgressPoll({"10.1.0.20", "80", "vexar", password}, http, progress, stop, timings);
  return {outcome, shown, progress.value()};
}

// A 1 ms cycle and a 200 ms stall limit keep a stalled run short.
UpgradeTimings fastTimings() {
  UpgradeTimings t;
  t.cycleMs = 1;
  t.stallLimitMs = 200;
  return t;
}

// The refused request keeps 50, and the 401 answer's report is not used, so 90 never shows. Then
// 40 shows 70, a body without a report counts as 0 and shows 50, and 102 shows 101, which is not
// completion. Finally 37.9 shows 68, and 101 shows 100 and ends the poll.
TEST(ProgressPoll, FollowsTheReportsUntilOneHundred) {
  const std::string ok = "HTTP/1.1 200 OK\r\n\r\n";
  ScriptedHttp http({{"", ""},  // refused: the bar keeps the upload's 50
                     {"HTTP/1.1 401 Unauthorized\r\n\r\n", "process=90<br>"},
                     {ok, "process=40<br>"},
                     {ok, "nothing"},
                     {ok, "process=102<br>"},
                     {ok, "process=37.9<br>"},
                     {ok, "process=101<br>"},
                     {ok, "process=40<br>"}});
  PollRun r = poll(http, fastTimings());
  EXPECT_EQ(r.outcome, PollOutcome::Completed);
  EXPECT_EQ(r.shown, (std::vector<int>{50, 70, 50, 101, 68, 100}));
  EXPECT_EQ(r.last, 100);
  EXPECT_EQ(http.calls, 7u);  // nothing asked after completion
  for (const auto& url : http.urls) EXPECT_EQ(url, "http://10.1.0.20:80/vb.htm?setuser=vexar&upgradeprocess");
  // The token is the base64 of "user:password".
  EXPECT_EQ(http.tokens.front(), base64Encode("vexar:pw"));
}

TEST(ProgressPoll, AnEmptyPasswordStillSendsUserAndColon) {
  ScriptedHttp http(std::vector<ScriptedHttp::Answer>{{"HTTP/1.1 200 OK\r\n\r\n", "process=100<br>"}});
  PollRun r = poll(http, fastTimings(), "");
  EXPECT_EQ(r.outcome, PollOutcome::Completed);
  EXPECT_EQ(http.tokens.front(), base64Encode("vexar:"));
}

// When the progress does not change for the stall limit, the poll ends as Stalled after at least
// 200 ms; a report above 100 stays at 101 and never completes.
TEST(ProgressPoll, EndsAsStalledWhenTheProgressStopsMoving) {
  struct Case {
    const char* name;
    std::vector<ScriptedHttp::Answer> script;
  };
  const Case cases[] = {
      {"device gone", {{"", ""}}},
      {"stuck report", {{"HTTP/1.1 200 OK\r\n\r\n", "process=60<br>"}}},
      {"report above 100", {{"HTTP/1.1 200 OK\r\n\r\n", "process=102<br>"}}},
  };
  for (const Case& c : cases) {
    ScriptedHttp http(c.script);
    auto start = std::chrono::steady_clock::now();
    PollRun r = poll(http, fastTimings());
    EXPECT_EQ(r.outcome, PollOutcome::Stalled) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << c.name;
    EXPECT_NE(r.last, 100) << c.name;
  }
}

TEST(ProgressPoll, MovingProgressKeepsItGoingPastTheStallLimit) {
  // Each answer changes the progress, so the run (51 cycles, about 1 s) outlasts the stall limit
  // and completes. The limit stays well above one cycle so a loaded machine cannot trip it.
  std::vector<ScriptedHttp::Answer> script;
  // Reports 0, 2, …, 100 give 51 answers and bar values 50, 51, …, 100, a new value each cycle.
  for (int n = 0; n <= 100; n += 2) script.push_back({"HTTP/1.1 200 OK\r\n\r\n", "process=" + std::to_string(n)});
  ScriptedHttp http(script);
  UpgradeTimings t = fastTimings();
  t.cycleMs = 20;
  t.stallLimitMs = 400;
  PollRun r = poll(http, t);
  EXPECT_EQ(r.outcome, PollOutcome::Completed);
  EXPECT_EQ(r.last, 100);
}

// A stop requested before the run starts ends it as Stopped, here with default timings.
TEST(ProgressPoll, AStopEndsIt) {
  ScriptedHttp http(std::vector<ScriptedHttp::Answer>{{"", ""}});
  CTcpUpgradeProgress progress;
  CStopSignal stop;
  stop.request();
  EXPECT_EQ(runProgressPoll({"10.1.0.20", "80", "vexar", "pw"}, http, progress, stop, UpgradeTimings{}),
            PollOutcome::Stopped);
}

}  // namespace
}  // namespace telvane
