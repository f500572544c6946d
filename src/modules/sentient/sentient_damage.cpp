// A sentient's damage, health and bruising: the rules every hit goes
// through (immunity, blocking, death, the damage-over-time window that
// decides stuns, knock-outs and kneeling, burning and electrocution,
// face-to-face pressure, the regeneration ceiling), the continuous damage of
// fire and electricity and the bruise kept in the character's clump.
#include <cmath>

#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/shader_parameter_clump_plugin.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/npc/state_machines/fall_sm.h"
#include "modules/hud/target_panel.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/sentient/sentient.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

using WeaponUtils::DamageData;
using WeaponUtils::DamageLevel;
using WeaponUtils::DamageType;

namespace {

// Behaviour flags of the damage rules.
constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorBlockBroken = 13;
constexpr int kBehaviorBlockHeavy = 34;
constexpr int kBehaviorDamageForced = 59;
constexpr int kBehaviorBruised = 63;
constexpr int kBehaviorNoFireChatter = 68;
constexpr int kBehaviorElectrocuted = 74;
// Character flags the damage rules set.
constexpr std::uint32_t kCharStunned = 0x2;
constexpr std::uint32_t kCharKnockedOut = 0x4;
constexpr std::uint32_t kCharKneeling = 0x8 | 0x10;
constexpr std::uint32_t kCharBeatenInView = 0x10000;
// Chatter events.
constexpr std::uint32_t kChatterPunchTarget = 2;
constexpr std::uint32_t kChatterKilledTarget = 4;
constexpr std::uint32_t kChatterDeath = 20;
constexpr std::uint32_t kChatterKilledFriend = 57;
constexpr std::uint32_t kChatterOnFire = 94;
constexpr std::uint32_t kChatterDeathByPunch = 107;
constexpr std::uint32_t kChatterDeathByBullet = 108;
constexpr std::uint32_t kChatterPressureGreyGloveAttack = 176;
// The chatter flags of pressure lines.
constexpr std::uint32_t kChatterFlagsPressure = 100;
// In the stored hit: the inflicting NPC was targeting this character.
constexpr std::uint32_t kFlagTargetOfInflictor = 0x1;
// The damage-over-time ring.
constexpr std::uint32_t kBucketSpan = 2500;
// In milliseconds, and equal to five buckets of 2500, so the ring spans the whole window; change
// the three constants together.
constexpr std::uint32_t kAccumulationWindow = 12500;
constexpr std::uint32_t kNumBuckets = 5;
// Seconds without a blocked hit that restart the block's damage table.
constexpr float kBlockTableReset = 3.0f;

Sentient* AsSentient(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) : nullptr;
}
NPC* AsNPC(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<NPC>(entity, NPC::kInterfaceId) : nullptr;
}
Player* AsPlayer(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<Player>(entity, Player::kInterfaceId) : nullptr;
}
// A null entity is not a player, so ProcessDamage can pass a missing inflictor straight in.
bool IsPlayer(const Framework::Entity* entity) { return AsPlayer(const_cast<Framework::Entity*>(entity)) != nullptr; }

