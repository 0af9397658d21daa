/* Pellora: the ONVIF bridge library. One public header, plain C interface. */
#ifndef PELLORA_PELLORA_H
#define PELLORA_PELLORA_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(BUILDING_PELLORA)
#define PELLORA_API __declspec(dllexport)
#else
#define PELLORA_API __declspec(dllimport)
#endif
#else
#define PELLORA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Device information of an ONVIF search result; also the record given to ZT_NET_SetNetParam.
   1192 bytes, little-endian. Texts are zero-terminated single-byte strings, zero-filled. */
typedef struct OnvifResult {
  int32_t reserved0;       /*    0 */
  int32_t recordType;      /*    4: 900 for a search result */
  char mac[16];            /*    8 */
  char netmask[16];        /*   24 */
  char gateway[16];        /*   40 */
  char deviceName[64];     /*   56 */
  char addressBlock[1024]; /*  120: dotted IPv4 address first, the rest carried unchanged */
  int32_t httpPort;        /* 1144 */
  char dns[32];            /* 1148 */
  int32_t channelCount;    /* 1180 */
  uint8_t dhcpEnabled;     /* 1184 */
  uint8_t reserved1[3];    /* 1185 */
  int32_t carried;         /* 1188: carried unchanged from the ONVIF library's record */
} OnvifResult;

/* Search results are delivered through this callback, on a thread of the library (never on the
   caller's thread): once per result with the record, then once with NULL when the search has
   ended by itself. The record is valid only during the call; a caller that keeps it copies it.
   The callback must return quickly and must not call ZT_NET_Cleanup. */
typedef void (*ZT_NET_SearchCallback)(const OnvifResult* record, void* user);

/* Order of calls: ZT_NET_Startup first and once; then ZT_NET_SetWaitTime if wanted; then searches
   in any order, several at once if wanted; ZT_NET_Cleanup last and once, after every search has
   been stopped. No export throws; each returns the value stated below. */

/* Starts the library. Returns 1. */
PELLORA_API int32_t ZT_NET_Startup(void);

/* Ends the library. Returns the ONVIF library's clean-up result (0 on success). */
PELLORA_API int32_t ZT_NET_Cleanup(void);

/* Sets how long a search waits for answers (seconds) and, for logins, how many attempts follow a
   failed one (a negative value: no limit) and the seconds between attempts. Pellora checks
   nothing; it returns the ONVIF library's result: 0, or -1 when that library refuses the wait
   (it keeps its previous one then). */
PELLORA_API int32_t ZT_NET_SetWaitTime(int32_t waitSeconds, int32_t loginAttemptLimit, int32_t loginRetrySeconds);

/* Starts an ONVIF device search. flag 1: probe through every local IPv4 interface; 0: through the
   default one. `callback` may be NULL (the results are dropped); `user` is passed to it unchanged.
   Returns the search handle, or NULL when the search could not be set up (nothing to stop then).
   The handle stays valid until ZT_NET_StopSearchDevice, also after the end report: the search's
   thread and record are released only there, so every handle is stopped exactly once. */
PELLORA_API void* ZT_NET_StartSearchDevice(int32_t flag, ZT_NET_SearchCallback callback, void* user);

/* Stops the search and releases its handle; the handle is invalid afterwards. May be called
   before or after the end report, from any thread. No callback of this search arrives after it
   returns; called from inside the search's own callback, it stops further callbacks and the
   search's thread ends by itself. Returns 0 (also for a NULL handle). */
PELLORA_API int32_t ZT_NET_StopSearchDevice(void* searchHandle);

/* ---- Device sessions: login, logout, network parameters, PTZ ---- */

/* Session events given to ZT_NET_MessageCallback (the handle is the session handle). */
#define ZT_NET_EVENT_LOGIN_OK 0x600     /* login succeeded; parameter 0 */
#define ZT_NET_EVENT_LOGIN_FAILED 0x601 /* one login attempt failed; parameter 0 */

