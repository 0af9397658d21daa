// The search exports with a fake ONVIF library behind them: what reaches the caller's callback,
// and what the ONVIF library is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pellora/miravon_calls.h"
#include "pellora/pellora.h"
#include "pellora/search_bridge.h"

namespace {

// The fake library records the calls and keeps the callback so a test can play Miravon.
struct FakeMiravon {
  // fakeStart writes this value into the descriptor's ID word, and fakeStop records it from there.
  // Tests change it before a start so that each search gets its own ID.
  int32_t nextId = 41;
  // Holds the callback and context of the most recent start only, so deliver reaches only the
  // search that was started last.
  QvSearchCallback callback = nullptr;
  void* context = nullptr;
  // Stays -1 until a start records the flag it was given.
  int32_t flag = -1;
  // A copy of the descriptor taken before fakeStart writes the ID, so it shows what the bridge
  // passed in.
  std::vector<int32_t> startDescriptorSeen;
  std::vector<int32_t> stoppedIds;
  std::vector<int32_t> waitArgs;
  int initCalls = 0;
  // A value no other fake returns, so a test can tell that ZT_NET_Cleanup hands back the library's
  // own result.
  int32_t cleanupResult = 77;
};
// The fakes are plain functions with no context argument, so they reach the fixture's state
// through this pointer. It is set only between SetUp and TearDown.
FakeMiravon* g_fake = nullptr;

int32_t fakeInit(int32_t) {
  ++g_fake->initCalls;
  return 0;
}
int32_t fakeCleanup(int32_t) { return g_fake->cleanupResult; }
// Records the arguments in the order the library receives them and returns 5, so a test can tell
// that the export passes that result through.
int32_t fakeWait(int32_t reserved, int32_t wait, int32_t limit, int32_t retry) {
  g_fake->waitArgs = {reserved, wait, limit, retry};
  return 5;
}
int32_t fakeStart(int32_t* descriptor, int32_t flag, QvSearchCallback cb, void* context) {
  // Copies the words before writing the ID, so the copy shows the bridge's descriptor untouched.
  g_fake->startDescriptorSeen.assign(descriptor, descriptor + QV_SEARCH_DESCRIPTOR_WORDS);
  descriptor[QV_SEARCH_DESCRIPTOR_ID] = g_fake->nextId;
  g_fake->flag = flag;
  g_fake->callback = cb;
  g_fake->context = context;
  return 0;
}
// The bridge must pass back the same descriptor whose ID word fakeStart filled, so the ID recorded
// here shows which search was stopped.
int32_t fakeStop(int32_t* descriptor) {
  g_fake->stoppedIds.push_back(descriptor[QV_SEARCH_DESCRIPTOR_ID]);
  return 0;
}
const pellora::MiravonCalls kFakeCalls{fakeInit, fakeCleanup, fakeWait, fakeStart, fakeStop};

struct Received {
  std::vector<std::vector<uint8_t>> records;  // copies, as a caller must make them
  int ends = 0;
  void* user = nullptr;
};

// A non-null record is copied as raw bytes, sizeof(OnvifResult) of them, so tests can compare byte
// by byte after the callback returns. A null record counts as one end report.
void collect(const OnvifResult* record, void* user) {
  auto* r = static_cast<Received*>(user);
  if (record) {
    const auto* b = reinterpret_cast<const uint8_t*>(record);
    r->records.emplace_back(b, b + sizeof(OnvifResult));
  } else {
    ++r->ends;
  }
}

// Miravon's record with every byte set to a pattern, so that each zeroed or copied byte shows.
std::vector<uint8_t> patternedRecord() {
  std::vector<uint8_t> rec(sizeof(QvDeviceRecord));
  // Each byte is 0x20 + (i*7)%90, which stays within 0x20..0x79 and is never zero; for example
  // i=13 gives 0x20+1. Any zero in the output therefore means the bridge cleared that byte.
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(0x20 + (i * 7) % 90);
  return rec;
}

class SearchBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    // Installs the fake before any export runs; TearDown undoes both steps in reverse order.
    pellora::setMiravonCalls(&kFakeCalls);
  }
  void TearDown() override {
    pellora::setMiravonCalls(nullptr);
    g_fake = nullptr;
  }
  // Plays Miravon: calls the bridge callback as Miravon would.
  void deliver(int32_t type, std::vector<uint8_t>* record) {
    // The callback receives a pointer to a pointer to the record's bytes, or null in place of that
    // pointer-to-pointer when there is no record.
    void* pointer = record ? record->data() : nullptr;
    fake_.callback(123, type, record ? &pointer : nullptr, fake_.context);
  }
  FakeMiravon fake_;
};

