#pragma once
// The Dorastel functions the live view calls, reached through one table so that tests can put a
// fake player behind the pipeline. Defaults to the real library.
#include "pellora/outside/dorastel.h"

namespace pellora {

struct DorastelCalls {
  int32_t (*openStream)(const QV_FRAME_INFO*, int32_t*) = QV_OpenStream;
  int32_t (*closeStream)(int32_t) = QV_CloseStream;
  int32_t (*setVertBlank)(int32_t, int32_t) = QV_SetVertBlank;
  int32_t (*setFrameCache)(int32_t, int32_t) = QV_SetFrameCache;
  int32_t (*play)(int32_t, void*) = QV_Play;
  int32_t (*inputData)(int32_t, const uint8_t*, int32_t, const QV_FRAME_INFO*) = QV_InputData;
  int32_t (*setMsgCallback)(int32_t, QV_MessageCallback, void*) = QV_SetMSGCallBack;
  int32_t (*setDrawCallback)(int32_t, QV_DrawCallback, void*) = QV_SetDrawCallBack;
  int32_t (*setDecodeCallback)(int32_t, QV_DecodeCallback, void*) = QV_SetDecodeCallBack;
  int32_t (*refresh)(int32_t) = QV_Refresh;
  int32_t (*snapshot)(int32_t, const char*, int32_t) = QV_Snapshot;
  int32_t (*startRecord2)(int32_t, const char*, int32_t, int32_t) = QV_StartRecord2;
  int32_t (*stopRecord)(int32_t) = QV_StopRecord;
  int32_t (*stopRecordAnother)(int32_t) = QV_StopRecordAnother;
  int32_t (*getPictureSize)(int32_t, int32_t*, int32_t*) = QV_GetPictureSize;
  int32_t (*showRect)(int32_t, const QV_RECT*) = QV_ShowRect;
  int32_t (*openSound)(int32_t) = QV_OpenSound;
  int32_t (*closeSound)(int32_t) = QV_CloseSound;
};

const DorastelCalls& dorastel();
// Replaces the table (nullptr restores the real library). For tests only.
void setDorastelCalls(const DorastelCalls* calls);

}  // namespace pellora
