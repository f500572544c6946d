/*
 * Holds UV animation for materials: key-frame arithmetic in two layouts (a 2x3 matrix, or angle,
 * scales, skew and offset), the stream forms of key frames and of a material's slots, and the
 * plug-in that ties them to engine, toolkit and materials. The toolkit reaches the arithmetic
 * through two interpolator tables and reaches names and reference counts through a dictionary
 * schema. Each material carries an extension with its interpolators and up to two UV matrices.
 * Custom data comes from a free list shared through UVAnimModule, so the plug-in must be open
 * before animations are created or read.
 */
#include "engine/core/uv_anim.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/chunk_payload_reader.h"
#include "engine/core/engine.h"
#include "engine/core/free_list.h"
#include "engine/core/material.h"
#include "engine/core/material_effects.h"
#include "engine/core/slist.h"
#include "engine/core/stream.h"

// Rotation turns about the middle of the unit UV square. Moving by this pivot takes (0.5, 0.5) to
// the origin, where turning leaves it in place, and the inverse pivot then brings it back to (0.5,
// 0.5).
const ZwV3d zpUVAnimPivot = {-0.5f, -0.5f, 0.0f};
const ZwV3d zpUVAnimInvPivot = {0.5f, 0.5f, 0.0f};

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadiansToDegrees = 180.0f / kPi;
constexpr ZwV3d kZAxis = {0.0f, 0.0f, 1.0f};

// Interpolated and key frames both end with the data: a key frame after its
// previous-frame pointer and time, an interpolated frame after its two
// key-frame pointers.
ZpUVAnimKeyFrameData* KeyData(void* frame) { return &static_cast<ZpUVAnimKeyFrame*>(frame)->data; }
// The two frame kinds have different headers, so their data may lie at different offsets. The
// Interpolate callbacks read key frames through KeyData and write through InterpData; Apply,
// Blend, Add and MulRecip use interpolated frames throughout. The void pointers give the compiler
// no way to catch a mix-up.
ZpUVAnimKeyFrameData* InterpData(void* frame) { return &static_cast<ZpUVAnimInterpFrame*>(frame)->data; }
float KeyTime(void* frame) { return static_cast<ZpUVAnimKeyFrame*>(frame)->time; }

// Position of `time` between two key frames; 0 for two frames at one time.
float Fraction(void* in1, void* in2, float time) {
  // With keys at 1 and 3 and a time of 1.5 the span is 2 and the result 0.25. The result is not
  // clamped, so a time outside the two keys extrapolates. The zero test avoids a division by zero
  // and then picks the first key.
  const float span = KeyTime(in2) - KeyTime(in1);
  return span != 0.0f ? (time - KeyTime(in1)) / span : 0.0f;
}

// The angle step from a to b, the short way round.
float AngleStep(float a, float b) {
  // From 3.0 to -3.0 the plain step is -6.0; adding a full turn gives about 0.283, the short way
  // across the wrap. A single turn is added or taken away, which is enough when both angles lie
  // between -pi and pi, the range atan2 yields.
  float step = b - a;
  if (step < -kPi)
    step += 2.0f * kPi;
  else if (step > kPi)
    step -= 2.0f * kPi;
  return step;
}

void LerpLinear(ZpUVAnimLinearKeyFrameData* out, const ZpUVAnimLinearKeyFrameData& a,
                const ZpUVAnimLinearKeyFrameData& b, float f) {
  for (int i = 0; i < 6; ++i) out->uv[i] = a.uv[i] + f * (b.uv[i] - a.uv[i]);
}

void LerpParam(ZpUVAnimParamKeyFrameData* out, const ZpUVAnimParamKeyFrameData& a,
               const ZpUVAnimParamKeyFrameData& b, float f) {
  // The angle is the one field that wraps, so it goes through AngleStep while the rest blend
  // linearly. The sum is not wrapped back and may pass pi a little, which does not matter to the
  // rotation built from it.
  out->theta = a.theta + f * AngleStep(a.theta, b.theta);
  out->s0 = a.s0 + f * (b.s0 - a.s0);
  out->s1 = a.s1 + f * (b.s1 - a.s1);
  out->skew = a.skew + f * (b.skew - a.skew);
  out->x = a.x + f * (b.x - a.x);
  out->y = a.y + f * (b.y - a.y);
}

// Builds a flat transform from two 2D rows and an offset. UVs have no third axis, so the z parts
// and the whole at row are zero. The fields are written directly, hence the ZwMatrixUpdate call
// once they are all in place.
void SetRows(ZwMatrix* m, float rx, float ry, float ux, float uy, float px, float py) {
  m->right = {rx, ry, 0.0f};
  m->up = {ux, uy, 0.0f};
  m->at = {0.0f, 0.0f, 0.0f};
  m->pos = {px, py, 0.0f};
  ZwMatrixUpdate(m);
}

}  // namespace

void ZpUVAnimLinearKeyFrameApply(void* matrix, void* frame) {
  const float* d = InterpData(frame)->linear.uv;
  SetRows(static_cast<ZwMatrix*>(matrix), d[0], d[1], d[2], d[3], d[4], d[5]);
}

void ZpUVAnimLinearKeyFrameBlend(void* out, void* in1, void* in2, float alpha) {
  LerpLinear(&InterpData(out)->linear, InterpData(in1)->linear, InterpData(in2)->linear, alpha);
}

void ZpUVAnimLinearKeyFrameInterpolate(void* out, void* in1, void* in2, float time, void*) {
  LerpLinear(&InterpData(out)->linear, KeyData(in1)->linear, KeyData(in2)->linear, Fraction(in1, in2, time));
}