// The character of the player's passive pressure meter, null without one.
const NPC* PassivePressureMeterNPC(Player& player) {
  const auto* sm = static_cast<const PlayerActionableTargetSM*>(
      player.m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
  return sm != nullptr ? sm->GetPassivePressureMeterNPC() : nullptr;
}

// The result points into the clump's own parameter data, so writing through it changes the stored
// bruise. It is null without a clump.
float* BruiseSlot(Framework::Entity& entity) {
  ZpClump* clump = entity.GetClump();
  return clump != nullptr ? ShaderParams::Runtime::ShaderParameterClumpPlugin_GetBruise(clump) : nullptr;
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The current game hour, false without a time-of-day manager.
bool GameHour(std::int32_t& hour) {
  // On failure the caller's hour is left untouched.
  TimeOfDayManager* tod = TimeOfDayManager::GetSingletonPtr();
  if (tod == nullptr) return false;
  TimeOfDayManager::GameTime now;
  tod->GetGameTime(&now);
  hour = now.iHour;
  return true;
}

}  // namespace

bool Sentient::IsImperviousTo(const Framework::Entity* entity) const {
  // Group id 0 means no immunity is configured. A missing group manager or an unknown group also
  // leaves the character vulnerable.
  if (entity == nullptr || m_imperviousToGroups == 0) return false;
  const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return false;
  const int handle = groups->FindGroupHandleFromGroupID(m_imperviousToGroups);
  return handle >= 0 && groups->IsGroupMember(*entity, handle);
}

// Changes d in place: immunity and blocking cut the amount before it is taken from health, and the
// later rules all read the reduced value. A hit cut to zero still runs through those rules, so
// chatter, notices and statistics can follow from it. A character already at zero health skips
// everything but the final reset of the regeneration ceiling.
void Sentient::ProcessDamage(std::uint32_t simTime, DamageData& d) {
  const bool forced = GetBehaviorFlag(kBehaviorDamageForced);
  Framework::Entity* inflictor = d.m_inflictor.Get();
  Sentient* attacker = AsSentient(inflictor);
  const std::uint32_t mask = d.GetDamageMask();

  // The forced flag overrides both invulnerability and group immunity, but not the blocking rules
  // further down.
  if ((m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) != 0 && !forced) d.m_amount = 0.0f;
  if (inflictor != nullptr && IsImperviousTo(inflictor) && !forced) d.m_amount = 0.0f;
  // A negative amount would heal through the subtraction below.
  if (d.m_amount < 0.0f) d.m_amount = 0.0f;

  if (m_health > 0.0f) {
    // The block table works in seconds while simTime is in milliseconds, hence the factor. This
    // has to run before SetHealth, since it lowers the amount.
    if (GetBehaviorFlag(kBehaviorBlocking) || GetBehaviorFlag(kBehaviorBlockHeavy))
      CalculateBlockDamage(0.001f * static_cast<float>(simTime), d);

    // Attacker notices and the violence statistics.
    ViolenceTracking* violence = ViolenceTracking::GetSingletonPtr();
    if (attacker != nullptr && d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) {
      attacker->SendMsgWithSelfAsData(attacker->m_hitSomeoneTarget);
      // No punch line at a character held in a strangle. The player says
      // his only at the passive pressure meter's character.
      if (!(GetGrabbee() == this && IsBeingStrangled())) {
        if (Player* player = AsPlayer(attacker)) {
          // For a player, the victim must be the very character shown by the passive pressure
          // meter; other attackers speak on each punch that gets this far.
          if (PassivePressureMeterNPC(*player) == this)
            attacker->PlayChatterEvent(kChatterPunchTarget, kChatterVoiceFlag40, VoiceoverStatusCallbackFunctor());
        } else {
          attacker->PlayChatterEvent(kChatterPunchTarget, 0, VoiceoverStatusCallbackFunctor());
        }
      }
      if (violence != nullptr)
        violence->CountHandToHandEngagementFrame(attacker, attacker->m_familyType, this, m_familyType);
    } else if (attacker != nullptr &&
               (d.m_type == WeaponUtils::DAMAGE_TYPE_GUN || (mask & DamageData::kMaskFire) != 0 ||
                d.m_type == WeaponUtils::DAMAGE_TYPE_BURN || d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION)) {
      // Counted only for a victim outside the innocent family and with the player on one side;
      // fights among NPCs leave these figures alone.
      if (violence != nullptr && m_familyType != FAMILY_TYPE_INNOCENT && (IsPlayer(attacker) || IsPlayer(this))) {
        if (IsPlayer(attacker))
          violence->CountGunshotsFromPlayer(1);
        else
          violence->CountGunshotsFromNPCs(attacker->m_familyType, 1);
      }
    } else if (inflictor == nullptr && d.m_type == WeaponUtils::DAMAGE_TYPE_FIRE &&
               m_familyType == FAMILY_TYPE_VANTORRE && !IsPlayer(this)) {
      // Fire that nobody inflicted does no harm to NPCs of this family. The test is on the exact
      // type, so burn damage is not cancelled here.
      d.m_amount = 0.0f;
    }

    SetHealth(m_health - d.m_amount);
    // A non-lethal hit of 25 on 10 health leaves 1, so the death branch below is skipped, though
    // the knock-out test can still succeed.
    if ((d.m_damageFlags.mFlags & DamageData::kFlagNonLethal) != 0 && m_health <= 0.0f) SetHealth(1.0f);

    // Health was above zero on entry, so this branch handles the hit that kills and does not
    // repeat for hits on a body.
    if (m_health <= 0.0f) {
      if (attacker != nullptr) {
        attacker->SendMsgWithSelfAsData(attacker->m_killedTargetTarget);
        attacker->PlayChatterEvent(kChatterKilledTarget, 0, VoiceoverStatusCallbackFunctor());
        Player* player = AsPlayer(attacker);
        const NPC* victim = AsNPC(this);
        if (player != nullptr && victim != nullptr && player->IsNPCFriendOfF2FTarget(victim))
          attacker->PlayChatterEvent(kChatterKilledFriend, kChatterVoiceFlag40, VoiceoverStatusCallbackFunctor());
      }
      // No death cry in a fall: the fall has its own voice.
      if (m_smTree.FindStateMachine(FallSM::kStateMachineID) == nullptr && m_burnVFXHandle.IsEmpty() &&
          m_FireLiteVFXHandle.IsEmpty() && !IsBeingStrangled() && !GetBehaviorFlag(kBehaviorElectrocuted)) {
        // Ongoing speech is cut first so that the death cry is not competing with it.
        StopChatter();
        const std::uint32_t cry = d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND ? kChatterDeathByPunch
                                  : d.m_type == WeaponUtils::DAMAGE_TYPE_GUN       ? kChatterDeathByBullet
                                                                                   : kChatterDeath;
        PlayChatterEvent(cry, kChatterStopFirst, VoiceoverStatusCallbackFunctor());
      }
      // Sent on every death handled here, whether or not a cry was played.
      SendMsgWithSelfAsData(m_deathTarget);
    }

    if (((mask & DamageData::kMaskFire) != 0 || d.m_type == WeaponUtils::DAMAGE_TYPE_BURN) &&
        !GetBehaviorFlag(kBehaviorNoFireChatter))
      PlayChatterEvent(kChatterOnFire, 0, VoiceoverStatusCallbackFunctor());

    // Copied after immunity and blocking, so the record holds the amount really applied. Later
    // changes to the record do not reach d.
    m_lastDamageRecord = d;

    // Registered before the sum is read, so that this punch counts towards its own stun test.
    // Other damage types never enter the ring from here.
    if (d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) RegisterDamageForDamageOverTime(d.m_amount, simTime);
    const float accumulated = GetAccumulatedDamage(simTime);

    const SentientSettings& s = m_sentientSettings;
    // A heavy block guards even with the broken flag set, while a plain block stops guarding once
    // broken. CalculateBlockDamage may have set that flag during this same hit.
    const bool guarded = GetBehaviorFlag(kBehaviorBlockHeavy) ||
                         (GetBehaviorFlag(kBehaviorBlocking) && !GetBehaviorFlag(kBehaviorBlockBroken));
    // The limits are fractions of initial health: 0.25 of 200 puts the line at 50, and exactly 50
    // counts. A guarded character in this range gets neither the knock-out nor the kneeling below,
    // because the branches exclude each other.
    if (m_health <= s.m_knockOutPercentage * m_initialHealth) {
      if (!guarded) m_characterFlags.mFlags |= kCharKnockedOut;
    } else if (m_health < s.m_kneelPercentage * m_initialHealth) {
      if (!guarded) {
        // Kneeling replaces a stun, yet the stun rule that follows may set the flag again if the
        // posture is still 0.
        m_characterFlags.mFlags = (m_characterFlags.mFlags | kCharKneeling) & ~kCharStunned;
        TriggerFellToKneesTarget();
      }
    }

    // The sum over the window decides, not the single punch: two punches of 10 close together
    // reach a threshold of 20. Guarding is not considered here.
    if (accumulated >= s.m_stunThreshold && m_posture == 0 && d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) {
      TriggerStunTarget();
      m_characterFlags.mFlags |= kCharStunned;
    }

    // Fire and electricity.
    const auto ignite = [&](float proximity, const guid128_t& guid, Fulgor::VFXHandle& handle) {
      const ZwV3d here = GetPosition();
      ZwV3d delta{d.m_origin.x - here.x, d.m_origin.y - here.y, d.m_origin.z - here.z};
      const float distance = ZwV3dLength(&delta);
      // Measured from the origin of the hit; a distance equal to the proximity still ignites. A
      // hit that immunity or blocking cut to zero cannot set the character alight.
      if (distance > proximity || d.m_amount <= 0.0f || guid == guid128_t{0, 0, 0, 0}) return;
      // A filled handle is also the burning state: ProcessBurnDamage and ProcessFireLiteDamage
      // deal damage as long as theirs is not empty.
      handle = Fulgor::Create_ByGuid(Fulgor::VFXGUID(guid), *GetMatrix(), GetEmitterLocation(), 0, this, 0, nullptr);
      ReportChannel().Print("Sentient %08x: catches fire\n", GetUID());
      if (NPC* npc = AsNPC(this))
        npc->m_decisionMaking.ReportStimulus(npc, NPCDecisionMaking::STIMULUS__ON_FIRE, GetFirstPlayer());
    };
    // An empty handle is required so a second hit does not overwrite the running effect and lose
    // its handle.
    if ((mask & DamageData::kMaskFire) != 0 && m_burnVFXHandle.IsEmpty())
      ignite(m_burnProximity, m_burnVFXguid, m_burnVFXHandle);
    // Tested after the full fire, so a hit carrying both masks does not add the lite effect once
    // the burn has started.
    if ((mask & DamageData::kMaskFireLite) != 0 && m_burnVFXHandle.IsEmpty() && m_FireLiteVFXHandle.IsEmpty())
      ignite(m_FireLiteProximity, m_FireLiteVFXguid, m_FireLiteVFXHandle);
    if ((mask & DamageData::kMaskElectrocution) != 0 && !GetBehaviorFlag(kBehaviorElectrocuted) && d.m_amount > 0.0f) {
      if (AsNPC(this) != nullptr) PlayChatterEvent(kChatterOnFire, kChatterStopFirst, VoiceoverStatusCallbackFunctor());
      // Set before the pressure rules, which read it, and it is also what keeps
      // ProcessElectrocutionDamage going. While it is set, further electric hits do not repeat the
      // cry.
      SetBehaviorFlag(kBehaviorElectrocuted, true);
    }

    // Face-to-face pressure: a grey-glove hit's share of the amount, by the
    // pressure settings of the NPC involved (none: no pressure).
    const auto pressureOf = [&](const NPC* npc) {
      const F2FPressureSettings* settings = npc != nullptr ? npc->GetF2FPressureSettings() : nullptr;
      // Uses the amount left after blocking: a share of 0.5 and a hit of 10 give 5 pressure.
      return settings != nullptr ? settings->m_F2FPressureGreyGloveAttackHit * d.m_amount : 0.0f;
    };
    NPC* npcInflictor = AsNPC(inflictor);
    NPC* self = AsNPC(this);
    if (IsPlayer(this)) {
      // An NPC that punches the player relieves its own pressure, by its own settings.
      if (npcInflictor != nullptr && d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND)
        npcInflictor->DecreasePressure(pressureOf(npcInflictor), true);
    } else if (self != nullptr && IsPlayer(inflictor)) {
      ApplyPlayerInViewPressureData inView;
      inView.m_pVictim = this;
      inView.m_Location = GetPosition();
      inView.m_isInside = IsInside() ? 1 : 0;
      if (m_health <= 0.0f) {
        inView.m_pressureType = KILL_IN_VIEW;
        PXD::SendMsg(NPC::iMsgApplyPlayerInViewPressure, &inView);
      } else if (m_health / m_initialHealth <= 0.5f && (m_characterFlags.mFlags & kCharBeatenInView) == 0) {
        // The flag below latches this, so only the first player hit that leaves half of the
        // initial health or less reports it. A kill takes the branch above instead.
        inView.m_pressureType = BEATEN_IN_VIEW;
        PXD::SendMsg(NPC::iMsgApplyPlayerInViewPressure, &inView);
        m_characterFlags.mFlags |= kCharBeatenInView;
      }
      // TakeDamage sets this flag for callers who do not want a hit to count as a grey-glove
      // attack.
      if (d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND &&
          (d.m_damageFlags.mFlags & DamageData::kFlagNoFaceToFace) == 0) {
        self->TestWeakSpot(WEAK_SPOT_USE_H2H);
        self->IncreasePressure(pressureOf(self), true, true);
        if (!IsBeingStrangled() && self->CanPlayPressureChatter())
          PlayChatterEvent(kChatterPressureGreyGloveAttack, kChatterFlagsPressure, VoiceoverStatusCallbackFunctor());
      }
    } else if (!IsPlayer(this) && !IsPlayer(inflictor)) {
      // Damage without an inflictor comes this way too. An electrocuted NPC held by a living
      // player gains pressure in proportion to the damage, as if the player had struck it.
      if (GetBehaviorFlag(kBehaviorElectrocuted)) {
        Sentient* grabber = GetGrabber();
        if (self != nullptr && m_health > 0.0f && grabber != nullptr && !grabber->IsDead() && IsPlayer(grabber))
          self->IncreasePressure(pressureOf(self), true, true);
      } else if (npcInflictor != nullptr) {
        // Written to the stored record because d was already copied. The bit is cleared as well as
        // set, so a value carried in by the message cannot survive.
        if (npcInflictor->m_EOITarget == this)
          m_lastDamageRecord.m_damageFlags.mFlags |= kFlagTargetOfInflictor;
        else
          m_lastDamageRecord.m_damageFlags.mFlags &= ~kFlagTargetOfInflictor;
      }
    }

    // The ceiling stays at most the pain threshold above current health. With a threshold of 30
    // and a ceiling of 100, dropping to 60 health lowers it to 90, so heavy damage is never fully
    // regenerated.
    if (m_regenHealth - m_health > s.m_painThreshold) m_regenHealth = m_health + s.m_painThreshold;
  }
  if (m_health <= 0.0f) m_regenHealth = 0.0f;
}

// Takes t in seconds. The hit count selects the absorption entry for the present hit and is raised
// only afterwards, so the first hit of a series uses entry 0.
void Sentient::CalculateBlockDamage(float t, DamageData& d) {
  BlockDamage& b = m_blockDamage;
  // Only the table index restarts after the pause; the count towards breaking the block carries
  // on.
  if (t > b.m_lastBlockedTime + kBlockTableReset) b.m_numHits = 0;
  b.m_lastBlockedTime = t;
  const SentientSettings& s = m_sentientSettings;
  const auto towardsBreak = [&](int n) {
    b.m_numHitsTowardsBlockBreak = static_cast<std::uint8_t>(b.m_numHitsTowardsBlockBreak + n);
    // A heavy hit adds 2 and can overshoot the limit, hence the comparison; the excess is dropped
    // when the count restarts.
    if (b.m_numHitsTowardsBlockBreak >= s.m_numberOfBlocksTuner) {
      b.m_numHitsTowardsBlockBreak = 0;
      SetBehaviorFlag(kBehaviorBlockBroken, true);
    }
  };
  const auto reduce = [&] {
    // The table entry is the share absorbed, scaled by the tuner: 10 damage with entry 0.8 and
    // tuner 0.5 becomes 6. A product above 1 would turn the amount negative, so it is floored at
    // zero.
    const float amount = d.m_amount - s.m_blockDamageAbsorbTuner * d.m_amount * b.m_punchBlockDamage[b.m_numHits];
    d.m_amount = amount > 0.0f ? amount : 0.0f;
  };
  bool counted = true;
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) {
    b.m_isHit = 1;
    if (d.m_level >= WeaponUtils::DAMAGE_LEVEL_HEAVY) {
      // A heavy block stops a heavy punch completely, restarts the table and leaves the hit
      // uncounted.
      if (GetBehaviorFlag(kBehaviorBlockHeavy)) {
        b.m_numHits = 0;
        d.m_amount = 0.0f;
        counted = false;
      } else {
        towardsBreak(2);
        reduce();
      }
    } else {
      // Light punches wear down a plain block only; the heavy block flag alone does not add to the
      // count.
      if (GetBehaviorFlag(kBehaviorBlocking)) towardsBreak(1);
      reduce();
    }
  }
  if (counted) {
    const int hits = b.m_numHits + (d.m_level >= WeaponUtils::DAMAGE_LEVEL_HEAVY ? 2 : 1);
    // Entry 5 is the highest index used, so the table needs at least six entries. A heavy hit at 4
    // would give 6 and is held at 5.
    b.m_numHits = static_cast<std::uint8_t>(hits >= 6 ? 5 : hits);
  }
  // Anything but a punch breaks the block at once and is not reduced.
  if (d.m_type != WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND) {
    SetBehaviorFlag(kBehaviorBlockBroken, true);
  } else if (const Sentient* attacker = AsSentient(d.m_inflictor.Get());
             attacker != nullptr && attacker->GetBehaviorFlag(kBehaviorItemDrawn)) {
    // A punch from such an attacker was already reduced above; the break takes effect from the
    // guard test onwards.
    SetBehaviorFlag(kBehaviorBlockBroken, true);
  }
}

