#pragma once
// Library-wide state shared by every export: the global lock, the login timing and the session
// table with its handle lookups.
#include <cstdint>
#include <mutex>
#include <optional>

namespace pellora {

class CClient;

inline constexpr int kSessionSlots = 128;  // entry 0 is never used
inline constexpr int kMaxChannel = 127;

// Guards the session table and the session-level operations. Recursive: session operations enter
// it again on the same thread.
std::recursive_mutex& globalLock();

struct LoginTiming {
  int32_t attemptLimit = -1;  // -1: no limit
  int32_t retrySeconds = 10;
};
LoginTiming loginTiming();
void setLoginTiming(LoginTiming timing);

// Table changes take the global lock themselves.
// Puts the session into the first empty entry 1..127; returns its handle, 0 when the table is full.
int32_t addSession(CClient* session);
// Empties the entry of a session handle 1..127 and returns what it held (nullptr if nothing).
CClient* removeSession(int32_t sessionHandle);

// Lookups by session handle: the low 16 bits, read as a signed number, must be 0..127.
// nullptr when outside that range or the entry is empty.
CClient* findSession(int32_t sessionHandle);

// Lookups by channel handle: -1 fails at once; bits 16..31 (unsigned) are the session index, at
// most 127; the low 16 bits the channel number, 0..127.
struct ChannelRef {
  CClient* session = nullptr;
  int32_t sessionIndex = 0;
  int32_t channel = 0;
};
std::optional<ChannelRef> findChannel(int32_t channelHandle);

// (session handle << 16) | channel.
int32_t makeChannelHandle(int32_t sessionHandle, int32_t channel);

}  // namespace pellora