// Composes two frames: the 2x2 parts are multiplied as in1 times in2, while the offsets are simply
// added, so in1's offset is not scaled by in2. This pairs with ZpUVAnimLinearKeyFrameMulRecip,
// which splits the parts in the same way.
void ZpUVAnimLinearKeyFrameAdd(void* out, void* in1, void* in2) {
  const float* a = InterpData(in1)->linear.uv;
  const float* b = InterpData(in2)->linear.uv;
  // The result is collected here before it is copied out, so out may be the same frame as in1 or
  // in2 without spoiling values still to be read.
  float r[6];
  r[0] = a[0] * b[0] + a[1] * b[2];
  r[1] = a[0] * b[1] + a[1] * b[3];
  r[2] = a[2] * b[0] + a[3] * b[2];
  r[3] = a[2] * b[1] + a[3] * b[3];
  r[4] = a[4] + b[4];
  r[5] = a[5] + b[5];
  std::memcpy(InterpData(out)->linear.uv, r, sizeof r);
}

// Turns frame into its difference from start, so that adding start and the result gives the old
// frame back. With scale 2 and offset 1 in start, and scale 6 and offset 4 in frame, the result is
// scale 3 and offset 3; Add then gives 2 * 3 = 6 and 1 + 3 = 4.
void ZpUVAnimLinearKeyFrameMulRecip(void* frame, void* start) {
  float* f = InterpData(frame)->linear.uv;
  const float* t = InterpData(start)->linear.uv;
  const float det = t[0] * t[3] - t[1] * t[2];
  // A start frame with a zero determinant has no inverse. The 2x2 part of frame then stays as it
  // was and just the offset is made relative.
  if (det != 0.0f) {
    const float i0 = t[3] / det, i1 = -t[1] / det, i2 = -t[2] / det, i3 = t[0] / det;
    // The four products go into locals first because each column of frame feeds two of them;
    // writing f[0] early would change the value that f2 needs.
    const float f0 = i0 * f[0] + i1 * f[2];
    const float f1 = i0 * f[1] + i1 * f[3];
    const float f2 = i2 * f[0] + i3 * f[2];
    const float f3 = i2 * f[1] + i3 * f[3];
    f[0] = f0;
    f[1] = f1;
    f[2] = f2;
    f[3] = f3;
  }
  f[4] -= t[4];
  f[5] -= t[5];
}

void ZpUVAnimParamKeyFrameApply(void* matrix, void* frame) {
  const ZpUVAnimParamKeyFrameData& p = InterpData(frame)->param;
  auto* m = static_cast<ZwMatrix*>(matrix);
  // Scale, skew and offset go in first, and the rotation about the centre is concatenated after
  // them. The offset is therefore turned along with the rest; swapping the order would give x and
  // y a different meaning.
  SetRows(m, p.s0, p.skew, 0.0f, p.s1, p.x, p.y);
  ZwMatrixTranslate(m, &zpUVAnimPivot, zwCOMBINEPOSTCONCAT);
  ZwMatrixRotate(m, &kZAxis, p.theta * kRadiansToDegrees, zwCOMBINEPOSTCONCAT);
  ZwMatrixTranslate(m, &zpUVAnimInvPivot, zwCOMBINEPOSTCONCAT);
}

void ZpUVAnimParamKeyFrameBlend(void* out, void* in1, void* in2, float alpha) {
  LerpParam(&InterpData(out)->param, InterpData(in1)->param, InterpData(in2)->param, alpha);
}

void ZpUVAnimParamKeyFrameInterpolate(void* out, void* in1, void* in2, float time, void*) {
  LerpParam(&InterpData(out)->param, KeyData(in1)->param, KeyData(in2)->param, Fraction(in1, in2, time));
}

void ZpUVAnimParamKeyFrameAdd(void*, void*, void*) {}

void ZpUVAnimParamKeyFrameMulRecip(void*, void*) {}

void _zpUVAnimLinearKeyFrameDataFromMatrix(ZpUVAnimLinearKeyFrameData* data, const ZwMatrix* m) {
  data->uv[0] = m->right.x;
  data->uv[1] = m->right.y;
  data->uv[2] = m->up.x;
  data->uv[3] = m->up.y;
  data->uv[4] = m->pos.x;
  data->uv[5] = m->pos.y;
}

void _zpUVAnimParamKeyFrameDataFromMatrix(ZpUVAnimParamKeyFrameData* data, const ZwMatrix* m) {
  // Reads the angle from the x parts of the two rows. A quarter turn has right.x = 0 and up.x =
  // -1, so atan2(1, 0) gives pi / 2.
  const float theta = std::atan2(-m->up.x, m->right.x);
  // Works on a copy, as the caller's matrix is const. The copy is turned by minus theta about the
  // same centre that ZpUVAnimParamKeyFrameApply uses, and the scales, skew and offset are read
  // from what remains.
  ZwMatrix unrotated = *m;
  ZwMatrixTranslate(&unrotated, &zpUVAnimPivot, zwCOMBINEPOSTCONCAT);
  ZwMatrixRotate(&unrotated, &kZAxis, -theta * kRadiansToDegrees, zwCOMBINEPOSTCONCAT);
  ZwMatrixTranslate(&unrotated, &zpUVAnimInvPivot, zwCOMBINEPOSTCONCAT);
  data->theta = theta;
  data->s0 = unrotated.right.x;
  data->skew = unrotated.right.y;
  data->s1 = unrotated.up.y;
  data->x = unrotated.pos.x;
  data->y = unrotated.pos.y;
}

// Stores the link and time for any type, then converts the matrix to the layout the type calls
// for. A typeID that is neither of the two leaves keyFrame->data untouched.
void _zpUVAnimKeyFrameInitFromMatrix(std::uint32_t typeID, ZpUVAnimKeyFrame* keyFrame, ZpUVAnimKeyFrame* prevFrame,
                                     const ZwMatrix* matrix, float time) {
  keyFrame->prevFrame = prevFrame;
  keyFrame->time = time;
  if (typeID == zpUVANIMLINEARKEYFRAME)
    _zpUVAnimLinearKeyFrameDataFromMatrix(&keyFrame->data.linear, matrix);
  else if (typeID == zpUVANIMPARAMKEYFRAME)
    _zpUVAnimParamKeyFrameDataFromMatrix(&keyFrame->data.param, matrix);
}