void Sentient::RegisterDamageForDamageOverTime(float amount, std::uint32_t simTime) {
  TimestampBucket& newest = m_timestampBuckets[m_currentBucket];
  // The timestamp is that of the bucket's first hit and is not refreshed: hits at 10000 and 12000
  // share a bucket, one at 12500 opens the next. Unsigned subtraction keeps the age right when the
  // millisecond clock wraps.
  if (simTime - newest.timestamp < kBucketSpan) {
    newest.damageAccumulated += amount;
    return;
  }
  // With the ring full, this step lands on the oldest bucket and overwrites it.
  m_currentBucket = (m_currentBucket + 1) % kNumBuckets;
  m_timestampBuckets[m_currentBucket] = TimestampBucket{simTime, amount};
}

float Sentient::GetAccumulatedDamage(std::uint32_t simTime) const {
  float total = 0.0f;
  std::uint32_t i = m_currentBucket % kNumBuckets;
  for (std::uint32_t n = 0; n < kNumBuckets; ++n) {
    const TimestampBucket& b = m_timestampBuckets[i];
    // The walk goes from newest to oldest, so the first expired bucket ends it. Age counts from
    // the bucket's first hit: at 22500 a bucket opened at 10000 is out, along with a hit it took
    // at 12000.
    if (simTime - b.timestamp >= kAccumulationWindow) break;
    total += b.damageAccumulated;
    i = (i + kNumBuckets - 1) % kNumBuckets;
  }
  return total;
}

