#pragma once
// The particle-system effect type ('.prt', version 15): one emitter with a
// fixed-capacity ring of particles held in packets of eight from a shared
// pool. Particles are emitted in bursts, move under drag towards a terminal
// velocity, change size, colour, alpha and angle over their life, may
// collide with the world, and may spawn sequences on birth, collision and
// death. Billboards of the closed-form types are drawn by a fast path
// straight into the chip's command stream; simulated billboards through the
// primitive builder; child sequences and game objects draw themselves.
// Main thread only, except the culled marks the culling worker writes while
// a command of the system is outstanding.
#include <cstdint>

#include "effects/core/effect_type.h"
#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;
struct ZwCamera;
struct ZpAtomic;
struct ZpClump;

namespace TULM {
class LightingContext;
}

namespace TULM::Fulgor {

class TFXSequencer;
class ShapeInstance;
struct TSFXSequencerInit;
struct TSFXBurstMessageParams;

struct PixelShaderParams {
  std::uint8_t type;  // 1: the second texture multiplies the first
  std::uint8_t flags;
  std::uint16_t intValue;
  float floatValue[3];
};

// Part A of the parameter block, converted to native values at patch time.
struct TFastParticleInitPartA {
  VFXName_ textureName;
  VFXName_ texture2Name;
  VFXName_ onDeathVFXName;
  VFXName_ onCollisionVFXName;
  PixelShaderParams shaderParams;
  float systemSize[3];
  float initialSize;
  float offsetPosition[3];
  float initialSizeRange;
  float colorMixerBase[3];
  float burstPeriod;
  float colorMixerRange[3];
  float burstPeriodRange;
  float oneOverEmitterSpeedForMaxBurst;
  float burstParticleCountScalerMinusOne;
  float systemLifetime;
  float particleLifetime;
  float rotSpeed_stretchingSpeed;
  float minVelocity;
  float diffVelocity;
  float minRadius;
  float diffRadius;
  float minDispersionAngle;
  float diffDispersionAngle;
  float yaw;
  float pitch;
  float roll;
  float yawRotationSpeed;
  float pitchRotationSpeed;
  std::uint32_t flags;
  std::uint32_t flags2;
  std::int16_t particleReservoir;
  std::int16_t maxParticles;
  float hardLifetime;
  std::int16_t burstParticleCount;
  std::int16_t burstParticleCountRange;
  float shadowAttenuationFactor;
  float boxLightCullBoxExtend;
  float RandomAlphaRange;
  float initialAngle_initStretch;
  float arcAngle;
  float angleLimit_stretchRange;
  float useEmitterVelocity;
  std::int8_t particleType;
  std::int8_t particleBounce;
  std::int8_t particleFriction;
  std::int8_t rotationAxis;
  std::uint8_t particleFlags;
  std::int8_t iUVMirroring;
  std::uint8_t uiAlphaTestValue;
  std::uint8_t useme1;
  float uvanimPeriod;
  float uvanimOOPeriod;
  float radiusSpeed;
  float radiusDrag;
  float scaleU;
  float scaleV;
  float maxSize;
  float maxSizeRange;
  float sizeDelta;
  float sizeDeltaRange;
};

// Part B: pre-computed simulation constants (colours on a 0..255 scale).
struct TFastParticleInitPartB_Extended {
  float K0[3];
  float randomFirstFrameMultiplier;
  float RGBA_delta[4];
  float RGBAmin[4];
  float RGBAmax[4];
  float RGBA0[4];
  float offsetU;
  float offsetV;
  float rotDragTime_stretchingTime;
  float rotationDeceleration_stretchingDeceleration;
  float Drag;
  float notUsed_KeptForPaddingAndExpansion;
  float size_deltaDelta;
  float oneOverDrag;
  float animSpeedU;
  float animSpeedV;
  float AlphaInRate;
  float AlphaIn0;
  float nbFramesU;
  float nbFramesV;
  float oneOverNbFramesU;
  float oneOverNbFramesV;
};

// What the sequence's event holds after the patch: the flags word and the
// two native parts (one allocation).
struct TFastPartInit {
  std::uint32_t flags;
  TFastParticleInitPartA* pPartA;
  TFastParticleInitPartB_Extended* pPartB;
};

struct TFastParticleState {
  float Pos0[3];
  float Angle0_Stretching0;
  float Velocity0[3];
  float AngleDelta_StretchingDelta;
  float size0;
  float sizeDelta;
  float maxSize;
  float alphaDelta;
  void* pObject;
  std::uint16_t particleFlags;  // 0x1: dead (or culled): not simulated, not drawn
  std::uint16_t Mirror_BGR_1555;
  std::uint32_t reserved[2];
};

struct TFastParticlePacket {
  float timeAlive[8];
  TFastParticleState state[8];
};

struct TFifoInfo {
  std::uint16_t nbUsed;
  std::uint16_t firstUsed;
};

// A mesh particle's record: its matrix and the one atomic it shows (null:
// every atomic of the mesh).
struct FXMeshParticle {
  float mP2W[4][4];
  ZpAtomic* mpAtomic;
};

// Handed to the child sequence of each type-1 particle.
class ParticleContext : public VFXContext {
 public:
  explicit ParticleContext(const VFXContextPtr& parent) : pcontext(parent) {}
  void GetColorScale(float (&out)[4]) override;
  float GetSizeScale() override { return sizescale; }
  float GetAngle() override { return angle; }
  bool IsValidPlayerID(int id) override { return pcontext ? pcontext->IsValidPlayerID(id) : false; }

  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  VFXContextPtr pcontext;
  float sizescale = 1.0f;
  float angle = 0.0f;
};

class TEffectParticleSystem : public TEffect {
 public:
  // Table D.
  static constexpr int kNoMoreBursts = 0x4;
  static constexpr int kEmpty = 0x8;
  static constexpr int kEmitted = 0x10;
  static constexpr int kPacketsInside = 0x200;
  static constexpr int kBurstsSuspended = 0x800;
  static constexpr int kFinished = 0x8000;

