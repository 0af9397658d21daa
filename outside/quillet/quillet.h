/* Quillet: the device library through which Telvane logs in to one family of devices, changes
   their network settings and upgrades their firmware. The one public header of the library
   (telvane/outside/quillet.h includes it); the device protocol is in PROTOCOL.md beside it.

   Threads. Every function may be called from any thread. Events are delivered on the library's
   own threads: one callback thread per session, so the events of a session arrive in order and
   never on the caller's thread. A callback may call back into the library (even QV_NET_Logout of
   its own session); it should return quickly, since it holds up the next event of its session.
   No callback of a session runs after QV_NET_Logout of that session (or QV_NET_Cleanup) has
   returned, except the one that called it. */
#ifndef QUILLET_QUILLET_H
#define QUILLET_QUILLET_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(BUILDING_QUILLET)
#define QUILLET_API __declspec(dllexport)
#else
#define QUILLET_API __declspec(dllimport)
#endif
#else
#define QUILLET_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes of QuilletEventCallback. */
#define QV_EVENT_DISCONNECTED 2         /* the session's link to the device broke */
#define QV_EVENT_UPGRADE_PROGRESS 0x500 /* parameter points to an int32_t percentage, 0-100 */
#define QV_EVENT_UPGRADE_DONE 0x501
#define QV_EVENT_UPGRADE_FAILED 0x502
#define QV_EVENT_LOGIN_OK 0x600
#define QV_EVENT_LOGIN_FAILED 0x601

/* The device's Quillet service port, used when QuilletLoginInfo.portKind is QV_PORT_WEB. */
#define QV_SERVICE_PORT 7100
#define QV_PORT_WEB 1 /* port is the device's web port; the library connects to QV_SERVICE_PORT */

/* session: the handle QV_NET_Login returned; parameter: see the codes (NULL when unused; valid
   only during the call); user: QuilletLoginInfo.user, handed back unchanged. */
typedef void (*QuilletEventCallback)(int32_t session, int32_t code, void* parameter, void* user);

/* The login record, 224 bytes on 32-bit targets. Zero it before filling it in; the library copies
   what it keeps during QV_NET_Login. On 64-bit targets the two pointers are pointer-sized and the
   record is 232 bytes. */
typedef struct QuilletLoginInfo {
  char address[128];             /* 0: device address (dotted or host name), zero-terminated */
  int32_t port;                  /* 128 */
  int32_t portKind;              /* 132: QV_PORT_WEB; any other value: port is the service port itself */
  char userName[32];             /* 136: zero-terminated */
  char password[32];             /* 168: zero-terminated */
  uint8_t reserved1[6];          /* 200 */
  uint8_t version;               /* 206: protocol version, 1 (0 is taken as 1) */
  uint8_t loginFlag;             /* 207: 0 ordinary session, 1 maintenance session; passed to the device */
  uint8_t reserved2[8];          /* 208 */
  void* user;                    /* 216: handed back to the callback */
  QuilletEventCallback callback; /* 220 (224 on 64-bit) */
} QuilletLoginInfo;

/* Network settings as texts ("%d.%d.%d.%d"). */
typedef struct QuilletNetParam {
  char address[16];
  char mask[16];
  char gateway[16];
  char dns[16];
  int32_t httpPort;
  int32_t rtspPort;
  int32_t dhcp; /* 0 or 1 */
  int32_t reserved;
} QuilletNetParam;

/* Once, before any other call. Calls before it (or after QV_NET_Cleanup) do nothing and return 0. */
QUILLET_API void QV_NET_Startup(void);
/* connectSeconds: wait for each connection attempt (0: 5); extraAttempts: further connection
   attempts after a failed one; replySeconds: wait for a reply, and a link on which nothing arrived
   for this long is taken as broken (0: 10). */
QUILLET_API void QV_NET_SetWaitTime(int32_t connectSeconds, int32_t extraAttempts, int32_t replySeconds);
/* Starts a login and returns its session handle at once; exactly one of QV_EVENT_LOGIN_OK or
   QV_EVENT_LOGIN_FAILED follows (an unreachable device fails the login). After a successful login
   the session stays connected; QV_EVENT_DISCONNECTED reports the end of the link. 0: no session
   (not started, no record or callback, bad version) and no event follows. */
QUILLET_API int32_t QV_NET_Login(const QuilletLoginInfo* info);
/* Sends the package file (path in the local 8-bit code page) to the logged-in device. Non-zero:
   accepted; any number of QV_EVENT_UPGRADE_PROGRESS (rising percentages) then exactly one
   QV_EVENT_UPGRADE_DONE or QV_EVENT_UPGRADE_FAILED follow (a link that breaks during the upgrade
   gives QV_EVENT_UPGRADE_FAILED, then QV_EVENT_DISCONNECTED). 0: not logged in, an upgrade is
   already running, or the file is missing, empty or larger than 4 GiB; no event follows. */
QUILLET_API int32_t QV_NET_Upgrade(int32_t session, const char* packagePath);
/* The device's current settings; 1 on success, 0 otherwise. Waits for the device's reply. */
QUILLET_API int32_t QV_NET_GetNetParam(int32_t session, QuilletNetParam* param);
/* Sends new settings; 1 when the device accepted them, 0 otherwise (invalid texts or ports are
   refused without asking the device). A device that accepts moves to its new address and closes
   the link, so QV_EVENT_DISCONNECTED follows. */
QUILLET_API int32_t QV_NET_SetNetParam(int32_t session, const QuilletNetParam* param);
/* Ends a session; unknown handles are ignored. */
QUILLET_API void QV_NET_Logout(int32_t session);
/* Once, at the end: ends every session still open. Not from inside a callback. */
QUILLET_API void QV_NET_Cleanup(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILLET_QUILLET_H */
