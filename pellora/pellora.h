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

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_PELLORA_H */
