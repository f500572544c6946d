#pragma once
// The shader a game material may own: default (one texture), multipass (up
// to four texture passes), water and reflection. The material chunk makes the
// shader from its kind and the shader reads its own payload; textures are
// found by name through the engine's read callback, or by name hash.
#include <cstdint>

#include "framework/core/graphics/shader_format.h"

struct ZwStream;
struct ZwTexture;
struct ZpAtomic;

namespace TULM {

// One texture slot: the texture, or before resolution its name hash; the
// name stored with it (a name marker in the stream) and the resolved
// texture's name.
struct ShaderTextureSlot {
  ZwTexture* texture = nullptr;
  std::uint32_t hash = 0;
  const char* name = nullptr;  // the resolved texture's name, or null
  bool named = false;          // the stream carried a name for this slot
  bool resolved = false;       // `texture` holds the look-up's answer
  char storedName[kShaderTextureName + 1] = {};
};

class ZpShader {
 public:
  explicit ZpShader(std::uint32_t kind) : m_uiShaderType(kind) {}
  virtual ~ZpShader() = default;
  // Payload bytes WriteStreamData writes.
  virtual std::int32_t GetSize() const = 0;
  // Reads the payload (`size` bytes, all consumed); null on a short read or a
  // refused payload.
  virtual ZwStream* ReadStreamData(ZwStream* stream, std::int32_t size, void* material, std::int32_t offset,
                                   std::int32_t objectSize) = 0;
  // Writes the payload, GetSize() bytes; null when a write fails.
  virtual ZwStream* WriteStreamData(ZwStream* stream, std::int32_t size, const void* material,
                                    std::int32_t offset, std::int32_t objectSize) const = 0;
  virtual std::uint32_t GetShaderHash() const { return m_uiShaderType; }
  // Resolves the slots that still hold hashes.
  virtual void FixupTextures() = 0;

  std::uint32_t m_uiShaderType;
};

class ShaderDefault : public ZpShader {
 public:
  ShaderDefault() : ZpShader(kShaderKindDefault) {}
  std::int32_t GetSize() const override;
  ZwStream* ReadStreamData(ZwStream* stream, std::int32_t size, void* material, std::int32_t offset,
                           std::int32_t objectSize) override;
  ZwStream* WriteStreamData(ZwStream* stream, std::int32_t size, const void* material, std::int32_t offset,
                            std::int32_t objectSize) const override;
  void FixupTextures() override;

  std::uint16_t m_uiVersion = kShaderDefaultVersion;
  std::uint8_t m_uiFlags = 0;      // bit 0 UV-transform animation, bit 6 alpha from the rasterised alpha
  std::uint8_t m_uiBlendMode = 0;  // 0 blend, 1 additive, 2 multiplicative, 3 opaque, 4 unlit
  ShaderTextureSlot m_texture;
  std::uint32_t m_uiUnused = 0;
};

class ShaderMultipass : public ZpShader {
 public:
  struct PassInfo {
    std::uint8_t flags;
    std::uint8_t blendMode;
    std::uint8_t alpha;
    std::uint8_t coordSet;
    ShaderTextureSlot texture;
    float scaleU;
    float scaleV;
    std::uint32_t unused;
  };

  ShaderMultipass() : ZpShader(kShaderKindMultipass) { SetNumberOfPasses(1); }
  // Clamps n to 1..4 and initialises every pass.
  void SetNumberOfPasses(std::uint32_t n);
  std::int32_t GetSize() const override;
  ZwStream* ReadStreamData(ZwStream* stream, std::int32_t size, void* material, std::int32_t offset,
                           std::int32_t objectSize) override;
  ZwStream* WriteStreamData(ZwStream* stream, std::int32_t size, const void* material, std::int32_t offset,
                            std::int32_t objectSize) const override;
  void FixupTextures() override;

  std::uint16_t m_uiVersion = kShaderMultipassVersion;
  std::uint8_t m_uiFinalBlendMode = 0;
  std::uint8_t m_uiPassCount = 1;
  PassInfo m_passes[kShaderMultipassMaxPasses] = {};
};

class ShaderReflection : public ZpShader {
 public:
  struct PassInfo {
    std::uint32_t m_flags;
    float m_alpha;
    ShaderTextureSlot texture;
  };

  ShaderReflection() : ZpShader(kShaderKindReflection) { Init(); }
  void Init();
  std::int32_t GetSize() const override;
  ZwStream* ReadStreamData(ZwStream* stream, std::int32_t size, void* material, std::int32_t offset,
                           std::int32_t objectSize) override;
  ZwStream* WriteStreamData(ZwStream* stream, std::int32_t size, const void* material, std::int32_t offset,
                            std::int32_t objectSize) const override;
  void FixupTextures() override;

  std::uint16_t m_version = kShaderReflectionVersion;
  std::uint8_t m_flags = 0;
  std::uint8_t m_nPasses = 0;
  PassInfo m_passes[kShaderReflectionPasses] = {};
  ShaderTextureSlot m_scrollTexture;
  float m_scrollSpeedScale = 1.0f;
};

class ShaderWater : public ZpShader {
 public:
  struct PassInfo {
    std::uint32_t flags;
    float alpha;
    ShaderTextureSlot texture;
    float scaleU;
    float scaleV;
  };
  struct BumpInfo {
    float m_fBaseDirection, m_fBaseDensity, m_fDensity, m_fAmplitude, m_fFlow, m_fSpeed, m_fRoll, m_fAmpFresnel,
        m_fAmpBase, m_fFresAlpha;
  };

  ShaderWater();
  std::int32_t GetSize() const override;
  ZwStream* ReadStreamData(ZwStream* stream, std::int32_t size, void* material, std::int32_t offset,
                           std::int32_t objectSize) override;
  ZwStream* WriteStreamData(ZwStream* stream, std::int32_t size, const void* material, std::int32_t offset,
                            std::int32_t objectSize) const override;
  std::uint32_t GetShaderHash() const override { return m_uiShaderType; }
  void FixupTextures() override;

  std::uint16_t m_uiVersion = kShaderWaterVersion;
  std::uint16_t m_uiReserved = 0;
  PassInfo m_passes[kShaderWaterPasses] = {};
  BumpInfo m_bump = {};
};

// A fresh shader of the kind, in the engine's memory; null for another kind
// or when memory runs out.
ZpShader* ZpShaderCreate(std::uint32_t kind);
// A copy of the shader (same kind, fields and texture references), or null.
ZpShader* ZpShaderCopy(const ZpShader* shader);
// Destroys a shader made by the two above (null is ignored).
void ZpShaderDestroy(ZpShader* shader);

// The texture whose fully qualified name hash is `hash`, else the
// hierarchical look-up by hash, else the engine's find callback with the
// hash form of the name.
ZwTexture* ZpShaderGetTexturePtrFromHashCode(std::uint32_t hash);
// XOR of the shader hashes of the materials of the atomic's geometry.
std::uint32_t ZpShaderGetShaderHash(ZpAtomic* atomic);

// The shader engine plug-in (0xC345): its open makes the light-scatter
// singleton, its close deletes it. True when the engine gave an offset.
bool ZpShaderPluginAttach();

}  // namespace TULM