void Sentient::ClearDamageOverTime() {
  for (TimestampBucket& b : m_timestampBuckets) b = TimestampBucket{};
  m_currentBucket = 0;
}

// Builds a hit record and calls ProcessDamage directly, without a message, so all immunity and
// block rules still apply.
void Sentient::TakeDamage(float amount, DamageType type, Framework::Entity* inflictor, bool bConsiderNotAsGreyGlove) {
  if (m_health <= 0.0f) return;
  if (amount < 0.0f) amount = 0.0f;
  DamageData d;
  d.m_amount = amount;
  d.m_type = type;
  d.m_time = Time::g_simTimeElapsedMSec;
  d.m_boneHit = m_lumbarBoneInfo.m_word & 0x3FFFFFFFu;
  if (bConsiderNotAsGreyGlove) d.m_damageFlags.mFlags |= DamageData::kFlagNoFaceToFace;
  // Without an inflictor the hit originates at the character itself, which makes the distance in
  // the fire test zero.
  const ZwV3d where = inflictor != nullptr ? inflictor->GetPosition() : GetPosition();
  d.m_inflictorLocation = where;
  d.m_origin = where;
  if (inflictor != nullptr) d.m_inflictor = inflictor;
  // Judged on the raw amount, before immunity or blocking; an amount exactly equal to health is
  // still medium.
  d.m_level = amount > GetHealth() ? WeaponUtils::DAMAGE_LEVEL_MAX : WeaponUtils::DAMAGE_LEVEL_MEDIUM;
  ProcessDamage(Time::g_simTimeElapsedMSec, d);
}

