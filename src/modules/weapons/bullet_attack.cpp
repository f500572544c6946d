/*
 * Resolves one shot against the Havok world. Execute casts a ray per pellet and settles each hit
 * in up to six passes, where a pellet that met window glass goes on from the glass in the next
 * pass with that window's entity excluded. Each hit goes through TestCarWindowHit or
 * GenerateImpact for the effect and through ProcessDamage for pressure and the damage message. The
 * window mask and the exclusion list carry state from pass to pass, while the whiz-by record keeps
 * the nearest pass by the listener and is played once after the last pass.
 */
#include "modules/weapons/bullet_attack.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_options.h"
#include "audio/audio_system.h"
#include "effects/core/vfx_handle.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/vfx/effect_parts.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/damage_data.h"
#include "physics/collision_filter.h"
#include "physics/havok_binding.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physkit/phantom.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace TULM::WeaponUtils {

namespace {

using Framework::Entity;
using Modules::NPC;
using Modules::Player;
using Modules::Sentient;

// NPC designer flags: immune to the player's bullets; bullets harmless to the player.
constexpr std::uint32_t kNPCImmuneToPlayerBullets = 0x20;
constexpr std::uint32_t kNPCBulletsHarmlessToPlayer = 0x200;
constexpr std::uint32_t kChatterShotPressure = 186;
constexpr std::uint32_t kWeakSpotShot = 8;
// GenerateImpact puts this surface in place of the material's own for a hit on the window layer.
constexpr std::uint32_t kSurfaceWindow = 103;
constexpr std::uint32_t kMaterialFlagEmitterInterior = 0x800;

ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return ZwV3d{a.x * s, a.y * s, a.z * s}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
ZwV3d ToV3(const hkVector4& v) { return ZwV3d{v.m_x, v.m_y, v.m_z}; }

// This and the two casts below accept null and return null for it, so callers can pass m_pOwner of
// an ownerless attack without a check.
NPC* AsNPC(Entity* e) { return e != nullptr ? Framework::_QueryInterface<NPC>(e, NPC::kInterfaceId) : nullptr; }
Player* AsPlayer(Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Player>(e, Player::kInterfaceId) : nullptr;
}
Sentient* AsSentient(Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Sentient>(e, Sentient::kInterfaceId) : nullptr;
}

bool IsImmuneToPlayerBullets(const NPC* npc) { return (npc->m_PXDflags.mFlags & kNPCImmuneToPlayerBullets) != 0; }
bool HasHarmlessBullets(const NPC* npc) { return (npc->m_PXDflags.mFlags & kNPCBulletsHarmlessToPlayer) != 0; }

// Answers an impact effect's questions about what was hit. It is reference counted and made on the
// heap because the effect can go on after the shot's stack frame is gone.
class ImpactContext : public Fulgor::VFXContext {
 public:
  ImpactContext(Entity* entity, bool decals, bool parts) : shouldCreateDecal(decals), shouldCreateMMParts(parts) {
    if (entity != nullptr) pentity = entity;
  }
  Entity* GetEntity() override { return pentity.Get(); }
  int GetEntityBoneID() override { return ibone; }
  bool GetCreateDecals() override { return shouldCreateDecal; }
  bool GetCreateMetaModelParts() override { return shouldCreateMMParts; }

