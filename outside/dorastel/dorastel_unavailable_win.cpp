// The Windows build of Dorastel: its player needs FFmpeg and SDL2, of which Debian ships no MinGW
// build, so no stream can be opened here. Every call reports QV_ERROR and no callback is made.
#include "pellora/outside/dorastel.h"

extern "C" {

DORASTEL_API int32_t QV_OpenStream(const QV_FRAME_INFO*, int32_t* port) {
  if (port) *port = 0;
  return QV_ERROR;
}
DORASTEL_API int32_t QV_CloseStream(int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_SetVertBlank(int32_t, int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_SetFrameCache(int32_t, int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_Play(int32_t, void*) { return QV_ERROR; }
DORASTEL_API int32_t QV_InputData(int32_t, const uint8_t*, int32_t, const QV_FRAME_INFO*) { return QV_ERROR; }
DORASTEL_API int32_t QV_SetMSGCallBack(int32_t, QV_MessageCallback, void*) { return QV_ERROR; }
DORASTEL_API int32_t QV_SetDrawCallBack(int32_t, QV_DrawCallback, void*) { return QV_ERROR; }
DORASTEL_API int32_t QV_SetDecodeCallBack(int32_t, QV_DecodeCallback, void*) { return QV_ERROR; }
DORASTEL_API int32_t QV_Refresh(int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_Snapshot(int32_t, const char*, int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_StartRecord2(int32_t, const char*, int32_t, int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_StopRecord(int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_StopRecordAnother(int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_GetPictureSize(int32_t, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  return QV_ERROR;
}
DORASTEL_API int32_t QV_ShowRect(int32_t, const QV_RECT*) { return QV_ERROR; }
DORASTEL_API int32_t QV_OpenSound(int32_t) { return QV_ERROR; }
DORASTEL_API int32_t QV_CloseSound(int32_t) { return QV_ERROR; }

}  // extern "C"
