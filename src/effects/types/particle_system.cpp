// The particle system: patch, creation, bursts, the motion law, per-frame
// simulation, collisions and the spawned sequences of particles.
#include "effects/types/particle_system.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "effects/core/sequencer.h"
#include "effects/core/vec3.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "effects/glue/sfx_textures.h"
#include "effects/glue/vfx_cull_state_manager.h"
#include "effects/shapes/shape_manager.h"
#include "effects/types/particle_format.h"
#include "effects/types/world_math.h"
#include "engine/core/clump.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/modules/vfx/vfx_behaviours.h"
#include "framework/toolkits/collision.h"

namespace TULM::Fulgor {

namespace PF = ParticleFormat;

TEffectParticleSystem::TType TEffectParticleSystem::s_type;
std::uint32_t TEffectParticleSystem::s_quadsPushed = 0;

namespace {

constexpr float kE = 2.71828f;
constexpr float kTwoPi = 6.2831853f;
// Multiplies the velocity component along the surface normal, so negative entries turn it around.
// With index 2 a particle hitting at 4 leaves at 2. Indexed by particleBounce, whose upper bound
// PatchInit checks.
constexpr float kBounceTable[PF::kNumBounceEntries] = {0.0f, -0.25f, -0.5f, -0.75f, -1.0f};
// Share of the velocity along the surface that survives a hit: index 0 slides on unchanged, index
// 4 stops the sliding entirely.
constexpr float kFrictionTable[PF::kNumBounceEntries] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};

// The shared packet pool: 481 packets and a stack of the free ones.
struct PacketPool {
  // One block holds the packets, while free is a stack of pointers into it. The entries below
  // nFree are available, and the next one handed out is free[nFree - 1].
  TFastParticlePacket* packets = nullptr;
  TFastParticlePacket* free[TEffectParticleSystem::kPacketPoolEntries] = {};
  int nFree = 0;
};
PacketPool* pPacketsPool = nullptr;
// Counts packets that live inside effects' own memory because the pool was short.
// FstPart_CreateSystem adds to it and FstPart_DeallocateSystem subtracts the same number.
int iPacketPoolSpill = 0;
// An implicit argument of the burst code. It is non-null only while Burst runs, and
// FstPart_UpdateBurst and FstPart_AddBurst read the master's count, position and velocity through
// it.
TSFXBurstMessageParams* gspBurstMessage = nullptr;

float Rnd() { return SFX_Misc_Rand2f(); }

// Row-vector convention: the point multiplies from the left and row 3 is the translation. The sum
// goes through r first because callers pass the same array as input and output.
void TransformPoint(const float (&m)[4][4], const float* p, float* out) {
  float r[3];
  for (int c = 0; c < 3; ++c) r[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}
// Like TransformPoint but without row 3, so velocities turn with the matrix and do not pick up its
// translation.
void TransformVector(const float (&m)[4][4], const float* v, float* out) {
  float r[3];
  for (int c = 0; c < 3; ++c) r[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c];
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
// Built on floor, so negative input also lands in the unit range: -0.25 gives 0.75, where a
// truncating cast would give -0.25.
float Frac(float x) { return x - std::floor(x); }

// A lifetime of 60 still expires, while 61, 0 or a negative one means the particle does not die of
// age. kDieOnLastFrame overrides this in the simulation.
bool Permanent(const TFastParticleInitPartA& a) { return a.particleLifetime <= 0.0f || a.particleLifetime > 60.0f; }

// The 12 random bits kept in the low mantissa bits of Pos0.y.
std::uint32_t FrameBits(const TFastParticleState& s) { return std::bit_cast<std::uint32_t>(s.Pos0[1]) & 0xFFFu; }

// Types that go through _CreateParticle at birth. The simulated billboard belongs here although it
// owns no object.
bool IsObjectType(int type) {
  return type == PF::kChildSequence || type == PF::kGameObject || type == PF::kSimulatedBillboard || type == PF::kMesh;
}
// For these types Pos0, Velocity0 and size0 keep their birth values and the current ones are
// computed from the age. The other types overwrite those fields at each step, so code reading a
// particle has to ask this first.
bool IsClosedForm(int type) { return type == PF::kBillboard || type == PF::kAnalytic || type == PF::kStretched; }

// A rotation about one axis by `angle` into the rotation rows.
void AxisRows(int axis, float angle, float (&m)[4][4]) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Writes rows 0 to 2 only. Row 3 is left for the caller, which fills in the position afterwards.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) m[r][k] = r == k ? 1.0f : 0.0f;
  // The two axes that turn, in cyclic order: axis 1 gives a = 2 and b = 0. The sign of the
  // rotation is therefore the same for the three axes.
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m[a][a] = c;
  m[a][b] = s;
  m[b][a] = -s;
  m[b][b] = c;
}

// Rows from a direction (the at row) turned by `angle` about it.
void AngleVelocity2Orientation(const float* velocity, float angle, float (&m)[4][4]) {
  float at[3] = {velocity[0], velocity[1], velocity[2]};
  // A velocity without a direction falls back to +z, so a particle at rest still gets a complete
  // basis.
  if (!Vec3::Normalise(at)) {
    at[0] = 0.0f;
    at[1] = 0.0f;
    at[2] = 1.0f;
  }
  float ref[3] = {0.0f, 1.0f, 0.0f};
  // Within about 16 degrees of vertical the cross product with y becomes too short to normalise
  // well, so x takes over as the reference.
  if (std::fabs(Vec3::Dot(at, ref)) > 0.96f) {
    ref[1] = 0.0f;
    ref[0] = 1.0f;
  }
  float right[3], up[3];
  Vec3::Cross(right, ref, at);
  Vec3::Normalise(right);
  Vec3::Cross(up, at, right);
  const float c = std::cos(angle), s = std::sin(angle);
  // Right and up are turned in the plane perpendicular to the direction. Angle 0 leaves them as
  // they are, and the at row does not change with the angle.
  for (int k = 0; k < 3; ++k) {
    m[0][k] = c * right[k] + s * up[k];
    m[1][k] = -s * right[k] + c * up[k];
    m[2][k] = at[k];
  }
  // Row 3 is not touched here either: the caller writes the position.
  m[0][3] = m[1][3] = m[2][3] = 0.0f;
}

void ToNative(const PF::ShaderParams& in, PixelShaderParams& out) {
  out.type = in.type;
  out.flags = in.flags;
  out.intValue = in.intValue;
  for (int i = 0; i < 3; ++i) out.floatValue[i] = in.floatValue[i];
}
void Copy3(const PF::BEVec3& in, float (&out)[3]) {
  out[0] = in.x;
  out[1] = in.y;
  out[2] = in.z;
}
void Copy4(const PF::BEVec4& in, float (&out)[4]) {
  out[0] = in.x;
  out[1] = in.y;
  out[2] = in.z;
  out[3] = in.w;
}
void CopyName(const std::uint8_t (&in)[16], VFXName_& out) { std::memcpy(out.m_bytes, in, 16); }

void ToNative(const PF::PartA& in, TFastParticleInitPartA& a) {
  // Copied field by field because the stored and the native part are separate types. A field
  // missing from this list would keep the value that NativeBlock{} gave it.
  CopyName(in.textureName, a.textureName);
  CopyName(in.texture2Name, a.texture2Name);
  CopyName(in.onDeathVFXName, a.onDeathVFXName);
  CopyName(in.onCollisionVFXName, a.onCollisionVFXName);
  ToNative(in.shaderParams, a.shaderParams);
  Copy3(in.systemSize, a.systemSize);
  a.initialSize = in.initialSize;
  Copy3(in.offsetPosition, a.offsetPosition);
  a.initialSizeRange = in.initialSizeRange;
  Copy3(in.colorMixerBase, a.colorMixerBase);
  a.burstPeriod = in.burstPeriod;
  Copy3(in.colorMixerRange, a.colorMixerRange);
  a.burstPeriodRange = in.burstPeriodRange;
  a.oneOverEmitterSpeedForMaxBurst = in.oneOverEmitterSpeedForMaxBurst;
  a.burstParticleCountScalerMinusOne = in.burstParticleCountScalerMinusOne;
  a.systemLifetime = in.systemLifetime;
  a.particleLifetime = in.particleLifetime;
  a.rotSpeed_stretchingSpeed = in.rotSpeed_stretchingSpeed;
  a.minVelocity = in.minVelocity;
  a.diffVelocity = in.diffVelocity;
  a.minRadius = in.minRadius;
  a.diffRadius = in.diffRadius;
  a.minDispersionAngle = in.minDispersionAngle;
  a.diffDispersionAngle = in.diffDispersionAngle;
  a.yaw = in.yaw;
  a.pitch = in.pitch;
  a.roll = in.roll;
  a.yawRotationSpeed = in.yawRotationSpeed;
  a.pitchRotationSpeed = in.pitchRotationSpeed;
  a.flags = in.flags;
  a.flags2 = in.flags2;
  a.particleReservoir = in.particleReservoir;
  a.maxParticles = in.maxParticles;
  a.hardLifetime = in.hardLifetime;
  a.burstParticleCount = in.burstParticleCount;
  a.burstParticleCountRange = in.burstParticleCountRange;
  a.shadowAttenuationFactor = in.shadowAttenuationFactor;
  a.boxLightCullBoxExtend = in.boxLightCullBoxExtend;
  a.RandomAlphaRange = in.RandomAlphaRange;
  a.initialAngle_initStretch = in.initialAngle_initStretch;
  a.arcAngle = in.arcAngle;
  a.angleLimit_stretchRange = in.angleLimit_stretchRange;
  a.useEmitterVelocity = in.useEmitterVelocity;
  a.particleType = in.particleType;
  a.particleBounce = in.particleBounce;
  a.particleFriction = in.particleFriction;
  a.rotationAxis = in.rotationAxis;
  a.particleFlags = in.particleFlags;
  a.iUVMirroring = in.iUVMirroring;
  a.uiAlphaTestValue = in.uiAlphaTestValue;
  a.useme1 = in.useme1;
  a.uvanimPeriod = in.uvanimPeriod;
  a.uvanimOOPeriod = in.uvanimOOPeriod;
  a.radiusSpeed = in.radiusSpeed;
  a.radiusDrag = in.radiusDrag;
  a.scaleU = in.scaleU;
  a.scaleV = in.scaleV;
  a.maxSize = in.maxSize;
  a.maxSizeRange = in.maxSizeRange;
  a.sizeDelta = in.sizeDelta;
  a.sizeDeltaRange = in.sizeDeltaRange;
}

void ToNative(const PF::PartB& in, TFastParticleInitPartB_Extended& b) {
  Copy3(in.K0, b.K0);
  b.randomFirstFrameMultiplier = in.randomFirstFrameMultiplier;
  Copy4(in.RGBA_delta, b.RGBA_delta);
  Copy4(in.RGBAmin, b.RGBAmin);
  Copy4(in.RGBAmax, b.RGBAmax);
  Copy4(in.RGBA0, b.RGBA0);
  b.offsetU = in.offsetU;
  b.offsetV = in.offsetV;
  b.rotDragTime_stretchingTime = in.rotDragTime_stretchingTime;
  b.rotationDeceleration_stretchingDeceleration = in.rotationDeceleration_stretchingDeceleration;
  b.Drag = in.Drag;
  b.notUsed_KeptForPaddingAndExpansion = in.notUsed_KeptForPaddingAndExpansion;
  b.size_deltaDelta = in.size_deltaDelta;
  b.oneOverDrag = in.oneOverDrag;
  b.animSpeedU = in.animSpeedU;
  b.animSpeedV = in.animSpeedV;
  b.AlphaInRate = in.AlphaInRate;
  b.AlphaIn0 = in.AlphaIn0;
  b.nbFramesU = in.nbFramesU;
  b.nbFramesV = in.nbFramesV;
  b.oneOverNbFramesU = in.oneOverNbFramesU;
  b.oneOverNbFramesV = in.oneOverNbFramesV;
}

// The native copy: the init record and both parts in one block.
struct NativeBlock {
  // Has to stay the first member: PatchInit hands out the address of init, and UnpatchInit casts
  // that address back to the whole block.
  TFastPartInit init;
  TFastParticleInitPartA a;
  TFastParticleInitPartB_Extended b;
};

// The offset is compared with bytes before the subtraction, so the unsigned difference cannot
// wrap. With 256 bytes, a part of 64 at offset 200 is refused because only 56 remain.
bool PartFits(std::uint32_t offset, std::uint32_t size, std::uint32_t bytes) {
  return offset % 4 == 0 && offset <= bytes && bytes - offset >= size;
}

}  // namespace