  SafePtr<Entity> pentity;
  int ibone = 0;
  bool shouldCreateDecal;
  bool shouldCreateMMParts;
};

// Holds copies of both ends of the tracer, since the ray and the end point it is built from are
// locals of Execute.
class TracerContext : public Fulgor::VFXContext {
 public:
  TracerContext(const hkVector4& from, const ZwV3d& end) {
    p0[0] = from.m_x;
    p0[1] = from.m_y;
    p0[2] = from.m_z;
    p0[3] = from.m_w;
    p1[0] = end.x;
    p1[1] = end.y;
    p1[2] = end.z;
    // A w of 1 marks a point; the start brings the w of 1 that Execute set on the ray.
    p1[3] = 1.0f;
  }
  void GetStart(float (&out)[4]) override { std::memcpy(out, p0, sizeof(p0)); }
  void GetEnd(float (&out)[4]) override { std::memcpy(out, p1, sizeof(p1)); }
  float p0[4];
  float p1[4];
};

// The nearest pass found so far. dsq starts at the squared limit, so a value still equal to the
// limit after the passes means that no pellet came near enough.
struct WhizbyRecord {
  ZwV3d front;
  ZwV3d back;
  float dsq;
};

// Data that goes past one of the attack's fixed lists is cut to it; the
// first time only, it is said.
void ReportLimitOnce(bool& reported, const char* what, std::uint32_t count, std::uint32_t limit) {
  if (reported) return;
  reported = true;
  Framework::SimManager::ReportChannel().Print("BulletAttack: %s: %u, at most %u\n", what, count, limit);
}

// One flag per limit, kept for the whole run and shared by all attacks, so a car with too many
// windows does not hide a later report about excludes.
bool s_reportedOwnerExcludes = false;
bool s_reportedExclusionList = false;
bool s_reportedCarWindows = false;

// The reference taken here keeps a new context alive during SetContext and is dropped straight
// after. From then on the context lives by the references others hold, so callers must not touch
// it after this call.
void GiveContext(Fulgor::VFXHandle& fx, Fulgor::VFXContext* context) {
  context->Ref();
  fx.SetContext(context);
  context->DeRef();
}

}  // namespace

void BulletAttack::BuildImpactName(const Entity* shooter, char (&out)[32]) {
  static constexpr char kPrefix[] = "bullet_";
  const char* name = nullptr;
  if (shooter != nullptr) {
    if (const auto* gun =
            Framework::_QueryInterface<Modules::Gun>(const_cast<Entity*>(shooter), Modules::Gun::kClassId))
      name = gun->GetImpactName();
  }
  // A null shooter, a shooter that is not a gun and a gun with an empty name all end up as
  // "bullet_revolver".
  if (name == nullptr || name[0] == '\0') name = "revolver";
  std::size_t n = sizeof(kPrefix) - 1;
  std::memcpy(out, kPrefix, n);
  // The prefix takes 7 of the 31 usable characters, so at most 24 characters of the name are
  // copied and the last byte stays free for the terminator.
  for (const char* p = name; *p != '\0' && n < sizeof(out) - 1; ++p) out[n++] = *p;
  out[n] = '\0';
}

