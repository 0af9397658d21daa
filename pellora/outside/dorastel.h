/* Dorastel: the audio/video player behind Pellora's live view. Plain C, 32-bit values.
   A port is one player: frames go in (QV_InputData), pictures come out in a window, and the
   port takes snapshots, records the received stream and plays its sound. */
#ifndef PELLORA_OUTSIDE_DORASTEL_H
#define PELLORA_OUTSIDE_DORASTEL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(BUILDING_DORASTEL)
#define DORASTEL_API __declspec(dllexport)
#else
#define DORASTEL_API __declspec(dllimport)
#endif
#else
#define DORASTEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Video codecs. */
#define QV_VIDEO_H264 96 /* Annex B byte stream, start codes included */
#define QV_VIDEO_H265 98 /* Annex B byte stream */
/* Audio codecs. */
#define QV_AUDIO_NONE 0
#define QV_AUDIO_AAC 1  /* ADTS frames */
#define QV_AUDIO_PCMU 2 /* G.711 mu-law, 8000 Hz mono */
#define QV_AUDIO_PCMA 3 /* G.711 A-law, 8000 Hz mono */

/* Frame kinds. */
#define QV_FRAME_VIDEO 0
#define QV_FRAME_AUDIO 1
#define QV_FRAME_HEADER 2

/* Frame descriptor, 24 bytes: the stream header of QV_OpenStream and the descriptor of each
   QV_InputData frame. Fields a producer does not know are zero. */
typedef struct QV_FRAME_INFO {
  uint16_t videoCodec;   /*  0 */
  uint16_t audioCodec;   /*  2 */
  uint16_t frameRate;    /*  4 */
  uint16_t reserved0;    /*  6 */
  uint16_t streamValue1; /*  8 */
  uint16_t streamValue2; /* 10 */
  uint16_t reserved1;    /* 12 */
  uint16_t subtype;      /* 14: H.264 / H.265: the NAL unit type of the frame's first unit */
  uint16_t kind;         /* 16: QV_FRAME_* */
  uint16_t reserved2;    /* 18 */
  uint32_t timeStamp;    /* 20: milliseconds, any origin; used for recordings */
} QV_FRAME_INFO;

/* Results. */
#define QV_OK 0
#define QV_ERROR (-1)
#define QV_BUFFER_FULL (-8) /* the frame cache is full: offer the same frame again later */

/* Player messages (QV_SetMSGCallBack). */
#define QV_MSG_FIRST_PICTURE 0x100  /* first picture shown; parameter (width << 16) | height */
#define QV_MSG_DECODE_ERROR 0x101   /* a frame could not be decoded; parameter the frame's kind */
#define QV_MSG_SIZE_CHANGED 0x103   /* the picture size changed; parameter (width << 16) | height */
#define QV_MSG_RECORD_STARTED 0x104 /* a recording wrote its first frame; parameter 0 main, 1 another */
#define QV_MSG_RECORD_FAILED 0x105  /* a recording could not be written and ended; parameter as 0x104 */
#define QV_MSG_WINDOW_FAILED 0x107  /* the window could not be drawn into; parameter 0 */

/* Snapshot formats (parameter of QV_Snapshot). */
#define QV_SNAPSHOT_JPEG 0
#define QV_SNAPSHOT_BMP 1
/* Recording containers (parameter of QV_StartRecord2). */
#define QV_RECORD_MP4 0
#define QV_RECORD_MATROSKA 1

/* A decoded picture in planar YUV 4:2:0, valid only during the decode callback. */
typedef struct QV_PICTURE {
  const uint8_t* planes[3];
  int32_t strides[3];
  int32_t width;
  int32_t height;
  uint32_t timeStamp;
} QV_PICTURE;

/* Rectangle of the picture in picture pixels (QV_ShowRect). */
typedef struct QV_RECT {
  int32_t left, top, right, bottom;
} QV_RECT;

