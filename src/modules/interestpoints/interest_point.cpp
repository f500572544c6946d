/*
 * Works out where a point of interest lies, who can see it, what it weighs and how long a glance
 * at it lasts. The constructor used fixes the kind of point: standing free, attached to an entity,
 * or random. IsPointVisible takes the place of an attached point from GetWorldPosition, then tests
 * distance, type and direction in turn. A random point skips those three tests and has no useful
 * place until InitializeLocalInterestPoint writes one into the translation. The attached entity is
 * held weakly, so it is fetched again at each use and may be null.
 */
#include "modules/interestpoints/interest_point.h"

#include "engine/core/random.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr float kRandomRadius = 20.0f;
constexpr float kRandomDistance = 20.0f;
// These three are indices for GetBehaviorFlag and must agree with the numbering the characters
// use.
constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorPressed = 36;
constexpr int kBehaviorInterestPointsForced = 37;
// At full respect the factor is multiplied by 1 + 40 = 41.
constexpr float kRespectWeight = 40.0f;

// The engine's random integer as a fraction in [0, 1).
float EngineFraction() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }

// A null entity gives null, so callers can pass the result of a weak pointer straight in and test
// once.
template <typename T>
T* As(Framework::Entity* entity) {
  return entity != nullptr ? Framework::_QueryInterface<T>(entity, T::kInterfaceId) : nullptr;
}

}  // namespace

InterestPoint::InterestPoint(const ZwV3d& translation, const ZwV3d& direction, float radius, float factor,
                             bool hasDirection)
    : m_translation(translation),
      m_interestDirection(direction),
      m_radius(radius),
      m_interestFactor(factor),
      m_flags(hasDirection ? kFlagHasDirection : 0u),
      m_maxTime(1.0f) {}

InterestPoint::InterestPoint(Framework::Entity* entity, const ZwV3d& positionOffset, float interestRadius,
                             float interestFactor, bool hasDirection)
    : m_pAttachedEntity(entity),
      m_translation(positionOffset),
      m_radius(interestRadius),
      m_interestFactor(interestFactor),
      m_flags(hasDirection ? kFlagHasDirection : 0u),
      m_maxTime(1.0f) {}

// The radius is stored but never limits who sees the point, because visibility returns true for
// this type before measuring distance. Glances last between 1 and 2, against 0 to 1 for the other
// two kinds.
InterestPoint::InterestPoint(float factor)
    : m_radius(kRandomRadius),
      m_interestFactor(factor),
      m_minTime(1.0f),
      m_maxTime(2.0f),
      m_type(kTypeRandom) {}

// The base is built fresh, not copied, so safe pointers aimed at the source stay with the source.
// The members start from their defaults and are then filled by the assignment.
InterestPoint::InterestPoint(const InterestPoint& other) : SafeObj() { *this = other; }

// A field added to the class must be added here too, since copying also goes through this list and
// would otherwise silently leave the default.
InterestPoint& InterestPoint::operator=(const InterestPoint& other) {
  if (this == &other) return *this;
  m_pAttachedEntity = other.m_pAttachedEntity.Get();
  m_bone = other.m_bone;
  m_translation = other.m_translation;
  m_interestDirection = other.m_interestDirection;
  m_radius = other.m_radius;
  m_interestFactor = other.m_interestFactor;
  m_flags = other.m_flags;
  m_minTime = other.m_minTime;
  m_maxTime = other.m_maxTime;
  m_type = other.m_type;
  return *this;
}

void InterestPoint::SetBoneInfo(const char* bone) {
  Framework::Entity* entity = m_pAttachedEntity.Get();
  const Sentient* sentient =
      entity != nullptr ? Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId) : nullptr;
  Framework::BoneInfo info{};
  if (bone != nullptr && sentient != nullptr && sentient->GetBoneInfo(bone, info) &&
      Sentient::HasBone(info)) {
    // Just the pointer is kept, and copies of the point share it, so the string must outlive the
    // point and its copies.
    m_bone = bone;
    m_flags.mFlags |= kFlagFollowsBone;
    return;
  }
  m_bone = nullptr;
  m_flags.mFlags &= ~kFlagFollowsBone;
}

void InterestPoint::GetWorldPosition(ZwV3d& output) const {
  Framework::Entity* entity = m_pAttachedEntity.Get();
  if (entity == nullptr) {
    output = m_translation;
    return;
  }
  const Sentient* sentient = As<Sentient>(entity);
  if (sentient == nullptr) {
    const ZwV3d at = entity->GetPosition();
    output = ZwV3d{at.x + m_translation.x, at.y + m_translation.y, at.z + m_translation.z};
    return;
  }
  Framework::BoneInfo bone{};
  // A followed bone gives the position by itself and the offset is not added. If the lookup fails,
  // the point falls back to the eye position plus the offset.
  if ((m_flags.mFlags & kFlagFollowsBone) != 0 && m_bone != nullptr && sentient->GetBoneInfo(m_bone, bone)) {
    sentient->GetWorldBonePos(output, bone);
    return;
  }
  ZwV3d eyes;
  sentient->GetEyePosition(eyes);
  output = ZwV3d{eyes.x + m_translation.x, eyes.y + m_translation.y, eyes.z + m_translation.z};
}

