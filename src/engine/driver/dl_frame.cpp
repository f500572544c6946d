#include "engine/driver/dl_frame.h"

#include "console/gx.h"
#include "console/os.h"
#include "console/vi.h"
#include "engine/core/engine.h"
#include "engine/driver/dl_device.h"

std::int32_t _ZwDlLatency = zwDlLATENCY;
ZwDlQueuedFrame _ZwGCFrameQueue[zwDlLATENCY] = {};
std::uint16_t _ZwDlFrameSwap[zwDlLATENCY] = {};
std::int32_t _ZwDlFrameCurrent = 0;
std::int32_t _ZwDlFrameNew = 0;
std::int32_t _ZwDlFrameTokenCurrent = 0;
std::int32_t _ZwDlFrameTokenNew = 0;
std::atomic<std::int32_t> _ZwDlBreakPointEnabled{0};
std::atomic<std::int32_t> _ZwDlFrameReadyOnToken{0};
std::int32_t _ZwDlFrameWait = 0;
std::int32_t _ZwDlFrameGo = 0;
std::uint8_t _ZwDlRetraceCount = 1;
std::uint8_t _ZwDlRetraceMinCount = 1;
std::int32_t _ZwDlFirstFrame = 1;
std::atomic<std::uint16_t> _ZwDlTokenCurrent{1};
std::atomic<std::uint16_t> _ZwDlTokenLastSeen{0};
std::int32_t _ZwThreadSleeping = 0;
std::int32_t _ZWOvFrameCount = 0;
std::int32_t _ZWLastOvc = 0;
std::int32_t _ZwHangedDetected = 0;
std::int32_t _ZwDlFSAA = 0;
std::int32_t _ZwDlHalfHeight = 0;

namespace {

constexpr std::int32_t kHangRetraces = 100;
constexpr std::size_t kRecoveryFifoBytes = 0x10000;

std::int32_t gSwapFlag = 0;  // anti-aliased mode: alternates at each breakpoint
// The main thread's wait on a full ring. The console layer has no thread
// queues, so the sleeper waits retrace by retrace until a wake-up is posted
// (the breakpoint path advancing the ring, or the hang watch).
volatile std::int32_t gWoken = 0;

void Wakeup() { gWoken = 1; }

void SleepUntilWoken() {
  gWoken = 0;
  while (gWoken == 0) VIWaitForRetrace();  // gives up the interrupt lock while it waits
}

std::uint8_t* OtherBuffer(const std::uint8_t* buffer) { return buffer == _ZwGCXFB1 ? _ZwGCXFB2 : _ZwGCXFB1; }

// Issues the current token and moves the counter on; only the main thread
// issues tokens.
void IssueToken() {
  const std::uint16_t token = _ZwDlTokenCurrent.load();
  GXSetDrawSync(token);
  _ZwDlTokenCurrent.store(static_cast<std::uint16_t>((token + 1) % zwDlTOKENLIMIT));
}

}  // namespace

std::int32_t _zwDlRasterShowRaster(void*, void*, std::int32_t) {
  BOOL level = OSDisableInterrupts();
  const std::int32_t queued = _ZwDlFrameNew - _ZwDlFrameCurrent;
  if (queued == -1 || queued == _ZwDlLatency - 1) {
    _ZwThreadSleeping = 1;
    SleepUntilWoken();
    _ZwThreadSleeping = 0;
  }
  OSRestoreInterrupts(level);

  level = OSDisableInterrupts();
  const bool hanged = _ZwHangedDetected != 0;
  _ZwHangedDetected = 0;
  OSRestoreInterrupts(level);
  if (hanged) {
    OSReport("---------WARNING : ABORTING FRAME----------\n");
    _zwReInit();
  }
  level = OSDisableInterrupts();
  _ZWOvFrameCount = 0;
  OSRestoreInterrupts(level);

  GXFlush();
  void* read = nullptr;
  void* write = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  auto* writePointer = static_cast<std::uint8_t*>(write);

  level = OSDisableInterrupts();
  _ZwGCFrameQueue[_ZwDlFrameNew] = {_ZwGCXFBCopy, writePointer};
  _ZwDlFrameSwap[_ZwDlFrameTokenNew] = _ZwDlTokenCurrent;
  _ZwDlFrameNew = (_ZwDlFrameNew + 1) % _ZwDlLatency;
  _ZwDlFrameTokenNew = (_ZwDlFrameTokenNew + 1) % _ZwDlLatency;
  OSRestoreInterrupts(level);

  level = OSDisableInterrupts();
  if (_ZwDlBreakPointEnabled == 0) {
    _ZwDlBreakPointEnabled = 1;
    GXEnableBreakPt(writePointer);
  }
  OSRestoreInterrupts(level);
  GXCopyDisp(_ZwGCXFBCopy, static_cast<std::uint8_t>(_ZwDlCopyClear));
  IssueToken();
  GXFlush();
  _ZwGCXFBCopy = OtherBuffer(_ZwGCXFBCopy);
  return 1;
}

