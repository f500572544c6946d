/*
 * Adds to the wheeled vehicle what its wheels need: suspension parameters, cloned wheel models or
 * driven wheel bones, and skid effects. Attribute packets fill the suspension, the bone names and
 * the skid tunings, and the post-spawn message then registers the bones. From there
 * UpdateWheelPositions pushes each wheel's pose into its bone transform, its clone or both.
 * Rendering, lighting, alpha and visibility run the base class first and then repeat the work for
 * the wheels. UpdateSkidMarks keeps a small state machine per wheel that feeds the trail and smoke
 * effects.
 */
#include "physics/automobile.h"

#include <cmath>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/clump_helper.h"
#include "framework/core/graphics/clump_instance.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/model_part.h"
#include "physics/conversions.h"
#include "physics/filter_record_registry.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Vehicles {
namespace {

using Common::HashString_SDBM;
constexpr std::uint32_t kSuspensionSection = HashString_SDBM("DefaultSuspension");
constexpr std::uint32_t kAutomobileSuspensionSection = HashString_SDBM("DefaultAutomobileSuspension");

PXD::CEventId g_postSpawn;

// Registers the message on first use. The constructor calls this too, so the id exists before
// HandleEvents compares against it.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

ZpAtomic* RenderWheelAtomic(ZpAtomic* atomic, void*) {
  if (ZpAtomicCallBackRender render = ZpAtomicGetRenderCallBack(atomic)) render(atomic);
  return atomic;
}

// The context arrives untyped and is cast without a check, so callers must pass a LightingContext
// pointer. Atomics without plugin data are left as they are.
ZpAtomic* LightWheelAtomic(ZpAtomic* atomic, void* context) {
  if (Framework::TULMAtomicPluginData* data = Framework::TULMAtomicPlugin_GetData(atomic)) {
    data->pLightingContext = static_cast<TULM::LightingContext*>(context);
    data->pExecuteCallback = nullptr;
    data->pReleaseCallback = nullptr;
  }
  return atomic;
}

hkVector4 ReadPoint(const PXD::CAttributeCommand& command) {
  const ZwV3d v = command.GetAs_ZwV3d();
  return hkVector4(v.x, v.y, v.z, 1.0f);
}

}  // namespace

// The fourth slot of the left edge holds the skid strength, 0 to 1, that UpdateSkidMarks stores
// there; the first three slots of each side are a position.
float SkidVFXContext::GetTrailVerts(float (&l)[4], float (&r)[4]) const {
  for (int i = 0; i < 4; ++i) {
    l[i] = left[i];
    r[i] = right[i];
  }
  return left[3];
}

Automobile::Automobile(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : WheeledVehicle(packet, linkPriority) {
  PostSpawnMsgId();
}

Automobile::~Automobile() {
  for (SkidWheel& w : m_skidWheels) {
    w.fx.SoftKill();
    if (w.pvfxctx != nullptr) w.pvfxctx->DeRef();
    w.pvfxctx = nullptr;
  }
  // The kit vehicle keeps its own reference on the suspension until the
  // wheeled vehicle destroys it.
  if (m_pSuspension != nullptr) m_pSuspension->removeReference();
  m_pSuspension = nullptr;
  UnregisterWheelBoneMods();
  DestroyWheelModels();
}

// The resource is checked before the old wheels are destroyed, so an unknown id, a wrong type or
// unloaded data leaves the present models in place. Each wheel gets its own clone because
// UpdateWheelPositions gives each one a different frame.
void Automobile::CloneWheelModel(const Common::guid128_t& id) {
  const PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id);
  if (resource == nullptr || resource->GetTypeID() != Framework::kClumpResourceTypeId ||
      resource->m_pResData == nullptr)
    return;
  DestroyWheelModels();
  for (PartialInstance::ClumpInstance*& wheel : m_WheelsCClump) {
    wheel = new PartialInstance::ClumpInstance;
    wheel->CreateInstanceAlwaysClone(static_cast<ZpClump*>(resource->m_pResData));
  }
}

void Automobile::DestroyWheelModels() {
  for (PartialInstance::ClumpInstance*& wheel : m_WheelsCClump) {
    if (wheel == nullptr) continue;
    delete wheel;  // destroys its clone
    wheel = nullptr;
  }
}

bool Automobile::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = static_cast<Automobile*>(this);
    return true;
  }
  return WheeledVehicle::QueryInterface(interfaceId, out);
}