void BulletAttack::Execute(int, int) const {
  char impactName[32];
  BuildImpactName(m_pShooter, impactName);

  WhizbyRecord whizby{ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 0.0f}, kWhizbyDistanceSq};
  const ZwV3d start = m_vStart;
  const ZwV3d direction = m_vDirection;

  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
  // The cap keeps i below 32, which both the fixed arrays and the shift 1u << i in the window mask
  // rely on.
  const std::uint32_t count = m_iCount < kMaxPellets ? m_iCount : kMaxPellets;
  // Without a world or pellets the shot ends here, with no tracer and no sound either.
  if (world == nullptr || count == 0) return;

  // The exclusion list: the owner, then its own bullet excludes. The record
  // lives for this execution, so ids appended later reach later passes.
  unsigned int excludes[kMaxExcludes] = {};
  unsigned int numExcludes = 0;
  // The owner goes in first so that the rays pass through him. With four excludes of his own, five
  // of the six slots are taken and one is left for a window; an attack without an owner starts
  // with all six free.
  if (m_pOwner != nullptr) {
    excludes[numExcludes++] = m_pOwner->GetUID();
    if (const Sentient* s = AsSentient(m_pOwner)) {
      const std::uint32_t n = s->m_numBulletExcludes < kMaxOwnerExcludes ? s->m_numBulletExcludes : kMaxOwnerExcludes;
      if (n < s->m_numBulletExcludes)
        ReportLimitOnce(s_reportedOwnerExcludes, "the shooter's bullet excludes", s->m_numBulletExcludes, n);
      for (std::uint32_t i = 0; i < n && numExcludes < kMaxExcludes; ++i) excludes[numExcludes++] = s->m_bulletExcludes[i];
    }
  }
  // The filter keeps its own count beside the list, so whoever appends an id below must also
  // update m_numExcludeEntities.
  Havok::DetailedFilterInfo filter(kLayerMask, kMaterialFlagMask, excludes, numExcludes);
  const unsigned int filterWord = Havok::CalcFilterInfo(filter);

  hkWorldRayCastInput rays[kMaxPellets];
  for (std::uint32_t i = 0; i < count; ++i) {
    ZwV3d offset;
    // Each pellet gets its own offset, which is the whole way from the muzzle to the far end of
    // the ray and not just the sideways spread.
    ComputeNewOffset(offset);
    const ZwV3d to = Add(start, offset);
    rays[i].m_from.set(start.x, start.y, start.z, 1.0f);
    rays[i].m_to.set(to.x, to.y, to.z, 1.0f);
    // Makes Havok apply the filter to the child shapes inside a collection, not just to the body
    // as a whole.
    rays[i].m_enableShapeCollectionFilter = true;
    rays[i].m_filterInfo = filterWord;
  }

  Entity* localPlayer = Modules::GetFirstPlayer();
  std::uint32_t windowMask = 0;
  bool overflowed = false;
  hkClosestRayHitCollector hits[kMaxPellets];
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const std::uint32_t previousWindows = windowMask;
    // All rays of a pass are cast before any hit is handled. Ids that the handling adds therefore
    // count from the next pass on, and the pellets of one pass all see the same list.
    for (std::uint32_t i = 0; i < count; ++i) {
      hits[i].reset();
      // After the first pass, only pellets stopped by a window in the pass before are cast again.
      // The reset above comes first, so a pellet left out here shows no hit instead of its old
      // one.
      if (pass > 0 && (previousWindows & (1u << i)) == 0) continue;
      world->castRay(rays[i], hits[i]);
    }
    windowMask = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      hkWorldRayCastInput& ray = rays[i];
      // Without a hit the pellet's path runs to the full range, and the tracer is drawn that far.
      ZwV3d end = ToV3(ray.m_to);
      // Copied before a window hit moves m_from, so that the tracer starts where this pass's ray
      // started and not at the glass.
      const hkVector4 from = ray.m_from;
      bool endPass = false;
      if (hits[i].hasHit()) {
        const hkWorldRayCastOutput& hit = hits[i].getHit();
        const ZwV3d f = ToV3(ray.m_from), t = ToV3(ray.m_to);
        // The fraction counts from this pass's start. A ray from x = 0 to 100 that meets glass at
        // 0.25 stops at 25; the next pass runs from 25 to 100, and a fraction of 0.5 there gives
        // 62.5.
        end = Add(f, Scale(Sub(t, f), hit.m_hitFraction));
        const hkCollidable* collidable = hit.m_rootCollidable;
        Entity* entity = Havok::GetEntity(collidable);
        const bool window =
            Havok::CollisionFilter::GetLayer(collidable->getCollisionFilterInfo()) == Havok::LAYER_WINDOW;
        Framework::SimManager::ReportChannel().Print(
            "BulletAttack: pass %d, pellet %u: hit %s%08X at (%.2f, %.2f, %.2f)\n", pass + 1, i,
            window ? "the window of " : "", entity != nullptr ? entity->GetUID() : 0u, static_cast<double>(end.x),
            static_cast<double>(end.y), static_cast<double>(end.z));
        if (window) {
          windowMask |= 1u << i;
          // The next pass starts at the glass and keeps the same far end, so going through windows
          // never lengthens the range.
          ray.m_from.set(end.x, end.y, end.z, 1.0f);
          if (entity != nullptr) {
            const unsigned int id = entity->GetUID();
            // Only the last entry is compared, which is enough for neighbouring pellets that meet
            // the same entity one after another to add its id once.
            if (numExcludes == 0 || excludes[numExcludes - 1] != id) {
              if (numExcludes < static_cast<unsigned int>(kMaxExcludes)) {
                excludes[numExcludes++] = id;
                filter.m_numExcludeEntities = numExcludes;
              } else {
                overflowed = true;
              }
            }
          }
          // A list that has just become full also ends the shot after this pass, even though the
          // last id still fitted. An owner with four excludes thus gets no second pass once a
          // window's entity takes the sixth slot.
          if (numExcludes >= static_cast<unsigned int>(kMaxExcludes)) {
            overflowed = true;
            ReportLimitOnce(s_reportedExclusionList, "ids one shot excludes (no further pass)", numExcludes,
                            static_cast<std::uint32_t>(kMaxExcludes));
          }
        }
        if (entity != nullptr) {
          // The test uses the attack's own start, not ray.m_from, which may just have been moved
          // to the glass. When it succeeds it has already made the impact, so only the damage is
          // left to do, with bone 0.
          if (TestCarWindowHit(entity, start, ToV3(ray.m_to), end, impactName)) {
            ProcessDamage(entity, end, 0);
            endPass = true;
          } else {
            // The collidable's root shape and bone 0 stand unless the binding can turn the hit's
            // first shape key into an index, which then gives the exact shape and its bone.
            const hkShape* shape = collidable->getShape();
            std::uint32_t bone = 0;
            if (Havok::HavokBinding* binding = Havok::GetHavokBinding(collidable)) {
              const int index = binding->GetIndex(collidable, hit.m_shapeKeys[0]);
              if (index >= 0) {
                if (const hkShape* s = binding->GetShapeByIndex(index)) shape = s;
                bone = binding->GetBoneInfoByIndex(index).m_word;
              }
            }
            // Holds back only the impact effect. ProcessDamage is still called for such a hit,
            // because it applies the pressure before it drops the damage by the same flags.
            bool skip = false;
            if (Player* owner = AsPlayer(m_pOwner)) {
              const NPC* npc = AsNPC(entity);
              skip = owner != nullptr && npc != nullptr && IsImmuneToPlayerBullets(npc);
            } else if (AsPlayer(entity) != nullptr) {
              const NPC* npc = AsNPC(m_pOwner);
              skip = npc != nullptr && HasHarmlessBullets(npc);
            }
            if (!skip) GenerateImpact(impactName, collidable, hit, end, entity, shape);
            // The mask drops the top two bits of the bone word, so 0x80000005 is passed on as 5.
            ProcessDamage(entity, end, bone & 0x3FFFFFFFu);
          }
        } else {
          GenerateImpact(impactName, collidable, hit, end, nullptr, collidable->getShape());
        }
        // The whiz-by is for a bystander: a shot that the local player fired, or that hit him,
        // makes none.
        if (!endPass && localPlayer != nullptr && localPlayer != m_pOwner && localPlayer != entity) {
          std::uint32_t mic = 0;
          ZwV3d listener;
          if (Audio::MicrophoneManager::ReturnNthActiveMicrophone(mic, 0) &&
              Audio::MicrophoneManager::GetPosition(mic, listener)) {
            const ZwV3d seg = Sub(end, start);
            const float len2 = Dot(seg, seg);
            // tp is where along the path the listener is nearest, 0 at the muzzle and 1 at the
            // hit. With a path from (0,0,0) to (10,0,0) and a listener at (4,0,3), tp is 0.4, the
            // nearest point is (4,0,0) and d is 9, inside the limit of about 20.9. A path of no
            // length gives 0 and is refused below.
            const float tp = len2 > 0.0f ? Dot(Sub(listener, start), seg) / len2 : 0.0f;
            const ZwV3d c = Add(start, Scale(seg, tp));
            const float d = Dot(Sub(listener, c), Sub(listener, c));
            // Only a point strictly between the two ends counts, so a listener behind the muzzle
            // or beyond the hit hears nothing. Each accepted pass lowers dsq, which leaves the
            // nearest one in the record.
            if (d < whizby.dsq && 1.1920929e-07f < tp && tp < 0.99999988f) {
              whizby.dsq = d;
              // The front sound is placed back towards the shooter from the nearest point, the
              // back sound further along the shot.
              whizby.front = Sub(c, Scale(direction, m_whizbyFrontOffset));
              whizby.back = Add(c, Scale(direction, m_whizbyBackOffset));
            }
          }
        }
      }
      // Pellet 0 alone draws a tracer, so a shot of many pellets does not fill the air with them.
      if (i == 0 && m_pTracerVFXguid != nullptr) {
        const Fulgor::VFXGUID tracer(*m_pTracerVFXguid);
        if (!tracer.IsClear() && RandomFraction() < m_tracerFrequency) {
          ZwMatrixTag m;
          m.right = m_vRight;
          m.up = m_vUp;
          m.at = m_vDirection;
          m.pos = m_vStart;
          Fulgor::VFXHandle fx = Fulgor::Create_ByGuid(tracer, m, 0, 0, Fulgor::VFXParent());
          if (!fx.IsEmpty()) GiveContext(fx, new TracerContext(from, end));
        }
      }
      if (endPass) break;
    }
    if (windowMask == 0 || overflowed) break;
  }

  // Both sounds must be set; with one id at 0 neither is played.
  if (whizby.dsq < kWhizbyDistanceSq && RandomFraction() < m_whizbyChance && m_whizbyAudioFront != 0 &&
      m_whizbyAudioBack != 0) {
    Audio::PlaybackOpts opts;
    // The cast cuts off the fraction, so a roll of 0.5 gives 1.5 and picks variation 1.
    opts.variation = static_cast<std::uint32_t>(3.0f * RandomFraction());
    opts.mode = Audio::TRACK_PLAYMODE_OVERRIDE;
    if (const std::uint32_t h = Audio::SoundManager::Play(m_whizbyAudioFront, opts); h != 0)
      Audio::SoundManager::SetPosition(h, whizby.front);
    if (const std::uint32_t h = Audio::SoundManager::Play(m_whizbyAudioBack, opts); h != 0)
      Audio::SoundManager::SetPosition(h, whizby.back);
  }
}