// ---- the type ----

TEffectParticleSystem::TType::TType() : TEffectType("ParticleSystem", VFXSequenceFormat::TypeCode(".prt"), 0, PF::kVersion) {}

TEffectParticleSystem::TType::~TType() = default;

// Covers the stored init record alone. The two parts are reached through offsets, which PatchInit
// checks against the real byte count.
std::uint32_t TEffectParticleSystem::TType::GetParamSize() { return PF::kInitSize; }

// Turns the stored record into a separately allocated native block and returns its init, which
// UnpatchInit must later release. Null means the event cannot be used, and the stored data is left
// unchanged in either case.
void* TEffectParticleSystem::TType::PatchInit(void* params, std::uint32_t bytes) {
  if (params == nullptr || bytes < PF::kInitSize) return nullptr;
  const auto& stored = *static_cast<const PF::Init*>(params);
  // In the stored form these are byte offsets from params, not pointers. They become real pointers
  // only in the native block.
  const std::uint32_t offA = stored.pPartA;
  const std::uint32_t offB = stored.pPartB;
  if (!PartFits(offA, PF::kPartASize, bytes) || !PartFits(offB, PF::kPartBSize, bytes)) {
    VFXReportChannel().Print("VFX: particle system refused: part A at 0x%X or part B at 0x%X leaves the sequence\n",
                             offA, offB);
    return nullptr;
  }
  const auto* base = static_cast<const std::uint8_t*>(params);
  // The casts come after PartFits, because reading even one field of a part outside the sequence
  // would already leave the buffer.
  const auto& A = *reinterpret_cast<const PF::PartA*>(base + offA);
  const auto& B = *reinterpret_cast<const PF::PartB*>(base + offB);
  // A negative bounce is accepted because it means that the particle does not collide. The other
  // three values have to be in range from zero up, as later code indexes with them unchecked.
  const int type = A.particleType;
  const int bounce = A.particleBounce;
  const int friction = A.particleFriction;
  const int axis = A.rotationAxis;
  // These index tables and matrix rows: out of range, the event is disabled.
  if (type < 0 || type >= PF::kNumParticleTypes || bounce >= PF::kNumBounceEntries || friction < 0 ||
      friction >= PF::kNumBounceEntries || axis < 0 || axis > 2) {
    VFXReportChannel().Print(
        "VFX: particle system refused: type %d, bounce %d, friction %d or rotation axis %d is out of range\n", type,
        bounce, friction, axis);
    return nullptr;
  }
  void* memory = VFXManager_MemAlloc(sizeof(NativeBlock), alignof(NativeBlock) < 8 ? 8 : alignof(NativeBlock));
  if (memory == nullptr) return nullptr;
  auto* block = new (memory) NativeBlock{};
  block->init.flags = stored.flags;
  block->init.pPartA = &block->a;
  block->init.pPartB = &block->b;
  ToNative(A, block->a);
  ToNative(B, block->b);
  // At least one particle guarantees at least one packet, since (1 + 7) / 8 is 1.
  // FstPart_CreateSystem refuses a system without packets.
  if (block->a.maxParticles <= 0) block->a.maxParticles = 1;
  // Drops these flag bits from the native copy, so no reader of the native flags sees them,
  // whatever the data says.
  block->a.flags &= ~PF::kPatchCleared;
  // A reciprocal the data left infinite would turn the drift into NaN.
  if (!std::isfinite(block->b.oneOverDrag)) block->b.oneOverDrag = 0.0f;
  return &block->init;
}

void TEffectParticleSystem::TType::UnpatchInit(void* converted) {
  if (converted == nullptr) return;
  auto* block = reinterpret_cast<NativeBlock*>(converted);
  block->~NativeBlock();
  // The size passed here has to match the one PatchInit allocated.
  VFXManager_MemFree(block, sizeof(NativeBlock));
}

// The object is followed by its table of packet pointers and, if the pool is short, by the packets
// themselves. Twenty particles need (20 + 7) / 8 = 3 packets, so three pointers are added.
int TEffectParticleSystem::TType::GetEffectSize(void* params, int& align) {
  align = 8;
  auto* init = static_cast<TFastPartInit*>(params);
  const int packets = (init->pPartA->maxParticles + 7) / 8;
  int size = static_cast<int>(sizeof(TEffectParticleSystem)) + packets * static_cast<int>(sizeof(void*));
  // The decision is kept as a flag in the shared init and read again by FstPart_CreateSystem. The
  // effect therefore has to be built in memory of this size before another query on the same init
  // changes the flag.
  if (GetNumFreePoolPackets() < packets) {
    // Packets start on an 8-byte boundary. FstPart_CreateSystem rounds the address in the same
    // way, which agrees with this sum because the effect itself is aligned to 8.
    size = (size + 7) & ~7;
    size += packets * static_cast<int>(sizeof(TFastParticlePacket));
    init->flags |= PF::kInitPacketsInside;
  } else {
    init->flags &= ~PF::kInitPacketsInside;
  }
  init->flags &= ~PF::kInitQueried;
  return size;
}

TEffect* TEffectParticleSystem::TType::MakeEffect(TEffectCtx& ctx, void* memory) {
  // pEffectInit has to be the native record that PatchInit returned, and memory has to have the
  // size GetEffectSize gave for it.
  if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
  return new (memory) TEffectParticleSystem(ctx, static_cast<TFastPartInit*>(ctx.pEvent->pEffectInit));
}

// Runs the destructor only. The memory came from the caller of MakeEffect and stays its business.
void TEffectParticleSystem::TType::FreeEffect(TEffect* effect) { effect->~TEffect(); }

void TEffectParticleSystem::TType::OnOpen() {
  // Opening again keeps the pool that exists, because effects may hold packets from it.
  if (pPacketsPool != nullptr) return;
  void* memory = VFXManager_MemAlloc(sizeof(PacketPool), 8);
  if (memory == nullptr) return;
  auto* pool = new (memory) PacketPool;
  const std::size_t bytes = sizeof(TFastParticlePacket) * kPacketPoolEntries;
  pool->packets = static_cast<TFastParticlePacket*>(VFXManager_MemAlloc(bytes, 8));
  // pPacketsPool is set only once both allocations have succeeded, so other code sees either a
  // complete pool or none.
  if (pool->packets == nullptr) {
    VFXManager_MemFree(pool, sizeof(PacketPool));
    return;
  }
  // Filled backwards, so the top of the stack is packets[0] and a fresh pool hands out packets in
  // rising address order.
  for (std::uint32_t i = 0; i < kPacketPoolEntries; ++i) pool->free[i] = &pool->packets[kPacketPoolEntries - 1 - i];
  pool->nFree = static_cast<int>(kPacketPoolEntries);
  pPacketsPool = pool;
}

void TEffectParticleSystem::TType::OnClose() {
  if (pPacketsPool == nullptr) return;
  // The packets go before the header, which holds the only pointer to them.
  VFXManager_MemFree(pPacketsPool->packets, sizeof(TFastParticlePacket) * kPacketPoolEntries);
  pPacketsPool->~PacketPool();
  VFXManager_MemFree(pPacketsPool, sizeof(PacketPool));
  pPacketsPool = nullptr;
}

// Without a pool this is 0, and since a system needs at least one packet, GetEffectSize then
// places the packets inside the effect.
int TEffectParticleSystem::GetNumFreePoolPackets() { return pPacketsPool != nullptr ? pPacketsPool->nFree : 0; }
int TEffectParticleSystem::GetPacketPoolSpill() { return iPacketPoolSpill; }

// ---- contexts ----

void ParticleContext::GetColorScale(float (&out)[4]) {
  for (int i = 0; i < 4; ++i) out[i] = color[i];
}

namespace {

// Tells a sequence spawned by a collision which entity was hit. createMetaModelParts is false when
// that entity is a ZoneMeshEntity, and true for another entity or none.
class ImpactContext : public VFXContext {
 public:
  ImpactContext(TULM::Framework::Entity* entity, bool createParts) : pentity(entity), createMetaModelParts(createParts) {}
  TULM::Framework::Entity* GetEntity() override { return pentity.Get(); }
  bool GetCreateMetaModelParts() override { return createMetaModelParts; }

  SafePtr<TULM::Framework::Entity> pentity;
  bool createMetaModelParts;
};

// The child sequence of a type-1 particle: its handle lives in effect memory.
VFXHandle* ChildHandle(const TFastParticleState& s) { return static_cast<VFXHandle*>(s.pObject); }

// Null has two causes: the particle has no handle, or the handle no longer refers to a sequence.
TFXSequencer* ChildSequencer(const TFastParticleState& s) {
  VFXHandle* h = ChildHandle(s);
  return h != nullptr ? static_cast<TFXSequencer*>(h->Get()) : nullptr;
}

// The handle was built with placement new, so it is destroyed by hand before its memory goes back.
// This does not stop the child: _FreeParticle releases or soft-kills it beforehand. Clearing
// pObject makes a second call harmless.
void FreeChildHandle(TFastParticleState& s) {
  VFXHandle* h = ChildHandle(s);
  if (h == nullptr) return;
  h->~VFXHandle();
  VFX_MemFree(h);
  s.pObject = nullptr;
}

}  // namespace

// ---- the effect ----

TEffectParticleSystem::TEffectParticleSystem(TEffectCtx& ctx, TFastPartInit* init)
    : TEffect(ctx), cullHandle(VfxCullStateManager::kNoCommandHandle), pInit(init), pIP(init->pPartA), pB(init->pPartB) {
  // The functors are filled before FstPart_CreateSystem because that method registers their
  // addresses with the textures.
  m_unloadFN = TULM::Framework::TextureUnloadFunctor{&TEffectParticleSystem::OnTextureUnload, this, nullptr};
  m_unloadFN2 = TULM::Framework::TextureUnloadFunctor{&TEffectParticleSystem::OnTexture2Unload, this, nullptr};
  if (!FstPart_CreateSystem()) {
    ctx.bailed = 1;
    return;
  }
  // For these types textureName does not name a texture but the sequence, object or mesh that the
  // particles show.
  switch (particleType) {
    case PF::kChildSequence:
      pObjectResource = VFXManager::FindInitByName(pIP->textureName);
      break;
    case PF::kGameObject: {
      VFXName name;
      std::memcpy(name.m_bytes, pIP->textureName.m_bytes, 16);
      pObjectResource = GetFXObject(name);
      break;
    }
    case PF::kMesh:
      pObjectResource = SFX_GetFXMesh(pIP->textureName);
      if (pObjectResource != nullptr && (pIP->flags2 & PF::kMeshLighting) != 0) AttachMeshLighting();
      break;
    default:
      break;
  }
  const bool needsTexture =
      particleType == PF::kBillboard || particleType == PF::kSimulatedBillboard || particleType == PF::kStretched;
  // A missing object does not bail like a missing texture in FstPart_CreateSystem: the effect is
  // built and marked done at once. kAnalytic is in neither group and runs without a resource.
  const bool needsObject =
      particleType == PF::kChildSequence || particleType == PF::kGameObject || particleType == PF::kMesh;
  if ((needsTexture && pTexture == nullptr) || (needsObject && pObjectResource == nullptr)) effectFlags |= kDone;
}