// The suspension is created once and then edited in place, so a later packet changes just the
// values it carries. The reference from creation belongs to this object and is dropped in the
// destructor.
void Automobile::ComponentsHandleAttributes(const PXD::CAttributePacket& packet) {
  WheeledVehicle::ComponentsHandleAttributes(packet);
  if (m_pSuspension == nullptr) m_pSuspension = CreateSuspension();
  ApplySuspensionSections(packet, *m_pSuspension);
}

// Both arrays are filled to kNumWheels here because ApplySuspensionSections indexes them without a
// bounds check. The small non-zero values stand until a packet replaces them.
hkVehicleDefaultSuspension* Automobile::CreateSuspension() {
  auto* s = new hkVehicleDefaultSuspension();
  s->m_wheelParams.assign(kNumWheels, hkVehicleSuspension::SuspensionWheelParameters());
  s->m_wheelSpringParams.assign(kNumWheels, {0.01f, 0.01f, 0.01f});
  for (hkVehicleSuspension::SuspensionWheelParameters& w : s->m_wheelParams) w.m_length = 0.01f;
  return s;
}

// Order within a packet matters: a travel end (ids 4 to 7) is measured from the hard point stored
// at that moment, so the wheel's hard point (ids 0 to 3) has to come first. Moving a hard point
// alone does not recompute direction or length.
void Automobile::ApplySuspensionSections(const PXD::CAttributePacket& packet, hkVehicleDefaultSuspension& suspension) {
  for (PXD::CAttributeCommandIterator it(packet, kSuspensionSection); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id > 5) continue;
    float value = 0.0f;
    if (!ReadTuning(*it, "suspension tuning", value)) continue;
    // Even ids set wheels 0 and 1, odd ids wheels 2 and 3, and each pair of ids selects one
    // parameter. Id 3, for example, sets the compression damping of wheels 2 and 3.
    for (int i = id % 2 == 0 ? 0 : 2; i < (id % 2 == 0 ? 2 : 4); ++i) {
      hkVehicleDefaultSuspension::WheelSpringSuspensionParameters& s = suspension.m_wheelSpringParams[i];
      (id < 2 ? s.m_strength : id < 4 ? s.m_dampingCompression : s.m_dampingRelaxation) = value;
    }
  }
  for (PXD::CAttributeCommandIterator it(packet, kAutomobileSuspensionSection); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id > 7) continue;
    const hkVector4 p = ReadPoint(*it);
    if (!std::isfinite(p.m_x) || !std::isfinite(p.m_y) || !std::isfinite(p.m_z)) {
      Havok::FilterRecordRegistry::ReportChannel().Print("Vehicles: suspension point %u is not finite; kept\n", id);
      continue;
    }
    hkVehicleSuspension::SuspensionWheelParameters& w = suspension.m_wheelParams[id % 4];
    if (id < 4) {
      w.m_hardpointCs = p;
      continue;
    }
    // ComputeWheelDirection: from the hard point to the travel's end.
    hkVector4 d;
    d.setSub4(p, w.m_hardpointCs);
    // The subtraction covers all four components, and a hard point that was never set may not
    // carry the 1 that ReadPoint stores in w.
    d.m_w = 0.0f;
    // Finite points far apart can still overflow the length.
    const float length = d.length3();
    // Written as a negated comparison so that NaN is refused along with zero, which has no
    // direction to normalize.
    if (!(length > 0.0f) || !std::isfinite(length)) {
      Havok::FilterRecordRegistry::ReportChannel().Print("Vehicles: wheel %u's travel of length %g is refused; kept\n",
                                                         id - 4, static_cast<double>(length));
      continue;
    }
    // A hard point at (1, 0, 1) with its end at (1, -0.3, 1) gives direction (0, -1, 0) and length
    // 0.3. The length is taken before this call because normalizing loses it.
    d.normalize3();
    w.m_directionCs = d;
    w.m_length = length;
  }
}

