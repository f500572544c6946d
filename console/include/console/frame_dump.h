#pragma once
// Pictures of the video output written as PNG files.
#include "console/types.h"
#include "console/vi.h"

namespace console::host {

// Writes `image` as an 8-bit RGB PNG. False (with a message on stderr) when
// the image is empty or inconsistent or the file cannot be written.
bool WritePng(const char* path, const FrameImage& image);
// Writes the picture on screen (CaptureFrame) as a PNG.
bool WriteFramePng(const char* path);
// Called by the program once per frame: with --screenshot[=DIR] on, writes
// DIR/frame_NNNNN.png (frame number zero-padded to 5 digits), creating DIR
// when needed. Returns false only when a due dump failed.
bool MaybeDumpFrame(u64 frameNumber);

}  // namespace console::host
