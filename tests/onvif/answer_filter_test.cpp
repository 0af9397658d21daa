// Which ProbeMatches a search takes: only answers to its own Probe, never an address on this host,
// each device once at its address, and no more devices than the search's bound.
#include "outside/miravon/answer_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "outside/miravon/probe_message.h"
#include "platform/ipv4.h"
#include "sim/onvif_device_service.h"

namespace {

using namespace miravon;

// The MessageID that most filters here are built with. Each case's RelatesTo is compared against
// it, including a copy in upper case and a copy with one extra character.
constexpr const char* kProbeId = "urn:uuid:6f1c2a4e-8d3b-4c7a-9e21-0b5d7f3a9c11";

// Turns dotted text into the numeric address that the filter and the ProbeMatch code use. Every
// text passed in here is a dotted IPv4 address.
uint32_t ip(const char* text) { return *platform::parseIpv4(text); }

// Builds a ProbeMatch with a fixed scope. A case then varies only what the filter looks at: the
// RelatesTo, the endpoint reference and the service addresses.
ProbeMatch match(const std::string& relatesTo, const std::string& endpoint, const std::string& xaddrs) {
  ProbeMatch m;
  m.relatesTo = relatesTo;
  m.endpoint = endpoint;
  m.xaddrs = xaddrs;
  m.scopes = "onvif://www.onvif.org/name/Cam";
  return m;
}

TEST(AnswerFilter, TakesOnlyAnswersToOurProbeAndNothingOnThisHost) {
  struct Case {
    const char* name;
    std::string relatesTo;
    const char* xaddrs;
    const char* from;
    // When listedIp is null the filter must refuse the answer. The url is then null as well and is
    // not read.
    const char* listedIp;  // nullptr: not taken
    const char* url;
  };
  const Case cases[] = {
      {"answer to our Probe", kProbeId, "http://10.1.1.5/onvif/device_service", "10.1.1.5", "10.1.1.5",
       "http://10.1.1.5/onvif/device_service"},
      {"identifier in upper case", "URN:UUID:6F1C2A4E-8D3B-4C7A-9E21-0B5D7F3A9C11", "http://10.1.1.5/x", "10.1.1.5",
       "10.1.1.5", "http://10.1.1.5/x"},
      {"answer to another Probe", "urn:uuid:6f1c2a4e-8d3b-4c7a-9e21-0b5d7f3a9c12", "http://10.1.1.5/x", "10.1.1.5",
       nullptr, nullptr},
      {"answer to no Probe", "", "http://10.1.1.5/x", "10.1.1.5", nullptr, nullptr},
      {"our identifier with a tail", std::string(kProbeId) + "0", "http://10.1.1.5/x", "10.1.1.5", nullptr, nullptr},
      {"answer from loopback", kProbeId, "http://10.1.1.5/x", "127.0.0.1", nullptr, nullptr},
      {"answer from 0.0.0.0", kProbeId, "http://10.1.1.5/x", "0.0.0.0", nullptr, nullptr},
      {"service on loopback: the answering address instead", kProbeId, "http://127.0.0.1:8000/onvif/device_service",
       "10.1.1.6", "10.1.1.6", "http://10.1.1.6/onvif/device_service"},
      {"service on 127.1.2.3 and 0.0.0.0", kProbeId, "http://127.1.2.3/a http://0.0.0.0:81/b", "10.1.1.6", "10.1.1.6",
       "http://10.1.1.6/onvif/device_service"},
      {"service named localhost or [::1]", kProbeId, "http://LocalHost:8000/a http://[::1]/b", "10.1.1.6", "10.1.1.6",
       "http://10.1.1.6/onvif/device_service"},
      {"loopback beside a real address", kProbeId, "http://127.0.0.1/a http://10.1.1.7:8080/b", "10.1.1.7", "10.1.1.7",
       "http://10.1.1.7:8080/b"},
  };
  // Each case gets a fresh filter with a bound of 16. Every case uses the same endpoint
  // "urn:uuid:dev", so a shared filter would refuse later cases as repeats.
  for (const Case& c : cases) {
    CAnswerFilter filter(kProbeId, 16);
    // `from` is the address the answer arrived from. In the loopback-service rows it is also the
    // address expected in the service's place.
    auto found = filter.take(match(c.relatesTo, "urn:uuid:dev", c.xaddrs), ip(c.from));
    if (!c.listedIp) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(platform::formatIpv4(found->address), c.listedIp) << c.name;
    EXPECT_EQ(found->url, c.url) << c.name;
  }
}

TEST(AnswerFilter, EachDeviceOnceAtItsAddressAndAStolenEndpointDoesNotReplaceIt) {
  CAnswerFilter filter(kProbeId, 16);
  const std::string real = "http://10.1.1.1:8000/onvif/device_service";
  // An impostor answers first with the real device's endpoint reference at another address.
  auto impostor =
      filter.take(match(kProbeId, "urn:uuid:real", "http://10.1.7.9:8000/onvif/device_service"), ip("10.1.7.9"));
  ASSERT_TRUE(impostor);
  // The endpoint is the same as the impostor's, but the answer comes from another address and must
  // still be taken. A device is therefore known by endpoint and address together.
  auto device = filter.take(match(kProbeId, "urn:uuid:real", real), ip("10.1.1.1"));
  ASSERT_TRUE(device) << "the real device was kept out by an earlier answer with its endpoint";
  EXPECT_EQ(device->url, real);
  // The same device again (a repeated answer, or one per host address) is not taken twice.
  EXPECT_FALSE(filter.take(match(kProbeId, "urn:uuid:real", real), ip("10.1.1.1")));
  // Without an endpoint reference the service address identifies the device.
  EXPECT_TRUE(filter.take(match(kProbeId, "", "http://10.1.1.2/x"), ip("10.1.1.2")));
  // Without an endpoint the service address is the key, so the same address answering again is
  // refused.
  EXPECT_FALSE(filter.take(match(kProbeId, "", "http://10.1.1.2/x"), ip("10.1.1.2")));
  // Three answers were taken: the impostor, the real device and the device without an endpoint.
  // The two repeats are not counted.
  EXPECT_EQ(filter.taken(), 3u);
}

TEST(AnswerFilter, SearchTakesAtMostItsBound) {
  CAnswerFilter filter(kProbeId, 100);
  size_t taken = 0;
  // All 1000 answers come from one address, but each has its own endpoint. Each is therefore a new
  // device, and only the bound of 100 stops the filter from taking it.
  for (int i = 0; i < 1000; ++i)
    if (filter.take(match(kProbeId, "urn:uuid:flood-" + std::to_string(i), "http://10.1.2.3/x"), ip("10.1.2.3")))
      ++taken;
  EXPECT_EQ(taken, 100u);
  EXPECT_TRUE(filter.full());
}

TEST(AnswerFilter, TheSimulatorsAnswerToOurProbeIsTaken) {
  // The simulated device copies the Probe's MessageID into RelatesTo, as WS-Discovery asks.
  const std::string id = newMessageId();
  std::string messageId;
  // probeWantsDevice reads the Probe built with `id` and hands back its MessageID through
  // `messageId`.
  ASSERT_TRUE(sim::probeWantsDevice(buildProbe(id), messageId));
  EXPECT_EQ(messageId, id);
  sim::SimDevice d;
  d.address = ip("10.1.1.9");
  auto matches = parseProbeMatches(sim::buildProbeMatches(d, messageId));
  ASSERT_EQ(matches.size(), 1u);
  // Both filters see the same answer. Only the filter built with the Probe's own id may take it.
  CAnswerFilter ours(id, 16), another(newMessageId(), 16);
  EXPECT_TRUE(ours.take(matches[0], d.address));
  EXPECT_FALSE(another.take(matches[0], d.address));
}

}  // namespace
