#include "engine/core/uv_anim.h"

#include <cmath>
#include <cstring>

#include "engine/core/chunk_payload_reader.h"
#include "engine/core/stream.h"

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
ZpUVAnimKeyFrameData* InterpData(void* frame) { return &static_cast<ZpUVAnimInterpFrame*>(frame)->data; }
float KeyTime(void* frame) { return static_cast<ZpUVAnimKeyFrame*>(frame)->time; }

// Position of `time` between two key frames; 0 for two frames at one time.
float Fraction(void* in1, void* in2, float time) {
  const float span = KeyTime(in2) - KeyTime(in1);
  return span != 0.0f ? (time - KeyTime(in1)) / span : 0.0f;
}

// The angle step from a to b, the short way round.
float AngleStep(float a, float b) {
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
  out->theta = a.theta + f * AngleStep(a.theta, b.theta);
  out->s0 = a.s0 + f * (b.s0 - a.s0);
  out->s1 = a.s1 + f * (b.s1 - a.s1);
  out->skew = a.skew + f * (b.skew - a.skew);
  out->x = a.x + f * (b.x - a.x);
  out->y = a.y + f * (b.y - a.y);
}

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

void ZpUVAnimLinearKeyFrameAdd(void* out, void* in1, void* in2) {
  const float* a = InterpData(in1)->linear.uv;
  const float* b = InterpData(in2)->linear.uv;
  float r[6];
  r[0] = a[0] * b[0] + a[1] * b[2];
  r[1] = a[0] * b[1] + a[1] * b[3];
  r[2] = a[2] * b[0] + a[3] * b[2];
  r[3] = a[2] * b[1] + a[3] * b[3];
  r[4] = a[4] + b[4];
  r[5] = a[5] + b[5];
  std::memcpy(InterpData(out)->linear.uv, r, sizeof r);
}

void ZpUVAnimLinearKeyFrameMulRecip(void* frame, void* start) {
  float* f = InterpData(frame)->linear.uv;
  const float* t = InterpData(start)->linear.uv;
  const float det = t[0] * t[3] - t[1] * t[2];
  if (det != 0.0f) {
    const float i0 = t[3] / det, i1 = -t[1] / det, i2 = -t[2] / det, i3 = t[0] / det;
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
  const float theta = std::atan2(-m->up.x, m->right.x);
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

void _zpUVAnimKeyFrameInitFromMatrix(std::uint32_t typeID, ZpUVAnimKeyFrame* keyFrame, ZpUVAnimKeyFrame* prevFrame,
                                     const ZwMatrix* matrix, float time) {
  keyFrame->prevFrame = prevFrame;
  keyFrame->time = time;
  if (typeID == zpUVANIMLINEARKEYFRAME)
    _zpUVAnimLinearKeyFrameDataFromMatrix(&keyFrame->data.linear, matrix);
  else if (typeID == zpUVANIMPARAMKEYFRAME)
    _zpUVAnimParamKeyFrameDataFromMatrix(&keyFrame->data.param, matrix);
}

std::uint32_t _zpUVAnimKeyFramesStreamGetSize(std::int32_t numFrames) {
  return zpUVANIMSTREAMHEADERBYTES + zpUVANIMSTREAMKEYFRAMEBYTES * static_cast<std::uint32_t>(numFrames);
}

bool _zpUVAnimKeyFramesStreamRead(ZwStream* stream, ZpUVAnimCustomData* customData, ZpUVAnimKeyFrame* frames,
                                  std::int32_t numFrames) {
  if (numFrames < 0) return false;
  ZwChunkPayloadReader in(stream, static_cast<std::int32_t>(_zpUVAnimKeyFramesStreamGetSize(numFrames)));
  std::int32_t unused;
  if (!in.Int32(&unused) || !in.Raw(customData->name, zpUVANIMNAMELENGTH) ||
      !in.Int32s(reinterpret_cast<std::int32_t*>(customData->uvChannelOfNode), zpUVANIMMAXNODES))
    return false;
  customData->name[zpUVANIMNAMELENGTH - 1] = '\0';
  customData->refCount = 1;
  for (std::int32_t i = 0; i < numFrames; ++i) {
    float values[7];
    std::int32_t previous;
    if (!in.Reals(values, 7) || !in.Int32(&previous)) return false;
    ZpUVAnimKeyFrame& k = frames[i];
    k.time = values[0];
    std::memcpy(&k.data, values + 1, sizeof(float) * 6);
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

bool _zpUVAnimReadMaterialChunk(ZwChunkPayloadReader& in, ZpUVAnimMaterialChunk* chunk) {
  std::memset(chunk, 0, sizeof(*chunk));
  // Find the struct chunk (12-byte headers {type, length, stamp}), skipping
  // other chunks, all inside the payload.
  std::uint32_t header[3];
  for (;;) {
    if (!in.Raw(header, sizeof header)) return false;
    ZwMemNative32(header, sizeof header);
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
  chunk->mask = mask & 0xFFu;
  const std::int32_t size = _zpUVAnimMaterialChunkSize(chunk->mask);
  if (size != 0 && static_cast<std::uint32_t>(size) - zwCHUNKHEADERSIZE > header[1]) return false;
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) {
    if ((chunk->mask & (1u << j)) == 0) continue;
    if (!in.Raw(chunk->names[j], zpUVANIMNAMELENGTH)) return false;
    chunk->names[j][zpUVANIMNAMELENGTH - 1] = '\0';
  }
  return true;
}

std::int32_t _zpUVAnimMaterialChunkSize(std::uint32_t mask) {
  std::int32_t used = 0;
  for (std::int32_t j = 0; j < zpUVANIMMAXSLOTS; ++j) used += (mask >> j) & 1u;
  return used == 0 ? 0 : 16 + zpUVANIMNAMELENGTH * used;
}

ZwStream* _zpUVAnimWriteMaterialChunk(ZwStream* stream, const ZpUVAnimMaterialChunk* chunk) {
  const std::uint32_t mask = chunk->mask & 0xFFu;
  const std::int32_t size = _zpUVAnimMaterialChunkSize(mask);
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
