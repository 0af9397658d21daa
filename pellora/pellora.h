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

/* Starts an ONVIF device search of the addresses first..last (IPv4, first octet in the most
   significant byte), for devices that multicast cannot reach: the same Probe is sent by unicast
   to each address, at most `perSecond` addresses a second (1 if less is given), and answers are
   collected until the wait time after the last Probe. Results, end report, handle and stop are as
   for ZT_NET_StartSearchDevice. Returns NULL when first > last or the search could not be set
   up. */
PELLORA_API void* ZT_NET_StartSearchDeviceRange(uint32_t first, uint32_t last, int32_t perSecond,
                                                ZT_NET_SearchCallback callback, void* user);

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

/* ---- Live view and its controls ---- */

/* Channel events given to ZT_NET_MessageCallback (the handle is the channel handle). */
#define ZT_NET_EVENT_STREAM_OK 0         /* the live stream is delivered */
#define ZT_NET_EVENT_STREAM_FAILED 3     /* the live stream could not be opened or was lost */
#define ZT_NET_EVENT_FIRST_PICTURE 0x100 /* parameter (width << 16) | height */
#define ZT_NET_EVENT_DECODE_ERROR 0x101
#define ZT_NET_EVENT_SIZE_CHANGED 0x103   /* parameter (width << 16) | height */
#define ZT_NET_EVENT_RECORD_STARTED 0x104 /* parameter 0 the recording, 1 the other one */
#define ZT_NET_EVENT_RECORD_FAILED 0x105  /* parameter as 0x104 */
#define ZT_NET_EVENT_WINDOW_FAILED 0x107
#define ZT_NET_EVENT_SNAPSHOT_OK 0x300     /* parameter: the path (const char*), valid during the call */
#define ZT_NET_EVENT_SNAPSHOT_FAILED 0x301 /* parameter 0 */

/* Frame descriptor, 24 bytes, of each frame given to ZT_NET_DataCallback. */
typedef struct ZT_NET_FRAMEINFO {
  uint16_t videoCodec;   /*  0: 96 H.264, 98 H.265 */
  uint16_t audioCodec;   /*  2: 0 none, 1 AAC (ADTS), 2 G.711 mu-law, 3 G.711 A-law */
  uint16_t frameRate;    /*  4 */
  uint16_t reserved0;    /*  6 */
  uint16_t streamValue1; /*  8 */
  uint16_t streamValue2; /* 10 */
  uint16_t reserved1;    /* 12 */
  uint16_t subtype;      /* 14: NAL unit type of the frame's first unit */
  uint16_t kind;         /* 16: 0 video, 1 audio, 2 stream header (the data is this record) */
  uint16_t reserved2;    /* 18 */
  uint32_t timeStamp;    /* 20: milliseconds */
} ZT_NET_FRAMEINFO;

/* Each frame of a live channel, on the channel's display thread, after the player had it; first
   a stream header (kind 2). `session` identifies the session (it is not the handle). Pointers are
   valid only during the call. The callback must not call an export that takes a handle. */
typedef void (*ZT_NET_DataCallback)(void* session, const uint8_t* data, int32_t length, const ZT_NET_FRAMEINFO* info,
                                    void* user);

/* A decoded picture, planar YUV 4:2:0, valid only during the decode callback. */
typedef struct ZT_NET_PICTURE {
  const uint8_t* planes[3];
  int32_t strides[3];
  int32_t width;
  int32_t height;
  uint32_t timeStamp;
} ZT_NET_PICTURE;

/* After each picture is drawn, before it is shown: `renderer` is the window's SDL_Renderer (draw
   overlays with it); width and height the drawable size. `user` is the login record's user
   pointer. Called on a player thread. */
typedef void (*ZT_NET_DrawCallback)(int32_t port, void* renderer, int32_t width, int32_t height, void* user);
/* After each picture is decoded. Called on a player thread. */
typedef void (*ZT_NET_DecodeCallback)(int32_t port, const ZT_NET_PICTURE* picture, void* user);

/* Part of the picture to show, in picture pixels. */
typedef struct ZT_NET_RECT {
  int32_t left, top, right, bottom;
} ZT_NET_RECT;

/* Starts live view on channel 0 of a session: the record's window (an X11 window id; NULL: a
   window of the player's own), stream selector (modulo 10: 0 the first media profile, 1 the
   second...), user pointer and MessageCallback (for the channel's events) are taken; the stream
   opens once the session has logged in. Returns the channel handle (session << 16), 0 for an
   unknown session or a NULL record. */
PELLORA_API int32_t ZT_NET_ClientStart(int32_t sessionHandle, const ZT_NET_CLIENTINFO* info,
                                       ZT_NET_DataCallback callback);
/* Stops live view: closes the stream, stops the display and its player. No DataCallback, draw or
   decode callback of the channel follows once it returns. 1, 0 for an unknown session. */
PELLORA_API int32_t ZT_NET_ClientStop(int32_t channelHandle);
/* Moves the picture to another window (kept for the next start without a display); -1 changes
   nothing. 1, 0 for an unknown session. */
PELLORA_API int32_t ZT_NET_ClientSetWnd(int32_t channelHandle, void* window);
PELLORA_API int32_t ZT_NET_ClientRefreshWnd(int32_t channelHandle);
/* Writes the last picture to `path` (format 0 JPEG, 1 BMP; missing directories are created); the
   outcome comes to the channel's MessageCallback as 0x300 (parameter the path) or 0x301, on the
   calling thread, before the call returns. 1 when the session exists, else 0. */
PELLORA_API int32_t ZT_NET_ClientCapturePicture(int32_t channelHandle, const char* path, int32_t format);
/* Records the received stream to `path` (format 0 MP4, 1 Matroska; missing directories are
   created). Before the frame rate is measured (about 6 s after the display opens) the start is
   deferred to the end of the next measuring window; without a display the request is kept and
   applied whenever the channel's display is created (also after a stop and a new start, until
   another request replaces it). 1 when started, deferred or kept; 0 when the player refused. */
PELLORA_API int32_t ZT_NET_ClientStartRecord(int32_t channelHandle, const char* path, int32_t format);
PELLORA_API int32_t ZT_NET_ClientStopRecord(int32_t channelHandle);
/* A second recording next to the first; without a display nothing is kept. */
PELLORA_API int32_t ZT_NET_ClientStartRecord_Another(int32_t channelHandle, const char* path, int32_t format);
/* 0 without a display. */
PELLORA_API int32_t ZT_NET_ClientStopRecord_Another(int32_t channelHandle);
PELLORA_API void ZT_NET_SetDrawCallback(int32_t channelHandle, ZT_NET_DrawCallback callback);
PELLORA_API void ZT_NET_SetDecodeCallBack(int32_t channelHandle, ZT_NET_DecodeCallback callback);
/* Bit rate (Kibit/s) and frame rate measured over the last 3-second window (0 until the first
   measurement); width and height of the picture when both pointers are given. 0 without a
   display. */
PELLORA_API int32_t ZT_NET_GetBitStreamInfo(int32_t channelHandle, int32_t* bitRate, int32_t* frameRate, int32_t* width,
                                            int32_t* height);
PELLORA_API void ZT_NET_ShowRect(int32_t channelHandle, const ZT_NET_RECT* rect);
/* Audio frames reach the player and the DataCallback only between these two. 0 without a
   display. */
PELLORA_API int32_t ZT_NET_ClientPlayAudio(int32_t channelHandle);
PELLORA_API int32_t ZT_NET_ClientStopAudio(int32_t channelHandle);

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_PELLORA_H */