void Sentient::ForceKill(DamageType type, Framework::Entity* inflictor) {
  if (m_health <= 0.0f) return;
  // At 50 health this deals 200, so a block that absorbs three quarters still leaves the 50 needed
  // to kill. Invulnerability can still cancel it.
  TakeDamage(4.0f * m_health, type, inflictor, true);
}

void Sentient::RegenerateHealth() {
  const float h = GetHealth();
  // Health climbs only to the ceiling set by past damage, and a dead character does not recover.
  if (h < m_regenHealth && h < m_initialHealth && h > 0.0f) {
    const float next = h + GetFrameTime() * m_sentientSettings.m_regHealthPerSec;
    SetHealth(next < m_regenHealth ? next : m_regenHealth);
  }
}

namespace {

// One frame of continuous damage to the character's own handler.
void SelfDamage(Sentient& s, float amount, DamageType type) {
  // Here invulnerability holds even when damage is forced, unlike in ProcessDamage.
  if ((s.m_GameplayFlags & SENTIENT_FLAG_ISINVULNERABLE) != 0 || !s.IsDamageable()) return;
  DamageData d;
  d.m_amount = amount;
  d.m_type = type;
  d.m_level = WeaponUtils::DAMAGE_LEVEL_MEDIUM;
  d.m_inflictorLocation = s.GetPosition();
  d.m_origin = d.m_inflictorLocation;
  d.m_boneHit = 0;
  d.m_time = Time::g_simTimeElapsedMSec;
  // The record is a local, so a receiver has to copy whatever it wants to keep.
  PXD::CEventHandler::SendMsgToEventHandler(WeaponUtils::iMsgDamage, &s, static_cast<PXD::IMsgData*>(&d));
}

}  // namespace

