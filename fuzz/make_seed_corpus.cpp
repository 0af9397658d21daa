// Writes the seed corpora of the harnesses from what the simulated devices really send: their
// discovery replies, web answers, WS-Discovery and SOAP answers and device-library frames, plus
// the captured ONVIF answers of tests/fixtures/onvif.
//
//   fuzz_seed_corpus OUTPUT_DIR [ONVIF_FIXTURES_DIR]
//
// OUTPUT_DIR/<harness>/ receives one file per seed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "outside/brennic/brennic_wire.h"
#include "outside/miravon/device_queries.h"
#include "outside/miravon/session_requests.h"
#include "outside/quillet/quillet_wire.h"
#include "platform/icmp_echo.h"
#include "sim/discovery_responder.h"
#include "sim/onvif_device_service.h"
#include "sim/sim_device.h"
#include "telvane/discovery/change_wire_format.h"
#include "telvane/discovery/wire_format.h"

namespace fs = std::filesystem;

namespace {

// Writes one file per seed into root/harness, named seed-1, seed-2 and so on in the order of add.
// The directory is created when the object is built. Numbering starts at 1 for each Corpus, so a
// rerun overwrites seeds of the same name.
class Corpus {
 public:
  Corpus(fs::path root, const std::string& harness) : dir_(std::move(root) / harness) { fs::create_directories(dir_); }
  void add(const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ / ("seed-" + std::to_string(++count_)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void add(const std::string& text) { add(std::vector<uint8_t>(text.begin(), text.end())); }
  // The prefix byte becomes the seed's first byte; below it carries the path or answer selector of
  // the discovery seeds.
  void add(uint8_t prefix, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), prefix);
    add(bytes);
  }
  int count() const { return count_; }

