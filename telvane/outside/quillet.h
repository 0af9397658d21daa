/* Quillet: the outside device library Telvane logs in to and upgrades some devices through.
   These are the functions Telvane calls; all arguments and results are 32-bit. */
#ifndef TELVANE_OUTSIDE_QUILLET_H
#define TELVANE_OUTSIDE_QUILLET_H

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

/* Once, before any other call. */
QUILLET_API void QV_NET_Startup(void);
/* Right after QV_NET_Startup; the meaning of the three values belongs to the library. */
QUILLET_API void QV_NET_SetWaitTime(int32_t first, int32_t second, int32_t third);
/* Ends a session returned by a login; unknown handles are ignored. */
QUILLET_API void QV_NET_Logout(int32_t session);
/* Once, at the end, after the logouts. */
QUILLET_API void QV_NET_Cleanup(void);

#ifdef __cplusplus
}
#endif

#endif /* TELVANE_OUTSIDE_QUILLET_H */