// The damage setting is per second: 5 at a frame time of 0.02 gives 0.1. It must therefore run
// once per frame.
void Sentient::ProcessBurnDamage() {
  if (!m_burnVFXHandle.IsEmpty())
    SelfDamage(*this, m_BurnDamage * GetFrameTime(), WeaponUtils::DAMAGE_TYPE_BURN);
}

void Sentient::ProcessFireLiteDamage() {
  if (!m_FireLiteVFXHandle.IsEmpty())
    SelfDamage(*this, m_FireLiteDamage * GetFrameTime(), WeaponUtils::DAMAGE_TYPE_FIRELITE);
}

void Sentient::ProcessElectrocutionDamage() {
  if (GetBehaviorFlag(kBehaviorElectrocuted))
    SelfDamage(*this, m_ElectrocutionDamage * GetFrameTime(), WeaponUtils::DAMAGE_TYPE_ELECTROCUTION);
}

void Sentient::SetBruise(float amount) {
  float* slot = BruiseSlot(*this);
  if (slot == nullptr) return;
  const float v = Clamp01(amount);
  // The flag mirrors a bruise above zero and lets HealBruising skip unbruised characters. Without
  // a bruise slot neither flag nor hour changes.
  SetBehaviorFlag(kBehaviorBruised, v > 0.0f);
  std::int32_t hour = 0;
  // Storing the hour restarts the healing interval, so a fresh bruise does not fade before the
  // hour changes.
  if (GameHour(hour)) m_BruiseRegenHour = hour;
  *slot = v;
}

float Sentient::GetBruiseAmount() const {
  const float* slot = BruiseSlot(const_cast<Sentient&>(*this));
  return slot != nullptr ? *slot : 0.0f;
}

void Sentient::AddBruise(float delta) {
  // Delta may be negative; SetBruise clamps the sum to the range 0 to 1.
  if (BruiseSlot(*this) != nullptr) SetBruise(GetBruiseAmount() + delta);
}

void Sentient::HealBruising() {
  std::int32_t hour = 0;
  // One step per observed change of hour, since SetBruise stores the new one. A bruise of 0.5 with
  // a step of 0.1 drops to 0.4, even if the clock jumped from 14 to 17.
  if (GetBehaviorFlag(kBehaviorBruised) && GameHour(hour) && hour != m_BruiseRegenHour) AddBruise(-m_BruiseRegenPerc);
}

void Sentient::SetBruiseOnIGCActorClump(ZpClump* clump, float amount) {
  if (clump == nullptr) return;
  // Only the given clump's slot is written; the bruised flag and healing hour of the character
  // stay as they are.
  if (float* slot = ShaderParams::Runtime::ShaderParameterClumpPlugin_GetBruise(clump)) *slot = Clamp01(amount);
}

}  // namespace TULM::Modules