// The sum is unsigned, so a negative count would wrap to a huge size. Callers must rule that out
// first, as the reader does.
std::uint32_t _zpUVAnimKeyFramesStreamGetSize(std::int32_t numFrames) {
  return zpUVANIMSTREAMHEADERBYTES + zpUVANIMSTREAMKEYFRAMEBYTES * static_cast<std::uint32_t>(numFrames);
}

// Fills custom data and key frames from one payload. The caller provides room for numFrames
// frames. On false, either may be partly filled, so the caller must discard the custom data, as
// ZpUVAnimKeyFrameStreamRead does.
bool _zpUVAnimKeyFramesStreamRead(ZwStream* stream, ZpUVAnimCustomData* customData, ZpUVAnimKeyFrame* frames,
                                  std::int32_t numFrames) {
  if (numFrames < 0) return false;
  ZwChunkPayloadReader in(stream, static_cast<std::int32_t>(_zpUVAnimKeyFramesStreamGetSize(numFrames)));
  std::int32_t unused;
  if (!in.Int32(&unused) || !in.Raw(customData->name, zpUVANIMNAMELENGTH) ||
      !in.Int32s(reinterpret_cast<std::int32_t*>(customData->uvChannelOfNode), zpUVANIMMAXNODES))
    return false;
  // The stored name need not end in a zero, so the last byte is forced to one before the name is
  // used as a C string.
  customData->name[zpUVANIMNAMELENGTH - 1] = '\0';
  // The count is not taken from the stream: a freshly read animation has one owner, whoever asked
  // for it.
  customData->refCount = 1;
  for (std::int32_t i = 0; i < numFrames; ++i) {
    float values[7];
    std::int32_t previous;
    if (!in.Reals(values, 7) || !in.Int32(&previous)) return false;
    ZpUVAnimKeyFrame& k = frames[i];
    k.time = values[0];
    // Both layouts are streamed as six floats after the time, so the copy needs no knowledge of
    // the animation's type.
    std::memcpy(&k.data, values + 1, sizeof(float) * 6);
    // A link is accepted just when it points to an earlier frame. For frame 2, indices 0 and 1 are
    // valid, while -1, 2 and above become null. Links thus stay inside the array and cannot form a
    // loop.
    k.prevFrame = previous >= 0 && previous < i ? &frames[previous] : nullptr;
  }
  return true;
}

ZwStream* _zpUVAnimKeyFramesStreamWrite(ZwStream* stream, const ZpUVAnimCustomData* customData,
                                        const ZpUVAnimKeyFrame* frames, std::int32_t numFrames) {
  const std::int32_t zero = 0;
  if (ZwStreamWriteInt32(stream, &zero, 4) == nullptr ||
      ZwStreamWrite(stream, customData->name, zpUVANIMNAMELENGTH) == nullptr ||
      ZwStreamWriteInt32(stream, reinterpret_cast<const std::int32_t*>(customData->uvChannelOfNode),
                         4 * zpUVANIMMAXNODES) == nullptr)
    return nullptr;
  for (std::int32_t i = 0; i < numFrames; ++i) {
    const ZpUVAnimKeyFrame& k = frames[i];
    float values[7];
    values[0] = k.time;
    std::memcpy(values + 1, &k.data, sizeof(float) * 6);
    // The index is the pointer difference over the host's key-frame size, so
    // the stored form does not depend on it.
    const std::int32_t previous =
        k.prevFrame != nullptr ? static_cast<std::int32_t>(k.prevFrame - frames) : -1;
    if (ZwStreamWriteReal(stream, values, sizeof values) == nullptr || ZwStreamWriteInt32(stream, &previous, 4) == nullptr)
      return nullptr;
  }
  return stream;
}

// Parses the payload into a zeroed chunk, so names of slots missing from the mask stay empty. It
// touches no material, which lets UVAnimRead finish parsing before it changes any slot.
bool _zpUVAnimReadMaterialChunk(ZwChunkPayloadReader& in, ZpUVAnimMaterialChunk* chunk) {
  std::memset(chunk, 0, sizeof(*chunk));
  // Find the struct chunk (12-byte headers {type, length, stamp}), skipping
  // other chunks, all inside the payload.
  std::uint32_t header[3];
  for (;;) {
    if (!in.Raw(header, sizeof header)) return false;
    ZwMemNative32(header, sizeof header);
    // A chunk claiming more bytes than the payload has left is refused before anything is skipped.
    // Each pass also uses up a 12-byte header, so the search ends even when no struct chunk is
    // present.
    if (header[1] > in.Remaining()) return false;
    if (header[0] == zwID_STRUCT) break;
    std::uint8_t skipped[64];
    for (std::uint32_t left = header[1]; left > 0;) {
      const std::uint32_t n = left < sizeof skipped ? left : static_cast<std::uint32_t>(sizeof skipped);
      if (!in.Raw(skipped, n)) return false;
      left -= n;
    }
  }
  std::uint32_t version, build;
  _zwStreamUnpackStamp(header[2], &version, &build);
  if (!_zwStreamVersionAccepted(version)) return false;
  std::uint32_t mask;
  if (header[1] < 4 || !in.UInt32(&mask)) return false;
  // Bits above the low eight are dropped, so the size below and the name loop work from the same
  // set of slots.
  chunk->mask = mask & 0xFFu;
  const std::int32_t size = _zpUVAnimMaterialChunkSize(chunk->mask);
  // The total size counts the chunk header but header[1] does not, so the header is taken off
  // before comparing. Mask 0x05 means two names: 16 + 2 * 32 = 80 bytes in all, and at least 68 in
  // the struct. An empty mask needs just the 4 bytes checked above.
  if (size != 0 && static_cast<std::uint32_t>(size) - zwCHUNKHEADERSIZE > header[1]) return false;
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) {
    if ((chunk->mask & (1u << j)) == 0) continue;
    if (!in.Raw(chunk->names[j], zpUVANIMNAMELENGTH)) return false;
    chunk->names[j][zpUVANIMNAMELENGTH - 1] = '\0';
  }
  return true;
}

