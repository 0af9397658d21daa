/* Miravon: ONVIF discovery and device access behind Pellora. Plain C, 32-bit values. */
#ifndef PELLORA_OUTSIDE_MIRAVON_H
#define PELLORA_OUTSIDE_MIRAVON_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(BUILDING_MIRAVON)
#define MIRAVON_API __declspec(dllexport)
#else
#define MIRAVON_API __declspec(dllimport)
#endif
#else
#define MIRAVON_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Message types of the search callback. */
#define QV_SEARCH_DEVICE_FOUND 7
#define QV_SEARCH_ENDED 8

/* Words of the search descriptor; the third one carries the search identifier. */
#define QV_SEARCH_DESCRIPTOR_WORDS 6
#define QV_SEARCH_DESCRIPTOR_ID 2

/* One device found by a search: 1192 bytes, laid out like Pellora's OnvifResult. */
typedef struct QvDeviceRecord {
  int32_t reserved0;       /*    0 */
  int32_t recordType;      /*    4: 7, a found device */
  char mac[16];            /*    8: "xx:xx:xx:xx:xx:xx" when the device told it */
  char netmask[16];        /*   24: dotted; empty when the device did not answer */
  char gateway[16];        /*   40: dotted; empty when the device did not answer */
  char deviceName[64];     /*   56: from the device's name scope */
  char addressBlock[1024]; /*  120: dotted IPv4 address, NUL, then the device service URL, NUL */
  int32_t httpPort;        /* 1144: port of the device service URL */
  char dns[32];            /* 1148: first manual or DHCP DNS server, if the device told it */
  int32_t channelCount;    /* 1180: 0, not asked during a search */
  uint8_t dhcpEnabled;     /* 1184: 1 when the device's interface reports DHCP */
  uint8_t reserved1[3];    /* 1185 */
  int32_t searchId;        /* 1188: the search that found the device */
} QvDeviceRecord;

/* ignored: the search identifier; type: QV_SEARCH_*; record: for type 7 a pointer to a pointer
   to the device record (valid only during the call), NULL otherwise. Returns 0. */
typedef int32_t (*QvSearchCallback)(int32_t ignored, int32_t type, void** record, void* context);

MIRAVON_API int32_t QvNetAccessInitialize(int32_t reserved);
MIRAVON_API int32_t QvNetAccessCleanup(int32_t reserved);
/* waitSeconds: how long a search collects answers. The other two are kept for device logins. */
MIRAVON_API int32_t QvSetWaitTime(int32_t reserved, int32_t waitSeconds, int32_t attemptLimit, int32_t retrySeconds);
/* flag 1 probes through every local IPv4 interface, 0 through the default one. On return the
   descriptor's third word holds the search identifier (0 if no search could start). Returns 0
   on success, -1 on failure; the end report (type 8) comes in either case once started. */
MIRAVON_API int32_t QvStartSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], int32_t flag,
                                        QvSearchCallback callback, void* context);
/* After return no callback of that search is made any more. Returns 0, -1 for an unknown id. */
MIRAVON_API int32_t QvStopSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS]);

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_OUTSIDE_MIRAVON_H */