// A search's handle must carry the ID the library wrote at start, because stop reports that ID
// back. Changing nextId to 9 before the second start shows that the ID is not fixed: the stops
// record 41 and then 9.
TEST_F(SearchBridge, StartPassesZeroedDescriptorFlagAndKeepsTheSearchIdForStop) {
  Received got;
  void* handle = ZT_NET_StartSearchDevice(1, collect, &got);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(fake_.startDescriptorSeen, std::vector<int32_t>(QV_SEARCH_DESCRIPTOR_WORDS, 0));
  EXPECT_EQ(fake_.flag, 1);
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  EXPECT_EQ(fake_.stoppedIds, std::vector<int32_t>{41});

  fake_.nextId = 9;
  handle = ZT_NET_StartSearchDevice(0, collect, &got);
  EXPECT_EQ(fake_.flag, 0);
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  EXPECT_EQ(fake_.stoppedIds, (std::vector<int32_t>{41, 9}));
}

TEST_F(SearchBridge, FoundDeviceBecomesType900WithOnlyTheCopiedFields) {
  Received got;
  void* handle = ZT_NET_StartSearchDevice(0, collect, &got);
  std::vector<uint8_t> rec = patternedRecord();
  deliver(QV_SEARCH_DEVICE_FOUND, &rec);
  ASSERT_EQ(got.records.size(), 1u);
  const std::vector<uint8_t>& out = got.records[0];
  // Fixes the size of the caller's record at 1192 bytes, so the offsets in the table below stay
  // valid.
  ASSERT_EQ(out.size(), 1192u);

  struct Range {
    size_t from, to;  // [from, to)
    bool copied;
  };
  // Everything not copied is zero, except the type word.
  const Range ranges[] = {
      {0, 4, false},       {8, 24, false},  // reserved, MAC
      {24, 56, true},                       // mask, gateway
      {56, 120, true},                      // name
      {120, 1144, true},                    // address block, whole
      {1144, 1148, true},                   // port
      {1148, 1180, false},                  // DNS
      {1180, 1184, false},                  // channels
      {1184, 1188, false},                  // DHCP and reserved
      {1188, 1192, true},                   // carried word
  };
  // Together the ranges cover every byte except the type word at 4..8. Copied bytes must equal the
  // source byte at the same offset, and every other byte must be zero.
  for (const Range& r : ranges)
    for (size_t i = r.from; i < r.to; ++i) ASSERT_EQ(out[i], r.copied ? rec[i] : 0) << "byte " << i;
  int32_t type;
  // memcpy reads the word without an unaligned access, in host byte order.
  std::memcpy(&type, out.data() + 4, 4);
  EXPECT_EQ(type, 900);
  ZT_NET_StopSearchDevice(handle);
}