// Counts the used slots: 12 bytes of header, 4 of mask and one name for each. An empty mask gives
// 0 rather than 16, a special case that the reader and the writer both handle on their own.
std::int32_t _zpUVAnimMaterialChunkSize(std::uint32_t mask) {
  std::int32_t used = 0;
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) used += (mask >> j) & 1u;
  return used == 0 ? 0 : 16 + zpUVANIMNAMELENGTH * used;
}

ZwStream* _zpUVAnimWriteMaterialChunk(ZwStream* stream, const ZpUVAnimMaterialChunk* chunk) {
  const std::uint32_t mask = chunk->mask & 0xFFu;
  const std::int32_t size = _zpUVAnimMaterialChunkSize(mask);
  // The size is 0 for an empty mask, and taking the header off it would wrap around, so the 4
  // bytes of the mask word are given directly.
  const std::uint32_t structBytes = size == 0 ? 4u : static_cast<std::uint32_t>(size) - zwCHUNKHEADERSIZE;
  if (_zwStreamWriteVersionedChunkHeader(stream, zwID_STRUCT, structBytes, 0x37002, 45) == nullptr) return nullptr;
  const std::int32_t word = static_cast<std::int32_t>(mask);
  if (ZwStreamWriteInt32(stream, &word, 4) == nullptr) return nullptr;
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) {
    if ((mask & (1u << j)) != 0 && ZwStreamWrite(stream, chunk->names[j], zpUVANIMNAMELENGTH) == nullptr)
      return nullptr;
  }
  return stream;
}

// ---------------------------------------------------------------------------
// The plug-in.

ZpUVAnimMaterialGlobalVars ZpUVAnimMaterialGlobals = {-1};

// Table through which the toolkit drives linear key frames. It differs from the param table below
// in its type and its five arithmetic callbacks; frame sizes, stream callbacks and custom data
// size are the same, since both layouts share the frame structs.
ZtAnimInterpolatorInfo _zpUVAnimLinearInterpolatorInfo = {
    static_cast<std::int32_t>(zpUVANIMLINEARKEYFRAME),
    static_cast<std::int32_t>(sizeof(ZpUVAnimInterpFrame)),
    static_cast<std::int32_t>(sizeof(ZpUVAnimKeyFrame)),
    &ZpUVAnimLinearKeyFrameApply,
    &ZpUVAnimLinearKeyFrameBlend,
    &ZpUVAnimLinearKeyFrameInterpolate,
    &ZpUVAnimLinearKeyFrameAdd,
    &ZpUVAnimLinearKeyFrameMulRecip,
    &ZpUVAnimKeyFrameStreamRead,
    &ZpUVAnimKeyFrameStreamWrite,
    &ZpUVAnimKeyFrameStreamGetSize,
    static_cast<std::int32_t>(sizeof(ZpUVAnimCustomData)),
};

ZtAnimInterpolatorInfo _zpUVAnimParamInterpolatorInfo = {
    static_cast<std::int32_t>(zpUVANIMPARAMKEYFRAME),
    static_cast<std::int32_t>(sizeof(ZpUVAnimInterpFrame)),
    static_cast<std::int32_t>(sizeof(ZpUVAnimKeyFrame)),
    &ZpUVAnimParamKeyFrameApply,
    &ZpUVAnimParamKeyFrameBlend,
    &ZpUVAnimParamKeyFrameInterpolate,
    &ZpUVAnimParamKeyFrameAdd,
    &ZpUVAnimParamKeyFrameMulRecip,
    &ZpUVAnimKeyFrameStreamRead,
    &ZpUVAnimKeyFrameStreamWrite,
    &ZpUVAnimKeyFrameStreamGetSize,
    static_cast<std::int32_t>(sizeof(ZpUVAnimCustomData)),
};