// Finds the first body location whose bone word equals the hit bone and maps its slot to one of
// the pressure settings. A bone that matches no slot counts as torso, while a null NPC or one
// without settings gives 0.
float BulletAttack::GetPressureAmount(std::uint32_t bone, const NPC* npc) {
  if (npc == nullptr) return 0.0f;
  const Modules::F2FPressureSettings* s = npc->GetF2FPressureSettings();
  if (s == nullptr) return 0.0f;
  int slot = -1;
  for (int i = 0; i < Sentient::kNumBodyLocations; ++i) {
    if (npc->m_collisionBoundBone[i].m_word == bone) {
      slot = i;
      break;
    }
  }
  if (slot == 11 || slot == 21) return s->m_F2FPressureShotHead;
  if (slot == 22) return s->m_F2FPressureShotGroin;
  if (slot == 2 || slot == 14) return s->m_F2FPressureShotKnees;
  if ((slot >= 6 && slot <= 10) || (slot >= 16 && slot <= 20)) return s->m_F2FPressureShotArms;
  return s->m_F2FPressureShotTorso;
}

void BulletAttack::ModifyDamageToPlayer(float& amount, const ZwV3d& playerPosition,
                                        const ZwV3d& inflictorLocation) const {
  const ZwV3d d = Sub(playerPosition, inflictorLocation);
  // Compares squares to avoid a root, and the limit itself still counts as close. With a squared
  // distance of 25 and a multiplier of 2, a player 3 and 4 units away on two axes takes 80 from a
  // shot of 40.
  if (Dot(d, d) <= m_fCloseDamageDistanceSq) amount *= m_fCloseDamageMultiplier;
}