/* Called on a player thread, never after QV_CloseStream has returned. */
typedef void (*QV_MessageCallback)(int32_t port, int32_t message, int32_t parameter, void* user);
/* After each picture is drawn and before it is shown: `renderer` is the SDL_Renderer of the
   window (draw overlays with it), width and height the window's drawable size. */
typedef void (*QV_DrawCallback)(int32_t port, void* renderer, int32_t width, int32_t height, void* user);
/* After each picture is decoded, before it is drawn. */
typedef void (*QV_DecodeCallback)(int32_t port, const QV_PICTURE* picture, void* user);

/* Opens a player for the stream the header describes. On success *port is non-zero and the
   result 0; otherwise a non-zero result. */
DORASTEL_API int32_t QV_OpenStream(const QV_FRAME_INFO* header, int32_t* port);
/* Stops playback, recordings and sound, frees the port. No callback for the port follows. */
DORASTEL_API int32_t QV_CloseStream(int32_t port);
/* Waiting for the vertical blank before a picture is shown: -1 off, else on. */
DORASTEL_API int32_t QV_SetVertBlank(int32_t port, int32_t mode);
/* How many frames the port holds before QV_InputData answers QV_BUFFER_FULL (1..500). */
DORASTEL_API int32_t QV_SetFrameCache(int32_t port, int32_t frames);
/* Shows the pictures in `window`: an X11 window id (Windows: an HWND); NULL opens a window of the
   player's own. Called again, moves the picture to the new window. 0 on success. */
DORASTEL_API int32_t QV_Play(int32_t port, void* window);
/* Hands one frame to the port (copied). 0, QV_BUFFER_FULL or QV_ERROR. */
DORASTEL_API int32_t QV_InputData(int32_t port, const uint8_t* data, int32_t length, const QV_FRAME_INFO* info);
DORASTEL_API int32_t QV_SetMSGCallBack(int32_t port, QV_MessageCallback callback, void* user);
DORASTEL_API int32_t QV_SetDrawCallBack(int32_t port, QV_DrawCallback callback, void* user);
DORASTEL_API int32_t QV_SetDecodeCallBack(int32_t port, QV_DecodeCallback callback, void* user);
/* Draws the last picture again. 0 on success. */
DORASTEL_API int32_t QV_Refresh(int32_t port);
/* Writes the last decoded picture to `path` (QV_SNAPSHOT_*). 0 on success, -1 when there is no
   picture yet or the file cannot be written. */
DORASTEL_API int32_t QV_Snapshot(int32_t port, const char* path, int32_t format);
/* Records the received stream into `path` without re-encoding, from the next key frame on
   (QV_RECORD_*; frameRate is a hint for the container, 0 if unknown). The first recording of a
   port is its main one, a second while the first runs is "another". 0 when started, -1 when
   both run already or the file cannot be created. */
DORASTEL_API int32_t QV_StartRecord2(int32_t port, const char* path, int32_t container, int32_t frameRate);
/* Ends the main recording (the file is complete on return). 0, -1 when none runs. */
DORASTEL_API int32_t QV_StopRecord(int32_t port);
/* Ends the other recording. 0, -1 when none runs. */
DORASTEL_API int32_t QV_StopRecordAnother(int32_t port);
/* Size of the decoded picture; 0 x 0 before the first one. 0, -1 for an unknown port. */
DORASTEL_API int32_t QV_GetPictureSize(int32_t port, int32_t* width, int32_t* height);
/* Shows only this part of the picture; NULL shows all of it. */
DORASTEL_API int32_t QV_ShowRect(int32_t port, const QV_RECT* rect);
/* Plays the stream's sound / stops it. Audio frames are decoded only while sound is open. */
DORASTEL_API int32_t QV_OpenSound(int32_t port);
DORASTEL_API int32_t QV_CloseSound(int32_t port);

#ifdef __cplusplus
}
#endif

#endif /* PELLORA_OUTSIDE_DORASTEL_H */