namespace {

constexpr std::int32_t kCustomDataPerBlock = 128;
constexpr std::int32_t kCustomDataAlignment = 4;

// State shared by every material and animation. The free list is made by the first open and
// destroyed by the last close, so custom data from it must not outlive the plug-in.
ZpUVAnimModuleInfo UVAnimModule = {nullptr, 0};

// Schema callbacks over the animation calls.
void* SchemaAddRef(void* entry) { return ZpUVAnimAddRef(static_cast<ZtAnimAnimation*>(entry)); }
std::int32_t SchemaDestroy(void* entry) { return ZpUVAnimDestroy(static_cast<ZtAnimAnimation*>(entry)); }
const char* SchemaGetName(void* entry) { return ZpUVAnimGetName(static_cast<const ZtAnimAnimation*>(entry)); }
std::int32_t SchemaStreamGetSize(const void* entry) {
  return ZtAnimAnimationStreamGetSize(static_cast<const ZtAnimAnimation*>(entry));
}
void* SchemaStreamRead(ZwStream* stream) { return ZtAnimAnimationStreamRead(stream); }
const void* SchemaStreamWrite(const void* entry, ZwStream* stream) {
  return ZtAnimAnimationStreamWrite(static_cast<const ZtAnimAnimation*>(entry), stream);
}

// Lets the toolkit's dictionaries hold UV animations: adding a reference, destroying and naming go
// to the calls here, while size, read and write go to the toolkit's own animation streaming.
ZtDictSchema UVAnimDictSchema = {
    "UVAnim",     zpUVANIMDICTCHUNK, ztID_ANIMANIMATION, zpUVANIMDICTCOMPATIBILITYVERSION, nullptr, nullptr,
    &SchemaAddRef, &SchemaDestroy,   &SchemaGetName,     &SchemaStreamGetSize,             &SchemaStreamRead,
    nullptr,      &SchemaStreamWrite,
};

// Copies a name into 32 bytes, keeping at most 31 characters and the rest 0.
void CopyName(char (&to)[zpUVANIMNAMELENGTH], const char* from) {
  std::memset(to, 0, sizeof to);
  for (std::int32_t i = 0; from != nullptr && i < zpUVANIMNAMELENGTH - 1 && from[i] != '\0'; ++i) to[i] = from[i];
}

ZpUVAnimCustomData* CustomData(const ZtAnimAnimation* animation) {
  return static_cast<ZpUVAnimCustomData*>(animation->customData);
}

// Custom data that lies behind the key frames came with the animation's own
// block (an animation made by the toolkit alone), not from the free list.
bool CustomDataInBlock(const ZtAnimAnimation* animation) {
  // Compares customData with the address just past the last key frame. Such data is part of the
  // animation's allocation, and handing it to the free list would give the list memory it does not
  // own.
  const char* behind = static_cast<const char*>(animation->pFrames) +
                       static_cast<std::ptrdiff_t>(animation->numFrames) * animation->interpInfo->animKeyFrameSize;
  return animation->customData == behind;
}

ZpUVAnimCustomData* AllocateCustomData() {
  if (UVAnimModule.customDataFreeList == nullptr) return nullptr;
  return static_cast<ZpUVAnimCustomData*>(
      ZwEngineInstance->freeListAllocate(UVAnimModule.customDataFreeList, zpMEMHINT_UVANIMCUSTOMDATA));
}

void ReleaseCustomData(ZpUVAnimCustomData* customData) {
  ZwEngineInstance->freeListRelease(UVAnimModule.customDataFreeList, customData);
}

ZpUVAnimMaterialExtension* ExtensionAt(void* material, std::int32_t offset) {
  return _zwPluginData<ZpUVAnimMaterialExtension>(material, offset);
}
// A negative offset means the material plug-in is not attached, so there is no extension to point
// to. Public calls go through here and can therefore be made with a null material or before
// attaching.
const ZpUVAnimMaterialExtension* ExtensionOf(const ZpMaterial* material) {
  if (material == nullptr || ZpUVAnimMaterialGlobals.engineOffset < 0) return nullptr;
  return _zwPluginData<ZpUVAnimMaterialExtension>(material, ZpUVAnimMaterialGlobals.engineOffset);
}

// Drops the slot's animation and interpolator.
void ClearSlot(ZpUVAnimMaterialExtension* ext, std::int32_t slot) {
  ZtAnimInterpolator*& interp = ext->interp[slot];
  if (interp == nullptr) return;
  // The slot holds one reference to its animation. It is dropped while the interpolator still
  // exists, because pCurrentAnim is read from it. Setting the slot to null afterwards makes a
  // second clear do nothing.
  if (interp->pCurrentAnim != nullptr) ZpUVAnimDestroy(interp->pCurrentAnim);
  ZtAnimInterpolatorDestroy(interp);
  interp = nullptr;
}

// The material's UV-transform effect stops pointing at a matrix about to go.
void ForgetMatrix(ZpMaterial* material, const ZwMatrix* matrix) {
  ZwMatrix* base = nullptr;
  ZwMatrix* dual = nullptr;
  if (matrix == nullptr || ZpMatFXMaterialGetUVTransformMatrices(material, &base, &dual) == nullptr) return;
  // Just the pointer that matches is replaced by null; the other is passed back unchanged, so
  // losing the base matrix leaves the dual one in use. Call this before the matrix is destroyed.
  if (base == matrix || dual == matrix)
    ZpMatFXMaterialSetUVTransformMatrices(material, base == matrix ? nullptr : base, dual == matrix ? nullptr : dual);
}

void DestroyMatrices(ZpMaterial* material, ZpUVAnimMaterialExtension* ext) {
  for (ZwMatrix*& m : ext->uv) {
    if (m == nullptr) continue;
    ForgetMatrix(material, m);
    ZwMatrixDestroy(m);
    m = nullptr;
  }
}

// Matches the two UV matrices to the channels the slots animate: missing ones are created,
// unneeded ones are detached and destroyed. Run it after slots change. False means a matrix could
// not be created, and the others are still brought up to date.
bool MakeMatricesConsistent(ZpMaterial* material, ZpUVAnimMaterialExtension* ext) {
  bool needed[2] = {false, false};
  for (const ZtAnimInterpolator* interp : ext->interp) {
    if (interp == nullptr || interp->pCurrentAnim == nullptr) continue;
    const ZpUVAnimCustomData* custom = CustomData(interp->pCurrentAnim);
    if (custom == nullptr) continue;
    // The interpolator's node count may exceed the channel table in the custom data, so the loop
    // stops at the table's end.
    const std::int32_t nodes = interp->numNodes < zpUVANIMMAXNODES ? interp->numNodes : zpUVANIMMAXNODES;
    for (std::int32_t k = 0; k < nodes; ++k) {
      // There are matrices for channels 0 and 1 alone; a node with a higher channel asks for none,
      // and the test keeps the index inside needed.
      if (custom->uvChannelOfNode[k] < 2) needed[custom->uvChannelOfNode[k]] = true;
    }
  }
  bool ok = true;
  for (std::int32_t i = 0; i < 2; ++i) {
    if (needed[i] && ext->uv[i] == nullptr) {
      ext->uv[i] = ZwMatrixCreate();
      if (ext->uv[i] == nullptr) ok = false;
    } else if (!needed[i] && ext->uv[i] != nullptr) {
      ForgetMatrix(material, ext->uv[i]);
      ZwMatrixDestroy(ext->uv[i]);
      ext->uv[i] = nullptr;
    }
  }
  // A material drawn with the UV-transform effect uses these matrices.
  if (ZpMatFXMaterialGetUVTransformMatrices(material, nullptr, nullptr) != nullptr)
    ZpMatFXMaterialSetUVTransformMatrices(material, ext->uv[0], ext->uv[1]);
  return ok;
}

// A failed read leaves the material without UV animation.
void ClearSlots(ZpMaterial* material, ZpUVAnimMaterialExtension* ext) {
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) ClearSlot(ext, j);
  MakeMatricesConsistent(material, ext);
}

