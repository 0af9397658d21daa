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
/* Like QvStartSearchDevice, but the Probe goes by unicast to each address first..last (host
   order), paced to at most perSecond addresses a second; answers are collected until the wait
   time after the last Probe. Returns -1 (and starts nothing) when first > last. */
MIRAVON_API int32_t QvStartSearchDeviceRange(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS], uint32_t first,
                                             uint32_t last, int32_t perSecond, QvSearchCallback callback,
                                             void* context);
/* After return no callback of that search is made any more. Returns 0, -1 for an unknown id. */
MIRAVON_API int32_t QvStopSearchDevice(int32_t descriptor[QV_SEARCH_DESCRIPTOR_WORDS]);

/* ---- Device access: one descriptor per device session ---- */

/* Parameter block of a device descriptor (1412 bytes). The caller fills the four fields below and
   leaves the rest zero. */
typedef struct QvDeviceParams {
  uint8_t reserved0[188];
  char address[128]; /*  188: IPv4 address, dotted */
  uint8_t reserved1[896];
  int32_t port; /* 1212: port of the device service (HTTP) */
  uint8_t reserved2[8];
  char user[32]; /* 1224 */
  uint8_t reserved3[32];
  char password[32]; /* 1288 */
  uint8_t reserved4[92];
} QvDeviceParams;

/* Head of a device descriptor: five words, then the parameter block. The caller zeroes the words
   before the first QvConnectDevice; Miravon keeps its connection number in word 0. */
#define QV_DEVICE_HEAD_WORDS 5
#define QV_DEVICE_CONNECTION_WORD 0
typedef struct QvDeviceDescriptor {
  int32_t words[QV_DEVICE_HEAD_WORDS];
  QvDeviceParams* params;
} QvDeviceDescriptor;

/* Live-view descriptor: six words, then a 276-byte block that the live-view opening fills. */
#define QV_LIVE_VIEW_HEAD_WORDS 6
#define QV_LIVE_VIEW_BLOCK_SIZE 276
typedef struct QvLiveViewDescriptor {
  int32_t words[QV_LIVE_VIEW_HEAD_WORDS];
  uint8_t* block;
} QvLiveViewDescriptor;

/* Logs in: reads the device's clock (GetSystemDateAndTime) so that every UsernameToken is dated
   in the device's time, then GetDeviceInformation with a UsernameToken digest (HTTP digest when
   the device answers 401). Returns 0 when the device accepted the credentials, -1 when it could
   not be reached or answered badly, -2 when it refused the credentials. A second call replaces
   the connection. */
MIRAVON_API int32_t QvConnectDevice(QvDeviceDescriptor* device);
/* Forgets the connection (no request is sent). Returns 0, -1 when there was none. */
MIRAVON_API int32_t QvDisConnectDevice(QvDeviceDescriptor* device);

/* Commands of QvSetNetParam / QvGetNetParam. The record is laid out like QvDeviceRecord (and
   Pellora's OnvifResult). */
#define QV_NET_PARAM_NETWORK 901

/* QV_NET_PARAM_NETWORK with a record holding the new settings: address (offset 120) and mask
   (24) unless DHCP (1184) is set, gateway (40) and DNS (1148) when not empty, HTTP port (1144)
   when not 0. Sends SetNetworkInterfaces, SetNetworkDefaultGateway, SetDNS and
   SetNetworkProtocols as needed, then SystemReboot when the device answered RebootNeeded.
   Returns 0 only when every request was accepted; -1 when one was refused or not answered
   (requests already accepted stay done), -2 for a record that cannot be sent (nothing is sent).
   The last three arguments are reserved (1, 0, 0). */
MIRAVON_API int32_t QvSetNetParam(QvDeviceDescriptor* device, int32_t command, void* record, int32_t reserved1,
                                  int32_t reserved2, int32_t reserved3);
/* QV_NET_PARAM_NETWORK: fills a zeroed record from the device's current settings (MAC, mask,
   gateway, name from the device information, address, HTTP port, DNS, DHCP). Returns 0, -1 on
   failure. */
MIRAVON_API int32_t QvGetNetParam(QvDeviceDescriptor* device, int32_t command, void* record);

/* PTZ command words: {command, speed 1..100 (0: 50), reserved}. Commands move continuously on the
   first media profile until QV_PTZ_STOP. */
#define QV_PTZ_STOP 0
#define QV_PTZ_UP 1
#define QV_PTZ_DOWN 2
#define QV_PTZ_LEFT 3
#define QV_PTZ_RIGHT 4
#define QV_PTZ_UP_LEFT 5
#define QV_PTZ_UP_RIGHT 6
#define QV_PTZ_DOWN_LEFT 7
#define QV_PTZ_DOWN_RIGHT 8
#define QV_PTZ_ZOOM_IN 9
#define QV_PTZ_ZOOM_OUT 10
/* Sends ContinuousMove or Stop to the device's PTZ service. liveView may be NULL. Returns 0 when
   the device accepted it, -1 otherwise (also for an unknown command or no connection). */
MIRAVON_API int32_t QvPtzControl(QvDeviceDescriptor* device, QvLiveViewDescriptor* liveView, int32_t command[3]);