TEffectParticleSystem::~TEffectParticleSystem() {
  // The cull command has to be withdrawn before the packets are released, as it refers to this
  // system and its particles.
  if (cullHandle != VfxCullStateManager::kNoCommandHandle) {
    if (VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr()) cull->CancelCommand(cullHandle);
    cullHandle = VfxCullStateManager::kNoCommandHandle;
  }
  // The registered functors are members of this object, so they have to be removed before it
  // disappears. A texture that was unloaded earlier has already set its pointer to null.
  if (pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture, &m_unloadFN);
  if (pTexture2 != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(pTexture2, &m_unloadFN2);
  pTexture = pTexture2 = nullptr;
  FstPart_DeallocateSystem();
  // If the mesh is gone its atomics must not be visited, and LostMesh has then already deleted the
  // lighting context. Otherwise the context is detached from the atomics and deleted here.
  if (!LostMesh()) ReleaseMeshLighting();
}

// pObjectResource holds a different kind of pointer for each particle type, so the cast is made
// only for the mesh type.
ZpClump* TEffectParticleSystem::Mesh() const {
  return particleType == PF::kMesh ? static_cast<ZpClump*>(pObjectResource) : nullptr;
}

namespace {

ZpAtomic* SetAtomicLighting(ZpAtomic* atomic, void* context) {
  if (TULM::Framework::TULMAtomicPluginData* d = TULM::Framework::TULMAtomicPlugin_GetData(atomic))
    d->pLightingContext = static_cast<TULM::LightingContext*>(context);
  return atomic;
}

// Clears the pointer only if it is still this system's context. An atomic that has since been
// given another one keeps it.
ZpAtomic* ClearAtomicLighting(ZpAtomic* atomic, void* context) {
  TULM::Framework::TULMAtomicPluginData* d = TULM::Framework::TULMAtomicPlugin_GetData(atomic);
  if (d != nullptr && d->pLightingContext == context) d->pLightingContext = nullptr;
  return atomic;
}

struct AtomicPick {
  int index;
  ZpAtomic* atomic;
};

ZpAtomic* PickAtomic(ZpAtomic* atomic, void* data) {
  auto* pick = static_cast<AtomicPick*>(data);
  // Counts down over the visited atomics: with index 2, the third one visited is stored. After
  // that the index is negative and does not match again.
  if (pick->index-- == 0) pick->atomic = atomic;
  return atomic;
}

}  // namespace

void TEffectParticleSystem::AttachMeshLighting() {
  mpLightingContext = new (std::nothrow) TULM::LightingContext(TULM::LightingContext::kStaticLit);
  // If the allocation failed the mesh keeps whatever lighting it had, and ReleaseMeshLighting
  // later has nothing to undo.
  if (mpLightingContext != nullptr) ZpClumpForAllAtomics(Mesh(), &SetAtomicLighting, mpLightingContext);
}

void TEffectParticleSystem::ReleaseMeshLighting() {
  if (mpLightingContext == nullptr) return;
  // The atomics let go of the context before it is deleted, otherwise they would point at freed
  // memory.
  if (ZpClump* mesh = Mesh()) ZpClumpForAllAtomics(mesh, &ClearAtomicLighting, mpLightingContext);
  delete mpLightingContext;
  mpLightingContext = nullptr;
}

bool TEffectParticleSystem::LostMesh() {
  if (particleType != PF::kMesh) return false;
  // Looks the mesh up by name again and compares addresses without reading through the old
  // pointer. A mesh that was reloaded at a different address therefore counts as lost too.
  if (pObjectResource != nullptr && SFX_GetFXMesh(pIP->textureName) == pObjectResource) return false;
  if (pObjectResource != nullptr) {
    // The atomics went with their resource: only the context is freed.
    pObjectResource = nullptr;
    delete mpLightingContext;
    mpLightingContext = nullptr;
  }
  effectFlags |= kDone;
  return true;
}

// Called when the texture goes away, with the effect as user. Dropping the pointer keeps the
// destructor from unregistering at a dead texture, and kDone ends the effect, which has nothing
// left to draw with.
void TEffectParticleSystem::OnTextureUnload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectParticleSystem*>(user);
  self->pTexture = nullptr;
  self->effectFlags |= kDone;
}

// Losing the second texture during the run ends the effect, whereas one that is missing from the
// start merely turns the shader type to 0.
void TEffectParticleSystem::OnTexture2Unload(ZwTexture*, void* user) {
  auto* self = static_cast<TEffectParticleSystem*>(user);
  self->pTexture2 = nullptr;
  self->effectFlags |= kDone;
}

bool TEffectParticleSystem::FstPart_CreateSystem() {
  // Called from the constructor, which bails when this returns false. All runtime fields are set
  // before the first burst, because pre-warming at the end already runs the normal burst code.
  runtimeFlags = 0;
  // World-space particles are transformed once at birth and no longer follow the emitter, so
  // GetParticleToWorld returns the identity for them.
  if ((pIP->flags & PF::kWorldSpace) != 0) effectFlags &= ~kFollowOrientation;
  alphaScale = 1.0f;
  particleType = static_cast<std::uint8_t>(pIP->particleType);
  pShapeEmitter = nullptr;
  pRC = nullptr;
  pTexture = pTexture2 = nullptr;
  mpLightingContext = nullptr;
  cullHandle = VfxCullStateManager::kNoCommandHandle;
  // Stays 0 until the packet table is filled, so FstPart_DeallocateSystem has no packets to give
  // back after an early return.
  nbPackets = 0;
  if (pIP->maxParticles <= 0) return false;
  if (particleType == PF::kBillboard || particleType == PF::kSimulatedBillboard || particleType == PF::kStretched) {
    const TSFXSequencerInit* seqInit = pSeq != nullptr ? pSeq->pInit : nullptr;
    pTexture = SFX_GetTexture_FromName(pIP->textureName, seqInit);
    if (pTexture == nullptr) return false;
    TULM::Framework::AddTextureUnloadFunctor(pTexture, &m_unloadFN);
    if (!pIP->texture2Name.IsNull()) {
      pTexture2 = SFX_GetTexture_FromName(pIP->texture2Name, seqInit);
      // The first texture is required, the second is not. The type is changed in the event's init,
      // so it also holds for effects made from that init later.
      if (pTexture2 == nullptr) {
        pIP->shaderParams.type = 0;
      } else {
        TULM::Framework::AddTextureUnloadFunctor(pTexture2, &m_unloadFN2);
      }
    }
  }
  const int packets = (pIP->maxParticles + 7) / 8;
  // GetEffectSize set this flag when it reserved the room, so the choice must not be made anew
  // here from the current state of the pool.
  if ((pInit->flags & PF::kInitPacketsInside) != 0) {
    runtimeFlags |= kPacketsInside;
    iPacketPoolSpill += packets;
  }
  yaw = pIP->yaw;
  pitch = pIP->pitch;
  currRadius = pIP->minRadius;
  currRadiusSpeed = pIP->radiusSpeed;
  // A slave emits nothing by itself. Burst lifts the suspension for the duration of a master's
  // message.
  if ((effectFlags & kBurstSlave) != 0) runtimeFlags |= kBurstsSuspended;
  // A negative period means a single burst. For particles that expire this is marked at once, and
  // the simulation suspends further bursts when that one has died out.
  if (pIP->burstPeriod < 0.0f && pIP->particleLifetime > 0.0f) runtimeFlags |= kNoMoreBursts;
  // Nothing limits such a system: bursts repeat, the reservoir is unlimited and there is no system
  // lifetime. An empty ring then does not end it.
  if (pIP->burstPeriod >= 0.0f && pIP->particleReservoir < 0 && pIP->systemLifetime <= 0.0f) effectFlags |= kEndless;
  systemLifetimeTimer = 0.0f;
  // A step of zero turns nothing further but writes the starting yaw, pitch and roll into
  // effectToWorld before the combined matrix is built from it.
  if ((pIP->flags2 & PF::kEmitterSpins) != 0) FstPart_RotateEmitter(0.0f);
  for (int c = 0; c < 3; ++c) effectToWorld[3][c] += pIP->offsetPosition[c];
  ComputeCombinedMatrix(nullptr);
  // Starting at the current position means the first frame sees no emitter motion, and so no false
  // speed for inherited velocity or burst scaling.
  for (int c = 0; c < 3; ++c) previousPos[c] = combinedMatrix[3][c];
  previousPos[3] = 1.0f;
  runtimeFlags |= kEmpty;
  lastDt = timeToNextBurst = 0.0f;
  particlesCreated = particlesKilled = 0;
  fi = TFifoInfo{0, 0};
  emitterScale = 0.0f;
  emitterScaleSpeed = 0.5f;
  TFastParticlePacket** table = ppPackets();
  if ((runtimeFlags & kPacketsInside) != 0) {
    // The packets begin behind the pointer table, rounded up to 8 as in GetEffectSize.
    auto addr = reinterpret_cast<std::uintptr_t>(table + packets);
    addr = (addr + 7) & ~std::uintptr_t{7};
    auto* inside = reinterpret_cast<TFastParticlePacket*>(addr);
    for (int i = 0; i < packets; ++i) table[i] = &inside[i];
    nbPackets = static_cast<std::int16_t>(packets);
  } else {
    // The pool may have fewer packets left than when the size was asked. The system then runs with
    // what it got: two packets instead of three give room for 16 particles. Only with none at all
    // does creation fail.
    int got = 0;
    while (got < packets && pPacketsPool != nullptr && pPacketsPool->nFree > 0)
      table[got++] = pPacketsPool->free[--pPacketsPool->nFree];
    nbPackets = static_cast<std::int16_t>(got);
  }
  if (nbPackets == 0) return false;
  for (int i = 0; i < nbPackets; ++i) std::memset(static_cast<void*>(table[i]), 0, sizeof(TFastParticlePacket));
  // Capacity counts whole packets, so 20 requested particles become 24. Ring indices rely on this:
  // index & 7 is the slot within a packet.
  maxParticles = static_cast<std::int16_t>(8 * nbPackets);

  const bool preWarmType = IsClosedForm(particleType) || particleType == PF::kSimulatedBillboard;
  // Types that create outside objects are not pre-warmed, and neither are slaves, whose particles
  // come from a master's message.
  if ((pIP->flags & PF::kPreWarm) != 0 && preWarmType && (effectFlags & kBurstSlave) == 0) {
    ComputeCombinedMatrix(nullptr);
    int added = 0;
    if (pIP->burstPeriod <= 0.0f) {
      FstPart_UpdateBurst(fi.nbUsed, 0.0f, &added);
      timeToNextBurst = 0.0f;
    } else if (pIP->particleLifetime <= 0.0f) {
      float count = static_cast<float>(pIP->burstParticleCount) + Rnd() * static_cast<float>(pIP->burstParticleCountRange);
      if ((pIP->flags2 & PF::kNoLOD) == 0) count *= GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
      const int per = FloatToInt(count);
      int bursts = 1000;
      // Particles without an end can be emitted until the reservoir is used up. For a reservoir of
      // 100 and 30 per burst this gives (100 + 29) / 30 = 4 bursts. The count is an estimate, and
      // the loop also stops when a burst yields nothing.
      if (pIP->particleReservoir >= 0 && per > 0) bursts = (pIP->particleReservoir + per - 1) / per;
      for (int k = 0; k < bursts && k < 1000; ++k) {
        const float p = FstPart_UpdateBurst(fi.nbUsed, 0.0f, &added);
        timeToNextBurst = 0.0f;
        if (p <= 0.0f) break;
      }
    } else {
      // Replays the bursts of one lifetime, oldest first, which is the order the ring expects. A
      // lifetime of 2 and a period of 0.5 give bursts aged 2, 1.5, 1 and 0.5.
      float T = pIP->particleLifetime;
      for (int k = 0; k < 1000 && T > 0.001f; ++k) {
        const float p = FstPart_UpdateBurst(fi.nbUsed, T, &added);
        timeToNextBurst = 0.0f;
        if (p <= 0.0f) break;
        T -= p;
      }
    }
    // Forget the timing of the pre-warm, so the first simulated frame finds a burst due.
    lastDt = timeToNextBurst = 0.0f;
  }
  return true;
}

void TEffectParticleSystem::FstPart_DeallocateSystem() {
  SetShapeEmitter(nullptr);
  // Has to run while the ring and the packets are still valid, because it walks them to give back
  // child sequences, objects and mesh records. Closed-form particles own nothing.
  if (nbPackets > 0 && !IsClosedForm(particleType)) _CleanupParticles();
  runtimeFlags |= kEmpty;
  fi = TFifoInfo{0, 0};
  if ((runtimeFlags & kPacketsInside) != 0) {
    iPacketPoolSpill -= (pIP->maxParticles + 7) / 8;
  } else if (pPacketsPool != nullptr) {
    // Only packets of the pool that is open now go back to it.
    TFastParticlePacket** table = ppPackets();
    const TFastParticlePacket* begin = pPacketsPool->packets;
    const TFastParticlePacket* end = begin + kPacketPoolEntries;
    for (int i = 0; i < nbPackets; ++i) {
      // std::less gives a total order even for pointers into unrelated blocks, which the plain
      // operators do not promise.
      if (std::less<const TFastParticlePacket*>()(table[i], begin) || !std::less<const TFastParticlePacket*>()(table[i], end))
        continue;
      if (pPacketsPool->nFree < static_cast<int>(kPacketPoolEntries)) pPacketsPool->free[pPacketsPool->nFree++] = table[i];
    }
  }
  // With the count at zero no pool packet can be handed back a second time.
  nbPackets = 0;
  maxParticles = 0;
}

