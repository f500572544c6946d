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
// Called by the video interface for every frame put on screen (numbered
// from 0): with --screenshot on, writes DIR/frame_NNNNN.png (zero-padded to 5
// digits) for every frame, or every Nth with --screenshot-every N, creating
// DIR when needed. Returns false only when a due dump failed.
bool MaybeDumpFrame(u64 frameNumber);

}  // namespace console::host