TEST_F(SearchBridge, AddressBlockBeyondTheAddressTerminatorIsCarried) {
  Received got;
  void* handle = ZT_NET_StartSearchDevice(0, collect, &got);
  std::vector<uint8_t> rec(sizeof(QvDeviceRecord), 0);
  const char ip[] = "10.1.1.7";
  // sizeof ip is 9, so the address and its terminator take bytes 120..128 and the tail starts at
  // 129, past the first terminator.
  std::memcpy(rec.data() + 120, ip, sizeof ip);
  const char tail[] = "http://10.1.1.7:8000/onvif/device_service";
  std::memcpy(rec.data() + 120 + sizeof ip, tail, sizeof tail);
  // A marker at the last byte of the 120..1144 block, so the test shows the whole block is copied
  // and not only up to the first terminator.
  rec[1143] = 0xAB;  // last byte of the block
  deliver(QV_SEARCH_DEVICE_FOUND, &rec);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(got.records[0].data() + 120), "10.1.1.7");
  EXPECT_STREQ(reinterpret_cast<const char*>(got.records[0].data() + 120 + sizeof ip), tail);
  EXPECT_EQ(got.records[0][1143], 0xAB);
  ZT_NET_StopSearchDevice(handle);
}

TEST_F(SearchBridge, EndReportsNullAndOtherTypesNothing) {
  Received got;
  void* handle = ZT_NET_StartSearchDevice(0, collect, &got);
  std::vector<uint8_t> rec = patternedRecord();
  // None of these types may give either a record or an end report.
  for (int32_t type : {0, 1, 6, 9, 900, -1}) deliver(type, &rec);
  EXPECT_TRUE(got.records.empty());
  EXPECT_EQ(got.ends, 0);
  deliver(QV_SEARCH_ENDED, nullptr);
  EXPECT_EQ(got.ends, 1);
  EXPECT_TRUE(got.records.empty());
  // A found-device message without its record reports nothing rather than reading through null.
  deliver(QV_SEARCH_DEVICE_FOUND, nullptr);
  EXPECT_TRUE(got.records.empty());
  ZT_NET_StopSearchDevice(handle);
}

TEST_F(SearchBridge, UserPointerReachesTheCallback) {
  // static because only a lambda without captures converts to the plain function pointer the
  // export takes.
  static void* seenUser = nullptr;
  int marker = 0;
  void* handle = ZT_NET_StartSearchDevice(
      0, [](const OnvifResult*, void* user) { seenUser = user; }, &marker);
  deliver(QV_SEARCH_ENDED, nullptr);
  EXPECT_EQ(seenUser, &marker);
  ZT_NET_StopSearchDevice(handle);
}

TEST_F(SearchBridge, NullCallbackSearchRunsAndStops) {
  // With no callback, deliveries must not fail, and stop must still reach the library once.
  void* handle = ZT_NET_StartSearchDevice(1, nullptr, nullptr);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> rec = patternedRecord();
  deliver(QV_SEARCH_DEVICE_FOUND, &rec);
  deliver(QV_SEARCH_ENDED, nullptr);
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  EXPECT_EQ(fake_.stoppedIds.size(), 1u);
}

TEST_F(SearchBridge, StopAfterTheEndReportStillStopsAndReturnsZero) {
  Received got;
  void* handle = ZT_NET_StartSearchDevice(0, collect, &got);
  // After the end report the handle is still live, and stop still passes ID 41 to the library.
  deliver(QV_SEARCH_ENDED, nullptr);
  EXPECT_EQ(got.ends, 1);
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  EXPECT_EQ(fake_.stoppedIds, std::vector<int32_t>{41});
}

TEST_F(SearchBridge, SeveralSearchesKeepTheirOwnCallbacks) {
  Received a, b;
  void* ha = ZT_NET_StartSearchDevice(0, collect, &a);
  // Saved before the second start replaces fake_.callback and fake_.context, so the first search
  // can still be reached.
  QvSearchCallback cbA = fake_.callback;
  void* ctxA = fake_.context;
  fake_.nextId = 42;
  void* hb = ZT_NET_StartSearchDevice(0, collect, &b);
  std::vector<uint8_t> rec = patternedRecord();
  void* p = rec.data();
  // Each search's context leads only to its own Received: a's record stays out of b, and b's end
  // stays out of a.
  cbA(0, QV_SEARCH_DEVICE_FOUND, &p, ctxA);
  deliver(QV_SEARCH_ENDED, nullptr);  // the second search
  EXPECT_EQ(a.records.size(), 1u);
  EXPECT_EQ(a.ends, 0);
  EXPECT_EQ(b.records.size(), 0u);
  EXPECT_EQ(b.ends, 1);
  ZT_NET_StopSearchDevice(hb);
  // Stopped in reverse order of starting, showing that each handle keeps its own ID whatever the
  // order.
  ZT_NET_StopSearchDevice(ha);
  EXPECT_EQ(fake_.stoppedIds, (std::vector<int32_t>{42, 41}));
}