// Yaw and pitch add up from call to call, while roll stays as authored. Only effectToWorld
// changes, so the caller has to run ComputeCombinedMatrix afterwards.
void TEffectParticleSystem::FstPart_RotateEmitter(float dt) {
  yaw += pIP->yawRotationSpeed * dt;
  pitch += pIP->pitchRotationSpeed * dt;
  WorldMath::EulerRows(yaw, pitch, pIP->roll, effectToWorld);
}

float TEffectParticleSystem::AlphaScale() const {
  // The effect's own factor is combined with the sequence's alpha and its level of detail. Without
  // a sequence only the own factor counts.
  float a = alphaScale;
  if (pSeq != nullptr) a *= pSeq->alpha * GetLODScale(pSeq->currLOD);
  return a;
}

float TEffectParticleSystem::ContextSizeScale() const {
  return pSeq != nullptr && pSeq->pcontext ? pSeq->pcontext->GetSizeScale() : 1.0f;
}

void TEffectParticleSystem::GetParticleToWorld(float (&out)[4][4]) const {
  // Following particles are stored in the emitter's space and need its matrix. The others were put
  // into world space at birth.
  if ((effectFlags & kFollowOrientation) != 0) {
    Mat44Copy(out, combinedMatrix);
  } else {
    Mat44Identity(out);
  }
}

// Has to come before any change to the packets or the ring: Simulate, Burst and Enable call it
// first. The handle is cleared, so a second call does not wait again.
void TEffectParticleSystem::WaitForCulling() {
  if (cullHandle == VfxCullStateManager::kNoCommandHandle) return;
  if (VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr()) cull->WaitOnCompletion(cullHandle);
  cullHandle = VfxCullStateManager::kNoCommandHandle;
}

// ---- the motion law and per-particle values ----

void TEffectParticleSystem::_GetPositionVelocity(const TFastParticlePacket* packet, int slot, float (&P)[4],
                                                 float (&V)[4], float t) const {
  const TFastParticleState& s = packet->state[slot];
  // A negative t asks for the state at the particle's age. Integrating types pass their time step
  // instead, and the result is one step on from the current Pos0 and Velocity0.
  if (t < 0.0f) t = packet->timeAlive[slot];
  float x = pB->Drag * t;
  float a0, drift;
  if (x >= kE) {
    // The fit reaches a0 = 0 at e: beyond it the particle moves at K0.
    x = kE;
    a0 = 0.0f;
  } else {
    a0 = ((-0.0357611f * x + 0.329753f) * x - 1.0f) * x + 1.0f;
  }
  // x * a1 is the integral of a0, so position and velocity stay consistent. At x = 1, a1 is about
  // 0.601, and with oneOverDrag 2 the drift is 1.202: an excess speed of 10 has carried the
  // particle about 12 units.
  const float a1 = ((-0.00894028f * x + 0.109918f) * x - 0.5f) * x + 1.0f;
  drift = x * a1 * pB->oneOverDrag;
  for (int c = 0; c < 3; ++c) {
    // Only the velocity in excess of K0 is damped. K0 is the velocity the particle settles to, and
    // its share of the path grows linearly with t.
    const float d = s.Velocity0[c] - pB->K0[c];
    V[c] = pB->K0[c] + d * a0;
    P[c] = s.Pos0[c] + d * drift + pB->K0[c] * t;
  }
  // The sum above disturbs the low bits of y. Integrating types store P back into Pos0, so the
  // particle's random frame would change at every step without this.
  if ((pIP->flags & PF::kRandomFirstFrame) != 0) {
    const std::uint32_t y = (std::bit_cast<std::uint32_t>(P[1]) & ~0xFFFu) | FrameBits(s);
    P[1] = std::bit_cast<float>(y);
  }
  P[3] = 1.0f;
  V[3] = 1.0f;
}

void TEffectParticleSystem::_GetColor(const TFastParticlePacket* packet, int slot, float (&out)[4]) const {
  const TFastParticleState& s = packet->state[slot];
  const float age = packet->timeAlive[slot];
  for (int c = 0; c < 3; ++c) out[c] = pB->RGBA0[c] + pB->RGBA_delta[c] * age;
  out[3] = pB->RGBA0[3] + s.alphaDelta * age;
  // A ramp over the age that caps alpha. It can hold a young particle back but does not raise
  // alpha above its own curve.
  const float in = pB->AlphaInRate * age + pB->AlphaIn0;
  if (out[3] > in) out[3] = in;
  if ((pIP->flags & PF::kMixerFlags) != 0) {
    // Mixer fields are five bits with 16 as the neutral value, so 8 halves a channel and the
    // largest field, 31, gives 1.9375.
    out[0] *= static_cast<float>(s.Mirror_BGR_1555 & 0x1F) / 16.0f;
    out[1] *= static_cast<float>((s.Mirror_BGR_1555 >> 5) & 0x1F) / 16.0f;
    out[2] *= static_cast<float>((s.Mirror_BGR_1555 >> 10) & 0x1F) / 16.0f;
  }
  // The limits apply in the data's own scale, before the conversion in which 127.5 becomes 1 and
  // 255 becomes 2.
  for (int c = 0; c < 4; ++c) out[c] = Clamp(out[c], pB->RGBAmin[c], pB->RGBAmax[c]) * (1.0f / 127.5f);
}

float TEffectParticleSystem::_GetAngle(const TFastParticlePacket* packet, int slot) const {
  const TFastParticleState& s = packet->state[slot];
  const float age = packet->timeAlive[slot];
  if ((pIP->flags2 & PF::kSpinDeceleration) != 0) {
    // Time stops counting at the drag time, so the angle holds from there on. A spin of 4, a
    // deceleration of 0.25 and a drag time of 2 end at 2 * 4 * (1 - 0.5) = 4 past the start angle.
    const float t = age < pB->rotDragTime_stretchingTime ? age : pB->rotDragTime_stretchingTime;
    return s.Angle0_Stretching0 +
           t * s.AngleDelta_StretchingDelta * (1.0f - pB->rotationDeceleration_stretchingDeceleration * t);
  }
  return s.Angle0_Stretching0 + age * s.AngleDelta_StretchingDelta;
}

float TEffectParticleSystem::_GetSize(const TFastParticleState& s, float t) const {
  // The growth rate itself changes over time. With size0 1, sizeDelta 2, size_deltaDelta -1 and t
  // 2 the size is 1 + 2 * (2 - 1) = 3, before the cap at maxSize.
  const float size = s.size0 + t * (s.sizeDelta + 0.5f * pB->size_deltaDelta * t);
  return size > s.maxSize ? s.maxSize : size;
}

float TEffectParticleSystem::ParticleSize(const TFastParticlePacket* packet, int slot) const {
  const TFastParticleState& s = packet->state[slot];
  // Integrating types already keep their current size in size0, so applying the curve to it again
  // would count the growth twice.
  return IsClosedForm(particleType) ? _GetSize(s, packet->timeAlive[slot]) : s.size0;
}

void TEffectParticleSystem::ParticlePosition(const TFastParticlePacket* packet, int slot, float (&out)[4]) const {
  // The same split as for the size: closed-form types are evaluated at their age, the others have
  // their current position in Pos0.
  if (IsClosedForm(particleType)) {
    float V[4];
    _GetPositionVelocity(packet, slot, out, V, -1.0f);
    return;
  }
  const TFastParticleState& s = packet->state[slot];
  for (int c = 0; c < 3; ++c) out[c] = s.Pos0[c];
  out[3] = 1.0f;
}

// Advances sizeDelta in the state, so it must be called once per step. The new size is only
// returned: the caller writes it to size0 after the collision test.
float TEffectParticleSystem::_NextSize(TFastParticleState& s, float dt) const {
  s.sizeDelta += pB->size_deltaDelta * dt;
  const float size = s.size0 + dt * s.sizeDelta;
  return size > s.maxSize ? s.maxSize : size;
}

float TEffectParticleSystem::_DieOnLastFrame_Lifetime(const TFastParticleState& s) const {
  // Extends the life to the end of an animation loop. A period of 0.5 and a lifetime of 1.2 give
  // 0.5 * (1 + 2) = 1.5.
  float L = pIP->uvanimPeriod * (1.0f + static_cast<float>(FloatToInt(pIP->particleLifetime * pIP->uvanimOOPeriod)));
  if ((pIP->flags & PF::kRandomFirstFrame) != 0) {
    // A particle that starts partway through the loop reaches its end sooner. A start offset of
    // 0.7 lies 0.2 into a loop of 0.5, so 1.5 becomes 1.3.
    const float q = static_cast<float>(FrameBits(s)) / 4095.0f;
    L -= q - pIP->uvanimPeriod * static_cast<float>(FloatToInt(q * pIP->uvanimOOPeriod));
  }
  return L > 0.0f ? L : 0.0f;
}

void TEffectParticleSystem::_BuildParticleMatrix(const TFastParticlePacket* packet, int slot, float (&out)[4][4],
                                                 const float (*transform)[4], const ZwCamera* camera) const {
  const TFastParticleState& s = packet->state[slot];
  float P[4], V[4];
  if (IsClosedForm(particleType)) {
    _GetPositionVelocity(packet, slot, P, V, -1.0f);
  } else {
    for (int c = 0; c < 3; ++c) {
      P[c] = s.Pos0[c];
      V[c] = s.Velocity0[c];
    }
  }
  const float angle = _GetAngle(packet, slot);
  // Three ways to orient: along the velocity, spun within the emitter's axes, or spun about a
  // fixed axis. Row 3 is filled further down for the three of them.
  if ((pIP->flags & PF::kAngleFromVelocity) != 0) {
    AngleVelocity2Orientation(V, angle, out);
  } else if ((pIP->particleFlags & PF::kRotateBasis) != 0) {
    float R[4][4];
    AxisRows(pIP->rotationAxis, angle, R);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        out[r][c] = R[r][0] * combinedMatrix[0][c] + R[r][1] * combinedMatrix[1][c] + R[r][2] * combinedMatrix[2][c];
    out[0][3] = out[1][3] = out[2][3] = 0.0f;
  } else {
    AxisRows(pIP->rotationAxis, angle, out);
  }
  // The transform moves the position only. The rotation rows stay as built above, because the
  // branch for the emitter's axes has already included the combined matrix.
  if (transform != nullptr) {
    float M[4][4];
    std::memcpy(M, transform, sizeof M);
    TransformPoint(M, P, P);
  }
  out[3][0] = P[0];
  out[3][1] = P[1];
  out[3][2] = P[2];
  out[3][3] = 1.0f;
  // The camera rotation is applied after the particle's own. The product would swing the position
  // around the origin too, so the translation is written again afterwards.
  if (camera != nullptr && (pIP->flags2 & (PF::kObjectFacesCamera | PF::kObjectFaceCameraVariant)) != 0) {
    float R[4][4];
    Mat44Identity(R);
    const float p[4] = {P[0], P[1], P[2], 1.0f};
    GetFaceCameraRotation(camera, R, p, (pIP->flags2 & PF::kObjectFaceCameraVariant) != 0);
    float T[4][4];
    Mat44Mul(T, out, R);
    Mat44Copy(out, T);
    out[3][0] = P[0];
    out[3][1] = P[1];
    out[3][2] = P[2];
    out[3][3] = 1.0f;
  }
}

// ---- simulation ----

void TEffectParticleSystem::SetShapeEmitter(ShapeInstance* shape) {
  if (shape == pShapeEmitter) return;
  // The new shape is referenced before the old one is let go. This system holds one reference to
  // its current shape, and passing null gives it up.
  if (shape != nullptr) shape->Ref();
  if (pShapeEmitter != nullptr) pShapeEmitter->DeRef();
  pShapeEmitter = shape;
}

void TEffectParticleSystem::FetchShapeEmitter() {
  VFXContext* context = pSeq != nullptr ? pSeq->pcontext.Get() : nullptr;
  // Without a context the present shape stays. A context whose shape is null clears it.
  if (context != nullptr) SetShapeEmitter(static_cast<ShapeInstance*>(context->GetShape()));
}

void TEffectParticleSystem::Simulate(float dt) {
  // The worker may still be marking this system's particles.
  WaitForCulling();
  // A mesh that has vanished ends the frame here, before anything uses the resource.
  if (LostMesh()) return;
  // The context's shape may have been replaced since the last frame.
  if (pShapeEmitter != nullptr && pSeq != nullptr && (pSeq->bFlags & kSeqStoppedByRequest) == 0) FetchShapeEmitter();
  // A frozen system does not age, and a step of zero also keeps the regular bursts from firing, so
  // it shows what pre-warming or a master's message created.
  if ((pIP->flags2 & PF::kFrozen) != 0) dt = 0.0f;
  if ((effectFlags & kBurstSlave) != 0) runtimeFlags |= kBurstsSuspended;
  if (FstPart_SimulateOneSystem(dt, lastDt)) {
    runtimeFlags |= kFinished;
    effectFlags |= kDone;
  }
}