  static constexpr std::uint32_t kPacketPoolBytes = 262144;
  static constexpr std::uint32_t kConsolePacketBytes = 544;
  static constexpr std::uint32_t kPacketPoolEntries = kPacketPoolBytes / kConsolePacketBytes;  // 481
  static constexpr float kDrawThreshold = 0.00787402f;  // 1/127
  static constexpr std::uint16_t kParticleDead = 0x1;  // dead, or culled by the worker

  class TType : public TEffectType {
   public:
    TType();
    ~TType() override;
    std::uint32_t GetParamSize() override;
    int GetEffectSize(void* params, int& align) override;
    TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override;
    void FreeEffect(TEffect* effect) override;
    void* PatchInit(void* params, std::uint32_t bytes) override;
    void UnpatchInit(void* converted) override;
    void OnOpen() override;
    void OnClose() override;
  };
  static TType s_type;

  TEffectParticleSystem(TEffectCtx& ctx, TFastPartInit* init);
  ~TEffectParticleSystem() override;

  TEffectType* GetType() const override { return &s_type; }
  void Render() override;
  void Simulate(float dt) override;
  void Stop() override;
  void Reset() override;
  int Burst(TSFXBurstMessageParams& message) override;
  void Enable(bool on) override;
  void ScaleAlpha(float a) override { alphaScale = a; }

  // alphaScale x the sequencer's alpha and level-of-detail scale.
  float AlphaScale() const;

  // The particle's place and velocity by the motion law at age t (t < 0:
  // its own age); both with w 1.
  void _GetPositionVelocity(const TFastParticlePacket* packet, int slot, float (&P)[4], float (&V)[4], float t) const;
  void _GetColor(const TFastParticlePacket* packet, int slot, float (&out)[4]) const;
  float _GetAngle(const TFastParticlePacket* packet, int slot) const;
  // The closed-form size at age t (negative: not drawn), limited to maxSize.
  float _GetSize(const TFastParticleState& s, float t) const;
  float _DieOnLastFrame_Lifetime(const TFastParticleState& s) const;
  void _BuildParticleMatrix(const TFastParticlePacket* packet, int slot, float (&out)[4][4],
                            const float (*transform)[4], const ZwCamera* camera) const;
  // A particle's matrix in the world (through the combined matrix while the
  // particles stay in the effect's space), turned to the main camera where
  // the block asks: mesh particles are drawn and death effects spawn there.
  void _BuildMeshParticleMatrix(const TFastParticlePacket* packet, int slot, float (&out)[4][4]) const;
  // The mesh of a mesh system (null once it was unloaded, or for other types).
  ZpClump* Mesh() const;

  // The particle's size now: the closed-form rule for types 0, 3 and 5, the
  // stepped size of the others.
  float ParticleSize(const TFastParticlePacket* packet, int slot) const;
  // The particle's place now in the particles' space (the centre of its
  // matrix): the motion law at its age for types 0, 3 and 5, the stepped
  // state of the others.
  void ParticlePosition(const TFastParticlePacket* packet, int slot, float (&out)[4]) const;
  // What takes the particles' space to the world: the combined matrix (for
  // camera-facing emitters turned towards viewport camera 0) when they stay
  // in the effect's space, else the identity.
  void GetParticleToWorld(float (&out)[4][4]) const;
  // The sequence context's size scale, 1 without one.
  float ContextSizeScale() const;

  TFastParticlePacket* Packet(int index) const { return ppPackets()[index >> 3]; }
  int Capacity() const { return maxParticles; }
  int LiveCount() const { return fi.nbUsed; }
  int FirstUsed() const { return fi.firstUsed; }
  const TFastParticleInitPartA* PartA() const { return pIP; }
  const TFastParticleInitPartB_Extended* PartB() const { return pB; }

  // Packets of the shared pool that are free; packets living inside effect
  // allocations because the pool was short.
  static int GetNumFreePoolPackets();
  static int GetPacketPoolSpill();

  // Fast-path draw counters (tests and benches).
  static std::uint32_t s_quadsPushed;

