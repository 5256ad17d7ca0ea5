/* Records that cross binaries: bitmap handles and message windows.
   Plain C, fixed layouts, no other header of ours. */
#ifndef GLINTWATCH_PLATFORM_RECORDS_H
#define GLINTWATCH_PLATFORM_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A bitmap handle is the address of this record. Rows run top to bottom. */
typedef struct TBitmapHandleRecord {
    int32_t Width;        /* pixels */
    int32_t Height;       /* pixels */
    int32_t BitsPerPixel; /* 24 or 32; 32 is ARGB with alpha in the top byte, blue lowest */
    int32_t Stride;       /* bytes from one row to the next */
    void* Bits;           /* first (top) row */
} TBitmapHandleRecord;

/* A window handle is the address of this record (or of a larger one that begins with it). */
typedef struct TMessageWindowRecord {
    /* Thread-safe; returns non-zero when the message was queued. */
    int32_t (*Post)(struct TMessageWindowRecord* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
} TMessageWindowRecord;

#ifdef __cplusplus
}
static_assert(sizeof(TBitmapHandleRecord) == 24, "TBitmapHandleRecord layout");
static_assert(sizeof(TMessageWindowRecord) == 8, "TMessageWindowRecord layout");
#endif

#endif
