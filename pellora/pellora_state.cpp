/*
 * Keeps the process-wide session table and login timing behind one recursive mutex. Session
 * handles are table indices from 1 up; channel handles put the session index in the high 16 bits
 * and the channel in the low 16.
 */
#include "pellora/pellora_state.h"

#include <array>

namespace pellora {

namespace {

// Lives as long as the process, not only between start-up and clean-up: an export called out of
// order then finds an empty table instead of a destroyed lock.
struct State {
  // Recursive, so a thread already holding globalLock() can call these functions, which lock it
  // again.
  std::recursive_mutex lock;
  LoginTiming timing;
  // Value-initialized to null; a null entry marks a free slot.
  std::array<CClient*, kSessionSlots> sessions{};
};

State& state() {
  static State s;
  return s;
}

}  // namespace

std::recursive_mutex& globalLock() { return state().lock; }

LoginTiming loginTiming() {
  std::lock_guard guard(globalLock());
  return state().timing;
}

void setLoginTiming(LoginTiming timing) {
  std::lock_guard guard(globalLock());
  state().timing = timing;
}

int32_t addSession(CClient* session) {
  if (!session) return 0;
  std::lock_guard guard(globalLock());
  auto& table = state().sessions;
  // Starts at 1 so that 0 can mean "no slot"; the lowest free index wins.
  for (int i = 1; i < kSessionSlots; ++i) {
    if (!table[static_cast<size_t>(i)]) {
      table[static_cast<size_t>(i)] = session;
      return i;
    }
  }
  return 0;
}

CClient* removeSession(int32_t sessionHandle) {
  if (sessionHandle < 1 || sessionHandle >= kSessionSlots) return nullptr;
  std::lock_guard guard(globalLock());
  CClient*& entry = state().sessions[static_cast<size_t>(sessionHandle)];
  // The caller takes over the returned pointer; a second removal of the same handle returns null.
  CClient* was = entry;
  entry = nullptr;
  return was;
}

CClient* findSession(int32_t sessionHandle) {
  // Only the low 16 bits, read as signed, are used, so 65541 (0x00010005) looks up slot 5.
  const auto index = static_cast<int16_t>(static_cast<uint32_t>(sessionHandle) & 0xFFFFu);
  if (index < 0 || index >= kSessionSlots) return nullptr;
  std::lock_guard guard(globalLock());
  return state().sessions[static_cast<size_t>(index)];
}

std::optional<ChannelRef> findChannel(int32_t channelHandle) {
  if (channelHandle == -1) return std::nullopt;
  const uint32_t bits = static_cast<uint32_t>(channelHandle);
  const uint32_t index = bits >> 16;
  const uint32_t channel = bits & 0xFFFFu;
  if (index >= static_cast<uint32_t>(kSessionSlots) || channel > static_cast<uint32_t>(kMaxChannel))
    return std::nullopt;
  std::lock_guard guard(globalLock());
  CClient* session = state().sessions[index];
  if (!session) return std::nullopt;
  return ChannelRef{session, static_cast<int32_t>(index), static_cast<int32_t>(channel)};
}

int32_t makeChannelHandle(int32_t sessionHandle, int32_t channel) {
  // For example, session 3 and channel 2 give 0x00030002 (196610).
  return static_cast<int32_t>((static_cast<uint32_t>(sessionHandle) << 16) |
                              (static_cast<uint32_t>(channel) & 0xFFFFu));
}

}  // namespace pellora