// Two identity key frames of one node over one second, for a name that no
// dictionary holds.
ZtAnimAnimation* CreatePlaceholder(const char* name) {
  const std::uint32_t channels[1] = {0};
  ZtAnimAnimation* animation = ZpUVAnimCreate(name, 1, 2, channels, zpUVANIMLINEAR, 1.0f);
  if (animation == nullptr) return nullptr;
  ZwMatrix identity;
  _zwMatrixSetIdentity(&identity);
  auto* frames = static_cast<ZpUVAnimKeyFrame*>(animation->pFrames);
  ZpUVAnimKeyFrameInit(animation, &frames[0], nullptr, &identity, 0.0f);
  ZpUVAnimKeyFrameInit(animation, &frames[1], &frames[0], &identity, 1.0f);
  return animation;
}

// Puts the animation in the slot through a fresh interpolator; releases the
// animation on failure.
bool StartSlot(ZpUVAnimMaterialExtension* ext, std::int32_t slot, ZtAnimAnimation* animation) {
  ZtAnimInterpolator* interp =
      ZtAnimInterpolatorCreate(ZtAnimAnimationGetNumNodes(animation), animation->interpInfo->interpKeyFrameSize);
  if (interp == nullptr) {
    ZpUVAnimDestroy(animation);
    return false;
  }
  if (ZtAnimInterpolatorSetCurrentAnim(interp, animation) == 0) {
    ZtAnimInterpolatorDestroy(interp);
    ZpUVAnimDestroy(animation);
    return false;
  }
  ext->interp[slot] = interp;
  return true;
}

void* UVAnimOpen(void* instance, std::int32_t, std::int32_t) {
  // Just the first open sets things up. The count rises after setup has succeeded, so a failed
  // open leaves it at 0 and a later open tries again from the start.
  if (UVAnimModule.openCount == 0) {
    UVAnimModule.customDataFreeList =
        ZwFreeListCreateAndPreallocateSpace(static_cast<std::int32_t>(sizeof(ZpUVAnimCustomData)), kCustomDataPerBlock,
                                            kCustomDataAlignment, 1, nullptr, zpMEMHINT_UVANIMFREELIST);
    if (UVAnimModule.customDataFreeList == nullptr) return nullptr;
    if (ZtDictSchemaInit(&UVAnimDictSchema) == nullptr) {
      ZwFreeListDestroy(UVAnimModule.customDataFreeList);
      UVAnimModule.customDataFreeList = nullptr;
      return nullptr;
    }
    // A scheme registered by an earlier open stays in the toolkit's table.
    if (_ztAnimFindInterpolatorInfo(_zpUVAnimLinearInterpolatorInfo.typeID) == nullptr)
      ZtAnimRegisterInterpolationScheme(&_zpUVAnimLinearInterpolatorInfo);
    if (_ztAnimFindInterpolatorInfo(_zpUVAnimParamInterpolatorInfo.typeID) == nullptr)
      ZtAnimRegisterInterpolationScheme(&_zpUVAnimParamInterpolatorInfo);
  }
  ++UVAnimModule.openCount;
  return instance;
}

void* UVAnimClose(void* instance, std::int32_t, std::int32_t) {
  if (UVAnimModule.openCount > 0 && --UVAnimModule.openCount == 0) {
    // Destroying a dictionary takes it out of the schema's list.
    ZwSList* dicts = UVAnimDictSchema.dictionaries;
    // Entry 0 is taken each time because the list shrinks as dictionaries go. This must come
    // before the free list is destroyed: dropping an animation can lead through SchemaDestroy to
    // ReleaseCustomData, which still needs the list.
    while (dicts != nullptr && _zwSListGetNumEntries(dicts) > 0)
      ZtDictDestroy(*static_cast<ZtDict**>(_zwSListGetEntry(dicts, 0)));
    ZtDictSchemaDestruct(&UVAnimDictSchema);
    if (UVAnimModule.customDataFreeList != nullptr) ZwFreeListDestroy(UVAnimModule.customDataFreeList);
    UVAnimModule.customDataFreeList = nullptr;
  }
  return instance;
}

void* UVAnimConstructor(void* material, std::int32_t offset, std::int32_t) {
  // Zeroed pointers mean empty slots and no matrices, the state that ClearSlot and
  // MakeMatricesConsistent rely on to tell what exists.
  std::memset(ExtensionAt(material, offset), 0, sizeof(ZpUVAnimMaterialExtension));
  return material;
}

void* UVAnimDestructor(void* material, std::int32_t offset, std::int32_t) {
  ZpUVAnimMaterialExtension* ext = ExtensionAt(material, offset);
  DestroyMatrices(static_cast<ZpMaterial*>(material), ext);
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) ClearSlot(ext, j);
  return material;
}

// Gives the destination its own interpolators while the animations are shared by reference. What
// the destination held is released first, and a failure leaves all its slots empty.
void* UVAnimCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  ZpUVAnimMaterialExtension* to = ExtensionAt(dst, offset);
  const ZpUVAnimMaterialExtension* from = _zwPluginData<ZpUVAnimMaterialExtension>(src, offset);
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) ClearSlot(to, j);
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) {
    const ZtAnimInterpolator* source = from->interp[j];
    if (source == nullptr) continue;
    ZtAnimInterpolator* copy = ZtAnimInterpolatorCreate(source->numNodes, source->maxInterpKeyFrameSize);
    bool ok = copy != nullptr;
    if (ok && source->pCurrentAnim != nullptr) {
      // The copy plays the same animation from the same point.
      ok = ZtAnimInterpolatorSetCurrentAnim(copy, source->pCurrentAnim) != 0 &&
           ZtAnimInterpolatorCopy(copy, source) != 0;
      if (ok) {
        copy->currentTime = source->currentTime;
        copy->pNextFrame = source->pNextFrame;
        // The reference is added after both toolkit calls have succeeded. The failure path can
        // then destroy the bare interpolator without having a reference to drop.
        ZpUVAnimAddRef(source->pCurrentAnim);
      }
    }
    if (!ok) {
      if (copy != nullptr) ZtAnimInterpolatorDestroy(copy);
      // Slots below j were filled in this call and are released again, each with its reference;
      // slot j and those above it are already empty.
      for (std::int32_t k = 0; k < j; ++k) ClearSlot(to, k);
      return nullptr;
    }
    to->interp[j] = copy;
  }
  return dst;
}

