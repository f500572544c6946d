#pragma once
// Frames of the display device on the host: the embedded frame buffer that
// camera rasters draw into (colour and depth at the render mode's size,
// stored at the pixel format's precision), the display copy into the
// external frame buffer the video interface shows, and showing the raster
// once per frame.
#include <cstdint>

struct ZwRGBA;

// The embedded frame buffer: RGBA bytes per pixel, top row first, and a
// 24-bit depth per pixel.
struct ZwDlEmbeddedFrameBuffer {
  std::uint8_t* colour;
  std::uint32_t* depth;
  std::int32_t width;
  std::int32_t height;
};

inline constexpr std::uint32_t zwDlDEPTHCLEAR = 0xFFFFFF;

extern ZwDlEmbeddedFrameBuffer _ZwDlEFB;
extern ZwRGBA _ZwDlCopyClearColour;  // what a clearing display copy leaves
extern std::int32_t _ZwDlFirstFrame;  // the screen stays black until the first frame is shown
extern std::uint16_t _ZwDlTokenCurrent;
extern std::uint16_t _ZwDlTokenLastSeen;

// Allocates and releases the embedded frame buffer (engine aligned memory).
std::int32_t _zwDlEFBOpen(std::int32_t width, std::int32_t height);
void _zwDlEFBClose();

// Clears a rectangle (clipped to the buffer): bit 0 of `flags` the colour,
// quantised to the pixel format, bit 1 the depth.
void _zwDlEFBClearRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       const ZwRGBA& colour, std::int32_t flags);

// The colour the embedded frame buffer keeps of `colour` in a pixel format.
ZwRGBA _zwDlEFBQuantize(const ZwRGBA& colour, std::int32_t pixelFormat);

// Standard function 20: copies the embedded frame buffer into the external
// frame buffer, hands it to the video interface and waits until it is on
// screen; the next frame copies into the other buffer. The arguments are not
// used: the display is always the device's own frame buffer. 1.
std::int32_t _zwDlRasterShowRaster(void* raster, void* inOut, std::int32_t flags);
