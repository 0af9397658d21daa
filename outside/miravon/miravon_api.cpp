// Miravon's exported functions: library set-up, timing and the device search.
#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>

#include "outside/miravon/search_session.h"
#include "pellora/outside/miravon.h"

namespace {

constexpr int kDefaultWaitSeconds = 5;
// Upper bound for QvSetWaitTime: one hour, which gives at most 3600000 ms per search.
constexpr int kMaxWaitSeconds = 3600;

// Library-wide state shared by every exported call, with lock guarding all of its fields. searches
// maps each live search id to its session until a stop or cleanup takes it out.
struct Library {
  std::mutex lock;
  int waitSeconds = kDefaultWaitSeconds;
  int32_t lastId = 0;
  std::map<int32_t, std::shared_ptr<miravon::CSearchSession>> searches;
};

// A function-local static, so it is built on first use from whichever thread calls first.
Library& library() {
  static Library l;
  return l;
}

void initialiseHttpOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

extern "C" {

MIRAVON_API int32_t QvNetAccessInitialize(int32_t /*reserved*/) {
  initialiseHttpOnce();
  return 0;
}

MIRAVON_API int32_t QvNetAccessCleanup(int32_t /*reserved*/) {
  std::map<int32_t, std::shared_ptr<miravon::CSearchSession>> left;
  {
    std::lock_guard guard(library().lock);
    // Searches are taken out under the lock and stopped after it is released, so the lock is not
    // held while each one stops.
    left.swap(library().searches);
  }
  for (auto& [id, search] : left) search->stop();
  return 0;
}

MIRAVON_API int32_t QvSetWaitTime(int32_t /*reserved*/, int32_t waitSeconds, int32_t /*attemptLimit*/,
                                  int32_t /*retrySeconds*/) {
  // A wait of zero or less would end every search before any device could answer.
  if (waitSeconds <= 0 || waitSeconds > kMaxWaitSeconds) return -1;
  std::lock_guard guard(library().lock);
  library().waitSeconds = waitSeconds;
  return 0;
}

}  // extern "C"

namespace {

int32_t startSearch(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], miravon::SearchOptions options) {
  initialiseHttpOnce();
  try {
    std::shared_ptr<miravon::CSearchSession> search;
    {
      std::lock_guard guard(library().lock);
      Library& l = library();
      // Ids run from 1 to 0x7FFFFFFF and then wrap back to 1, so an id is never 0 or negative; a
      // descriptor of 0 marks a search that did not start.
      l.lastId = l.lastId >= 0x7FFFFFFF ? 1 : l.lastId + 1;
      options.id = l.lastId;
      options.waitMs = l.waitSeconds * 1000;
      search = std::make_shared<miravon::CSearchSession>(options);
      // The search is registered before start, so a stop can already find it while it runs.
      l.searches[options.id] = search;
    }
    descriptor[QV_SEARCH_DESCRIPTOR_ID] = options.id;
    if (!search->start()) {
      std::lock_guard guard(library().lock);
      library().searches.erase(options.id);
      descriptor[QV_SEARCH_DESCRIPTOR_ID] = 0;
      return -1;
    }
  } catch (...) {
    descriptor[QV_SEARCH_DESCRIPTOR_ID] = 0;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

MIRAVON_API int32_t QvStartSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], int32_t flag,
                                        QvSearchCallback callback, void* context) {
  if (!descriptor) return -1;
  miravon::SearchOptions options;
  options.everyInterface = flag != 0;
  options.callback = callback;
  options.context = context;
  return startSearch(descriptor, options);
}

MIRAVON_API int32_t QvStartSearchDeviceRange(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], uint32_t first,
                                             uint32_t last, int32_t perSecond, QvSearchCallback callback,
                                             void* context) {
  if (!descriptor) return -1;
  if (first > last) {
    descriptor[QV_SEARCH_DESCRIPTOR_ID] = 0;
    return -1;
  }
  miravon::SearchOptions options;
  // Both ends of the range are included, and a perSecond below 1 becomes 1.
  options.targets = miravon::UnicastTargets{first, last, perSecond < 1 ? 1 : perSecond};
  options.callback = callback;
  options.context = context;
  return startSearch(descriptor, options);
}

MIRAVON_API int32_t QvStopSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS]) {
  if (!descriptor) return -1;
  std::shared_ptr<miravon::CSearchSession> search;
  {
    std::lock_guard guard(library().lock);
    auto it = library().searches.find(descriptor[QV_SEARCH_DESCRIPTOR_ID]);
    // An unknown id, including one already stopped, fails with -1.
    if (it == library().searches.end()) return -1;
    // The session is moved out under the lock and stopped after it, so a concurrent stop of the
    // same id finds nothing.
    search = std::move(it->second);
    library().searches.erase(it);
  }
  search->stop();
  return 0;
}

}  // extern "C"