ZwStream* UVAnimRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t) {
  auto* material = static_cast<ZpMaterial*>(object);
  ZpUVAnimMaterialExtension* ext = ExtensionAt(object, offset);
  ZwChunkPayloadReader in(stream, length);
  ZpUVAnimMaterialChunk chunk;
  if (!_zpUVAnimReadMaterialChunk(in, &chunk)) return nullptr;
  // A second chunk replaces what the first gave.
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) ClearSlot(ext, j);
  ZtDict* dict = ZtDictSchemaGetCurrentDict(&UVAnimDictSchema);
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) {
    if ((chunk.mask & (1u << j)) == 0) continue;
    auto* animation = dict != nullptr ? static_cast<ZtAnimAnimation*>(ZtDictFindNamedEntry(dict, chunk.names[j]))
                                      : nullptr;
    // Both branches yield exactly one reference for the slot: an added one on a dictionary entry,
    // or the first one of a new placeholder. StartSlot can then treat them alike.
    animation = animation != nullptr ? ZpUVAnimAddRef(animation) : CreatePlaceholder(chunk.names[j]);
    if (animation == nullptr || !StartSlot(ext, j, animation)) {
      ClearSlots(material, ext);
      return nullptr;
    }
  }
  if (!MakeMatricesConsistent(material, ext)) {
    ClearSlots(material, ext);
    return nullptr;
  }
  return in.Finish();
}

ZwStream* UVAnimWrite(ZwStream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t) {
  const ZpUVAnimMaterialExtension* ext = _zwPluginData<ZpUVAnimMaterialExtension>(object, offset);
  ZpUVAnimMaterialChunk chunk;
  // Zeroing the chunk keeps stray memory out of the stream and gives a slot whose interpolator has
  // no animation an empty name.
  std::memset(&chunk, 0, sizeof chunk);
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) {
    const ZtAnimInterpolator* interp = ext->interp[j];
    if (interp == nullptr) continue;
    chunk.mask |= 1u << j;
    if (interp->pCurrentAnim != nullptr) CopyName(chunk.names[j], ZpUVAnimGetName(interp->pCurrentAnim));
  }
  return _zpUVAnimWriteMaterialChunk(stream, &chunk);
}

// Builds the mask by the same test as UVAnimWrite, a non-null interpolator, so the announced size
// covers the names that are written. A material without slots reports 0.
std::int32_t UVAnimSize(const void* object, std::int32_t offset, std::int32_t) {
  const ZpUVAnimMaterialExtension* ext = _zwPluginData<ZpUVAnimMaterialExtension>(object, offset);
  std::uint32_t mask = 0;
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j)
    if (ext->interp[j] != nullptr) mask |= 1u << j;
  return _zpUVAnimMaterialChunkSize(mask);
}

}  // namespace

const ZpUVAnimModuleInfo* _zpUVAnimModule() { return &UVAnimModule; }

ZtDictSchema* ZpUVAnimGetDictSchema() { return &UVAnimDictSchema; }

// Registers the engine part, then the material extension, then its stream callbacks, stopping at
// the first failure. The registration calls come in through the parameter; a null stream
// registration counts as failure.
bool _zpUVAnimPluginAttachTo(const ZwClassRegistration& materials) {
  if (ZwEngineRegisterPlugin(0, zpID_UVANIMPLUGIN, &UVAnimOpen, &UVAnimClose) < 0) return false;
  ZpUVAnimMaterialGlobals.engineOffset =
      materials.registerPlugin(static_cast<std::int32_t>(sizeof(ZpUVAnimMaterialExtension)), zpID_UVANIMPLUGIN,
                               &UVAnimConstructor, &UVAnimDestructor, &UVAnimCopy);
  // Puts the offset back when the engine terminates, so later calls do not use an offset from the
  // finished session.
  _zwEngineResetOffsetAtTerm(&ZpUVAnimMaterialGlobals.engineOffset);
  if (ZpUVAnimMaterialGlobals.engineOffset < 0) return false;
  return materials.registerPluginStream != nullptr &&
         materials.registerPluginStream(zpID_UVANIMPLUGIN, &UVAnimRead, &UVAnimWrite, &UVAnimSize) >= 0;
}

bool ZpUVAnimPluginAttach() {
  return _zpUVAnimPluginAttachTo({&ZpMaterialRegisterPlugin, &ZpMaterialRegisterPluginStream});
}

ZtAnimAnimation* ZpUVAnimCreate(const char* name, std::int32_t numNodes, std::int32_t numFrames,
                                const std::uint32_t* uvChannelOfNode, std::int32_t type, float duration) {
  std::uint32_t typeID;
  if (type == zpUVANIMLINEAR)
    typeID = zpUVANIMLINEARKEYFRAME;
  else if (type == zpUVANIMPARAM)
    typeID = zpUVANIMPARAMKEYFRAME;
  else
    return nullptr;
  // The animation is made first and the custom data second; if the free list cannot supply any,
  // the animation is destroyed again so nothing leaks. This also happens when the plug-in is not
  // open.
  ZtAnimAnimation* animation = ZtAnimAnimationCreate(static_cast<std::int32_t>(typeID), numFrames, 0, duration);
  if (animation == nullptr) return nullptr;
  ZpUVAnimCustomData* custom = AllocateCustomData();
  if (custom == nullptr) {
    ZtAnimAnimationDestroy(animation);
    return nullptr;
  }
  std::memset(custom, 0, sizeof(*custom));
  CopyName(custom->name, name);
  // Clamps the count to the size of the channel table: -3 becomes 0, and a count above the maximum
  // becomes the maximum. With a null uvChannelOfNode the entries keep the zero from the memset, so
  // all nodes use channel 0.
  const std::int32_t nodes = numNodes < 0 ? 0 : numNodes > zpUVANIMMAXNODES ? zpUVANIMMAXNODES : numNodes;
  for (std::int32_t k = 0; k < nodes && uvChannelOfNode != nullptr; ++k) custom->uvChannelOfNode[k] = uvChannelOfNode[k];
  custom->refCount = 1;
  animation->customData = custom;
  return animation;
}