/* ---- Live streams ---- */

/* Message codes of the message callback. */
#define QV_MSG_STREAM_OK 4     /* the live stream is being delivered (again, after a reconnection) */
#define QV_MSG_STREAM_FAILED 5 /* the live stream could not be opened or was lost */

/* The live-view block (276 bytes): the int32 at this offset selects the media profile
   (0 the first, 1 the second...; a profile the device lacks means the first). */
#define QV_LIVE_VIEW_PROFILE_OFFSET 236
/* Word of the live-view head where Miravon keeps its stream number. */
#define QV_LIVE_VIEW_STREAM_WORD 0

/* Frame kinds (bits 0-1 of flags) and the frame subtype (bits 2-6: the NAL unit type of the
   frame's first unit for H.264 / H.265). */
#define QV_FRAME_KIND_VIDEO 0
#define QV_FRAME_KIND_AUDIO 1
#define QV_FRAME_KIND_HEADER 2
#define QV_FRAME_KIND_MASK 0x3u
#define QV_FRAME_SUBTYPE_SHIFT 2
#define QV_FRAME_SUBTYPE_MASK 0x1Fu

/* Codecs of the frame record: video 96 H.264, 98 H.265; audio 0 none, 1 AAC in ADTS frames,
   2 G.711 mu-law, 3 G.711 A-law (Dorastel's numbers). */
#define QV_STREAM_VIDEO_H264 96
#define QV_STREAM_VIDEO_H265 98
#define QV_STREAM_AUDIO_NONE 0
#define QV_STREAM_AUDIO_AAC 1
#define QV_STREAM_AUDIO_PCMU 2
#define QV_STREAM_AUDIO_PCMA 3

/* One frame of a live stream, valid only during the live-stream callback. The first frame of a
   stream (and of every reconnection) is a header (kind 2, no payload) naming the codecs. A video
   access unit comes as up to two frames with the same time stamp: its parameter sets and other
   leading units (SPS, PPS, SEI, delimiter), then its picture, so that a frame whose subtype is 5
   is a key frame that starts decoding. Payloads are Annex B with start codes; AAC carries ADTS
   headers. */
typedef struct QvFrameRecord {
  uint32_t size;         /*  0: sizeof(QvFrameRecord) */
  uint32_t stream;       /*  4: the stream number */
  uint32_t sequence;     /*  8: counts the frames of the stream */
  uint32_t flags;        /* 12: kind and subtype, above */
  uint8_t keyFrame;      /* 16: 1 for a picture that starts decoding */
  uint8_t videoCodec;    /* 17 */
  uint8_t audioCodec;    /* 18 */
  uint8_t reserved0;     /* 19 */
  uint32_t reserved1;    /* 20 */
  uint32_t timeStamp;    /* 24: milliseconds since the stream began */
  uint32_t reserved2;    /* 28 */
  uint16_t frameRate;    /* 32: frames per second the stream announces (0 unknown) */
  uint16_t width;        /* 34: picture size when known */
  uint16_t height;       /* 36 */
  uint16_t channels;     /* 38: audio channels */
  uint32_t sampleRate;   /* 40: audio sample rate */
  uint8_t reserved3[28]; /* 44 */
  uint8_t* payload;      /* 72 */
  uint8_t reserved4[16 - sizeof(uint8_t*)];
  int32_t payloadLength; /* 88 */
  uint32_t reserved5;    /* 92 */
} QvFrameRecord;

/* ignored: the stream number. Returns 0, or -1 when the receiver could not take the frame. */
typedef int32_t (*QvRealplayCallback)(int32_t ignored, QvFrameRecord* frame, void* user);
/* code points to an int32 message code (QV_MSG_STREAM_*). Returns 0. */
typedef int32_t (*QvMessageCallback)(int32_t* code, void* user);

/* on 1: a live stream of this device that breaks (or cannot be opened) is opened again, every
   2 s, until it is closed; on 0 it ends with QV_MSG_STREAM_FAILED. Returns 0. */
MIRAVON_API int32_t QvSetAutoConnect(QvDeviceDescriptor* device, int32_t on);
/* The callback for this device's stream messages (NULL: none). Returns 0. */
MIRAVON_API int32_t QvSetMessageCallback(QvDeviceDescriptor* device, QvMessageCallback callback, void* user);
/* Opens the live stream of a connected device on a thread of its own: asks the media service
   for the profile (GetProfiles) and its RTSP address (GetStreamUri), reads RTSP over TCP and
   hands each frame to `callback`. Returns 0 once the stream is under way (the outcome comes as
   a message), -1 without a connection or when the descriptor already has a stream open. */
MIRAVON_API int32_t QvOpenRealplay(QvDeviceDescriptor* device, QvLiveViewDescriptor* liveView,
                                   QvRealplayCallback callback, void* user);
/* Ends the stream; no live-stream or message callback of it follows once this returns.
   Returns 0, -1 when none was open. */
MIRAVON_API int32_t QvCloseRealplay(QvDeviceDescriptor* device, QvLiveViewDescriptor* liveView);

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_OUTSIDE_MIRAVON_H */