int TEffectParticleSystem::SendMasterBurst(const TFastParticlePacket* packet, int slot, float time, int count) {
  if (pSeq == nullptr) return count;
  TSFXBurstMessageParams msg{};
  float P[4], V[4];
  // Evaluated at the given time and not at the stored age: the caller passes the age at birth or
  // at death.
  _GetPositionVelocity(packet, slot, P, V, time);
  // Slaves have their own placement, so the message carries world coordinates.
  if ((effectFlags & kFollowOrientation) != 0) {
    TransformPoint(combinedMatrix, P, P);
    TransformVector(combinedMatrix, V, V);
  }
  if ((pIP->flags2 & PF::kMasterNoPosition) == 0) {
    msg.flags |= TSFXBurstMessageParams::kPositionValid;
    for (int c = 0; c < 3; ++c) msg.pos[c] = P[c];
    msg.pos[3] = 1.0f;
  }
  if ((pIP->flags2 & PF::kMasterNoVelocity) == 0) {
    msg.flags |= TSFXBurstMessageParams::kVelocityValid;
    for (int c = 0; c < 3; ++c) msg.vel[c] = V[c];
  }
  msg.velocityScale = 1.0f;
  msg.dt = time;
  // nparts works in both directions: it goes out as the number wanted and comes back reduced by
  // what the slaves created. The return value is therefore the number still owed.
  msg.nparts = count;
  pSeq->ProcessMasterBurst(iChannel, msg);
  return msg.nparts;
}

bool TEffectParticleSystem::FstPart_SimulateOneSystem(float dt, float) {
  const TFastParticleInitPartA& a = *pIP;
  const bool permanent = Permanent(a);
  const bool stoppedByRequest = pSeq != nullptr && (pSeq->bFlags & kSeqStoppedByRequest) != 0;
  systemLifetimeTimer += dt;
  // When the system's time is up it stops emitting, and existing particles live out their time.
  // Permanent ones would not die of age, so the system ends at once instead.
  if (a.systemLifetime > 0.0f && (runtimeFlags & (kNoMoreBursts | kBurstsSuspended)) == 0 &&
      systemLifetimeTimer >= a.systemLifetime) {
    runtimeFlags |= kBurstsSuspended;
    systemLifetimeTimer = a.systemLifetime;
    if (permanent) return true;
  }
  // The hard lifetime removes the living particles as well and blocks new bursts in the same
  // frame.
  const bool killAll = a.hardLifetime > 0.0f && systemLifetimeTimer >= a.hardLifetime;
  if (currRadiusSpeed != 0.0f && a.radiusDrag > 1.17549435e-38f) {
    // radiusDrag is the time the radius speed takes to reach zero. A speed of 6 with a drag of 3
    // and steps of 0.5 loses 1 per step. The sign test below stops it at zero instead of letting
    // it reverse.
    currRadiusSpeed -= a.radiusSpeed * dt / a.radiusDrag;
    if ((a.radiusSpeed > 0.0f && currRadiusSpeed < 0.0f) || (a.radiusSpeed < 0.0f && currRadiusSpeed > 0.0f))
      currRadiusSpeed = 0.0f;
    currRadius += currRadiusSpeed * dt;
  }

  const int capacity = maxParticles;
  int kills = 0;
  TFastParticlePacket* lastKilled = nullptr;
  int lastKilledSlot = 0;
  int index = fi.firstUsed;
  for (int k = 0; k < fi.nbUsed; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    TFastParticlePacket* packet = Packet(index);
    const int slot = index & 7;
    TFastParticleState& s = packet->state[slot];
    // kDieOnLastFrame has priority even over a permanent lifetime. A value of -1 switches the age
    // test below off.
    const float lifetime =
        (a.flags2 & PF::kDieOnLastFrame) != 0 ? _DieOnLastFrame_Lifetime(s) : permanent ? -1.0f : a.particleLifetime;
    const float age = packet->timeAlive[slot] + dt;
    if ((lifetime >= 0.0f && age > lifetime) || killAll) {
      ++kills;
      // The new age is stored before the death sequence is spawned, so that closed-form types are
      // placed where they are at this moment.
      packet->timeAlive[slot] = age;
      _CheckSpawnOnDeath(packet, slot);
      // Freed only after _CheckSpawnOnDeath, which builds its matrix from the particle's state.
      if (!IsClosedForm(particleType)) _FreeParticle(packet, slot);
      // Cut back to the exact lifetime, since this is the time a master later reports for the last
      // death.
      packet->timeAlive[slot] = lifetime >= 0.0f ? lifetime : age;
      lastKilled = packet;
      lastKilledSlot = slot;
    } else {
      packet->timeAlive[slot] = age;
      // A particle that died on impact keeps its place in the ring and goes on ageing, but it is
      // no longer simulated. Its place becomes free when its lifetime runs out.
      if (!IsClosedForm(particleType) && (s.particleFlags & kParticleDead) == 0) _SimulateParticle(packet, slot, dt);
    }
  }
  if (kills > 0) {
    // The ring drops its oldest entries; one that still holds an object (a
    // particle that outlived a later one) gives it back first.
    int front = fi.firstUsed;
    for (int k = 0; k < kills; ++k, front = front + 1 >= capacity ? 0 : front + 1) {
      TFastParticlePacket* packet = Packet(front);
      if (packet->state[front & 7].pObject != nullptr) _FreeParticle(packet, front & 7);
    }
    // Wraps around the ring: with a capacity of 16, firstUsed 14 and three kills, the new front is
    // 1.
    fi.firstUsed = static_cast<std::uint16_t>((fi.firstUsed + kills) % capacity);
    fi.nbUsed = static_cast<std::uint16_t>(fi.nbUsed - kills);
    particlesKilled += kills;
    // Deaths are collected and offered to the slaves in one message placed at the last particle
    // killed. What they cannot take stays in particlesKilled and is offered again with the next
    // deaths.
    if ((effectFlags & kBurstMaster) != 0 && (a.flags2 & PF::kMasterOnDeath) != 0) {
      float time = lastKilled->timeAlive[lastKilledSlot];
      if (time < 0.0f) time = 0.0f;
      const int left = SendMasterBurst(lastKilled, lastKilledSlot, time, particlesKilled);
      particlesKilled = left > 0 ? left : 0;
    }
  }

  if ((a.flags2 & PF::kEmitterSpins) != 0) {
    // Turned after the particles have been simulated and before the bursts, so particles born in
    // this frame leave in the new direction.
    FstPart_RotateEmitter(dt);
    ComputeCombinedMatrix(nullptr);
  }
  if ((a.flags2 & (PF::kEmitterFacesCamera | PF::kFaceCameraVariant)) != 0 && pRC != nullptr) FaceCameraCombined(pRC);

  timeToNextBurst -= dt;
  if (dt != 0.0f && !stoppedByRequest && !killAll) {
    // A frame longer than 1/15 of a second may fire two bursts to catch up. A period of 0 makes
    // FstPart_UpdateBurst return 0 and end the loop, so such a system emits one burst per frame.
    const int maxBursts = dt > 1.0f / 15.0f ? 2 : 1;
    for (int b = 0; b < maxBursts && timeToNextBurst <= 0.0f; ++b) {
      int added = 0;
      if (FstPart_UpdateBurst(fi.nbUsed, 0.0f, &added) <= 0.0f) break;
    }
  }

  if (fi.nbUsed == 0 && ((runtimeFlags & kEmitted) != 0 || stoppedByRequest)) {
    bool spent;
    // With a reservoir the system is spent when everything has been emitted. Without one it is
    // spent unless it is endless, and a hard kill ends even an endless one.
    if (a.particleReservoir >= 0) {
      spent = particlesCreated >= a.particleReservoir;
    } else {
      spent = !((effectFlags & kEndless) != 0 && !killAll);
    }
    if (spent) {
      runtimeFlags |= kEmpty;
    } else {
      runtimeFlags &= ~kEmpty;
    }
    if ((runtimeFlags & kNoMoreBursts) != 0 && (runtimeFlags & kEmitted) != 0) runtimeFlags |= kBurstsSuspended;
  }

  bool done = false;
  if ((runtimeFlags & kEmpty) != 0) {
    // A system with a lifetime stays until that time has passed, even when it is empty. Without
    // one, being empty after having emitted is enough.
    if (a.systemLifetime > 0.0f) {
      done = systemLifetimeTimer >= a.systemLifetime;
    } else {
      done = (runtimeFlags & kEmitted) != 0;
    }
  } else if ((a.particleFlags & PF::kCulled) != 0 && fi.nbUsed > 0) {
    // Pushed after the last change to the packets in this frame, because the work goes on beside
    // it. The handle is what WaitForCulling waits for before the next change.
    if (VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr())
      cullHandle = cull->PushCommand_CullParticleSystem(this);
  }

  if ((a.flags & PF::kFromEmitterTree) != 0 && pSeq != nullptr && pSeq->parenting.type == VFXParent::TYPE_EMITTERTREE &&
      pSeq->parenting.pEmitterTree != nullptr && emitterScale < 1.0f) {
    emitterScale += emitterScaleSpeed * dt;
    if (emitterScale > 1.0f) emitterScale = 1.0f;
    const int nodes = pSeq->parenting.pEmitterTree->iNumNodes;
    // Moves the emission point along the tree's nodes while the scale grows from 0 to 1 at 0.5 per
    // second. With 5 nodes and a scale of 0.5, 0.5 * 4.001 picks node 2. The extra 0.001 keeps
    // rounding from missing the last node.
    int offset = FloatToInt(emitterScale * (static_cast<float>(nodes - 1) + 0.001f));
    if (offset > nodes - 1) offset = nodes - 1;
    emitterTableOffset = static_cast<std::int16_t>(offset < 0 ? 0 : offset);
  }
  // Stored last, because the bursts above still need the position of the previous frame. lastDt
  // belongs to it and is updated for the same reason.
  for (int c = 0; c < 3; ++c) previousPos[c] = combinedMatrix[3][c];
  lastDt = dt;
  return done;
}

void TEffectParticleSystem::FaceCameraCombined(const ZwCamera* camera) {
  float R[4][4];
  Mat44Identity(R);
  const float p[4] = {combinedMatrix[3][0], combinedMatrix[3][1], combinedMatrix[3][2], 1.0f};
  GetFaceCameraRotation(camera, R, p, (pIP->flags2 & PF::kFaceCameraVariant) != 0);
  // The rotation's translation is cleared and only rows 0 to 2 are copied back, so the emitter
  // turns in place.
  R[3][0] = R[3][1] = R[3][2] = 0.0f;
  R[3][3] = 1.0f;
  float C[4][4];
  Mat44Mul(C, effectToWorld, R);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) combinedMatrix[r][c] = C[r][c];
}