// Drops one reference. From a count of 2 the first call leaves 1 and the animation lives on; the
// second reaches 0 and frees both the custom data and the animation. The animation must not be
// null, and the result is 1 in every case.
std::int32_t ZpUVAnimDestroy(ZtAnimAnimation* animation) {
  ZpUVAnimCustomData* custom = CustomData(animation);
  // Without custom data there is no count to keep, and data in the animation's own block needs no
  // return to the free list, so the animation is destroyed directly.
  if (custom == nullptr || CustomDataInBlock(animation)) {
    ZtAnimAnimationDestroy(animation);
    return 1;
  }
  if (--custom->refCount <= 0) {
    ReleaseCustomData(custom);
    ZtAnimAnimationDestroy(animation);
  }
  return 1;
}

ZtAnimAnimation* ZpUVAnimAddRef(ZtAnimAnimation* animation) {
  ZpUVAnimCustomData* custom = CustomData(animation);
  if (custom != nullptr) ++custom->refCount;
  return animation;
}

const char* ZpUVAnimGetName(const ZtAnimAnimation* animation) {
  const ZpUVAnimCustomData* custom = CustomData(animation);
  return custom != nullptr ? custom->name : "";
}

void ZpUVAnimKeyFrameInit(const ZtAnimAnimation* animation, ZpUVAnimKeyFrame* keyFrame, ZpUVAnimKeyFrame* prevFrame,
                          const ZwMatrix* matrix, float time) {
  _zpUVAnimKeyFrameInitFromMatrix(static_cast<std::uint32_t>(animation->interpInfo->typeID), keyFrame, prevFrame,
                                  matrix, time);
}

// Called with an animation whose pFrames already has room for numFrames key frames. The custom
// data is attached after a complete read; on failure it goes back to the free list and the
// animation keeps the pointer it had.
ZtAnimAnimation* ZpUVAnimKeyFrameStreamRead(ZwStream* stream, ZtAnimAnimation* animation) {
  ZpUVAnimCustomData* custom = AllocateCustomData();
  if (custom == nullptr) return nullptr;
  if (!_zpUVAnimKeyFramesStreamRead(stream, custom, static_cast<ZpUVAnimKeyFrame*>(animation->pFrames),
                                    animation->numFrames)) {
    ReleaseCustomData(custom);
    return nullptr;
  }
  animation->customData = custom;
  return animation;
}

std::int32_t ZpUVAnimKeyFrameStreamWrite(const ZtAnimAnimation* animation, ZwStream* stream) {
  // An animation without custom data is written with zeros in its place: an empty name and channel
  // 0 for every node. The layout stays the same, so the reader needs no special case.
  ZpUVAnimCustomData none;
  std::memset(&none, 0, sizeof none);
  const ZpUVAnimCustomData* custom = CustomData(animation) != nullptr ? CustomData(animation) : &none;
  return _zpUVAnimKeyFramesStreamWrite(stream, custom, static_cast<const ZpUVAnimKeyFrame*>(animation->pFrames),
                                       animation->numFrames) != nullptr
             ? 1
             : 0;
}

std::int32_t ZpUVAnimKeyFrameStreamGetSize(const ZtAnimAnimation* animation) {
  // A frame count whose stream could not fit 31 bits (read from damaged
  // data) gives -1, which the animation reader refuses.
  const std::int64_t bytes = static_cast<std::int64_t>(zpUVANIMSTREAMHEADERBYTES) +
                             static_cast<std::int64_t>(zpUVANIMSTREAMKEYFRAMEBYTES) * animation->numFrames;
  return animation->numFrames < 0 || bytes > INT32_MAX ? -1 : static_cast<std::int32_t>(bytes);
}

// Moves every occupied slot forward by the same step. Writing the UV matrices is not done here. A
// material without an extension, or a null one, is returned unchanged.
ZpMaterial* ZpMaterialUVAnimAddAnimTime(ZpMaterial* material, float deltaTime) {
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(material);
  if (ext == nullptr) return material;
  for (ZtAnimInterpolator* interp : ext->interp)
    if (interp != nullptr) ZtAnimInterpolatorAddAnimTime(interp, deltaTime);
  return material;
}

ZpMaterial* ZpMaterialUVAnimSubAnimTime(ZpMaterial* material, float deltaTime) {
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(material);
  if (ext == nullptr) return material;
  for (ZtAnimInterpolator* interp : ext->interp)
    if (interp != nullptr) ZtAnimInterpolatorSubAnimTime(interp, deltaTime);
  return material;
}

// Looks for an interpolator in a slot, not for an animation inside it, so a slot whose
// interpolator has no current animation counts as well.
std::int32_t ZpMaterialUVAnimExists(const ZpMaterial* material) {
  const ZpUVAnimMaterialExtension* ext = ExtensionOf(material);
  if (ext == nullptr) return 0;
  for (const ZtAnimInterpolator* interp : ext->interp)
    if (interp != nullptr) return 1;
  return 0;
}

ZpUVAnimMaterialExtension* _zpUVAnimMaterialExtension(ZpMaterial* material) {
  // The cast is valid because the material came in non-const; ExtensionOf adds const just so that
  // it can serve both kinds of caller.
  return const_cast<ZpUVAnimMaterialExtension*>(ExtensionOf(material));
}

// For code that changes a material's slots directly and must then bring the matrices into line.
// False means either that there is no extension or that a matrix could not be created.
bool _zpMaterialUVAnimMakeUVMatricesConsistent(ZpMaterial* material) {
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(material);
  return ext != nullptr && MakeMatricesConsistent(material, ext);
}