void Automobile::HandleAttributes(const PXD::CAttributePacket& packet) {
  WheeledVehicle::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      case 0: CloneWheelModel(it->GetAs_PXDGUID()); break;
      case 1:
      case 2:
      case 3:
      case 4:
        // Ids 1 to 4 fill bone slots 0 to 3. The names have no effect on the pose until
        // RegisterWheelBoneMods runs.
        GetBoneInfo(it->GetAs_char_ptr(), m_wheelBones[id - 1]);
        break;
      case 5: ReadTuning(*it, "skid delay", m_skidDelayTime); break;
      case 6: ReadTuning(*it, "minimum skid energy", m_minSkidEnergy); break;
      case 7: ReadTuning(*it, "maximum skid energy", m_maxSkidEnergy); break;
      case 8: m_skidVFXguid = it->GetAs_PXDGUID(); break;
      case 9: m_skidSmokeVFXguid = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

void Automobile::HandleEvents(PXD::CMsg& msg) {
  WheeledVehicle::HandleEvents(msg);
  if (msg.IsMsg(PostSpawnMsgId())) RegisterWheelBoneMods();
}

// Unregisters first, so a repeated post-spawn message does not register the same transforms twice.
// The registered pointers lead into this object's own array, which is why the destructor has to
// unregister them.
void Automobile::RegisterWheelBoneMods() {
  UnregisterWheelBoneMods();
  for (int i = 0; i < kNumWheels; ++i) {
    // A wheel with no bone, or one that resolved to the root, is skipped; driving the root would
    // move more than the wheel.
    if ((m_wheelBones[i].m_word & TULM::Framework::BoneInfo::kRoot) != 0 || m_wheelBones[i].m_word == 0) continue;
    BoneModXform& x = m_wheelBoneModXforms[i];
    // Starts from the identity rotation, a quaternion with w of 1, and no offset, until
    // UpdateWheelPositions writes a real pose.
    x = BoneModXform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    m_wheelBoneModsRegistered =
        BoneModRegister(reinterpret_cast<BoneMod_Transform*>(&x), static_cast<int>(m_wheelBones[i].m_word & 0x3FFFFFFF),
                        kWheelBoneModFlags);
  }
}

void Automobile::UnregisterWheelBoneMods() {
  if (m_wheelBoneModsRegistered == 0) return;
  for (BoneModXform& x : m_wheelBoneModXforms) BoneModUnregister(reinterpret_cast<BoneMod_Transform*>(&x));
  m_wheelBoneModsRegistered = 0;
}

// Bones receive the pose in the vehicle's space, while cloned models are placed in the world.
// Either output can be absent, and a wheel with neither is skipped before its pose is computed.
void Automobile::UpdateWheelPositions() {
  if (m_wheelsHidden != 0) return;
  bool moved = false;
  for (int i = 0; i < kNumWheels; ++i) {
    ZpClump* model = m_WheelsCClump[i] != nullptr ? m_WheelsCClump[i]->GetClump() : nullptr;
    if (m_wheelBoneModsRegistered == 0 && model == nullptr) continue;
    hkTransform t;
    CalcCurrentWheelPositionAndRotationLocal(static_cast<unsigned int>(i), t);
    if (i % 2 == 1) {
      // The right-side wheels face outwards.
      hkRotation& r = t.getRotation();
      // Negating two columns is a half turn about the remaining one, so the matrix stays a proper
      // rotation and can still be turned into a quaternion below. Negating a single column would
      // mirror it.
      r.getColumn(0).setMul4(-1.0f, r.getColumn(0));
      r.getColumn(2).setMul4(-1.0f, r.getColumn(2));
    }
    if (m_wheelBoneModsRegistered != 0) {
      hkQuaternion q;
      q.set(t.getRotation());
      BoneModXform& x = m_wheelBoneModXforms[i];
      for (int k = 0; k < 4; ++k) x.rotation[k] = q.m_vec(k);
      const hkVector4& p = t.getTranslation();
      x.translation[0] = p.m_x;
      x.translation[1] = p.m_y;
      x.translation[2] = p.m_z;
      x.translation[3] = 1.0f;
    }
    ZwFrame* frame = model != nullptr ? ZpClumpGetFrame(model) : nullptr;
    if (frame == nullptr) continue;
    ZwMatrix local;
    Havok::hkTransform_ZwMatrix_Copy44(t, local);
    ZwMatrix placed = local;
    // The wheel's local pose comes first and the vehicle's matrix second. Without a vehicle matrix
    // the local pose is used as it is.
    if (const ZwMatrix* world = GetMatrix()) ZwMatrixMultiply(&placed, &local, world);
    // Replaces the frame's matrix instead of combining with it, so poses do not accumulate from
    // one update to the next.
    ZwFrameTransform(frame, &placed, zwCOMBINEREPLACE);
    ZwFrameUpdateObjects(frame);
    moved = true;
  }
  // Runs once after the loop, and only when a clone was moved; writing bone transforms alone does
  // not trigger it.
  if (moved) SceneSync();
}

// A radius of zero means not computed yet. The first call takes the base class's sphere and keeps
// its radius; later calls reuse that radius around the current position and skip the base
// computation.
void Automobile::CalcWorldBoundingSphere(ZwSphere& out) const {
  if (m_fBoundingSphereRadius == 0.0f) {
    WheeledVehicle::CalcWorldBoundingSphere(out);
    m_fBoundingSphereRadius = out.radius;
  } else {
    out = ZwSphere{GetPosition(), m_fBoundingSphereRadius};
  }
  // Stored in the model (the entity's own call is not const).
  const_cast<Automobile*>(this)->SetWorldBoundingSphere(out);
}

// The body's clump comes first, then the wheels that have one. The pointers are borrowed: wheel
// clumps die with DestroyWheelModels, so the list must not outlive a model change.
void Automobile::GatherVehicleClumps(StaticArray<ZpClump*, 32>& out) const {
  if (GetClump() != nullptr) out.Add(GetClump());
  for (const PartialInstance::ClumpInstance* wheel : m_WheelsCClump)
    if (wheel != nullptr && wheel->GetClump() != nullptr) out.Add(wheel->GetClump());
}

void Automobile::OnRender() {
  WheeledVehicle::OnRender();
  if (m_wheelsHidden != 0) return;
  for (const PartialInstance::ClumpInstance* wheel : m_WheelsCClump)
    if (wheel != nullptr && wheel->GetClump() != nullptr) ZpClumpForAllAtomics(wheel->GetClump(), &RenderWheelAtomic, nullptr);
}

// Hidden wheels are updated as well, so they already have the current context when they are shown
// again.
void Automobile::UpdateLighting() {
  WheeledVehicle::UpdateLighting();
  for (const PartialInstance::ClumpInstance* wheel : m_WheelsCClump)
    if (wheel != nullptr && wheel->GetClump() != nullptr)
      ZpClumpForAllAtomics(wheel->GetClump(), &LightWheelAtomic, GetLightingContext());
}

void Automobile::ApplyAlpha(bool force) {
  // The entity's own call clears the changed bit, so it is read first.
  const bool changed = (m_flags & kAlphaChanged) != 0;
  WheeledVehicle::ApplyAlpha(force);
  if (!force && !changed) return;
  // Adding 0.5 rounds to the nearest step: 0.5 becomes 128 and 1.0 becomes 255. Alpha is expected
  // within 0 to 1, since the cast to a byte does not clamp.
  const auto alpha = static_cast<std::uint8_t>(static_cast<int>(255.0f * GetAlpha() + 0.5f));
  for (const PartialInstance::ClumpInstance* wheel : m_WheelsCClump) {
    Framework::MeshPluginClumpData* mesh =
        wheel != nullptr && wheel->GetClump() != nullptr ? Framework::MeshPlugin_GetClumpData(wheel->GetClump()) : nullptr;
    if (mesh == nullptr) continue;
    mesh->uiAlpha = alpha;
    // The test uses the rounded byte, so 0.999 gives 255 and counts as opaque, while 0.99 gives
    // 252 and is drawn translucent.
    if (alpha < 255)
      mesh->uiFlags |= Framework::MESHCLUMP_TRANSLUCENT;
    else
      mesh->uiFlags &= static_cast<std::uint8_t>(~Framework::MESHCLUMP_TRANSLUCENT);
  }
}

void Automobile::HideModel() {
  WheeledVehicle::HideModel();
  HideWheels();
}

void Automobile::ShowModel() {
  WheeledVehicle::ShowModel();
  ShowWheels();
}

// Each wheel moves from state 0 (no skid) to 1 (waiting out the delay) to 2 (marking), and falls
// back to 0 as soon as its energy is zero.
void Automobile::UpdateSkidMarks(float dt, bool enabled) {
  if (!IsInitialized()) return;
  if (!enabled) {
    // Drops the effects and contexts but leaves state and time alone, so a wheel in state 2 that
    // is still skidding when marks are enabled again does not wait out the delay anew.
    for (SkidWheel& w : m_skidWheels) {
      w.fx.SoftKill();
      if (w.pvfxctx != nullptr) w.pvfxctx->DeRef();
      w.pvfxctx = nullptr;
    }
    return;
  }
  const HavokWheeledVehicle& vehicle = *GetHavokWheeledVehicle();
  for (int i = 0; i < kNumWheels && i < static_cast<int>(vehicle.m_wheelsInfo.size()); ++i) {
    const hkVehicleWheelInfo& info = vehicle.m_wheelsInfo[i];
    SkidWheel& w = m_skidWheels[i];
    float e = 0.0f;
    const float range = m_maxSkidEnergy - m_minSkidEnergy;
    // A wheel in the air, or limits that leave no range, counts as no skid; the range test also
    // prevents a division by zero. With limits 2 and 10, a density of 4 gives 0.25.
    if (info.m_contactBody != nullptr && range > 0.0f) {
      e = (info.m_skidEnergyDensity - m_minSkidEnergy) / range;
      if (e > 1.0f) e = 1.0f;
      if (!(e > 0.0f)) e = 0.0f;
    }
    switch (w.state) {
      case 0:
        if (e > 0.0f) {
          w.state = 1;
          // Time counts up from minus the delay. With a delay of 0.25 and steps of 0.1 it runs
          // -0.25, -0.15, -0.05, 0.05, so marking starts on the third update after this one. A
          // break in the skid restarts the wait.
          w.time = -m_skidDelayTime;
        }
        break;
      case 1:
        if (e <= 0.0f) {
          w.state = 0;
        } else {
          w.time += dt;
          if (w.time > 0.0f) w.state = 2;
        }
        break;
      default:
        if (e <= 0.0f) w.state = 0;
        break;
    }
    ZwMatrix m;
    CalcCurrentWheelPositionAndRotation(static_cast<unsigned int>(i), m);
    const float halfWidth = 0.5f * m_pVehicleData->m_wheelParams[i].m_width;
    const hkVector4& p = info.m_contactPoint.m_position;
    const hkVector4& n = info.m_contactPoint.m_separatingNormal;
    // Raises the trail 0.05 along the contact normal, off the surface itself. Half the wheel's
    // width to either side along its axle then gives the trail's two edges.
    const float c[3] = {p.m_x + n.m_x * 0.05f, p.m_y + n.m_y * 0.05f, p.m_z + n.m_z * 0.05f};
    const float axis[3] = {m.right.x * halfWidth, m.right.y * halfWidth, m.right.z * halfWidth};
    float left[4] = {c[0] - axis[0], c[1] - axis[1], c[2] - axis[2], 0.0f};
    float right[4] = {c[0] + axis[0], c[1] + axis[1], c[2] + axis[2], 0.0f};
    if (w.state == 2) {
      if (w.pvfxctx == nullptr) {
        w.pvfxctx = new SkidVFXContext();
        // The wheel holds this reference across skids, until marks are disabled or the automobile
        // is destroyed.
        w.pvfxctx->Ref();
      }
      if (w.fx.IsEmpty()) {
        const ZwMatrix* world = GetMatrix();
        if (world != nullptr)
          w.fx = Fulgor::Create_ByGuid(m_skidVFXguid, *world, GetEmitterLocation(), 0,
                                       Fulgor::VFXParentToBone(this, -1));
        w.fx.SetContext(w.pvfxctx);
      }
    } else {
      // The trail effect is not killed when a skid ends. It receives strength 0 through the
      // context below, and the next skid reuses it if its handle is still filled.
      e = 0.0f;
    }
    if (w.pvfxctx != nullptr) {
      for (int k = 0; k < 3; ++k) {
        w.pvfxctx->left[k] = left[k];
        w.pvfxctx->right[k] = right[k];
      }
      w.pvfxctx->left[3] = e;
    }
    // Smoke comes from wheels 2 and 3 alone and needs a strength above 0.4: 0.7 passes, 0.25 does
    // not.
    if (i >= 2 && w.state == 2 && !m_skidSmokeVFXguid.IsClear() && (e - 0.4f) / 0.6f > 0.0f) {
      const ZwMatrix* world = GetMatrix();
      if (world == nullptr) continue;
      // One puff at each edge of the tyre on every update that qualifies, with the vehicle's
      // orientation. The handles are released at once, so nothing here can stop a puff later.
      for (const float* at : {left, right}) {
        ZwMatrix place = *world;
        place.pos = ZwV3d{at[0], at[1], at[2]};
        Fulgor::VFXHandle smoke = Fulgor::Create_ByGuid(m_skidSmokeVFXguid, place, 0, 0, Fulgor::kSFXOwnerID_None);
        smoke.Release();
      }
      // Counts once per smoking wheel and update, not once per puff.
      ++m_smokeRequests;
    }
  }
}

}  // namespace TULM::Vehicles
