#pragma once
// The video interface: the retrace at the field rate, the render mode, the
// frame buffer on screen and the one shown next.
//
// Timing. A retrace comes at every multiple of the field period on the
// console clock: 1,013,513 time-base ticks (59.94 Hz) for NTSC, MPAL and
// EURGB60, 1,215,000 (50 Hz) for PAL. It is an alarm on the layer's interrupt
// thread, so the retrace callbacks run there with the interrupt lock held.
// Under the real clock the alarm fires at the host's time; under the virtual
// clock when the clock is advanced past it (console::host::AdvanceClock or
// AdvanceFields).
//
// At each retrace, in this order: the retrace count goes up by one; the
// pre-retrace callback with that count; what VIFlush committed takes effect
// (render mode, black, gamma, next frame buffer becomes the current one); the
// field alternates; the frame is presented; the post-retrace callback; then
// the VIWaitForRetrace sleepers wake. A VIFlush inside the pre-retrace
// callback therefore takes effect at that same retrace.
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/types.h"

// TV formats (VIGetTvFormat) and scan modes (VIGetScanMode).
inline constexpr u32 VI_NTSC = 0;
inline constexpr u32 VI_PAL = 1;
inline constexpr u32 VI_MPAL = 2;
inline constexpr u32 VI_EURGB60 = 5;
inline constexpr u32 VI_INTERLACE = 0;
inline constexpr u32 VI_NON_INTERLACE = 1;
inline constexpr u32 VI_PROGRESSIVE = 2;
// External frame-buffer modes of a render mode: single or double field.
inline constexpr u32 VI_XFBMODE_SF = 0;
inline constexpr u32 VI_XFBMODE_DF = 1;
// A render mode's TV-mode word is format * 4 + scan mode; bit 0 set means a
// non-interlaced mode.
inline constexpr u32 VITvMode(u32 format, u32 scanMode) { return format * 4 + scanMode; }

// Gamma of the video output (VISetGamma).
inline constexpr u32 VI_GM_1_0 = 10;
inline constexpr u32 VI_GM_1_1 = 11;

// Fields: the field the next retrace starts (VIGetNextField).
inline constexpr u32 VI_FIELD_ABOVE = 1;
inline constexpr u32 VI_FIELD_BELOW = 0;

// Field periods in time-base ticks.
inline constexpr u64 VI_FIELD_TICKS_60HZ = 1013513;
inline constexpr u64 VI_FIELD_TICKS_50HZ = 1215000;

using VIRetraceCallback = void (*)(u32 retraceCount);

// Starts the video interface: the retrace alarm, the default render mode of
// the TV format in the settings (640 x 480, 640 x 528 for PAL), output black,
// gamma 1.0, no frame buffer, no callbacks, retrace count 0. Calling it again
// starts over (tests rely on that).
void VIInit();
// Sets the render mode; committed by VIFlush. The field rate follows the
// mode's TV format (PAL at 50 Hz, every other format at 59.94 Hz).
void VIConfigure(const GXRenderModeObj* mode);
void VISetNextFrameBuffer(void* frameBuffer);
void VISetBlack(BOOL black);
void VISetGamma(u32 gamma);  // VI_GM_1_0 or VI_GM_1_1; other values are ignored
// Commits what the setters above changed; it takes effect at the next retrace.
void VIFlush();

// Blocks until the next retrace has run (its post-retrace callback returned).
// Releases the interrupt lock while it waits when the caller holds it.
// Under the virtual clock nothing else may be going to advance the clock
// (a single-threaded test or the headless program), so the caller advances it
// to the next field boundary itself; when another thread's advance delivers
// the retrace first, the caller returns with that one. Called from an
// interrupt handler it returns at once: the retrace cannot run while the
// handler holds the interrupt thread.
void VIWaitForRetrace();

// Install a callback and return the one it replaces (null for none).
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);

u32 VIGetRetraceCount();
// The field the next retrace starts; it alternates at every retrace.
u32 VIGetNextField();
// The frame buffer on screen since the last retrace that committed one, and
// the one set for the next commit.
void* VIGetCurrentFrameBuffer();
void* VIGetNextFrameBuffer();
// From the settings (console::host::ConsoleSettings).
u32 VIGetTvFormat();
u32 VIGetScanMode();

namespace console::vi {

// The RGBA8 picture that stands for the contents of one external frame buffer
// (the graphics layer's display copy fills it). Rows are `width` pixels of 4
// bytes, top row first.
struct FramePixels {
  u8* rgba = nullptr;
  u32 width = 0;
  u32 height = 0;
};
// The picture of `frameBuffer`, made black at the size of the render mode last
// configured (frame-buffer width x external height) on first use and made
// again, black, when that size changes. Null frame buffer: an empty result. The
// pixels stay valid until ReleaseFramePixels or the next size change.
FramePixels GetFramePixels(const void* frameBuffer);
void ReleaseFramePixels(const void* frameBuffer);

// Field period of the committed render mode, in time-base ticks.
u64 FieldTicks();

// Called by VIFlush, on the flushing thread, with the picture of the frame
// buffer it commits when a new one was handed in since the last flush: the
// seam through which layer overlays (the HOME menu) draw over the finished
// frame, as the console's menu library draws into the frame before its copy.
using FrameOverlay = void (*)(FramePixels picture, void* user);
void SetFrameOverlay(FrameOverlay overlay, void* user);

}  // namespace console::vi

namespace console::host {

// Advances the console by `fields` retraces. Under the virtual clock the clock
// moves to the fields-th field boundary after now, so a frame of two fields is
// exactly 2 field periods and every retrace and alarm on the way is
// delivered; under the real clock it waits for that many retraces. Starts the
// retrace when VIInit has not run yet.
void AdvanceFields(u32 fields);

// Stops the retrace alarm (tests); VIInit starts it again.
void StopVideo();

// The picture on screen: the current frame buffer's picture through the
// committed gamma, or black while the output is black or no frame buffer is
// on screen. RGB, 3 bytes per pixel, top row first.
struct FrameImage {
  u32 width = 0;
  u32 height = 0;
  std::vector<u8> rgb;
};
FrameImage CaptureFrame();

// Called at every retrace, on the interrupt thread, after the commit: the seam
// for a window that shows the frames (null for headless runs).
using FramePresenter = void (*)(u32 retraceCount, void* user);
void SetFramePresenter(FramePresenter presenter, void* user);

}  // namespace console::host
