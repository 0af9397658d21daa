// testbed: --sides 1
// A simulated camera's live stream as others see it: the npm `onvif` client connects and asks for
// the stream address (GetStreamUri), and ffprobe reads H.264 (and AAC) from that address.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/testbed_env.h"

using testsupport::ChildProcess;

namespace {

// Runs `command` through the shell and returns all it wrote to standard output, read 512 bytes at
// a time until EOF. Standard error is not captured. If popen fails the result is empty, and the
// ffprobe check below then reports ffprobe as missing.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(ThirdPartyStream, NpmClientGetsTheAddressAndFfprobeReadsTheStream) {
  if (!testsupport::insideTestbed()) GTEST_SKIP() << "runs only inside tests/netns/testbed";
  const std::string nodeDir = testsupport::sourceDir() + "/tests/netns/node";
  ASSERT_TRUE(std::filesystem::exists(nodeDir + "/node_modules/onvif"))
      << "the npm onvif client is not installed: run scripts/setup.sh";
  ASSERT_FALSE(run("command -v ffprobe").empty()) << "ffprobe is not installed: run scripts/setup.sh";
  ChildProcess sim(testsupport::inSide(1, {testsupport::binDir() + "telvane-devsim", "--interface", "eth0", "--count",
                                           "1", "--first-ip", "10.1.1.61", "--stream", "--stream-audio",
                                           "--stream-width", "320", "--stream-height", "240", "--duration", "60"}),
                   true);
  // Waits up to 10000 ms for the simulator to print "ready", so that the node client does not
  // connect before the device exists.
  ASSERT_TRUE(sim.waitForOutput("ready", 10000)) << sim.output();

  const std::string answer = run("cd '" + nodeDir +
                                 "' && node onvif_stream_uri.js --host 10.1.1.61 --port 8000 --user admin "
                                 "--password admin");
  // Parses with exceptions turned off. Output that is not JSON (for example a node stack trace)
  // becomes a discarded value instead of throwing, and the assertion can then print the raw
  // answer.
  auto doc = nlohmann::json::parse(answer, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << answer;
  ASSERT_TRUE(doc["uri"].is_string()) << answer;
  const std::string uri = doc["uri"];
  EXPECT_EQ(uri, "rtsp://10.1.1.61:554/stream1");
  EXPECT_EQ(doc["profiles"], nlohmann::json::array({"Profile_1"})) << answer;

  // timeout 20 stops a probe that stalls on the RTSP connection. csv=p=0 prints one
  // comma-separated line per stream without section names. The substring searches below therefore
  // pass whatever order the streams come in.
  const std::string probe =
      run("timeout 20 ffprobe -v error -rtsp_transport tcp -show_entries "
          "stream=codec_type,codec_name,width,height -of csv=p=0 '" +
          uri + "'");
  EXPECT_NE(probe.find("h264,video,320,240"), std::string::npos) << probe;
  EXPECT_NE(probe.find("aac,audio"), std::string::npos) << probe;
}

}  // namespace