 private:
  fs::path dir_;
  int count_ = 0;
};

// Three devices cover different field shapes. b and c are copies of a, so they keep its gateway,
// DNS and leading MAC bytes and differ only where set. b is a DHCP NVR with a text MAC, a
// multibyte name and a 65-character firmware. c is a decoder with a 63-character name and
// onvifAuthReads set.
std::vector<sim::SimDevice> devices() {
  std::vector<sim::SimDevice> out;
  sim::SimDevice a;
  a.address = 0x0A010101;
  a.gateway = 0x0A01FFFE;
  a.dns = 0x08080808;
  a.mac = {0x00, 0x1A, 0x2B, 0x00, 0x01, 0x01};
  a.name = "Front Door";
  out.push_back(a);

  sim::SimDevice b = a;
  b.address = 0x0A010102;
  b.mac[5] = 2;
  b.kind = "NVR";
  b.type = 650;
  b.dhcp = true;
  b.channels = 16;
  b.httpPort = 8080;
  b.macText = "00-1a-2b-00-01-02";
  b.name = std::string("\xC7\xB0\xC3\xC5", 4);  // CP936 text
  b.firmware = std::string(65, 'F');            // as long as the field takes
  out.push_back(b);

  sim::SimDevice c = a;
  c.address = 0x0A010103;
  c.mac[5] = 3;
  c.kind = "DECODER";
  c.type = 950;
  c.name = std::string(63, 'n');  // a name that does not fit the list's buffer
  c.onvifAuthReads = true;
  out.push_back(c);
  return out;
}

// For each device, the old, probe and param replies are added under path bytes 0, 1 and 2, each
// whole and cut to 60 bytes. Every reply must therefore be at least 60 bytes long. Path 3 carries
// ParamModify answers, giving 3 × 3 × 2 + 4 = 22 seeds.
void discoveryReplies(const fs::path& root) {
  namespace w = telvane::wire;
  Corpus c(root, "discovery_reply_fuzzer");
  for (const sim::SimDevice& d : devices()) {
    std::vector<uint8_t> replies[] = {sim::buildOldReply(d), sim::buildProbeReply(d), sim::buildParamReply(d)};
    for (uint8_t path = 0; path < 3; ++path) {
      c.add(path, replies[path]);
      // A short datagram: the rest counts as zero.
      c.add(path, std::vector<uint8_t>(replies[path].begin(), replies[path].begin() + 60));
    }
  }
  // The device's answer to ParamModify: accepted, wrong password, something else, too short.
  for (uint8_t result : {w::param_modify_answer::kAccepted, w::param_modify_answer::kWrongPassword, uint8_t{7}}) {
    // 64 zero bytes with only the header and the result byte written, so every other field reads
    // as zero.
    std::vector<uint8_t> answer(64, 0);
    w::writeHeader(answer, w::kNewHeader, w::kTypeParamModify);
    answer[w::param_modify_answer::kResult] = result;
    c.add(3, answer);
  }
  // Thirteen bytes, too short to hold a ParamModify answer.
  c.add(3, std::vector<uint8_t>(13, 's'));
  std::printf("discovery_reply_fuzzer: %d seeds\n", c.count());
}

void webAnswers(const fs::path& root) {
  // The web interface's answers as the simulator writes them (sim/web_server.cpp).
  auto answer = [](const std::string& status, const std::string& body, bool keepOpen) {
    return "HTTP/1.1 " + status +
           "\r\nServer: telvane-devsim\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + (keepOpen ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n" + body;
  };
  Corpus c(root, "http_response_fuzzer");
  const std::string answers[] = {
      answer("200 OK", "paratest=authority\r\n", false),
      answer("200 OK", "getserialnum=SN001A2B000101\r\n", true),
      answer("401 Unauthorized", "", false),
      answer("404 Not Found", "", false),
      answer("200 OK", "upgradeprocess=50\r\n", false),
      "HTTP/1.0 200 OK\n\nbare line feeds",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
  };
  // Ending byte 0 is Close (0 % 3) and a piece count of 0, with no answer bytes after them.
  c.add(std::vector<uint8_t>{0, 0});  // closed without a word
  // Per the HTTP harness's input format, byte 0 % 3 picks the ending and byte 1 % 16 the piece
  // count. {0,0} is Close with no pieces. {1,1,1} is Silence with one piece of 1, so every receive
  // delivers a single byte. {2,3,7,1,200} is Reset with pieces 7, 1 and 200 cycled. That gives 1 +
  // 7 × 3 = 22 seeds.
  for (const std::string& a : answers) {
    // At once, dripped a byte at a time, and in odd pieces that then go quiet or reset.
    std::vector<uint8_t> whole{0, 0};
    whole.insert(whole.end(), a.begin(), a.end());
    c.add(whole);
    std::vector<uint8_t> dripped{1, 1, 1};
    dripped.insert(dripped.end(), a.begin(), a.end());
    c.add(dripped);
    std::vector<uint8_t> pieces{2, 3, 7, 1, 200};
    pieces.insert(pieces.end(), a.begin(), a.end());
    c.add(pieces);
  }
  std::printf("http_response_fuzzer: %d seeds\n", c.count());
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Per device, one ProbeMatches answering fuzzcommon::kProbeMessageId goes to probes. Ten
// device-service answers and one Media GetProfiles answer go to soap, so soap holds 33 seeds
// before any fixtures.
void onvifAnswers(const fs::path& root, const std::optional<fs::path>& fixtures) {
  Corpus probes(root, "probe_matches_fuzzer");
  Corpus soap(root, "soap_answer_fuzzer");
  for (const sim::SimDevice& d : devices()) {
    probes.add(sim::buildProbeMatches(d, fuzzcommon::kProbeMessageId));
    const std::string url = sim::onvifServiceUrl(d);
    for (const char* op :
         {"GetSystemDateAndTime", "GetDeviceInformation", "GetCapabilities", "GetServices", "GetNetworkInterfaces",
          "GetNetworkDefaultGateway", "GetDNS", "GetNetworkProtocols", "GetScopes", "SetNetworkInterfaces"})
      soap.add(sim::answerDeviceRequest(d, miravon::buildDeviceRequest(op, std::nullopt), url).body);
    soap.add(sim::answerDeviceRequest(
                 d, miravon::buildServiceRequest(miravon::Service::Media, "GetProfiles", std::nullopt, ""), url)
                 .body);
  }
  // The fixtures directory is optional; a missing path or a non-directory is skipped without a
  // message.
  if (fixtures && fs::is_directory(*fixtures)) {
    // Captured answers; the WS-Discovery ones are made to answer the harness's Probe.
    const std::regex relates("(RelatesTo[^>]*>)[^<]*(<)");
    for (const auto& entry : fs::directory_iterator(*fixtures)) {
      if (entry.path().extension() != ".xml") continue;
      std::string text = readFile(entry.path());
      soap.add(text);
      // Every .xml fixture is a SOAP seed. Those mentioning ProbeMatch are also rewritten as Probe
      // answers.
      if (text.find("ProbeMatch") != std::string::npos)
        probes.add(std::regex_replace(text, relates, std::string("$1") + fuzzcommon::kProbeMessageId + "$2"));
    }
  }
  std::printf("probe_matches_fuzzer: %d seeds\nsoap_answer_fuzzer: %d seeds\n", probes.count(), soap.count());
}

// The six files cover these cases: upper-case CRLF text; lower-case names with spaces around '=';
// TYPE under another section; a repeated section whose later TYPE holds trailing junk; a key
// before any section with an unterminated header; and an empty file.
void settingsFiles(const fs::path& root) {
  Corpus c(root, "ini_file_fuzzer");
  for (const char* text :
       {"[SEARCHTYPE]\r\nTYPE=1\r\n", "[searchtype]\nType = 0\n", "; comment\n[Other]\nTYPE=5\n",
        "[SEARCHTYPE]\r\n\r\n[ListCtrls]\r\nWidths=40,60\r\n[SEARCHTYPE]\r\nTYPE=-3x\r\n", "TYPE=1\n[SEARCHTYPE", ""})
    c.add(std::string(text));
  std::printf("ini_file_fuzzer: %d seeds\n", c.count());
}

void progressPages(const fs::path& root) {
  // The simulator's page is "process=<value><br>"; others end in a line feed, carry more lines or
  // print numbers in odd forms.
  Corpus c(root, "progress_report_fuzzer");
  for (const char* text : {"process=0<br>",
                           "process=40<br>",
                           "process=37.9<br>",
                           "process=100<br>",
                           "process=101<br>",
                           "process=-10<br>",
                           "process=70",
                           "status=1<br>process=30<br>",
                           "process=60\nprocess=80<br>",
                           "process=  25\r\n",
                           "process=1e1<br>",
                           "process=+8<br>",
                           "process=.5<br>",
                           "process=0x40<br>",
                           "process=inf<br>",
                           "process=1e400<br>",
                           "process=1e-400<br>",
                           "upgradeprocess=50\r\n",
                           "no report",
                           ""})
    c.add(std::string(text));
  std::printf("progress_report_fuzzer: %d seeds\n", c.count());
}

void icmpDatagrams(const fs::path& root) {
  // Our identifier, then the datagram: the reply to our request behind headers of 5, 6 and 15
  // words, another process's reply, our own request looped back, an unreachable message quoting
  // our request, and cut-off datagrams.
  Corpus c(root, "icmp_reply_fuzzer");
  const uint16_t id = 0x1234;
  const auto request = platform::buildEchoRequest(id, 0xA1B2C3D4);
  // Builds the identifier (least significant byte first) and then a datagram. The datagram has a
  // header of words 32-bit words, with protocol byte 9 set to 1 and option bytes 20 and up set to
  // 1. Then comes the echo request with its type and identifier overwritten, cut to keep bytes.
  auto datagram = [&](unsigned words, uint8_t type, uint16_t identifier, size_t keep) {
    std::vector<uint8_t> d(4u * words, 0);
    if (words > 0) {  // with no header at all, the ICMP message's first byte names a length of 0
      d[0] = static_cast<uint8_t>(0x40 | words);
      d[9] = 1;  // ICMP
    }
    // With 5 words the header is exactly 20 bytes and this loop does nothing.
    for (size_t i = 20; i < d.size(); ++i) d[i] = 1;  // NOP options
    d.insert(d.end(), request.begin(), request.end());
    d[4u * words] = type;
    d[4u * words + 4] = static_cast<uint8_t>(identifier & 0xFF);
    d[4u * words + 5] = static_cast<uint8_t>(identifier >> 8);
    // keep = SIZE_MAX (the whole constant) leaves the datagram intact.
    d.resize(std::min(d.size(), keep));
    d.insert(d.begin(), {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8)});
    return d;
  };
  const size_t whole = SIZE_MAX;
  for (unsigned words : {5u, 6u, 15u}) c.add(datagram(words, platform::kIcmpEchoReply, id, whole));
  // The identifier with its bytes swapped, so both bytes differ in position from ours.
  c.add(datagram(5, platform::kIcmpEchoReply, 0x3412, whole));
  c.add(datagram(5, platform::kIcmpEchoRequest, id, whole));
  c.add(datagram(5, 3, id, whole));
  // 28 bytes is a 20-byte header plus exactly the 8-byte ICMP header. The next seed, at 27, is one
  // byte short of it.
  c.add(datagram(5, platform::kIcmpEchoReply, id, 28));
  c.add(datagram(5, platform::kIcmpEchoReply, id, 27));
  c.add(datagram(0, platform::kIcmpEchoReply, id, whole));
  // The identifier alone: an empty datagram.
  c.add(std::vector<uint8_t>{0x34, 0x12});
  std::printf("icmp_reply_fuzzer: %d seeds\n", c.count());
}

// One seed per call: the chunking value as its first byte, then every frame's encoding back to
// back in order.
template <typename Frame>
void addStream(Corpus& c, uint8_t chunking, const std::vector<Frame>& frames,
               std::vector<uint8_t> (*encode)(const Frame&)) {
  std::vector<uint8_t> stream{chunking};
  for (const Frame& f : frames) {
    std::vector<uint8_t> b = encode(f);
    stream.insert(stream.end(), b.begin(), b.end());
  }
  c.add(stream);
}

// Each library gets its own corpus. The full session goes in at four chunking values, then a
// refused login, then the client's login, update start and end frames. That makes six seeds per
// harness.
void deviceLibraryFrames(const fs::path& root) {
  {
    namespace q = quillet::wire;
    Corpus c(root, "quillet_frame_fuzzer");
    std::vector<uint8_t> net;
    q::putNetParams(net, {0x0A010101, 0xFFFF0000, 0x0A01FFFE, 0x08080808, 80, 554, false});
    const std::vector<q::Frame> session = {
        {q::kLogin | q::kReplyBit, 1, q::encodeResult(q::kOk)},
        {q::kGetNet | q::kReplyBit, 2, q::encodeResult(q::kOk, net)},
        {q::kStatus, 0, q::encodeStatus({q::kReceived, 32768})},
        {q::kStatus, 0, q::encodeStatus({q::kWriting, 50})},
        {q::kStatus, 0, q::encodeStatus({q::kFinished, 0})},
    };
    for (uint8_t chunking : {0, 1, 5, 64}) addStream(c, chunking, session, &q::encode);
    addStream(c, 0, std::vector<q::Frame>{{q::kLogin | q::kReplyBit, 1, q::encodeResult(q::kBadCredentials)}},
              &q::encode);
    addStream(c, 3,
              std::vector<q::Frame>{{q::kLogin, 1, q::encodeLogin({"admin", "admin", 80, 1})},
                                    {q::kUpgradeBegin, 2, q::encodeUpgradeBegin({1000, "fw.bin"})},
                                    {q::kUpgradeEnd, 3, std::vector<uint8_t>(32, 0xAB)}},
              &q::encode);
    std::printf("quillet_frame_fuzzer: %d seeds\n", c.count());
  }
  {
    namespace b = brennic::wire;
    Corpus c(root, "brennic_frame_fuzzer");
    const std::vector<b::Frame> session = {
        {b::kChallenge, 0, std::vector<uint8_t>(b::kNonceSize, 0x5A)},
        {b::kLogin | b::kReplyBit, 1, b::encodeStatus(b::kOk)},
        {b::kInfo | b::kReplyBit, 2,
         b::encodeStatus(b::kOk, b::encodeInfo({"Front Door", "IPC", "V1", "SN1", 0x0A010101, 4, 300}))},
        {b::kNotice, 0, b::encodeNotice({b::kReceived, 49152, ""})},
        {b::kNotice, 0, b::encodeNotice({b::kMessage, 3, "writing flash"})},
        {b::kNotice, 0, b::encodeNotice({b::kUpdateDone, 0, ""})},
    };
    for (uint8_t chunking : {0, 1, 5, 64}) addStream(c, chunking, session, &b::encode);
    addStream(c, 0, std::vector<b::Frame>{{b::kLogin | b::kReplyBit, 1, b::encodeStatus(b::kDenied)}}, &b::encode);
    addStream(c, 2,
              std::vector<b::Frame>{{b::kLogin, 1, b::encodeLogin({"admin", {}})},
                                    {b::kUpdateBegin, 2, b::encodeUpdateBegin({1000, "fw.bin"})},
                                    {b::kUpdateEnd, 3, std::vector<uint8_t>(32, 0xAB)}},
              &b::encode);
    std::printf("brennic_frame_fuzzer: %d seeds\n", c.count());
  }
}

}  // namespace

// Exits with 2 when no output directory is given. Each generator writes only into its own
// subdirectory, so the call order only sets the order of the printed counts.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [ONVIF_FIXTURES_DIR]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  std::optional<fs::path> fixtures;
  if (argc > 2) fixtures = argv[2];
  discoveryReplies(root);
  webAnswers(root);
  onvifAnswers(root, fixtures);
  settingsFiles(root);
  deviceLibraryFrames(root);
  progressPages(root);
  icmpDatagrams(root);
  return 0;
}