void _zwDlBreakPtCallback() {
  if (_ZwGCFrameQueue[_ZwDlFrameCurrent].copyDestination == _ZwGCXFBDisp) {
    _ZwDlFrameWait = 1;  // the chip stays halted until the buffer leaves the screen
    return;
  }
  _zwDlBreakNext();
}

void _zwDlBreakNext() {
  const std::int32_t next = (_ZwDlFrameCurrent + 1) % _ZwDlLatency;
  // The frame becomes current before the breakpoint moves: moving it lets the
  // chip run on, and it may reach the next breakpoint at once.
  _ZwDlFrameCurrent = next;
  Wakeup();
  if (_ZwDlFSAA == 0) {
    _ZwDlFrameReadyOnToken = 1;
  } else if (gSwapFlag == 1) {
    _ZwDlFrameReadyOnToken = 1;
    gSwapFlag = 0;
  } else {
    gSwapFlag = 1;
  }
  if (next == _ZwDlFrameNew) {
    _ZwDlBreakPointEnabled = 0;
    GXDisableBreakPt();
  } else {
    GXEnableBreakPt(_ZwGCFrameQueue[next].writePointer);
  }
}

void _zwDlVIPreRetraceCallback(std::uint32_t) {
  BOOL overHigh = FALSE;
  GXGetGPStatus(&overHigh, nullptr, nullptr, nullptr, nullptr);
  const std::int32_t overflows = static_cast<std::int32_t>(GXGetOverflowCount());
  const bool hangLike = (overHigh != FALSE && overflows == _ZWLastOvc) || _ZwThreadSleeping != 0;
  if (!hangLike) {
    _ZWLastOvc = overflows;
    _ZWOvFrameCount = 0;
  } else if (++_ZWOvFrameCount >= kHangRetraces) {
    if (_ZwThreadSleeping != 0 && _ZwHangedDetected == 0) {
      _ZwHangedDetected = 1;
      Wakeup();
    } else {
      OSReport("---------WARNING : HANG AT HIGH WATERMARK----------\n");
      OSPanic("dldevice", __LINE__, "Halting program");
    }
  }

  _ZwDlRetraceCount = static_cast<std::uint8_t>(_ZwDlRetraceCount + 1);
  if (_ZwDlFrameReadyOnToken == 1 && _zwDlTokenQueryDone(_ZwDlFrameSwap[_ZwDlFrameTokenCurrent]) == 1 &&
      _ZwDlRetraceCount >= _ZwDlRetraceMinCount) {
    _ZwDlRetraceCount = 0;
    _ZwGCXFBDisp = OtherBuffer(_ZwGCXFBDisp);
    VISetNextFrameBuffer(_ZwGCXFBDisp);
    if (_ZwDlFirstFrame != 0) {
      VISetBlack(FALSE);
      _ZwDlFirstFrame = 0;
    }
    VIFlush();
    _ZwDlFrameTokenCurrent = (_ZwDlFrameTokenCurrent + 1) % _ZwDlLatency;
    _ZwDlFrameReadyOnToken = 0;
    _ZwDlFrameGo = 1;
  }
}