  int runtimeFlags = 0;
  float lastDt = 0.0f;
  float yaw = 0.0f;
  float pitch = 0.0f;
  float timeToNextBurst = 0.0f;
  float systemLifetimeTimer = 0.0f;
  float alphaScale = 1.0f;
  int particlesCreated = 0;
  int particlesKilled = 0;
  std::int16_t nbPackets = 0;
  std::uint8_t bufferToUpdate = 0;
  std::uint8_t particleType = 0;
  std::int16_t maxParticles = 0;
  std::int16_t emitterTableOffset = 0;
  std::uint32_t cullHandle;
  ZwTexture* pTexture = nullptr;
  ZwTexture* pTexture2 = nullptr;
  void* pObjectResource = nullptr;  // types 1, 2, 6: the sequence init, object resource or mesh
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  TULM::Framework::TextureUnloadFunctor m_unloadFN2{};
  const ZwCamera* pRC = nullptr;
  TFifoInfo fi{0, 0};
  float previousPos[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float currRadius = 0.0f;
  float currRadiusSpeed = 0.0f;
  TFastPartInit* pInit;
  TFastParticleInitPartA* pIP;
  TFastParticleInitPartB_Extended* pB;
  float emitterScale = 0.0f;
  float emitterScaleSpeed = 0.5f;
  ShapeInstance* pShapeEmitter = nullptr;  // held by a reference of its own
  TULM::LightingContext* mpLightingContext = nullptr;  // owned; on the mesh's atomics

 private:
  TFastParticlePacket** ppPackets() const {
    return reinterpret_cast<TFastParticlePacket**>(const_cast<TEffectParticleSystem*>(this) + 1);
  }
  bool FstPart_CreateSystem();
  void FstPart_DeallocateSystem();
  void FstPart_RotateEmitter(float dt);
  bool FstPart_SimulateOneSystem(float dt, float prevDt);
  float FstPart_UpdateBurst(int nbUsed, float T0, int* added);
  int FstPart_AddBurst(int n, float T0);
  void FstPart_ComputeDispersionPositionAndVelocity(TFastParticleState& state, float P, float dP);
  void FstPart_RenderOneSystem();
  void FaceCameraCombined(const ZwCamera* camera);
  // Sends one master-burst message; the count the slaves left in it.
  int SendMasterBurst(const TFastParticlePacket* packet, int slot, float time, int count);
  bool _CreateParticle(TFastParticlePacket* packet, int slot);
  void _SimulateParticle(TFastParticlePacket* packet, int slot, float dt);
  float _NextSize(TFastParticleState& s, float dt) const;
  bool _CollisionTestPositionVelocity(TFastParticlePacket* packet, int slot, float (&P1)[4], float (&V)[4],
                                      float size, float dt);
  void _CheckSpawnOnDeath(const TFastParticlePacket* packet, int slot);
  void _FreeParticle(TFastParticlePacket* packet, int slot);
  void _CleanupParticles();
  void WaitForCulling();
  // The shape particles are born along: the context's, held by a reference.
  void SetShapeEmitter(ShapeInstance* shape);
  void FetchShapeEmitter();

  // Drawing.
  void Particles_Render(const ZwCamera* camera);
  void _RenderParticles();
  void _RenderBillboardParticles(int first, int count);
  void _RenderMeshParticles(int first, int count);
  // Mesh systems: the lighting context on every atomic of the mesh, and
  // taken off again (the atomics only while the mesh is loaded).
  void AttachMeshLighting();
  void ReleaseMeshLighting();
  // A mesh system whose mesh resource was unloaded lets it go and finishes
  // (no mesh image outlives its resource); true when the mesh is gone.
  bool LostMesh();

  static void OnTextureUnload(ZwTexture* texture, void* user);
  static void OnTexture2Unload(ZwTexture* texture, void* user);
};

// (int)v for the particle data's floats, which files may make anything:
// NaN gives 0 and values beyond the int range the nearest end.
inline int FloatToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483520;
  if (v <= -2147483520.0f) return -2147483520;
  return static_cast<int>(v);
}

// The quartic sine and cosine of the fast path.
void SINCOS(float angle, float& s, float& c);

// The fast path's values for the system being drawn (Render fills them).
struct ParticlesContext {
  float colorScale[4];
  float sizeScale;
  float l2v[4][4];  // local to view
};
extern ParticlesContext gContext;

// The fast path's quads: each sends one strip of four vertices for the
// particle and answers true, or sends nothing (dead or culled, negative
// size, outside the frustum, alpha below 4/255) and answers false. Between
// the system's chip set-up and its state flush only (Render).
bool PushParticle(const TEffectParticleSystem& system, const TFastParticlePacket& packet, int slot, bool dual);
bool PushParticleNTA(const TEffectParticleSystem& system, const TFastParticlePacket& packet, int slot, bool dual);
bool PushParticleStretched(const TEffectParticleSystem& system, const TFastParticlePacket& packet, int slot, bool dual,
                           bool byteUV);

}  // namespace TULM::Fulgor