// Fills a damage record, applies the pressure effects between player and NPC, and then sends the
// record unless the pair's flags void it. An entity that is not damageable drops out first, so it
// gets no pressure change either.
void BulletAttack::ProcessDamage(Entity* entity, const ZwV3d& hitPos, std::uint32_t hitBoneIndex) const {
  if (entity == nullptr || !entity->IsDamageable()) return;
  DamageData damage;
  if (m_pOwner != nullptr) {
    damage.m_inflictor = m_pOwner;
    damage.m_inflictorLocation = m_pOwner->GetPosition();
  }
  damage.m_type = DAMAGE_TYPE_GUN;
  damage.m_level = DAMAGE_LEVEL_HEAVY;
  damage.m_amount = m_fDamage;
  damage.m_origin = hitPos;
  damage.m_boneHit = hitBoneIndex;
  damage.m_time = Time::g_simTimeElapsedMSec;

  bool isVoid = false;
  Player* victimPlayer = AsPlayer(entity);
  // An NPC that hits a player loses pressure itself, scaled by its gun's scariness. This happens
  // even when its bullets are harmless and the message is later held back.
  if (NPC* shooter = AsNPC(m_pOwner); victimPlayer != nullptr && shooter != nullptr) {
    isVoid = HasHarmlessBullets(shooter);
    shooter->DecreasePressure(m_fScariness * GetPressureAmount(hitBoneIndex, shooter), true);
    // Needs the inflictor location set above; a non-null shooter here means that there is an owner
    // and so that it was filled in.
    ModifyDamageToPlayer(damage.m_amount, victimPlayer->GetPosition(), damage.m_inflictorLocation);
  }
  // A player's hit raises the NPC's pressure and tests its weak spot even if the NPC is immune to
  // the bullets; immunity stops just the message.
  if (NPC* victim = AsNPC(entity); victim != nullptr && AsPlayer(m_pOwner) != nullptr) {
    isVoid = IsImmuneToPlayerBullets(victim);
    const float p = m_fScariness * GetPressureAmount(hitBoneIndex, victim);
    victim->TestWeakSpot(kWeakSpotShot);
    victim->IncreasePressure(p, true, true);
    if (victim->CanPlayPressureChatter())
      victim->PlayChatterEvent(kChatterShotPressure, 0, Modules::VoiceoverStatusCallbackFunctor());
  }
  if (isVoid || iMsgDamage.IsNull()) return;
  Framework::SimManager::ReportChannel().Print("BulletAttack: iMsgDamage to %08X from %08X: %.2f (type %d, level %d, bone %u)\n",
                                               entity->GetUID(), m_pOwner != nullptr ? m_pOwner->GetUID() : 0u,
                                               static_cast<double>(damage.m_amount), static_cast<int>(damage.m_type),
                                               static_cast<int>(damage.m_level), damage.m_boneHit);
  // The message carries a pointer to this local record, which is gone once the function returns.
  PXD::CEventHandler::SendMsgToEventHandler(iMsgDamage, entity, static_cast<PXD::IMsgData*>(&damage));
}