// Decides how many particles are due and when the next burst follows. Returns the period, or 0
// when no burst took place, and callers end their loops on 0. T0 is the age the new particles
// start with.
float TEffectParticleSystem::FstPart_UpdateBurst(int nbUsed, float T0, int* added) {
  const TFastParticleInitPartA& a = *pIP;
  *added = 0;
  if (pShapeEmitter == nullptr) FetchShapeEmitter();
  float period = a.burstPeriod;
  if (period < 0.0f) {
    // A negative period allows one burst, and kEmitted records that it has happened.
    if ((runtimeFlags & kEmitted) != 0) return 0.0f;
    period = 0.0f;
  }
  // burstPeriodRange acts as an offset to the random factor: with 0.5 and a draw of 0.25 the
  // period is multiplied by 0.75.
  if ((a.flags & PF::kRandomBurstPeriod) != 0) period *= a.burstPeriodRange + Rnd();
  int count = static_cast<int>(static_cast<float>(a.burstParticleCount) + Rnd() * static_cast<float>(a.burstParticleCountRange));
  if ((a.flags2 & PF::kNoLOD) == 0 && count != 0) {
    const float s = GetLODScale(pSeq != nullptr ? pSeq->currLOD : 1.0f);
    if (s < 1.0f) {
      float scaled = s * static_cast<float>(count);
      if (scaled < 1.0f) scaled = 1.0f;
      const int reduced = FloatToInt(scaled);
      // Lower detail means fewer particles per burst and also rarer bursts. At a scale of 0.5, 10
      // particles become 5 and the period is multiplied by 1 + 8 * 0.5 * 0.5 = 3. A burst that was
      // not empty keeps at least one particle.
      period *= 1.0f + 8.0f * (static_cast<float>(reduced) / static_cast<float>(count)) * (1.0f - s);
      count = reduced;
    }
  }
  if (a.oneOverEmitterSpeedForMaxBurst != 0.0f && lastDt > 0.0f) {
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = combinedMatrix[3][c] - previousPos[c];
    // A faster emitter bursts more often and with more particles. Moving 1 unit in 0.1 at a factor
    // of 0.05 gives a ratio of 0.5: the period halves, and a burstParticleCountScalerMinusOne of 2
    // doubles the count.
    float ratio = Vec3::Length(d) / lastDt * a.oneOverEmitterSpeedForMaxBurst;
    if (ratio > 1.0f) ratio = 1.0f;
    period *= 1.0f - ratio;
    count = FloatToInt((1.0f + ratio * a.burstParticleCountScalerMinusOne) * static_cast<float>(count));
  }
  // Advanced even if the count comes down to zero below, so a burst that finds the ring full is
  // skipped and not postponed.
  timeToNextBurst += period;
  // FstPart_AddBurst does not test for room itself: without this cap it would write over living
  // particles.
  if (count > maxParticles - nbUsed) count = maxParticles - nbUsed;
  if (gspBurstMessage != nullptr && (a.flags2 & PF::kBurstUncapped) == 0 && count > gspBurstMessage->nparts)
    count = gspBurstMessage->nparts;
  // A reservoir is never overdrawn.
  if (a.particleReservoir >= 0 && count > a.particleReservoir - particlesCreated)
    count = a.particleReservoir - particlesCreated;
  if (count > 0) {
    // While suspended the period is still returned and the timer still runs, but nothing is
    // emitted.
    if ((runtimeFlags & kBurstsSuspended) == 0) *added = FstPart_AddBurst(count, T0);
    return period;
  }
  return 0.0f;
}

int TEffectParticleSystem::FstPart_AddBurst(int n, float T0) {
  const TFastParticleInitPartA& a = *pIP;
  if (n < 1) return 0;
  if ((a.flags2 & PF::kBornAtZero) != 0) T0 = 0.0f;
  const std::uint16_t mirror = a.iUVMirroring == 1 ? 0x8000 : 0;
  runtimeFlags |= kEmitted;
  runtimeFlags &= ~kEmpty;
  // P is the particle's place in the burst, from 0 up to but not including 1: four particles get
  // 0, 0.25, 0.5 and 0.75. The interpolating options build on it.
  const float dP = 1.0f / static_cast<float>(n);
  float P = 0.0f;
  const int capacity = maxParticles;
  const int write = (fi.firstUsed + fi.nbUsed) % capacity;
  float angleOffset = 0.0f;
  if ((a.flags2 & PF::kAngleFromAxis) != 0) {
    const int axis = a.rotationAxis;
    float row[3] = {combinedMatrix[(axis + 1) % 3][0], combinedMatrix[(axis + 1) % 3][1],
                    combinedMatrix[(axis + 1) % 3][2]};
    // The part along the rotation axis is removed. If less than 0.001 remains, the row has no
    // usable direction and the offset stays 0.
    row[axis] = 0.0f;
    if (Vec3::Length(row) > 0.001f) {
      Vec3::Normalise(row);
      angleOffset = -std::atan2(row[2], row[0]);
    }
  }
  // Counts the whole burst in advance, so particles whose object cannot be created still draw on
  // the reservoir.
  particlesCreated += n;
  const RenderCtx* view = render_contexts.nctx > 0 ? &render_contexts.ctx[0] : nullptr;
  int added = 0;
  for (int i = 0; i < n; ++i, P += dP) {
    // Uses added and not i: a place whose creation failed is written again by the next particle,
    // which leaves no gap in the ring.
    const int index = (write + added) % capacity;
    TFastParticlePacket* packet = Packet(index);
    const int slot = index & 7;
    TFastParticleState& s = packet->state[slot];
    // The place may hold an earlier particle's state, so it is reset before anything else is set.
    s = TFastParticleState{};
    packet->timeAlive[slot] = T0;
    FstPart_ComputeDispersionPositionAndVelocity(s, P, dP);
    if (gspBurstMessage != nullptr) {
      const TSFXBurstMessageParams& m = *gspBurstMessage;
      // What the master sends replaces the position just computed. The velocity is replaced too,
      // unless kAddVelocity asks for it to be added, scaled by minVelocity + diffVelocity.
      if ((m.flags & TSFXBurstMessageParams::kPositionValid) != 0)
        for (int c = 0; c < 3; ++c) s.Pos0[c] = m.pos[c];
      if ((m.flags & TSFXBurstMessageParams::kVelocityValid) != 0) {
        if ((m.flags & TSFXBurstMessageParams::kAddVelocity) != 0) {
          const float k = a.minVelocity + a.diffVelocity;
          for (int c = 0; c < 3; ++c) s.Velocity0[c] += m.vel[c] * k;
        } else {
          for (int c = 0; c < 3; ++c) s.Velocity0[c] = m.vel[c];
        }
      }
      if (m.velocityScale != 1.0f)
        for (int c = 0; c < 3; ++c) s.Velocity0[c] *= m.velocityScale;
    }
    if ((a.flags & PF::kRandomFirstFrame) != 0) {
      // The random first frame is hidden in the low 12 bits of y, which moves a value of 1.0 by
      // less than 0.0005. This has to follow the last change to the position, or the bits would be
      // lost.
      const std::uint32_t bits = SFX_Misc_Rand2() & 0xFFFu;
      s.Pos0[1] = std::bit_cast<float>((std::bit_cast<std::uint32_t>(s.Pos0[1]) & ~0xFFFu) | bits);
    }
    // Angle and spin (or stretch and its speed).
    auto spinFactor = [&]() {
      if ((a.flags & PF::kRandomSpin) == 0) return 1.0f;
      // Either one turning direction or both: a draw of 0.25 gives a factor of 0.25 in the
      // positive case and -0.5 otherwise.
      return (a.flags & PF::kSpinFactorPositive) != 0 ? Rnd() : 2.0f * Rnd() - 1.0f;
    };
    bool angleSet = false;
    if (particleType == PF::kBillboard && (a.flags & PF::kAngleFromVelocity) != 0 && view != nullptr &&
        Vec3::Length(s.Velocity0) > 0.001f) {
      const float* right = view->v2w[0];
      const float* up = view->v2w[1];
      // The billboard is turned so that it points along its velocity as seen on screen, using the
      // camera's right and up rows. Without kRandomSpin the spin also grows with the sideways
      // speed.
      const float vr = Vec3::Dot(s.Velocity0, right);
      s.Angle0_Stretching0 = -std::atan2(vr, Vec3::Dot(s.Velocity0, up)) + a.initialAngle_initStretch;
      s.AngleDelta_StretchingDelta =
          (a.flags & PF::kRandomSpin) != 0 ? -a.rotSpeed_stretchingSpeed : -a.rotSpeed_stretchingSpeed * vr;
      angleSet = true;
    }
    if (!angleSet) {
      // For stretched particles these two fields hold the stretch and its speed, so the emitter's
      // and the context's angles are not added.
      if (particleType == PF::kStretched) {
        s.Angle0_Stretching0 = a.initialAngle_initStretch + a.angleLimit_stretchRange * (2.0f * Rnd() - 1.0f);
      } else if ((a.flags & PF::kRandomAngle) != 0) {
        s.Angle0_Stretching0 = (a.flags & PF::kLimitedAngle) != 0
                                   ? a.initialAngle_initStretch + a.angleLimit_stretchRange * (2.0f * Rnd() - 1.0f)
                                   : kTwoPi * Rnd();
        s.Angle0_Stretching0 += angleOffset;
      } else {
        s.Angle0_Stretching0 = a.initialAngle_initStretch + angleOffset;
        if (pSeq != nullptr && pSeq->pcontext) s.Angle0_Stretching0 += pSeq->pcontext->GetAngle();
      }
      s.AngleDelta_StretchingDelta = a.rotSpeed_stretchingSpeed * spinFactor();
    }
    // Size.
    s.maxSize = a.maxSize + a.maxSizeRange * Rnd();
    // Interpolation sizes particles by their place in the burst: from 1 towards a maximum of 3,
    // place 0.5 gives 2. It takes priority over the random size.
    if ((a.flags & PF::kBurstInterpolation) != 0) {
      s.size0 = a.initialSize + (s.maxSize - a.initialSize) * P;
    } else if ((a.flags & PF::kRandomSize) != 0) {
      s.size0 = a.initialSize + a.initialSizeRange * Rnd();
    } else {
      s.size0 = a.initialSize;
    }
    s.sizeDelta = a.sizeDelta + a.sizeDeltaRange * Rnd();
    // Alpha rate.
    s.alphaDelta = pB->RGBA_delta[3];
    // The sign of the range selects the spread: a positive one varies to both sides, a negative
    // one only lowers the rate.
    if ((a.flags & PF::kRandomAlphaRate) != 0)
      s.alphaDelta += a.RandomAlphaRange > 0.0f ? a.RandomAlphaRange * (2.0f * Rnd() - 1.0f) : a.RandomAlphaRange * Rnd();
    std::uint16_t mir = mirror;
    if (a.iUVMirroring == 2) mir = static_cast<std::uint16_t>(SFX_Misc_Rand2() & 0x8000u);
    // Colour mixer, 5:5:5 with red low, 16 meaning 1.
    auto field = [](float v) {
      // Limited to what five bits hold: 1.0 gives 16, while 2.0 would give 32 and is cut to 31.
      const int i = FloatToInt(v * 16.0f);
      return static_cast<std::uint16_t>(i < 0 ? 0 : i > 31 ? 31 : i);
    };
    // Sixteen in each of the three fields, which leaves the colour unchanged.
    std::uint16_t mixer = 0x4210;
    if ((a.flags & PF::kBurstInterpolation) != 0) {
      float m[3];
      // Here colorMixerRange is the end value of the blend. In the random case below it is a width
      // added to the base.
      for (int c = 0; c < 3; ++c) m[c] = a.colorMixerBase[c] + (a.colorMixerRange[c] - a.colorMixerBase[c]) * P;
      mixer = static_cast<std::uint16_t>(field(m[0]) | (field(m[1]) << 5) | (field(m[2]) << 10));
    } else if ((a.flags & (PF::kRandomMixer | PF::kRandomGreyMixer)) != 0) {
      float m[3];
      // One draw shared by the three channels keeps the variation grey, while kRandomMixer draws
      // again for each channel.
      const float grey = Rnd();
      for (int c = 0; c < 3; ++c)
        m[c] = a.colorMixerBase[c] + a.colorMixerRange[c] * ((a.flags & PF::kRandomMixer) != 0 ? Rnd() : grey);
      mixer = static_cast<std::uint16_t>(field(m[0]) | (field(m[1]) << 5) | (field(m[2]) << 10));
    }
    // The mirror flag uses bit 15, which the three colour fields leave free.
    s.Mirror_BGR_1555 = static_cast<std::uint16_t>(mixer | mir);
    if ((effectFlags & kBurstMaster) != 0 && (a.flags2 & PF::kMasterOnDeath) == 0)
      SendMasterBurst(packet, slot, T0, 1);
    if (IsObjectType(particleType) && !_CreateParticle(packet, slot)) continue;
    ++added;
  }
  // The new particles join the ring together at the end. Until then fi describes only the older
  // ones.
  fi.nbUsed = static_cast<std::uint16_t>(fi.nbUsed + added);
  return added;
}

