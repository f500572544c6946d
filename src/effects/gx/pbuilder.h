#pragma once
// The immediate-mode primitive builder every effect draws with: up to 16
// vertices of position, alpha and two texture coordinates per primitive,
// coloured by one colour; the chip's blend, depth, alpha and
// texture-environment state is reprogrammed only when the mode word changes.
#include <cstdint>

struct ZwTexture;

namespace TULM::IM {

// The scope of a batch: the engine's render state comes back at its end.
class BContext {
 public:
  BContext() = default;
  ~BContext();
  BContext(const BContext&) = delete;
  BContext& operator=(const BContext&) = delete;
};

class PBuilder {
 public:
  // Mode word bits, most significant first.
  static constexpr std::uint32_t kBlendShift = 30;  // 2 bits: 0 add, 1 alpha, 2 subtract, 3 none
  static constexpr std::uint32_t kZWrite = 0x20000000;
  static constexpr std::uint32_t kZTest = 0x10000000;
  static constexpr std::uint32_t kATest = 0x08000000;
  static constexpr std::uint32_t kATestValShift = 19;  // 8 bits
  static constexpr std::uint32_t kTex = 0x40000;
  static constexpr std::uint32_t kTex2 = 0x20000;
  enum Blend : std::uint32_t { kAdditive = 0, kAlphaBlend = 1, kSubtractive = 2, kNoBlend = 3 };

  void SetBlend(Blend blend) { mode = (mode & ~(3u << kBlendShift)) | (static_cast<std::uint32_t>(blend) << kBlendShift); }
  void SetZWrite(bool on) { mode = on ? mode | kZWrite : mode & ~kZWrite; }
  void SetZTest(bool on) { mode = on ? mode | kZTest : mode & ~kZTest; }
  void SetAlphaTest(bool on, std::uint8_t value) {
    mode = (mode & ~(kATest | (0xFFu << kATestValShift))) | (on ? kATest : 0u) |
           (static_cast<std::uint32_t>(value) << kATestValShift);
  }
  // Each given texture is clamped and loaded into map 0 or 1; null clears its bit.
  void SetTexture(ZwTexture* tex, ZwTexture* tex2 = nullptr);

  std::uint32_t mode = 0x70000000;
  std::uint32_t texC = 0, texA = 0, texC2 = 0, texA2 = 0;
};

class PBuilderPCT : public PBuilder {
 public:
  static constexpr int kMaxVerts = 16;
  struct Vertex {
    float x, y, z, alpha, u, v, u2, v2;
  };

  // Colour white, mode 0x70000000 (alpha blend, depth write and test), the
  // cached mode cleared, vertex format 7, culling off; `flags` is unused.
  PBuilderPCT(BContext& context, std::uint32_t flags);

  // Loads the world placement times the camera's view (the glue's clues) as
  // the chip's position matrix, in its eye space.
  void SetMatrix(const float (&m)[4][4]);
  void SetColor(const float (&c)[4]);
  void Begin(std::uint32_t primitive) {
    t = static_cast<int>(primitive);
    n = 0;
  }
  // Adds a vertex; ignored past 16.
  void Vert(float x, float y, float z, float alpha, float u = 0.0f, float v = 0.0f, float u2 = 0.0f, float v2 = 0.0f) {
    if (n >= kMaxVerts) return;
    vb[n++] = Vertex{x, y, z, alpha, u, v, u2, v2};
  }
  // Draws the n vertices.
  void End();

  int t = 0x98;
  int n = 0;
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Vertex vb[kMaxVerts];

  // How many times End programmed the chip's state (for checks and benches).
  static std::uint32_t s_statePrograms;
};

}  // namespace TULM::IM