bool InterestPoint::IsPointVisible(Sentient* pSentient) const {
  return pSentient != nullptr && IsPointVisible(pSentient, pSentient->GetPosition());
}

// The direction test still reads the matrix of pSentient, so the position passed in must belong to
// the same character.
bool InterestPoint::IsPointVisible(Sentient* pSentient, const ZwV3d& observerPosition) const {
  if (pSentient == nullptr) return false;
  Framework::Entity* entity = m_pAttachedEntity.Get();
  if (entity != nullptr) {
    // These two exclusions come before the random shortcut, so they hold for each type: nobody
    // glances at a point on himself, nor at one on a character whose in-vehicle flag is set.
    if (entity == static_cast<Framework::Entity*>(pSentient)) return false;
    const Sentient* attached = As<Sentient>(entity);
    if (attached != nullptr && attached->GetBehaviorFlag(kBehaviorInVehicle)) return false;
  }
  if (m_type == kTypeRandom) return true;
  // The distance first: it turns most points away, before the rules of the
  // type ask what the observer is (every test must pass, so the order does
  // not change the answer). A fixed point is at its translation.
  ZwV3d point = m_translation;
  if (entity != nullptr) GetWorldPosition(point);
  const ZwV3d d{point.x - observerPosition.x, point.y - observerPosition.y, point.z - observerPosition.z};
  // Squares are compared, which saves a root. The edge counts as inside: with radius 5, a point
  // exactly 5 away gives 25 > 25, which is false, so it stays.
  if (d.x * d.x + d.y * d.y + d.z * d.z > m_radius * m_radius) return false;
  switch (m_type) {
    // Both types admit the same observers; they differ only in GetInterestFactor.
    case kTypeNPCs:
    case kTypeRespected:
      if (As<NPC>(pSentient) == nullptr) return false;
      break;
    case kTypePressedNPCs: {
      const NPC* npc = As<NPC>(pSentient);
      if (npc == nullptr ||
          !(npc->GetBehaviorFlag(kBehaviorPressed) || npc->IsPressured() || npc->IsF2FCategoryBreakable()))
        return false;
      break;
    }
    case kTypeForcedPlayer: {
      if (As<Player>(pSentient) == nullptr || !pSentient->GetBehaviorFlag(kBehaviorInterestPointsForced)) return false;
      // The second flag is asked for only when the point sits on an NPC. On another entity, or on
      // none, the player's own flag is enough.
      const NPC* on = As<NPC>(entity);
      if (on != nullptr && !on->GetBehaviorFlag(kBehaviorInterestPointsForced)) return false;
      break;
    }
    default:
      break;
  }
  if ((m_flags.mFlags & kFlagHasDirection) == 0) return true;
  const ZwMatrix* m = pSentient->GetMatrix();
  const ZwV3d forward = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  // The observer must look against the point's direction. With direction (0, 0, 1), a character
  // looking along (0, 0, -1) gives -1 and sees it; one looking sideways gives 0 and does not.
  return m_interestDirection.x * forward.x + m_interestDirection.y * forward.y + m_interestDirection.z * forward.z <
         0.0f;
}

// A linear blend of the two times: with 1 and 2, a fraction of 0.25 gives 1.25.
float InterestPoint::GetRandomDuration() const { return m_minTime + (m_maxTime - m_minTime) * EngineFraction(); }

float InterestPoint::GetInterestFactor() const {
  if (m_type == kTypeRespected && As<Player>(m_pAttachedEntity.Get()) != nullptr) {
    const float max = NPC::GetMaxRespectLevel();
    // The check keeps the division away from zero. With a factor of 4 and half the maximum
    // respect, the result is 4 * (1 + 40 * 0.5) = 84.
    if (max > 0.0f) return m_interestFactor * (1.0f + kRespectWeight * NPC::GetPlayerRespectLevel() / max);
    // No maximum to share out: the base weight.
    Sentient::ReportChannel().Print("InterestPoint: maximum respect %g, factor unchanged\n", max);
  }
  return m_interestFactor;
}

// The point stores a single position, so calling this for a second observer moves it for the first
// one as well.
void InterestPoint::InitializeLocalInterestPoint(Sentient* observer) {
  if (m_type != kTypeRandom || observer == nullptr) return;
  // Both draws are made even without a frame, so the sequence stays the same.
  const float h = 2.0f * EngineFraction() - 1.0f;
  const float v = 0.2f + 0.6f * EngineFraction();
  const ZwMatrix* m = observer->GetMatrix();
  if (m == nullptr) return;
  const ZwMatrix& frame = *m;
  ZwV3d ahead{frame.at.x + h * frame.right.x, frame.at.y + h * frame.right.y, frame.at.z + h * frame.right.z};
  // Normalising makes the distance the same for each draw. With h = 1 the sum of the forward and
  // right axes points 45 degrees aside, with h = 0.5 about 27 degrees, and both end up 20 away
  // before the small lift along the up axis.
  ZwV3dNormalize(&ahead, &ahead);
  const ZwV3d me = observer->GetPosition();
  m_translation = ZwV3d{me.x + kRandomDistance * ahead.x + v * frame.up.x, me.y + kRandomDistance * ahead.y + v * frame.up.y,
                        me.z + kRandomDistance * ahead.z + v * frame.up.z};
}

}  // namespace TULM::Modules