void TEffectParticleSystem::FstPart_ComputeDispersionPositionAndVelocity(TFastParticleState& state, float P,
                                                                         float dP) {
  const TFastParticleInitPartA& a = *pIP;
  float v = a.minVelocity;
  if ((a.flags & PF::kRandomSpeed) != 0) v += a.diffVelocity * Rnd();
  float rho = currRadius;
  if ((a.flags & PF::kRandomRadius) != 0) {
    const float r = Rnd();
    // The square root spreads particles evenly over the area of a disc: a draw of 0.25 lands at
    // half the range. Without it they would crowd at the centre.
    rho += a.diffRadius * ((a.flags & PF::kRadiusSqrt) != 0 ? std::sqrt(r) : r);
  } else if ((a.flags & PF::kBurstInterpolation) != 0) {
    rho += a.diffRadius * P;
  }
  float az = a.arcAngle * ((a.flags2 & PF::kAzimuthFromPlace) != 0 ? P : Rnd());
  float el = a.minDispersionAngle;
  if ((a.flags & PF::kRandomElevation) != 0) {
    el += a.diffDispersionAngle * Rnd();
  } else if ((a.flags2 & PF::kElevationFromPlace) != 0) {
    el += a.diffDispersionAngle * P;
  }
  float sinb = std::sin(el), cosb = std::cos(el);
  // The lattice replaces random angles by two fractional sequences over P, which spread the burst
  // evenly. Equal steps in the sine of the elevation cover equal areas of a sphere, so the sine is
  // stepped and not the angle.
  if ((a.flags2 & PF::kLattice) != 0) {
    const float s0 = std::sin(a.minDispersionAngle);
    const float h = std::sin(a.minDispersionAngle + a.diffDispersionAngle) - s0;
    const float area = std::fabs(h * dP * a.arcAngle);
    if (area > 1e-12f) {
      const float k = 1.0f / std::sqrt(area);
      // With 100 particles, h 1 and a full circle, k is about 3.99. At P = 0.5 the azimuth is then
      // 0.995 of the circle and the elevation sine has covered 0.533 of its span.
      az = a.arcAngle * Frac(k * P * h);
      sinb = Clamp(s0 + h * Frac(k * P * a.arcAngle), -1.0f, 1.0f);
      cosb = std::sqrt(1.0f - sinb * sinb);
    } else {
      // An area near zero would make the division above blow up, for example with an arc of 0. The
      // direction then falls back to +x.
      az = 0.0f;
      sinb = 0.0f;
      cosb = 1.0f;
    }
  }
  // y is up, so an elevation of 0 lies in the xz plane and the azimuth runs from x towards z.
  const float dir[3] = {cosb * std::cos(az), sinb, cosb * std::sin(az)};
  float pos[3], vel[3];
  for (int c = 0; c < 3; ++c) {
    pos[c] = rho * dir[c];
    vel[c] = v * dir[c];
  }
  if ((a.flags & PF::kVolume) != 0) {
    const bool hollow = (a.flags2 & PF::kHollow) != 0 && a.systemSize[1] != 0.0f && a.systemSize[1] > a.diffRadius;
    // The inner share of the volume that is to stay empty. It is taken from the y extent and then
    // used for the three axes alike.
    const float m = hollow ? a.diffRadius / a.systemSize[1] : 0.0f;
    float sample[3];
    if ((a.flags & PF::kEllipsoid) != 0) {
      const float t1 = kTwoPi * Rnd();
      const float t2 = kTwoPi * Rnd();
      float t = 1.0f;
      if ((a.flags & PF::kEllipsoidFilled) != 0) {
        t = Rnd();
        // Draws that fall into the hollow are moved into the shell: with m = 0.5, a draw of 0.2
        // becomes 0.6. Without kEllipsoidFilled t stays 1 and particles start on the surface.
        if (hollow && t < m) t = m + (1.0f - m) * t;
      }
      sample[0] = t * std::sin(t2) * std::cos(t1);
      sample[1] = t * std::cos(t2);
      sample[2] = t * std::sin(t2) * std::sin(t1);
      // Particles leave outwards from the point they start at, unless a random elevation has
      // already given them a direction.
      if ((a.flags & PF::kRandomElevation) == 0)
        for (int c = 0; c < 3; ++c) vel[c] = v * sample[c];
    } else {
      for (float& c : sample) c = Rnd();
      // A point lies in the hollow only if it is inside on the three axes at once, so moving one
      // randomly chosen axis outwards is enough.
      if (hollow && sample[0] < m && sample[1] < m && sample[2] < m) {
        const int which = static_cast<int>(SFX_Misc_Rand2() & 3u) % 3;
        sample[which] = m + (1.0f - m) * sample[which];
      }
      for (float& c : sample)
        if ((SFX_Misc_Rand2() & 0x100u) != 0) c = -c;
      // Comes after the random signs, so the burst runs in order from bottom to top: P = 0 gives
      // -1 and P = 0.5 gives 0.
      if ((a.flags & PF::kBurstInterpolation) != 0) sample[1] = 2.0f * P - 1.0f;
    }
    for (int c = 0; c < 3; ++c) pos[c] += sample[c] * a.systemSize[c];
  }
  if ((a.flags & PF::kFromEmitterTree) != 0 && pSeq != nullptr &&
      pSeq->parenting.type == VFXParent::TYPE_EMITTERTREE && pSeq->parenting.pEmitterTree != nullptr) {
    const TEmitterTree& tree = *pSeq->parenting.pEmitterTree;
    if (emitterTableOffset >= 0 && emitterTableOffset < tree.iNumNodes)
      for (int c = 0; c < 3; ++c) pos[c] += tree.nodeList[emitterTableOffset].pos[c];
  } else if (pShapeEmitter != nullptr) {
    const float r = Rnd();
    const float start = pShapeEmitter->m_fSampleMax - pShapeEmitter->m_fSampleRange;
    // Samples the last m_fSampleRange before m_fSampleMax: a maximum of 10 and a range of 4 give 6
    // to 10. If that would begin below zero, the interval runs from 0 to the maximum.
    const float t = start < 0.0f ? pShapeEmitter->m_fSampleMax * r : pShapeEmitter->m_fSampleRange * r + start;
    ShapeNode node{};
    pShapeEmitter->GetInterpolatedNode(&node, t);
    for (int c = 0; c < 3; ++c) pos[c] += node.m_position[c];
  }
  // Particles that do not follow the emitter enter world space here, once. The emitter's motion is
  // added after that because it is measured in world space as well.
  if ((effectFlags & kFollowOrientation) == 0) {
    TransformPoint(combinedMatrix, pos, pos);
    TransformVector(combinedMatrix, vel, vel);
  }
  if (lastDt > 1e-5f) {
    // The emitter's motion since the last frame.
    float moved[3];
    for (int c = 0; c < 3; ++c) moved[c] = combinedMatrix[3][c] - previousPos[c];
    if ((a.flags & PF::kSpreadAlongMotion) != 0) {
      const float r = Rnd();
      // Moves each particle back by a random part of the way covered, so a fast emitter leaves an
      // even trail instead of clumps.
      for (int c = 0; c < 3; ++c) pos[c] -= r * moved[c];
    }
    if ((a.flags2 & PF::kInheritVelocity) != 0)
      for (int c = 0; c < 3; ++c) vel[c] += moved[c] * a.useEmitterVelocity / lastDt;
  }
  for (int c = 0; c < 3; ++c) {
    state.Pos0[c] = pos[c];
    state.Velocity0[c] = vel[c];
  }
}

// ---- particles with objects ----

bool TEffectParticleSystem::_CreateParticle(TFastParticlePacket* packet, int slot) {
  TFastParticleState& s = packet->state[slot];
  s.particleFlags = static_cast<std::uint16_t>(s.particleFlags & ~kParticleDead);
  if (s.size0 > s.maxSize) s.size0 = s.maxSize;
  // Child, object and mesh particles use this field for their starting alpha times 128 from here
  // on, which overwrites the mixer bits.
  if (particleType != PF::kSimulatedBillboard) {
    const float alpha = Clamp(pB->AlphaIn0 < pB->RGBA0[3] ? pB->AlphaIn0 : pB->RGBA0[3], pB->RGBAmin[3], pB->RGBAmax[3]);
    s.Mirror_BGR_1555 = static_cast<std::uint16_t>(FloatToInt(128.0f * alpha));
  }
  s.pObject = nullptr;
  switch (particleType) {
    case PF::kChildSequence: {
      auto* init = static_cast<TSFXSequencerInit*>(pObjectResource);
      if (init == nullptr || pSeq == nullptr) return false;
      TULM::Framework::Entity* owner =
          (pIP->flags2 & PF::kChildNotParented) != 0 ? nullptr : pSeq->parenting.pActor.Get();
      const int bone = (pIP->flags2 & PF::kChildOnBone) != 0 ? pSeq->parenting.boneidx : -1;
      if ((effectFlags & kFollowOrientation) != 0) {
        // The child is an effect with its own matrix, so its particle starts in world coordinates.
        TransformPoint(combinedMatrix, s.Pos0, s.Pos0);
        TransformVector(combinedMatrix, s.Velocity0, s.Velocity0);
      }
      void* memory = VFX_MemAlloc(sizeof(VFXHandle), alignof(VFXHandle) < 8 ? 8 : alignof(VFXHandle));
      if (memory == nullptr) return false;
      float identity[4][4];
      Mat44Identity(identity);
      const VFXParentToBone parent(owner, bone);
      auto* handle = new (memory) VFXHandle(Create_FromInit(init, identity, pSeq->location, 0, parent));
      // A sequence that could not be started leaves an empty handle. Its memory goes back and the
      // particle is dropped by FstPart_AddBurst.
      if (handle->IsEmpty()) {
        handle->~VFXHandle();
        VFX_MemFree(memory);
        return false;
      }
      s.pObject = handle;
      // Wraps the parent's context and adds the particle's size, angle and colour, which
      // _SimulateParticle refreshes. If the allocation fails the child runs without it.
      auto* context = new (std::nothrow) ParticleContext(pSeq->pcontext);
      if (context != nullptr) {
        context->sizescale = s.size0;
        if ((pIP->flags2 & PF::kChildTakesColour) != 0)
          for (int c = 0; c < 4; ++c) context->color[c] = pB->RGBA0[c] * (1.0f / 127.5f);
        handle->SetContext(context);
      }
      // A step of zero does not move the particle but gives the child its first matrix. pObject
      // has to be set before this call.
      _SimulateParticle(packet, slot, 0.0f);
      return true;
    }
    case PF::kGameObject: {
      auto* handle = static_cast<TULM::Modules::VFX::FXObjectHandle*>(pObjectResource);
      if (handle == nullptr) return false;
      if ((effectFlags & kFollowOrientation) != 0) {
        TransformPoint(combinedMatrix, s.Pos0, s.Pos0);
        TransformVector(combinedMatrix, s.Velocity0, s.Velocity0);
      }
      float m[4][4];
      _BuildParticleMatrix(packet, slot, m, nullptr, SFX_GetMainCamera());
      s.pObject = SFX_CreateFXObject(handle, m);
      return s.pObject != nullptr;
    }
    case PF::kSimulatedBillboard:
      return true;
    case PF::kMesh: {
      ZpClump* mesh = Mesh();
      if (mesh == nullptr) return false;
      void* memory = VFX_MemAlloc(sizeof(FXMeshParticle), 16);
      if (memory == nullptr) return false;
      auto* record = new (memory) FXMeshParticle{};
      Mat44Identity(record->mP2W);
      record->mpAtomic = nullptr;
      if ((pIP->flags2 & PF::kRandomAtomic) != 0) {
        // A null mpAtomic means that no single atomic was chosen, which is also the result for a
        // clump without atomics.
        const int atomics = ZpClumpGetNumAtomics(mesh);
        if (atomics > 0) {
          AtomicPick pick{static_cast<int>(SFX_Misc_Rand2() % static_cast<std::uint32_t>(atomics)), nullptr};
          ZpClumpForAllAtomics(mesh, &PickAtomic, &pick);
          record->mpAtomic = pick.atomic;
        }
      }
      s.pObject = record;
      return true;
    }
    default:
      return false;
  }
}