// Chooses the effect by impact name and surface, and attaches it to the model part that was hit if
// it can, otherwise creates it free in the world. It needs no attack object, so TestCarWindowHit
// can call it with a hit of its own.
void BulletAttack::GenerateImpact(const char* impactName, const hkCollidable* collidable,
                                  const hkShapeRayCastOutput& hit, const ZwV3d& end, Entity* entity,
                                  const hkShape* shape) {
  if (collidable == nullptr) return;
  // A MOPP root wraps the shape collection, so the key of the piece that was hit sits one level
  // further down in the key list.
  const unsigned int key =
      shape != nullptr && collidable->getShape() != nullptr && collidable->getShape()->getType() == HK_SHAPE_MOPP
          ? hit.m_shapeKeys[1]
          : hit.m_shapeKeys[0];
  const KZMaterial* material = Havok::CollisionFilter::GetMaterial(collidable, key);
  std::uint32_t surface = material != nullptr ? static_cast<std::uint32_t>(material->m_materialType) : 1u;
  // On a sentient with the no-blood flag these two surfaces become 1, the same surface that a hit
  // without a material gets.
  if (surface == 100 || surface == 101) {
    if (const Sentient* s = AsSentient(entity); s != nullptr && (s->m_GameplayFlags & Modules::SENTIENT_FLAG_NO_BLOOD) != 0)
      surface = 1;
  }
  std::uint32_t location = 0;
  if (entity != nullptr)
    location = entity->GetEmitterLocation();
  else if (material != nullptr)
    location = (static_cast<std::uint32_t>(material->m_materialFlags) & kMaterialFlagEmitterInterior) != 0 ? 2u : 1u;
  const unsigned int layer = Havok::CollisionFilter::GetLayer(collidable->getCollisionFilterInfo());
  // Must stay after the material and blood choices, because the window layer overrides both.
  if (layer == Havok::LAYER_WINDOW) surface = kSurfaceWindow;

  const Modules::ImpactSurfaceMatrix* ism = Modules::ImpactSurfaceMatrix::GetSingletonPtr();
  const Common::guid128_t* effect = ism != nullptr ? ism->GetVFX(impactName, surface, 0) : nullptr;
  if (effect == nullptr) return;
  const auto report = [&](const char* where) {
    if (effect->IsClear()) return;
    Framework::SimManager::ReportChannel().Print("BulletAttack: impact %08X-%08X-%08X-%08X of \"%s\" on surface %u, %s\n",
                                                 effect->m_data[0], effect->m_data[1], effect->m_data[2],
                                                 effect->m_data[3], impactName, surface, where);
  };

  ZwMatrixTag m;
  m.at = ToV3(hit.m_normal);
  // Builds a frame around the normal. A normal of (0,0,1) gives right (-1,0,0) and up (0,1,0). For
  // a floor or ceiling the cross product vanishes, so the fixed x axis is used instead of dividing
  // by zero.
  ZwV3d right = Cross(m.at, ZwV3d{0.0f, 1.0f, 0.0f});
  const float len = std::sqrt(Dot(right, right));
  right = len > 1.1920929e-07f && std::isfinite(len) ? Scale(right, 1.0f / len) : ZwV3d{1.0f, 0.0f, 0.0f};
  m.right = right;
  m.up = Cross(right, m.at);
  // Lifts the effect slightly off the surface along the normal.
  m.pos = Add(end, Scale(m.at, 0.01f));

  const bool decals = layer == Havok::LAYER_WORLD || layer == Havok::LAYER_VEHICLE_BODY;
  const bool parts = layer != Havok::LAYER_WORLD;
  // Off the world, a hit on a part of a metamodel instance rides on that
  // instance as a sibling part.
  if (parts) {
    if (auto* hitPart = static_cast<Framework::MetaModelInstance::Part*>(Havok::GetMetaModelInstancePart(collidable))) {
      Fulgor::VFXContextPtr context(new ImpactContext(entity, decals, parts));
      Framework::MetaModelInstance& instance = hitPart->GetInstance();
      auto* part = new (std::nothrow)
          Framework::VFXPart(instance, Fulgor::VFXGUID(*effect), &m, location + 1, context.Get());
      // On success the instance keeps the part and this function must not delete it. If the part
      // could not be made or added, it is deleted here, which does nothing for null, and the free
      // effect below takes its place.
      if (part != nullptr && instance.AddPartAsSibling(hitPart, part)) {
        report("on the model part hit");
        return;
      }
      delete part;
    }
  }
  Fulgor::VFXHandle fx = Fulgor::Create_ByGuid(Fulgor::VFXGUID(*effect), m, location, 0, Fulgor::VFXParent());
  if (fx.IsEmpty()) return;
  report("free");
  GiveContext(fx, new ImpactContext(entity, decals, parts));
}

