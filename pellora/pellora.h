/* Pellora: the ONVIF bridge library. One public header, plain C interface. */
#ifndef PELLORA_PELLORA_H
#define PELLORA_PELLORA_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(BUILDING_PELLORA)
#    define PELLORA_API __declspec(dllexport)
#  else
#    define PELLORA_API __declspec(dllimport)
#  endif
#else
#  define PELLORA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Device information of an ONVIF search result; also the record given to ZT_NET_SetNetParam.
   1192 bytes, little-endian. Texts are zero-terminated single-byte strings, zero-filled. */
typedef struct OnvifResult {
  int32_t reserved0;          /*    0 */
  int32_t recordType;         /*    4: 900 for a search result */
  char mac[16];               /*    8 */
  char netmask[16];           /*   24 */
  char gateway[16];           /*   40 */
  char deviceName[64];        /*   56 */
  char addressBlock[1024];    /*  120: dotted IPv4 address first, the rest carried unchanged */
  int32_t httpPort;           /* 1144 */
  char dns[32];               /* 1148 */
  int32_t channelCount;       /* 1180 */
  uint8_t dhcpEnabled;        /* 1184 */
  uint8_t reserved1[3];       /* 1185 */
  int32_t carried;            /* 1188: carried unchanged from the ONVIF library's record */
} OnvifResult;

/* Called on a library thread with each result, then once with NULL when the search has ended.
   The record is valid only during the call. */
typedef void (*ZT_NET_SearchCallback)(const OnvifResult* record, void* user);

PELLORA_API int32_t ZT_NET_Startup(void);
PELLORA_API int32_t ZT_NET_Cleanup(void);
PELLORA_API int32_t ZT_NET_SetWaitTime(int32_t waitSeconds, int32_t loginAttemptLimit, int32_t loginRetrySeconds);
/* flag 1: probe through every local IPv4 interface; 0: through the default one. */
PELLORA_API void* ZT_NET_StartSearchDevice(int32_t flag, ZT_NET_SearchCallback callback, void* user);
PELLORA_API int32_t ZT_NET_StopSearchDevice(void* searchHandle);

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_PELLORA_H */
