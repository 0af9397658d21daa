/* Brennic: the device library through which Telvane upgrades one family of devices. The one public
   header of the library (telvane/outside/brennic.h includes it); the device protocol is in
   PROTOCOL.md beside it.

   Functions return BRN_OK (0) or a negative BRN_ERR_ code. Every function may be called from any
   thread. Callbacks run on the library's own thread, one per server connection, in order; a
   callback may call into the library (BRN_GetServerInfo inside the message callback is the usual
   case). No callback of a connection runs after BRN_CloseServer of it has returned, except the one
   that called it. */
#ifndef BRENNIC_BRENNIC_H
#define BRENNIC_BRENNIC_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(BUILDING_BRENNIC)
#define BRENNIC_API __declspec(dllexport)
#else
#define BRENNIC_API __declspec(dllimport)
#endif
#else
#define BRENNIC_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define BRN_OK 0
#define BRN_ERR_PARAM (-1)    /* a missing or unusable argument */
#define BRN_ERR_CONNECT (-2)  /* the device could not be reached, or the link broke */
#define BRN_ERR_LOGIN (-3)    /* user name or password refused */
#define BRN_ERR_HANDLE (-4)   /* no such server connection */
#define BRN_ERR_BUSY (-5)     /* an update is already running */
#define BRN_ERR_FILE (-6)     /* the package file is missing, empty or larger than 4 GiB */
#define BRN_ERR_TIMEOUT (-7)  /* the device did not answer in time */
#define BRN_ERR_REFUSED (-8)  /* the device refused the request */
#define BRN_ERR_PROTOCOL (-9) /* the device broke the protocol */

#define BRN_DEFAULT_PORT 4000

/* Messages of BRN_ServerMsgCallback. */
#define BRN_MSG_CONNECTED 1    /* once, right after the callback was registered */
#define BRN_MSG_DISCONNECTED 2 /* the link to the device broke */
#define BRN_MSG_NOTICE 3       /* a notice of the device: value is its code, text its words */

/* server: the connection; message, value: see above; text: zero-terminated, textLength bytes
   without the zero (NULL and 0 when there is none; valid only during the call); context: as
   given to BRN_RegServerMsgCallback. */
typedef void (*BRN_ServerMsgCallback)(int32_t server, int32_t message, int32_t value, const char* text,
                                      int32_t textLength, void* context);

/* Passed to the progress callback, valid only during the call. */
typedef struct BRN_UpdateProgress {
  int32_t size;       /* 0: sizeof(BRN_UpdateProgress) */
  int32_t totalBytes; /* 4: package size */
  int32_t sentBytes;  /* 8: bytes the device confirmed */
  int32_t percent;    /* 12: 0-100; 100 only once the device took the package */
  int32_t ended;      /* 16: non-zero in the last report of an update */
  int32_t result;     /* 20: in the last report, BRN_OK or why the update failed */
} BRN_UpdateProgress;

typedef void (*BRN_UpdateProgressCallback)(int32_t server, const BRN_UpdateProgress* progress, void* context);

/* The device's description, 156 bytes. Set size to sizeof(BRN_ServerInfo) before the call. */
typedef struct BRN_ServerInfo {
  int32_t size;        /* 0: 156 */
  char name[32];       /* 4 */
  char model[32];      /* 36 */
  char firmware[32];   /* 68 */
  char serial[32];     /* 100 */
  uint32_t address;    /* 132: first octet in the most significant byte */
  int32_t channels;    /* 136 */
  int32_t deviceType;  /* 140 */
  int32_t reserved[3]; /* 144 */
} BRN_ServerInfo;

/* Connects to the device and logs in (the password never travels: the device checks a digest of
   it). relay: must be NULL or empty (direct connection); port: the device's Brennic port
   (BRN_DEFAULT_PORT); texts longer than 39 bytes are cut; connectWaitMs: wait for the connection
   and each answer (0: 5000); flags: 0. On success *server receives the connection's handle; on
   failure it receives 0. */
BRENNIC_API int32_t BRN_OpenServer(const char* relay, const char* address, int32_t port, const char* userName,
                                   const char* password, int32_t* server, int32_t connectWaitMs, int32_t flags);
/* Registers (or with NULL removes) the message callback; BRN_OK only while the link is up, and
   then BRN_MSG_CONNECTED follows. */
BRENNIC_API int32_t BRN_RegServerMsgCallback(int32_t server, BRN_ServerMsgCallback callback, void* context);
/* Asks the device for its description; waits for the answer. */
BRENNIC_API int32_t BRN_GetServerInfo(int32_t server, BRN_ServerInfo* info);
/* Starts sending the package file (path in the local 8-bit code page). BRN_OK: started; the
   progress callback (if any) then receives rising reports and exactly one with ended set. */
BRENNIC_API int32_t BRN_UpdateServer(int32_t server, const char* packagePath, BRN_UpdateProgressCallback callback,
                                     void* context);
/* Ends the connection (and an update still running, without a further report). */
BRENNIC_API int32_t BRN_CloseServer(int32_t server);

#ifdef __cplusplus
}
#endif

#endif /* BRENNIC_BRENNIC_H */