/* handle: the session handle for session events, the channel handle for channel events.
   parameter: 32 bits wide on 32-bit targets; pointer-wide elsewhere so that events that carry a
   path can carry it. Called on a library thread (the session's own thread for login events);
   it must only record or post the event: calling ZT_NET_Logout or any export that looks up a
   handle from inside it can block. */
typedef void (*ZT_NET_MessageCallback)(int32_t handle, int32_t code, intptr_t parameter, void* user);

/* Login record (224 bytes on 32-bit targets; the pointer fields are pointer-wide elsewhere).
   Copied during ZT_NET_Login. Texts are zero-terminated single-byte strings. */
typedef struct ZT_NET_CLIENTINFO {
  char address[128];               /*   0: device IPv4 address, dotted */
  int32_t port;                    /* 128: port of the device's ONVIF service (HTTP) */
  int32_t streamSelector;          /* 132: live view; its remainder modulo 10 is used */
  char user[32];                   /* 136 */
  char password[32];               /* 168 */
  void* window;                    /* 200: live view: the window that shows the video */
  uint8_t reserved[12];            /* 204 */
  void* userData;                  /* 216: handed back to the callback */
  ZT_NET_MessageCallback callback; /* 220: may be NULL */
} ZT_NET_CLIENTINFO;

/* PTZ command: {command, speed, reserved}, passed to the ONVIF library unchanged. command: 0 stop,
   1 up, 2 down, 3 left, 4 right, 5 up-left, 6 up-right, 7 down-left, 8 down-right, 9 zoom in,
   10 zoom out (moves go on until stop); speed 1..100, 0 for the middle speed. */
typedef struct ZT_NET_PTZCMD {
  int32_t command;
  int32_t speed;
  int32_t reserved;
} ZT_NET_PTZCMD;

/* Creates a session (handles 1..127, lowest free first) and returns at once; the session's own
   thread then logs in, retrying as ZT_NET_SetWaitTime allows (limit -1 or any negative: no
   limit; limit L >= 0: at most L + 1 attempts, one per retry interval, the first at once). The
   outcome arrives as ZT_NET_EVENT_LOGIN_OK once, or ZT_NET_EVENT_LOGIN_FAILED after each failed
   attempt. Returns 0 when all 127 sessions are in use, the record is NULL or the thread cannot
   start (no event then). */
PELLORA_API int32_t ZT_NET_Login(const ZT_NET_CLIENTINFO* info);
/* Ends session 1..127: waits for the session's thread to finish, disconnects, frees the handle
   for the next login. Returns 1 for any handle 1..127 (also one already logged out), and 0,
   changing nothing, for every other value (0, negatives, channel handles such as 65541). */
PELLORA_API int32_t ZT_NET_Logout(int32_t sessionHandle);
/* Sends new network settings (an OnvifResult: address at 120, mask 24, gateway 40, DNS 1148 when
   not empty, HTTP port 1144 when not 0, DHCP 1184) to the device of session 1..127, which must
   have logged in. Blocks until the device has answered every request (seconds). Returns 1 only
   when the device accepted all of them; 0 for a handle outside 1..127, a session that is not
   logged in, settings that cannot be sent, or any refused or unanswered request. */
PELLORA_API int32_t ZT_NET_SetNetParam(int32_t sessionHandle, const OnvifResult* settings);
/* Not supported: does nothing and returns 0. */
PELLORA_API int32_t ZT_NET_GetNetParam(int32_t reserved1, int32_t reserved2);
/* Sends a PTZ command to the device of a channel handle ((session << 16) | channel, channel
   0..127; the channel need not be open). Returns 1 when the device accepted it, else 0. */
PELLORA_API int32_t ZT_NET_PTZCtrl(int32_t channelHandle, const ZT_NET_PTZCMD* command);

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_PELLORA_H */