// Casts the whole segment against each window's shape in that window's own space and keeps the
// nearest hit. An entity that is not a car, or a car whose windows are all missed, gives false and
// leaves the hit to the caller.
bool BulletAttack::TestCarWindowHit(Entity* entity, const ZwV3d& start, const ZwV3d& rayEnd, const ZwV3d&,
                                    const char* impactName) {
  auto* car = entity != nullptr ? Framework::_QueryInterface<Vehicles::WhiteboxCar>(entity, Vehicles::WhiteboxCar::kClassId)
                                : nullptr;
  if (car == nullptr) return false;
  const hkRigidBody* chassis = car->GetChassis();
  constexpr int kMaxWindows = Vehicles::WhiteboxCar::MAX_NUM_WINDOW_SHAPES;
  const int windows = car->m_numWindows < kMaxWindows ? car->m_numWindows : kMaxWindows;
  if (windows < car->m_numWindows)
    ReportLimitOnce(s_reportedCarWindows, "a car's windows", static_cast<std::uint32_t>(car->m_numWindows),
                    static_cast<std::uint32_t>(kMaxWindows));
  int best = -1;
  hkShapeRayCastOutput bestHit;
  hkTransform bestFrame;
  for (int i = 0; i < windows; ++i) {
    const hkCachingShapePhantom* phantom = car->m_pWindowPhantom[i];
    if (phantom == nullptr || phantom->getCollidable()->getShape() == nullptr) continue;
    hkTransform frame;
    frame.setIdentity();
    // With both bodies present the window's transform is taken as relative to the chassis, so the
    // product puts it in the world; otherwise the phantom's own transform serves.
    if (chassis != nullptr && car->m_pWindow[i] != nullptr) {
      hkTransform chassisFrame, windowFrame;
      chassis->getTransform(chassisFrame);
      car->m_pWindow[i]->getTransform(windowFrame);
      frame.setMul(chassisFrame, windowFrame);
    } else {
      frame = phantom->getTransform();
    }
    // A shape is cast against in its local space, so both ends of the segment are taken there by
    // the inverse frame. Rotation and translation do not change the fraction, which is why
    // fractions from different windows can be compared.
    hkTransform inverse;
    inverse.setInverse(frame);
    hkShapeRayCastInput input;
    inverse.transformPosition(hkVector4(start.x, start.y, start.z, 1.0f), input.m_from);
    inverse.transformPosition(hkVector4(rayEnd.x, rayEnd.y, rayEnd.z, 1.0f), input.m_to);
    hkShapeRayCastOutput out;
    // The test for best < 0 takes the first hit without reading bestHit, which holds no result
    // until then.
    if (phantom->getCollidable()->getShape()->castRay(input, out) && (best < 0 || out.m_hitFraction < bestHit.m_hitFraction)) {
      best = i;
      bestHit = out;
      bestFrame = frame;
    }
  }
  if (best < 0) return false;
  const ZwV3d pos = Add(start, Scale(Sub(rayEnd, start), bestHit.m_hitFraction));
  hkVector4 normal;
  // The normal came back in the window's space, and GenerateImpact expects it in the world. Only
  // the rotation applies, because a direction has no position.
  bestFrame.getRotation().multiplyVector(bestHit.m_normal, normal);
  bestHit.m_normal = normal;
  const hkCollidable* collidable = car->m_pWindowPhantom[best]->getCollidable();
  GenerateImpact(impactName, collidable, bestHit, pos, Havok::GetEntity(collidable), collidable->getShape());
  return true;
}

}  // namespace TULM::WeaponUtils