void _zwDlVIPostRetraceCallback(std::uint32_t) {
  if (_ZwDlFrameWait != 0 && _ZwDlFrameGo != 0) {
    // The buffer the held frame copies into has just left the screen.
    _ZwDlFrameWait = 0;
    _zwDlBreakNext();
  }
  _ZwDlFrameGo = 0;
}

std::int32_t _zwDlTokenQueryDone(std::uint16_t token) {
  const std::uint16_t last = GXReadDrawSync();
  _ZwDlTokenLastSeen = last;
  if (last >= zwDlTOKENLIMIT) return 0;
  const std::uint16_t current = _ZwDlTokenCurrent;
  if (current >= last) return (token <= last || token > current) ? 1 : 0;
  return (current < token && token <= last) ? 1 : 0;
}

void _zwDlTokenWait(std::uint16_t lastToken) {
  if (lastToken == _ZwDlTokenCurrent) IssueToken();
  // A token held behind a breakpoint comes back once a retrace releases the
  // frame in front of it.
  while (_zwDlTokenQueryDone(lastToken) == 0) VIWaitForRetrace();
}

void _zwDlFrameStop() {
  for (;;) {
    while (_ZwDlFrameReadyOnToken == 1) VIWaitForRetrace();
    const BOOL level = OSDisableInterrupts();
    const bool drained = _ZwDlFrameTokenNew == _ZwDlFrameTokenCurrent;
    OSRestoreInterrupts(level);
    if (drained) break;
    VIWaitForRetrace();
  }
}

void _zwReInit() {
  auto* block = static_cast<std::uint8_t*>(
      ZwEngineInstance->memoryFunctions.zwmallocaligned(kRecoveryFifoBytes, 32));
  GXFifoObj* cpu = GXGetCPUFifo();
  void* base = GXGetFifoBase(cpu);
  const std::uint32_t size = GXGetFifoSize(cpu);
  GXAbortFrame();
  if (block != nullptr) {
    GXFifoObj recovery{};
    GXInitFifoBase(&recovery, block, kRecoveryFifoBytes);
    GXSetCPUFifo(&recovery);
    GXSetGPFifo(&recovery);
  }
  _ZwDlDefaultFifoObj = GXInit(base, size);
  const GXRenderModeObj* mode = _ZwDlRenderMode;
  GXSetViewport(0.0f, 0.0f, mode->fbWidth, mode->xfbHeight, 0.0f, 1.0f);
  GXSetScissor(0, 0, mode->fbWidth, mode->efbHeight);
  const std::uint32_t lines = GXSetDispCopyYScale(GXGetYScaleFactor(mode->efbHeight, mode->xfbHeight));
  GXSetDispCopySrc(0, 0, mode->fbWidth, mode->efbHeight);
  GXSetDispCopyDst(mode->fbWidth, static_cast<std::uint16_t>(lines));
  GXSetCopyFilter(mode->aa, mode->sample_pattern, TRUE, mode->vfilter);
  GXSetPixelFmt(static_cast<GXPixelFmt>(_ZwDlCurPixelFormat), GX_ZC_LINEAR);
  _zwDlRenderModeReinit();
  VIConfigure(_ZwDlRenderMode);
  VISetNextFrameBuffer(_ZwGCXFBDisp);
  VIFlush();
  VIWaitForRetrace();
  if ((_ZwDlRenderMode->viTVmode & 1) != 0) VIWaitForRetrace();
  if (block != nullptr) ZwEngineInstance->memoryFunctions.zwfreealigned(block, kRecoveryFifoBytes, 32);
  // The aborted frames' copies and tokens are gone with the FIFO, and GXInit
  // disarmed the breakpoint: the ring starts empty again, or every later frame
  // would wait for a breakpoint that never comes and be aborted in turn.
  const BOOL level = OSDisableInterrupts();
  _ZwDlFrameCurrent = _ZwDlFrameNew;
  _ZwDlFrameTokenCurrent = _ZwDlFrameTokenNew;
  _ZwDlBreakPointEnabled = 0;
  _ZwDlFrameWait = 0;
  _ZwDlFrameReadyOnToken = 0;
  _ZwDlTokenLastSeen = GXReadDrawSync();
  OSRestoreInterrupts(level);
}