void TEffectParticleSystem::_SimulateParticle(TFastParticlePacket* packet, int slot, float dt) {
  TFastParticleState& s = packet->state[slot];
  if ((s.particleFlags & kParticleDead) != 0) return;
  float P[4], V[4];
  if (particleType == PF::kChildSequence) {
    VFXHandle* handle = ChildHandle(s);
    if (handle == nullptr) return;
    // The child has ended by itself. Only the handle is freed, and the particle keeps its place in
    // the ring until its age runs out.
    if (handle->IsEmpty()) {
      FreeChildHandle(s);
      return;
    }
    _GetPositionVelocity(packet, slot, P, V, dt);
    const float size = _NextSize(s, dt);
    const bool hit = _CollisionTestPositionVelocity(packet, slot, P, V, size * ContextSizeScale(), dt);
    // Written back only after the collision test, which casts its ray from the old Pos0 to the new
    // position. From here on these values are the start of the next step.
    for (int c = 0; c < 3; ++c) {
      s.Pos0[c] = P[c];
      s.Velocity0[c] = V[c];
    }
    s.size0 = size;
    TFXSequencer* child = ChildSequencer(s);
    if (child != nullptr && child->pcontext) {
      auto* context = static_cast<ParticleContext*>(child->pcontext.Get());
      context->sizescale = size;
      context->angle = _GetAngle(packet, slot);
      if ((pIP->flags2 & PF::kChildTakesColour) != 0) _GetColor(packet, slot, context->color);
    }
    float m[4][4];
    if ((pIP->flags & PF::kAngleFromVelocity) != 0) {
      AngleVelocity2Orientation(V, _GetAngle(packet, slot), m);
    } else if ((effectFlags & kFollowOrientation) != 0) {
      Mat44Copy(m, combinedMatrix);
    } else {
      Mat44Identity(m);
    }
    m[3][0] = P[0];
    m[3][1] = P[1];
    m[3][2] = P[2];
    m[3][3] = 1.0f;
    handle->SetMatrix(m);
    if (hit && (pIP->flags2 & PF::kDieOnCollision) != 0) {
      // The order matters: the death sequence needs the particle's state, the dead flag stops
      // further simulation, and then the object is given back.
      _CheckSpawnOnDeath(packet, slot);
      s.particleFlags = static_cast<std::uint16_t>(s.particleFlags | kParticleDead);
      _FreeParticle(packet, slot);
    }
    return;
  }
  const bool object = particleType == PF::kGameObject;
  const bool mesh = particleType == PF::kMesh && s.pObject != nullptr;
  if (particleType != PF::kSimulatedBillboard && !object && !mesh) return;
  _GetPositionVelocity(packet, slot, P, V, dt);
  const float size = _NextSize(s, dt);
  // A game object collides as a point.
  const bool hit = _CollisionTestPositionVelocity(packet, slot, P, V, object ? 0.0f : size * ContextSizeScale(), dt);
  for (int c = 0; c < 3; ++c) {
    s.Pos0[c] = P[c];
    s.Velocity0[c] = V[c];
  }
  s.size0 = size;
  if (object) {
    float m[4][4];
    // Follows the write-back, because _BuildParticleMatrix reads the position and velocity of this
    // type from the state.
    _BuildParticleMatrix(packet, slot, m, nullptr, SFX_GetMainCamera());
    SFX_UpdateFXObject(s.pObject, m);
  }
  if (hit && (pIP->flags2 & PF::kDieOnCollision) != 0) {
    _CheckSpawnOnDeath(packet, slot);
    s.particleFlags = static_cast<std::uint16_t>(s.particleFlags | kParticleDead);
    _FreeParticle(packet, slot);
  }
}

bool TEffectParticleSystem::_CollisionTestPositionVelocity(TFastParticlePacket* packet, int slot, float (&P1)[4],
                                                           float (&V)[4], float size, float dt) {
  // A negative bounce switches collision off. Steps close to zero, such as the first call from
  // _CreateParticle, have no path to test.
  if (pIP->particleBounce < 0 || dt <= 1.19209e-7f) return false;
  const TFastParticleState& s = packet->state[slot];
  // Faster than 0.1 before this step. Slow particles get a longer ray and do not spawn impact
  // sequences.
  const bool significant = Vec3::Dot(s.Velocity0, s.Velocity0) > 0.01f;
  float dir[3] = {V[0], V[1], V[2]};
  Vec3::Normalise(dir);
  float from[4] = {s.Pos0[0], s.Pos0[1], s.Pos0[2], 1.0f};
  float to[4] = {P1[0], P1[1], P1[2], 1.0f};
  if ((effectFlags & kFollowOrientation) != 0) {
    TransformPoint(combinedMatrix, from, from);
    TransformPoint(combinedMatrix, to, to);
  }
  // A slow particle barely moves within a step, so the ray is lengthened by its size to keep
  // finding the surface it rests on.
  if (!significant)
    for (int c = 0; c < 3; ++c) to[c] += dir[c] * size;
  float hitPos[4], normal[4];
  TULM::Framework::Entity* entity = pSeq != nullptr ? pSeq->parenting.pActor.Get() : nullptr;
  TULM::Framework::MetaModelInstance::Part* part = nullptr;
  if (!TULM::Framework::Collision::CastRayWorldVehicle(from, to, hitPos, normal, &entity, &part)) return false;
  if ((effectFlags & kFollowOrientation) != 0) {
    // Back into the effect's space (a rigid placement: the transpose turns back).
    float rel[3];
    for (int c = 0; c < 3; ++c) rel[c] = hitPos[c] - combinedMatrix[3][c];
    float n[3];
    for (int r = 0; r < 3; ++r) {
      hitPos[r] = Vec3::Dot(rel, combinedMatrix[r]);
      n[r] = Vec3::Dot(normal, combinedMatrix[r]);
    }
    for (int c = 0; c < 3; ++c) normal[c] = n[c];
  }
  // Negative when moving into the surface. A particle already on its way out keeps its velocity,
  // but its position is still corrected.
  const float vn = Vec3::Dot(V, normal);
  if (vn < 0.0f && Vec3::Dot(V, V) > 1.19209e-7f) {
    const float bounce = kBounceTable[pIP->particleBounce];
    const float friction = kFrictionTable[pIP->particleFriction];
    for (int c = 0; c < 3; ++c) {
      // Splits the velocity into two parts. For V (3, -4, 0) on a floor with bounce index 2 and
      // friction index 1, the normal part becomes +2 and the tangential part 2.25, so it leaves
      // with (2.25, 2, 0).
      const float normalPart = normal[c] * vn;
      const float tangential = V[c] - normalPart;
      V[c] = normalPart * bounce + tangential * friction;
    }
  }
  for (int c = 0; c < 3; ++c) P1[c] = hitPos[c] + normal[c] * size;
  // The speed test keeps a particle that lies on the ground from starting a sequence in each
  // frame.
  if (!pIP->onCollisionVFXName.IsNull() && significant) {
    if (TSFXSequencerInit* init = VFXManager::FindInitByName(pIP->onCollisionVFXName)) {
      float m[4][4];
      Mat44Identity(m);
      // The spawned sequence's up axis points back along the path of the particle, not along the
      // surface normal.
      const float up[3] = {-dir[0], -dir[1], -dir[2]};
      const float z[3] = {0.0f, 0.0f, 1.0f};
      float right[3];
      Vec3::Cross(right, up, z);
      // A path parallel to z leaves no cross product to normalise, so x serves as the right axis.
      if (Vec3::Length(right) <= 0.0001f) {
        right[0] = 1.0f;
        right[1] = right[2] = 0.0f;
      } else {
        Vec3::Normalise(right);
      }
      float at[3];
      Vec3::Cross(at, right, up);
      float world[3] = {P1[0], P1[1], P1[2]};
      if ((effectFlags & kFollowOrientation) != 0) TransformPoint(combinedMatrix, world, world);
      for (int c = 0; c < 3; ++c) {
        m[0][c] = right[c];
        m[1][c] = up[c];
        m[2][c] = at[c];
        m[3][c] = world[c];
      }
      void* asZoneMesh = nullptr;
      const bool zoneMesh = entity != nullptr && entity->QueryInterface(TULM::Modules::ZoneMeshEntity::kClassId, asZoneMesh);
      VFXHandle h = Create_FromInit(init, m, pSeq != nullptr ? pSeq->location : 0, 0, kSFXOwnerID_None);
      h.SetContext(new (std::nothrow) ImpactContext(entity, !zoneMesh));
      h.Release();
    }
  }
  return true;
}

void TEffectParticleSystem::_CheckSpawnOnDeath(const TFastParticlePacket* packet, int slot) {
  if (pIP->onDeathVFXName.IsNull()) return;
  TSFXSequencerInit* init = VFXManager::FindInitByName(pIP->onDeathVFXName);
  if (init == nullptr) return;
  float m[4][4];
  _BuildMeshParticleMatrix(packet, slot, m);
  VFXHandle h = Create_FromInit(init, m, pSeq != nullptr ? pSeq->location : 0, 0, kSFXOwnerID_None);
  h.Release();
}

void TEffectParticleSystem::_BuildMeshParticleMatrix(const TFastParticlePacket* packet, int slot,
                                                     float (&out)[4][4]) const {
  const float (*transform)[4] = nullptr;
  float T[4][4];
  // The sequence is placed in the world, so following particles need the emitter's matrix for
  // their position. The others are already there.
  if ((effectFlags & kFollowOrientation) != 0) {
    Mat44Copy(T, combinedMatrix);
    transform = T;
  }
  _BuildParticleMatrix(packet, slot, out, transform, SFX_GetMainCamera());
}

void TEffectParticleSystem::_FreeParticle(TFastParticlePacket* packet, int slot) {
  TFastParticleState& s = packet->state[slot];
  if (particleType == PF::kChildSequence && s.pObject != nullptr) {
    VFXHandle* handle = ChildHandle(s);
    // A detached child is told that it lost its emitter and may finish alone. Otherwise it is
    // ended softly together with its particle.
    if ((pIP->particleFlags & PF::kChildDetached) != 0) {
      if (TFXSequencer* child = ChildSequencer(s)) child->HandleLostEmitter();
      handle->Release();
    } else {
      handle->SoftKill();
    }
    FreeChildHandle(s);
  }
  if (particleType == PF::kGameObject) SFX_DeleteFXObject(s.pObject);
  if (particleType == PF::kMesh && s.pObject != nullptr) VFX_MemFree(s.pObject);
  // Null marks the object as given back. The simulation checks this when it drops places from the
  // front of the ring.
  s.pObject = nullptr;
}

void TEffectParticleSystem::_CleanupParticles() {
  const int capacity = maxParticles;
  int index = fi.firstUsed;
  // Walks only the places in use, in ring order.
  for (int k = 0; k < fi.nbUsed; ++k, index = index + 1 >= capacity ? 0 : index + 1) _FreeParticle(Packet(index), index & 7);
}

// ---- operations ----

void TEffectParticleSystem::Stop() {
  // Living particles are left alone and may finish, but no new ones follow. Without kEndless the
  // system counts as spent once its ring is empty.
  runtimeFlags |= kBurstsSuspended | kNoMoreBursts;
  effectFlags &= ~kEndless;
  // Pretends that the reservoir is used up, so the test for a spent system succeeds.
  if (pIP->particleReservoir >= 0) particlesCreated = pIP->particleReservoir;
  // Particles that do not age would keep the system alive for ever, so it ends at once.
  if (Permanent(*pIP) || (pIP->flags2 & PF::kFrozen) != 0) effectFlags |= kDone;
}

void TEffectParticleSystem::Reset() {
  // Restarts the timing and the emission counter. Particles still in the ring are not removed.
  effectFlags &= ~kDone;
  runtimeFlags &= ~(kEmitted | kBurstsSuspended | 0x4000 | kFinished);
  if ((effectFlags & kBurstSlave) != 0) runtimeFlags |= kBurstsSuspended;
  particlesCreated = 0;
  systemLifetimeTimer = 0.0f;
  timeToNextBurst = 0.0f;
}

int TEffectParticleSystem::Burst(TSFXBurstMessageParams& message) {
  // A master sends bursts and does not take them.
  if ((effectFlags & kBurstMaster) != 0) return 0;
  WaitForCulling();
  // Opened for this one call and closed again below, so a slave does not emit between messages.
  runtimeFlags &= ~kBurstsSuspended;
  if (message.nparts < 1) message.nparts = pIP->burstParticleCount;
  gspBurstMessage = &message;
  int added = 0;
  FstPart_UpdateBurst(fi.nbUsed, message.dt, &added);
  gspBurstMessage = nullptr;
  // Leaves the remainder in the message for the sender, which is how SendMasterBurst learns what
  // is still owed.
  message.nparts -= added;
  runtimeFlags |= kBurstsSuspended;
  return 0;
}

void TEffectParticleSystem::Enable(bool on) {
  // Only child sequences have something of their own to switch. The ring is walked to reach them,
  // and places whose child is gone are passed over.
  if (particleType != PF::kChildSequence) return;
  WaitForCulling();
  const int capacity = maxParticles;
  int index = fi.firstUsed;
  for (int k = 0; k < fi.nbUsed; ++k, index = index + 1 >= capacity ? 0 : index + 1) {
    if (TFXSequencer* child = ChildSequencer(Packet(index)->state[index & 7])) child->Enable(on);
  }
}

}  // namespace TULM::Fulgor