TEST_F(SearchBridge, StopWithNullHandleDoesNothing) {
  // A null handle returns 0 and never reaches the library.
  EXPECT_EQ(ZT_NET_StopSearchDevice(nullptr), 0);
  EXPECT_TRUE(fake_.stoppedIds.empty());
}

TEST_F(SearchBridge, FrameCallsReachTheLibrary) {
  // Startup returns 1 although the fake init returns 0.
  EXPECT_EQ(ZT_NET_Startup(), 1);
  EXPECT_EQ(fake_.initCalls, 1);
  EXPECT_EQ(ZT_NET_SetWaitTime(5, 0, 10), 5);
  // Wait time 5, limit 0 and interval 10 reach the library after a leading 0 word.
  EXPECT_EQ(fake_.waitArgs, (std::vector<int32_t>{0, 5, 0, 10}));
  EXPECT_EQ(ZT_NET_Cleanup(), 77);
}

}  // namespace

namespace {

struct FakeRange {
  uint32_t first = 0;
  uint32_t last = 0;
  int32_t perSecond = 0;
  int calls = 0;
};
FakeRange g_range;

int32_t fakeStartRange(int32_t* descriptor, uint32_t first, uint32_t last, int32_t perSecond, QvSearchCallback cb,
                       void* context) {
  // Counts calls, so a range the bridge refuses shows up as no call at all.
  g_range = {first, last, perSecond, g_range.calls + 1};
  // Hands on to fakeStart with flag -1, so the descriptor, ID, callback and context are recorded
  // just as for a multicast search.
  return fakeStart(descriptor, -1, cb, context);
}

}  // namespace

TEST_F(SearchBridge, RangeSearchGivesItsAddressesAndRateAndIsStoppedLikeAnySearch) {
  // A copy of the fake table with only the range entry set, used for this test alone.
  pellora::MiravonCalls calls = kFakeCalls;
  calls.startSearchDeviceRange = fakeStartRange;
  pellora::setMiravonCalls(&calls);
  // g_range is global and outlives each test, so it is reset before use.
  g_range = {};
  Received got;
  fake_.nextId = 57;
  void* handle = ZT_NET_StartSearchDeviceRange(0x0A020001, 0x0A0200FE, 250, collect, &got);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(g_range.calls, 1);
  EXPECT_EQ(g_range.first, 0x0A020001u);
  EXPECT_EQ(g_range.last, 0x0A0200FEu);
  EXPECT_EQ(g_range.perSecond, 250);
  EXPECT_EQ(fake_.startDescriptorSeen, std::vector<int32_t>(QV_SEARCH_DESCRIPTOR_WORDS, 0));
  // Its results and end reach the caller as a multicast search's do.
  std::vector<uint8_t> rec = patternedRecord();
  deliver(QV_SEARCH_DEVICE_FOUND, &rec);
  deliver(QV_SEARCH_ENDED, nullptr);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.ends, 1);
  EXPECT_EQ(ZT_NET_StopSearchDevice(handle), 0);
  EXPECT_EQ(fake_.stoppedIds, std::vector<int32_t>{57});
  // A range that ends before it begins starts nothing and gives no handle to stop.
  EXPECT_EQ(ZT_NET_StartSearchDeviceRange(0x0A0200FE, 0x0A020001, 250, collect, &got), nullptr);
  EXPECT_EQ(g_range.calls, 1);
}
