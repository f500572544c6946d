/*
 * Builds, copies, reads, writes and destroys the shaders a material owns, and finds their
 * textures. A read decodes a fixed little-endian block into the shader, then the optional 32-byte
 * names, then looks the textures up. A slot that the read leaves unresolved keeps its hash until
 * FixupTextures. Writing gathers the payload in one buffer in the same order and sends it with a
 * single stream write, so each reader, writer and GetSize must change together. Shaders live in
 * memory from the engine's allocator, which ties ZpShaderCreate and ZpShaderCopy to
 * ZpShaderDestroy.
 */
#include "framework/core/graphics/shader.h"

#include <cstring>
#include <new>

#include "engine/core/atomic.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "foundation/endian.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/tex_dictionary_manager.h"

namespace TULM {

namespace {

constexpr std::uint32_t kShaderMemHint = 0x30000u | kTULMMaterialPluginID;
constexpr std::uint32_t kShaderPluginID = 0xC345;
// The largest payload: four named multipass passes.
constexpr std::uint32_t kMaxPayload =
    kShaderMultipassHeader + kShaderMultipassMaxPasses * (kShaderMultipassPass + kShaderTextureName);

std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::little_get(p, 4); }
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(KZ::Endian::little_get(p, 2)); }
// Moves the bits with memcpy, since reading the integer through a float pointer would break the
// aliasing rules.
float GetFloat(const std::uint8_t* p) {
  const std::uint32_t bits = Get32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Little-endian output into a fixed buffer.
class Out {
 public:
  void U8(std::uint32_t v) { bytes_[n_++] = static_cast<std::uint8_t>(v); }
  // Low byte first: 0x1234 goes out as 0x34, 0x12. U8 drops the higher bits, so no masking is
  // needed here.
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void Float(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  // Puts out 32 bytes without the extra terminator byte of storedName. An unnamed slot adds
  // nothing, which is what each GetSize counts on.
  void Name(const ShaderTextureSlot& slot) {
    if (!slot.named) return;
    std::memcpy(bytes_ + n_, slot.storedName, kShaderTextureName);
    n_ += kShaderTextureName;
  }
  ZwStream* Flush(ZwStream* stream) const { return n_ == 0 ? stream : ZwStreamWrite(stream, bytes_, n_); }
  std::uint32_t Size() const { return n_; }

 private:
  // The writers do not test for room, so kMaxPayload must cover each kind: 4 + 4 * (24 + 32) = 228
  // bytes for multipass, against 64 + 4 * 32 = 192 for reflection and 92 + 2 * 32 = 156 for water.
  std::uint8_t bytes_[kMaxPayload] = {};
  std::uint32_t n_ = 0;
};

// A refused payload is still consumed, as the extension walk expects.
ZwStream* Refuse(ZwChunkPayloadReader& in) {
  in.Finish();
  return nullptr;
}

// Also zeroes storedName and drops the resolved mark, so a shader that is read a second time keeps
// nothing of the earlier slot.
void ClearSlot(ShaderTextureSlot& slot) { slot = ShaderTextureSlot{}; }

// Reads a slot's 32-byte name (kept terminated) when its marker was set.
bool ReadName(ZwChunkPayloadReader& in, ShaderTextureSlot& slot) {
  if (!slot.named) return true;
  // Fills 32 of the 33 bytes. The last one stays zero only because the callers clear the slot
  // before they set its marker.
  return in.Raw(slot.storedName, kShaderTextureName);
}

// The texture of a stored name through the engine's read callback; a found
// texture joins the current dictionary when that does not know the name.
void ResolveByName(ShaderTextureSlot& slot) {
  // Set before the look-up, so a name that is not found still counts as answered and Fixup will
  // not try the hash afterwards.
  slot.resolved = true;
  slot.texture = nullptr;
  slot.name = nullptr;
  if (slot.storedName[0] == '\0') return;
  const ZwTextureCallBackRead read = ZwTextureGetReadCallBack();
  ZwTexture* texture = read != nullptr ? read(slot.storedName, "") : nullptr;
  if (texture == nullptr) return;
  ZwTexDictionary* dict = ZwTexDictionaryGetCurrent();
  if (dict != nullptr && ZwTexDictionaryFindNamedTexture(dict, slot.storedName) == nullptr)
    ZwTexDictionaryAddTexture(dict, texture);
  slot.texture = texture;
  // Points into the texture instead of copying, so it is valid only as long as that texture lives.
  slot.name = texture->name;
}

// The find callback asked with the hash form of a name: 1, 0, 0, 0, then
// the hash.
ZwTexture* FindByHashForm(std::uint32_t hash) {
  const ZwTextureCallBackFind find = ZwTextureGetFindCallBack();
  if (find == nullptr) return nullptr;
  char form[zwTEXTUREBASENAMELENGTH] = {};
  form[0] = 1;
  // Big-endian, unlike the payloads: hash 0x11223344 gives the bytes 1, 0, 0, 0, 0x11, 0x22, 0x33,
  // 0x44, and the rest of the buffer stays zero.
  KZ::Endian::big_put(form + 4, hash, 4);
  return find(form);
}

// Marks the slot resolved even for a null texture, so a failed look-up is not repeated.
void SetResolved(ShaderTextureSlot& slot, ZwTexture* texture) {
  slot.resolved = true;
  slot.texture = texture;
  slot.name = texture != nullptr ? texture->name : nullptr;
}

// A slot read from a stream: by its name, else by its hash through the find
// callback.
void ResolveRead(ShaderTextureSlot& slot) {
  // A name wins over a hash. A slot with neither stays unresolved, which leaves the choice of a
  // fallback to Fixup.
  if (slot.named) {
    ResolveByName(slot);
  } else if (slot.hash != 0) {
    SetResolved(slot, FindByHashForm(slot.hash));
  }
}

// A slot that still holds a hash; a zero hash takes special texture 0 where
// `zeroIsSpecial`.
void Fixup(ShaderTextureSlot& slot, bool zeroIsSpecial) {
  // Skips slots answered during the read, including those whose answer was null.
  if (slot.resolved) return;
  if (slot.hash != 0) {
    SetResolved(slot, ZpShaderGetTexturePtrFromHashCode(slot.hash));
  } else if (zeroIsSpecial) {
    SetResolved(slot, Framework::LookupSpecialTexture(Framework::SPECIAL_TEXTURE_0));
  }
}

void* Allocate(std::size_t size) { return ZwEngineInstance->memoryFunctions.zwmalloc(size, kShaderMemHint); }

// Constructs in place over engine memory: a copy when `from` is given, a default object otherwise.
// A copy takes over the slots' texture pointers as they are, so both shaders then refer to the
// same textures.
template <typename T>
ZpShader* Make(const T* from) {
  void* memory = Allocate(sizeof(T));
  if (memory == nullptr) return nullptr;
  return from != nullptr ? new (memory) T(*from) : new (memory) T();
}

}  // namespace

// --- ShaderDefault -----------------------------------------------------------

std::int32_t ShaderDefault::GetSize() const {
  // 16 bytes, or 48 with a name. The marker decides, not whether the texture was found.
  return static_cast<std::int32_t>(kShaderDefaultBytes + (m_texture.named ? kShaderTextureName : 0));
}

ZwStream* ShaderDefault::ReadStreamData(ZwStream* stream, std::int32_t size, void*, std::int32_t, std::int32_t) {
  ZwChunkPayloadReader in(stream, size);
  std::uint8_t b[kShaderDefaultBytes];
  // Tested before anything is read, so a payload that is too short leaves the shader's fields as
  // they were. An unknown version below does the same.
  if (in.Remaining() < kShaderDefaultBytes) return in.Finish();
  if (!in.Raw(b, sizeof b)) return Refuse(in);
  const std::uint16_t version = Get16(b);
  if (version != 1 && version != 2) return in.Finish();
  m_uiVersion = version;
  // Version 1 ignores its flags byte. The version itself is kept, so such a shader is written back
  // as version 1 with flags 0.
  m_uiFlags = version == 1 ? 0 : b[2];
  m_uiBlendMode = b[3];
  ClearSlot(m_texture);
  // Any non-zero marker means that a name follows; the writer puts it back as 1.
  m_texture.named = Get32(b + 4) != 0;
  m_texture.hash = Get32(b + 8);
  m_uiUnused = Get32(b + 12);
  if (!ReadName(in, m_texture)) return Refuse(in);
  // A hash alone is resolved by FixupTextures.
  if (m_texture.named) ResolveByName(m_texture);
  return in.Finish();
}

// Writes the stored hash, marker and name and not the texture found for them, so a slot whose
// look-up failed still writes its reference.
ZwStream* ShaderDefault::WriteStreamData(ZwStream* stream, std::int32_t, const void*, std::int32_t,
                                         std::int32_t) const {
  Out out;
  out.U16(m_uiVersion);
  out.U8(m_uiFlags);
  out.U8(m_uiBlendMode);
  out.U32(m_texture.named ? 1 : 0);
  out.U32(m_texture.hash);
  out.U32(m_uiUnused);
  out.Name(m_texture);
  return out.Flush(stream);
}

// A slot with neither name nor hash, as in a freshly created shader, ends up with special texture
// 0.
void ShaderDefault::FixupTextures() { Fixup(m_texture, true); }

// --- ShaderMultipass ---------------------------------------------------------

void ShaderMultipass::SetNumberOfPasses(std::uint32_t n) {
  // 0 becomes 1 and 9 becomes 4, so the count always fits m_passes.
  if (n < 1) n = 1;
  if (n > kShaderMultipassMaxPasses) n = kShaderMultipassMaxPasses;
  m_uiPassCount = static_cast<std::uint8_t>(n);
  // Resets all four passes and not just the first n, so passes beyond the count hold no old
  // texture.
  for (PassInfo& p : m_passes) {
    p.flags = 0;
    p.blendMode = 0;
    p.alpha = 255;
    p.coordSet = 0;
    ClearSlot(p.texture);
    p.scaleU = 1.0f;
    p.scaleV = 1.0f;
    p.unused = 0;
  }
}

namespace {

// The passes a multipass shader holds, however its count was set.
std::uint32_t Passes(const ShaderMultipass& s) {
  // m_uiPassCount is a public field that can be set without SetNumberOfPasses, so the bound is
  // applied again before it indexes m_passes.
  return s.m_uiPassCount < kShaderMultipassMaxPasses ? s.m_uiPassCount : kShaderMultipassMaxPasses;
}

}  // namespace

std::int32_t ShaderMultipass::GetSize() const {
  const std::uint32_t passes = Passes(*this);
  // Two passes of which one is named take 4 + 2 * 24 + 32 = 84 bytes.
  std::uint32_t size = kShaderMultipassHeader + kShaderMultipassPass * passes;
  for (std::uint32_t i = 0; i < passes; ++i)
    if (m_passes[i].texture.named) size += kShaderTextureName;
  return static_cast<std::int32_t>(size);
}

// The header, then exactly the passes it counts (a count above four is
// refused, 0 reads as one pass) and their names.
ZwStream* ShaderMultipass::ReadStreamData(ZwStream* stream, std::int32_t size, void*, std::int32_t, std::int32_t) {
  ZwChunkPayloadReader in(stream, size);
  std::uint8_t h[kShaderMultipassHeader];
  if (!in.Raw(h, sizeof h)) return Refuse(in);
  // Must come before SetNumberOfPasses, whose clamp would turn 5 into 4 and let the fifth pass's
  // bytes be read as names.
  if (h[3] > kShaderMultipassMaxPasses) return Refuse(in);
  // Also clears the slots, which ReadName needs, so it has to run before the passes are filled.
  SetNumberOfPasses(h[3]);
  m_uiVersion = Get16(h);
  m_uiFinalBlendMode = h[2];
  for (std::uint32_t i = 0; i < m_uiPassCount; ++i) {
    std::uint8_t b[kShaderMultipassPass];
    if (!in.Raw(b, sizeof b)) return Refuse(in);
    PassInfo& p = m_passes[i];
    p.flags = b[0];
    p.blendMode = b[1];
    p.alpha = b[2];
    p.coordSet = b[3];
    p.texture.hash = Get32(b + 4);
    p.texture.named = Get32(b + 8) != 0;
    p.scaleU = GetFloat(b + 12);
    p.scaleV = GetFloat(b + 16);
    p.unused = Get32(b + 20);
  }
  // The names come after all the pass records, so they need a second loop once every marker is
  // known.
  for (std::uint32_t i = 0; i < m_uiPassCount; ++i)
    if (!ReadName(in, m_passes[i].texture)) return Refuse(in);
  // Another version keeps its passes as read and resolves nothing.
  if (m_uiVersion == kShaderMultipassVersion)
    for (std::uint32_t i = 0; i < m_uiPassCount; ++i) ResolveRead(m_passes[i].texture);
  return in.Finish();
}

ZwStream* ShaderMultipass::WriteStreamData(ZwStream* stream, std::int32_t, const void*, std::int32_t,
                                           std::int32_t) const {
  Out out;
  const std::uint32_t passes = Passes(*this);
  out.U16(m_uiVersion);
  out.U8(m_uiFinalBlendMode);
  // The bounded count, so the header agrees with the number of passes that follow.
  out.U8(passes);
  for (std::uint32_t i = 0; i < passes; ++i) {
    const PassInfo& p = m_passes[i];
    out.U8(p.flags);
    out.U8(p.blendMode);
    out.U8(p.alpha);
    out.U8(p.coordSet);
    out.U32(p.texture.hash);
    out.U32(p.texture.named ? 1 : 0);
    out.Float(p.scaleU);
    out.Float(p.scaleV);
    out.U32(p.unused);
  }
  for (std::uint32_t i = 0; i < passes; ++i) out.Name(m_passes[i].texture);
  return out.Flush(stream);
}

void ShaderMultipass::FixupTextures() {
  // Passes of another version arrive here unresolved even when named. They are then looked up by
  // hash alone, and a zero hash gives special texture 0.
  for (std::uint32_t i = 0; i < Passes(*this); ++i) Fixup(m_passes[i].texture, true);
}

// --- ShaderReflection --------------------------------------------------------

void ShaderReflection::Init() {
  // Shared by the constructor and by a read that meets another version, so it must reset every
  // field, the kind included.
  m_uiShaderType = kShaderKindReflection;
  m_version = kShaderReflectionVersion;
  m_flags = 0;
  m_nPasses = 0;
  for (PassInfo& p : m_passes) {
    p.m_flags = 0;
    p.m_alpha = 1.0f;
    ClearSlot(p.texture);
  }
  ClearSlot(m_scrollTexture);
  m_scrollSpeedScale = 1.0f;
}

std::int32_t ShaderReflection::GetSize() const {
  std::uint32_t size = kShaderReflectionBytes;
  // Counts all three slots whatever m_nPasses says, because the stream has a fixed place for each.
  for (const PassInfo& p : m_passes)
    if (p.texture.named) size += kShaderTextureName;
  if (m_scrollTexture.named) size += kShaderTextureName;
  return static_cast<std::int32_t>(size);
}

ZwStream* ShaderReflection::ReadStreamData(ZwStream* stream, std::int32_t size, void*, std::int32_t,
                                           std::int32_t) {
  ZwChunkPayloadReader in(stream, size);
  if (in.Remaining() < kShaderReflectionBytes) return in.Finish();
  std::uint8_t b[kShaderReflectionBytes];
  if (!in.Raw(b, sizeof b)) return Refuse(in);
  // Unlike the default and water shaders, which keep their fields on an unknown version, this one
  // goes back to its initial state and returns null.
  if (Get16(b) != kShaderReflectionVersion) {
    Init();
    return Refuse(in);
  }
  m_version = Get16(b);
  m_flags = b[2];
  m_nPasses = b[3];
  for (std::uint32_t i = 0; i < kShaderReflectionPasses; ++i) {
    // The passes start at bytes 4, 20 and 36 and end at 52, where the scroll hash begins.
    const std::uint8_t* p = b + 4 + 16 * i;
    m_passes[i].m_flags = Get32(p);
    m_passes[i].m_alpha = GetFloat(p + 4);
    // Clearing first drops the resolved mark of an earlier read, which would make ResolveRead's
    // result and Fixup disagree with the new hash.
    ClearSlot(m_passes[i].texture);
    m_passes[i].texture.hash = Get32(p + 8);
    m_passes[i].texture.named = Get32(p + 12) != 0;
  }
  ClearSlot(m_scrollTexture);
  m_scrollTexture.hash = Get32(b + 52);
  m_scrollTexture.named = Get32(b + 56) != 0;
  m_scrollSpeedScale = GetFloat(b + 60);
  for (PassInfo& p : m_passes)
    if (!ReadName(in, p.texture)) return Refuse(in);
  if (!ReadName(in, m_scrollTexture)) return Refuse(in);
  // Look-ups wait until every name has been read, so a payload that breaks off among the names
  // starts none.
  for (PassInfo& p : m_passes) ResolveRead(p.texture);
  ResolveRead(m_scrollTexture);
  return in.Finish();
}

ZwStream* ShaderReflection::WriteStreamData(ZwStream* stream, std::int32_t, const void*, std::int32_t,
                                            std::int32_t) const {
  Out out;
  out.U16(m_version);
  out.U8(m_flags);
  out.U8(m_nPasses);
  for (const PassInfo& p : m_passes) {
    out.U32(p.m_flags);
    out.Float(p.m_alpha);
    out.U32(p.texture.hash);
    out.U32(p.texture.named ? 1 : 0);
  }
  out.U32(m_scrollTexture.hash);
  out.U32(m_scrollTexture.named ? 1 : 0);
  out.Float(m_scrollSpeedScale);
  for (const PassInfo& p : m_passes) out.Name(p.texture);
  out.Name(m_scrollTexture);
  return out.Flush(stream);
}

void ShaderReflection::FixupTextures() {
  // False leaves a slot with a zero hash without a texture, where the default and multipass
  // shaders take the special one.
  for (PassInfo& p : m_passes) Fixup(p.texture, false);
  Fixup(m_scrollTexture, false);
}

// --- ShaderWater -------------------------------------------------------------

ShaderWater::ShaderWater() : ZpShader(kShaderKindWater) {
  for (PassInfo& p : m_passes) {
    p.flags = 0;
    p.alpha = 0.5f;
    ClearSlot(p.texture);
    p.scaleU = 1.0f;
    p.scaleV = 1.0f;
  }
  // In the order BumpInfo declares its members: the fourth value, 0.3, is m_fAmplitude.
  m_bump = {0.0f, 1.0f, 0.1f, 0.3f, 0.0f, 0.1f, 0.0f, 1.0f, 0.25f, 1.0f};
}

std::int32_t ShaderWater::GetSize() const {
  std::uint32_t size = kShaderWaterBytes;
  for (const PassInfo& p : m_passes)
    if (p.texture.named) size += kShaderTextureName;
  return static_cast<std::int32_t>(size);
}

ZwStream* ShaderWater::ReadStreamData(ZwStream* stream, std::int32_t size, void*, std::int32_t, std::int32_t) {
  ZwChunkPayloadReader in(stream, size);
  if (in.Remaining() < kShaderWaterBytes) return in.Finish();
  std::uint8_t b[kShaderWaterBytes];
  // Reads the version alone first, so another version is skipped before any member changes.
  if (!in.Raw(b, 2)) return Refuse(in);
  if (Get16(b) != kShaderWaterVersion) return in.Finish();
  if (!in.Raw(b + 2, kShaderWaterBytes - 2)) return Refuse(in);
  m_uiVersion = Get16(b);
  m_uiReserved = Get16(b + 2);
  for (std::uint32_t i = 0; i < kShaderWaterPasses; ++i) {
    // The passes start at bytes 4 and 28 and end at 52, where the ten floats begin; 52 + 40 gives
    // the 92 bytes.
    const std::uint8_t* p = b + 4 + 24 * i;
    PassInfo& pass = m_passes[i];
    pass.flags = Get32(p);
    pass.alpha = GetFloat(p + 4);
    ClearSlot(pass.texture);
    pass.texture.hash = Get32(p + 8);
    pass.texture.named = Get32(p + 12) != 0;
    pass.scaleU = GetFloat(p + 16);
    pass.scaleV = GetFloat(p + 20);
  }
  float bump[kShaderWaterBumpFloats];
  for (std::uint32_t i = 0; i < kShaderWaterBumpFloats; ++i) bump[i] = GetFloat(b + 52 + 4 * i);
  // Relies on BumpInfo being exactly ten floats in stream order. A member added, removed or moved
  // there changes what is read and written.
  std::memcpy(&m_bump, bump, sizeof bump);
  for (PassInfo& p : m_passes)
    if (!ReadName(in, p.texture)) return Refuse(in);
  for (PassInfo& p : m_passes) ResolveRead(p.texture);
  return in.Finish();
}

ZwStream* ShaderWater::WriteStreamData(ZwStream* stream, std::int32_t, const void*, std::int32_t,
                                       std::int32_t) const {
  Out out;
  out.U16(m_uiVersion);
  out.U16(m_uiReserved);
  for (const PassInfo& p : m_passes) {
    out.U32(p.flags);
    out.Float(p.alpha);
    out.U32(p.texture.hash);
    out.U32(p.texture.named ? 1 : 0);
    out.Float(p.scaleU);
    out.Float(p.scaleV);
  }
  float bump[kShaderWaterBumpFloats];
  std::memcpy(bump, &m_bump, sizeof bump);
  for (float f : bump) out.Float(f);
  for (const PassInfo& p : m_passes) out.Name(p.texture);
  return out.Flush(stream);
}

void ShaderWater::FixupTextures() {
  for (PassInfo& p : m_passes) Fixup(p.texture, false);
}

// --- Creation, copies, look-ups ----------------------------------------------

ZpShader* ZpShaderCreate(std::uint32_t kind) {
  switch (kind) {
    case kShaderKindDefault: return Make<ShaderDefault>(nullptr);
    case kShaderKindMultipass: return Make<ShaderMultipass>(nullptr);
    case kShaderKindWater: return Make<ShaderWater>(nullptr);
    case kShaderKindReflection: return Make<ShaderReflection>(nullptr);
    default: return nullptr;
  }
}

ZpShader* ZpShaderCopy(const ZpShader* shader) {
  if (shader == nullptr) return nullptr;
  // The casts trust m_uiShaderType, so it must name the object's real class. Changing it on a live
  // shader would copy the wrong type.
  switch (shader->m_uiShaderType) {
    case kShaderKindDefault: return Make(static_cast<const ShaderDefault*>(shader));
    case kShaderKindMultipass: return Make(static_cast<const ShaderMultipass*>(shader));
    case kShaderKindWater: return Make(static_cast<const ShaderWater*>(shader));
    case kShaderKindReflection: return Make(static_cast<const ShaderReflection*>(shader));
    default: return nullptr;
  }
}

void ZpShaderDestroy(ZpShader* shader) {
  if (shader == nullptr) return;
  // The memory came from zwmalloc through placement new, so the destructor is called by hand and
  // the block goes back to zwfree; `delete` would use another allocator.
  shader->~ZpShader();
  ZwEngineInstance->memoryFunctions.zwfree(shader);
}

ZwTexture* ZpShaderGetTexturePtrFromHashCode(std::uint32_t hash) {
  if (ZwTexture* t = Framework::LookupTextureFromFQNameHash_NoWarn(hash)) return t;
  if (ZwTexture* t = Framework::LookupTextureHierarchical(hash)) return t;
  return FindByHashForm(hash);
}

std::uint32_t ZpShaderGetShaderHash(ZpAtomic* atomic) {
  const ZpGeometry* geometry = atomic != nullptr ? ZpAtomicGetGeometry(atomic) : nullptr;
  if (geometry == nullptr) return 0;
  // XOR makes the order of the materials irrelevant, and equal hashes cancel in pairs: two default
  // shaders give 0, three give 0x44464C54.
  std::uint32_t hash = 0;
  for (std::int32_t i = 0; i < geometry->matList.numMaterials; ++i) {
    const ZpTULMMaterialData* data = ZpTULMMaterialGetData(_zpMaterialListGetMaterial(&geometry->matList, i));
    if (data != nullptr && data->opShader != nullptr) hash ^= data->opShader->GetShaderHash();
  }
  return hash;
}

namespace {

// The material pipelines and the light-scatter singleton. A platform without
// a skinned pipeline leaves skinned atomics on the skin plug-in's own.
void* ShaderOpen(void* instance, std::int32_t, std::int32_t) {
  // Only the generic pipeline is required; a null return reports that the open failed.
  if (ZpShaderGCGenericEngineOpen() == nullptr) return nullptr;
  ZpShaderGCSkinGenericEngineOpen();
  if (LightScatter::GetSingletonPtr() == nullptr) new LightScatter();
  return instance;
}

void* ShaderClose(void* instance, std::int32_t, std::int32_t) {
  // Closes the pipelines in the reverse of the order in which ShaderOpen opened them. Deleting a
  // null singleton has no effect.
  ZpShaderGCSkinGenericEngineClose();
  ZpShaderGCGenericEngineClose();
  delete LightScatter::GetSingletonPtr();
  return instance;
}

}  // namespace

// Size 0 asks for no storage in the engine; the registration is there for the two callbacks.
bool ZpShaderPluginAttach() { return ZwEngineRegisterPlugin(0, kShaderPluginID, &ShaderOpen, &ShaderClose) > 0; }

}  // namespace TULM
