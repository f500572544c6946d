#pragma once
// Frame pacing: finished frames queue in a ring of three; the graphics chip
// is held at a FIFO breakpoint in front of each queued frame's display copy
// until the copy cannot overwrite the buffer on screen, the retrace switches
// the displayed buffer once the frame's draw-sync token is back, and the
// main thread waits while two frames are queued. A hung chip is detected at
// the retrace and recovered by aborting the frame.
#include <atomic>
#include <cstdint>

inline constexpr std::int32_t zwDlLATENCY = 3;
inline constexpr std::uint16_t zwDlTOKENLIMIT = 0xE000;  // tokens run from 0 to 0xDFFF

struct ZwDlQueuedFrame {
  std::uint8_t* copyDestination;  // the external frame buffer its display copy writes
  std::uint8_t* writePointer;     // where its display copy begins in the FIFO (the breakpoint)
};

extern std::int32_t _ZwDlLatency;
extern ZwDlQueuedFrame _ZwGCFrameQueue[zwDlLATENCY];
extern std::uint16_t _ZwDlFrameSwap[zwDlLATENCY];
extern std::int32_t _ZwDlFrameCurrent;
extern std::int32_t _ZwDlFrameNew;
extern std::int32_t _ZwDlFrameTokenCurrent;
extern std::int32_t _ZwDlFrameTokenNew;
// The breakpoint and retrace callbacks run on the interrupt thread: the words
// the main thread also reads outside the interrupt lock are atomic, and the
// rest of the ring is touched there only with the lock held.
extern std::atomic<std::int32_t> _ZwDlBreakPointEnabled;
extern std::atomic<std::int32_t> _ZwDlFrameReadyOnToken;
extern std::int32_t _ZwDlFrameWait;
extern std::int32_t _ZwDlFrameGo;
extern std::uint8_t _ZwDlRetraceCount;
extern std::uint8_t _ZwDlRetraceMinCount;
extern std::int32_t _ZwDlFirstFrame;  // the screen stays black until the first switch
extern std::atomic<std::uint16_t> _ZwDlTokenCurrent;
extern std::atomic<std::uint16_t> _ZwDlTokenLastSeen;
extern std::int32_t _ZwThreadSleeping;
extern std::int32_t _ZWOvFrameCount;
extern std::int32_t _ZWLastOvc;
extern std::int32_t _ZwHangedDetected;
extern std::int32_t _ZwDlFSAA;
extern std::int32_t _ZwDlHalfHeight;

// Standard function 20: queues the frame's display copy and returns; the
// arguments are not used (the display is always the driver's own buffer). 1.
std::int32_t _zwDlRasterShowRaster(void* raster, void* inOut, std::int32_t flags);

void _zwDlBreakPtCallback();
void _zwDlVIPreRetraceCallback(std::uint32_t retraceCount);
void _zwDlVIPostRetraceCallback(std::uint32_t retraceCount);
void _zwDlBreakNext();
// 1 when the chip has passed the draw-sync token, else 0.
std::int32_t _zwDlTokenQueryDone(std::uint16_t token);
// Issues the current token when `lastToken` is it (it was used in the frame
// still being built), then waits until the chip has passed `lastToken`.
void _zwDlTokenWait(std::uint16_t lastToken);
// Device stop (request 3): waits until no frame waits on its token.
void _zwDlFrameStop();
// Recovery from a hung chip.
void _zwReInit();
