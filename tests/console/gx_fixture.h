/*
 * Gives each graphics test a newly initialised chip with a known projection and a cleared target,
 * and the means to draw and to check the result. A test sets its own TEV and pixel state after
 * SetUp, queues primitives with Quad or TexturedQuad, then reads single pixels with Pixel or
 * compares an area with ExpectGolden. The chip's state is process-wide, so a derived fixture that
 * overrides SetUp or TearDown has to call the base version as well.
 */
#pragma once
// A small drawing set-up over the software graphics chip: a 64 x 64 target
// with a pixel-space orthographic projection (z is the depth, 0 near, 1 far),
// and quads and triangles sent as immediate vertices.
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/gx.h"

namespace gxtest {

inline constexpr std::uint32_t kSize = 64;

class GxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fifo_.assign(kFifoBytes + 32, 0);
    // Rounds up to a 32-byte boundary; the 32 spare bytes make room for it. A buffer at 0x1008
    // gives a base of 0x1020, 24 bytes in.
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(fifo_.data()) + 31) & ~std::uintptr_t{31});
    fifoObj_ = GXInit(base, kFifoBytes);
    GXSetViewport(0, 0, kSize, kSize, 0, 1);
    GXSetScissor(0, 0, kSize, kSize);
    // After the leading type come scale and offset for x, y and z: x 0..64 maps to -1..1, y 0..64
    // to 1..-1 so that y grows downwards, and z 0..1 to -1..0.
    const float ortho[7] = {1.0f, 2.0f / kSize, -1.0f, -2.0f / kSize, 1.0f, 1.0f, -1.0f};
    GXSetProjectionv(ortho);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    Clear(GXColor{0, 0, 0, 0});
  }
  void TearDown() override {
    // A test that stopped early may leave the GP paused or held, which would stall the next one.
    console::host::PauseGp(false);
    GXDisableBreakPt();
    GXSetBreakPtCallback(nullptr);
  }

  static void Clear(GXColor colour) {
    GXSetCopyClear(colour, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kSize, kSize);
    // With no destination the copy serves only for its clear, which sets the depth to the far
    // value as well.
    GXCopyDisp(nullptr, TRUE);
    GXFlush();
  }

  // Vertices must then send their data in this order: position, colour, texture coordinate.
  static void Describe(bool textured) {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    if (textured) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  }

  // An axis-aligned quad, clockwise on screen (a front face).
  static void Quad(float x0, float y0, float x1, float y1, float z, GXColor c) {
    // Only queues the commands; nothing here flushes them.
    Describe(false);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], z);
      GXColor4u8(c.r, c.g, c.b, c.a);
    }
    GXEnd();
  }

  static void TexturedQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    Describe(true);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float ss[4] = {s0, s1, s1, s0}, ts[4] = {t0, t0, t1, t1};
    for (int i = 0; i < 4; ++i) {
      // Depth is fixed, and white vertices leave the texels unchanged under GX_MODULATE.
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXColor4u8(255, 255, 255, 255);
      GXTexCoord2f32(ss[i], ts[i]);
    }
    GXEnd();
  }

  static GXColor Pixel(std::uint32_t x, std::uint32_t y) { return console::host::GXPeekEfbColor(x, y); }

  static constexpr std::uint32_t kFifoBytes = 0x10000;
  std::vector<std::uint8_t> fifo_;
  GXFifoObj* fifoObj_ = nullptr;
};

// Compares the EFB's top-left w x h pixels with FOLDER/NAME.png (by default
// tests/console/golden/NAME.png)
// byte for byte. UPDATE_GOLDENS=1 writes the golden instead; a mismatch
// writes NAME.actual.png into the working folder.
inline bool WriteRgbPng(const std::string& path, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The ASSERTs leave only this function, so the calling test goes on after a failure.
inline void ExpectGolden(const std::string& name, std::uint32_t w = kSize, std::uint32_t h = kSize,
                         const std::filesystem::path& folder = std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/console/golden") {
  std::vector<std::uint8_t> actual(std::size_t{w} * h * 3);
  console::host::GXReadEfbRgb(0, 0, w, h, actual.data());
  const std::filesystem::path path = folder / (name + ".png");
  const char* update = std::getenv("UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(WriteRgbPng(path.string(), w, h, actual)) << path;
    return;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.string().c_str())) << "missing golden " << path;
  // Must follow the begin call, which fills in the file's own format, and precede PNG_IMAGE_SIZE,
  // which depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> expected(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr) != 0;
  const std::uint32_t gw = image.width, gh = image.height;
  png_image_free(&image);
  ASSERT_TRUE(read) << path;
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  if (expected != actual) {
    WriteRgbPng(name + ".actual.png", w, h, actual);
    ADD_FAILURE() << "picture differs from " << path << " (actual written to " << name << ".actual.png)";
  }
}

}  // namespace gxtest
