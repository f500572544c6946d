// The character's own interest points (what others glance at on it), the
// points it considers itself and the weighted, fear-steered choice among
// them, and the emotion flags that set its fear and attitude.
#include <algorithm>
#include <cstdio>

#include "engine/core/random.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// Registers a character's own body points with the InterestPointManager and chooses which point it
// glances at itself. FindNewInterestPoint makes a weighted random choice among m_interestPoints
// and the temporary point, and InitializeLookatInterestPoint records the index and duration that
// head tracking counts down. An empty slot causes the whole set to be fetched again.
// SetEmotionFromFlag stores the fear that shapes both the weights and the durations.
constexpr int kBehaviorInterestPointsForced = 37;

// Rows without a bone must stay first. RegisterMyInterestPoints reuses one point, so such a row
// placed after a wrist would hang on that wrist. Each slot appears once; a repeated slot would
// unregister the earlier row's point.
constexpr Sentient::MyInterestPoint kBodyPoints[Sentient::kNumMyInterestPoints] = {
    {0, nullptr, 4.0f, 300.0f, 1.5f, 4.0f, InterestPoint::kTypeAnyone},
    {4, nullptr, 15.0f, 20.0f, 1.0f, 2.0f, InterestPoint::kTypeAnyone},
    {5, "JO_wrist_L", 10.0f, 4.5f, 0.5f, 1.0f, InterestPoint::kTypeAnyone},
    {6, "JO_wrist_R", 10.0f, 4.5f, 0.5f, 1.0f, InterestPoint::kTypeAnyone},
    {1, "JO_neck", 3.0f, 60.0f, 0.5f, 2.0f, InterestPoint::kTypeAnyone},
    {2, "JO_mandible", 3.0f, 60.0f, 0.5f, 2.0f, InterestPoint::kTypeAnyone},
    {3, "JO_shoulder_L", 3.0f, 60.0f, 0.5f, 2.0f, InterestPoint::kTypeAnyone},
};

// Fear and attitude by emotion row.
constexpr float g_FearTable[] = {0.58f, 0.58f, 0.6f, 0.7f, 0.87f, 0.52f, 0.82f, 0.65f, 0.62f, 0.65f, 0.67f};
constexpr AttitudeType g_AttitudeTable[] = {
    e_AttitudeType_Neutral, e_AttitudeType_Neutral,  e_AttitudeType_Delight,     e_AttitudeType_Disgust,
    e_AttitudeType_Fear,    e_AttitudeType_Arrogant, e_AttitudeType_Nervous,     e_AttitudeType_Embarrassed,
    e_AttitudeType_Flirt,   e_AttitudeType_Insulted, e_AttitudeType_Angry,
};
// The limits match the two tables of eleven rows: 8 leads to row 0 and 88 to row 10. A new row
// needs an entry in both tables and a higher last flag.
constexpr std::uint32_t kFirstEmotionFlag = 8;
constexpr std::uint32_t kLastEmotionFlag = 88;
constexpr std::uint32_t kNeutralRow = 1;

constexpr float kCalmFear = 0.58f;
constexpr float kFearScale = 1.7241380f;  // 1 / 0.58
constexpr float kMinWeight = 0.5f;
constexpr float kMostInterestingTime = 120.0f;

}  // namespace

void Sentient::AddInterestPointsToManager() { RegisterMyInterestPoints(kBodyPoints); }

void Sentient::RegisterMyInterestPoints(const MyInterestPoint (&points)[kNumMyInterestPoints]) {
  InterestPointManager* manager = InterestPointManager::GetSingletonPtr();
  if (manager == nullptr) return;
  // One point made over for each row: a row without a bone keeps the last.
  InterestPoint point(this, ZwV3d{0.0f, 0.0f, 0.0f}, points[0].radius, points[0].factor, false);
  for (const MyInterestPoint& row : points) {
    if (row.bone != nullptr) point.SetBoneInfo(row.bone);
    point.m_radius = row.radius;
    point.m_interestFactor = row.factor;
    point.m_minTime = row.minTime;
    point.m_maxTime = row.maxTime;
    point.m_type = row.type;
    // An old point in the slot is unregistered first, so registering again replaces the body
    // points instead of doubling them.
    if (InterestPoint* old = m_myInterestPoints[row.slot].Get()) manager->UnregisterInterestPoint(old);
    m_myInterestPoints[row.slot] = manager->RegisterInterestPoint(point);
  }
  if (GazeLog::IsEnabled()) {
    unsigned int registered = 0;
    for (const SafePtr<InterestPoint>& slot : m_myInterestPoints) registered += slot.Get() != nullptr ? 1u : 0u;
    GazeLog::ReportChannel().Print("Gaze %08x: %u body points registered\n", GetUID(), registered);
  }
}

void Sentient::RemoveInterestPointsFromManager() {
  InterestPointManager* manager = InterestPointManager::GetSingletonPtr();
  for (SafePtr<InterestPoint>& slot : m_myInterestPoints) {
    InterestPoint* point = slot.Get();
    if (point == nullptr) continue;
    // The slot is emptied before the manager is called, and also when there is no manager, so it
    // never keeps a point that is being removed.
    slot = nullptr;
    if (manager != nullptr) manager->UnregisterInterestPoint(point);
  }
}

void Sentient::SetInterestPointHeadtracking(bool on) {
  std::uint32_t& flags = m_pBoneMods.m_htInfo.m_flags;
  // The forced behavior flag overrides a request to switch off.
  if (on || GetBehaviorFlag(kBehaviorInterestPointsForced)) {
    flags |= HeadTrackInfo::kFollowInterestPoints;
  } else {
    flags &= ~HeadTrackInfo::kFollowInterestPoints;
  }
}

void Sentient::UpdateInterestPointSet() {
  // The manager clears what it does not fill.
  if (const InterestPointManager* manager = InterestPointManager::GetSingletonPtr()) {
    manager->GetRelevantInterestPoints(this, m_interestPoints, kNumInterestPoints);
  } else {
    for (SafePtr<InterestPoint>& entry : m_interestPoints) entry = nullptr;
  }
  m_currentInterestPoint = 0;
  // A duration that is not positive makes the next head tracking update choose from the new set
  // instead of staying on index 0.
  m_currentTrackingDuration = -1.0f;
}

void Sentient::FindNewInterestPoint(ZwV3d* pos, float fear) {
  // Calm characters look longer; a fearful one with wash-out adds a large
  // bias, so that every point is nearly as likely as another.
  const bool washOut = m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful != 0;
  float bias = 0.0f, scale;
  // Scale stretches the glance: 10 at fear 0, about 1.93 at 0.52 and about 0.22 at 0.87. With
  // wash-out, fear 0.87 gives a bias of about 100, so factors of 4 and 300 weigh 104 and 400. Calm
  // values give a negative bias, which pushes weak points down to kMinWeight.
  if (fear < kCalmFear) {
    if (washOut) bias = 100.0f * kFearScale * (fear - 0.5799f);
    scale = 9.0f * kFearScale * (kCalmFear - fear) + 1.0f;
  } else {
    if (washOut) bias = 200.0f * kFearScale * (fear - kCalmFear);
    scale = kFearScale * (1.0f - fear);
  }
  const auto weight = [bias](const InterestPoint* p) { return std::max(bias + p->GetInterestFactor(), kMinWeight); };
  float sum = 0.0f;
  for (const SafePtr<InterestPoint>& entry : m_interestPoints) {
    const InterestPoint* point = entry.Get();
    // One empty slot ends the choice for this call. The loop below relies on this, as it uses
    // every slot without testing for null.
    if (point == nullptr) {
      UpdateInterestPointSet();
      return;
    }
    sum += weight(point);
  }
  if (m_temporaryInterestPoint != nullptr) sum += weight(m_temporaryInterestPoint);
  // A draw by shares: with weights 60, 20 and 20 and r at 70, the first leaves 10 and the second
  // -10, so the second is chosen. kMinWeight keeps every share above zero.
  float r = sum * (static_cast<float>(ZpRandom()) / 2147483648.0f);
  for (std::uint32_t i = 0; i < kNumInterestPoints; ++i) {
    InterestPoint* point = m_interestPoints[i].Get();
    r -= weight(point);
    if (r <= 0.0f) {
      InitializeLookatInterestPoint(point, scale, i);
      point->GetWorldPosition(*pos);
      return;
    }
  }
  // What is left of r after the array is the temporary point's share, which was added to the sum
  // last.
  if (m_temporaryInterestPoint != nullptr && r > 0.0f) {
    InitializeLookatInterestPoint(m_temporaryInterestPoint, scale, kTemporaryInterestPointIndex);
    m_temporaryInterestPoint->GetWorldPosition(*pos);
  }
}

void Sentient::InitializeLookatInterestPoint(InterestPoint* ip, float scale, std::uint32_t index) {
  ip->InitializeLocalInterestPoint(this);
  m_currentInterestPoint = index;
  m_currentTrackingDuration = scale * ip->GetRandomDuration();
  if (GazeLog::IsEnabled()) ReportGlance(*ip, index, m_currentTrackingDuration);
}

void Sentient::ReportGlance(const InterestPoint& point, std::uint32_t index, float duration) {
  char what[64];
  Framework::Entity* on = point.m_pAttachedEntity.Get();
  // The type is tested before the entity, so a random point is reported as such even when it is
  // attached to something.
  if (point.m_type == InterestPoint::kTypeRandom) {
    std::snprintf(what, sizeof what, "a random point");
  } else if (on == nullptr) {
    std::snprintf(what, sizeof what, "a fixed point");
  } else {
    // Without a bone a character's point is its eyes' midpoint.
    const bool character = Framework::_QueryInterface<Sentient>(on, kInterfaceId) != nullptr;
    std::snprintf(what, sizeof what, "%08x %s", on->GetUID(),
                  point.m_bone != nullptr ? point.m_bone : (character ? "eyes" : "entity"));
  }
  GazeLog::ReportChannel().Print("Gaze %08x: glances at point %u (%s) for %.2f s\n", GetUID(), index, what, duration);
}

bool Sentient::SetEmotionFromFlag(std::uint32_t flag, bool force) {
  if (flag < kFirstEmotionFlag || flag > kLastEmotionFlag) {
    ReportChannel().Print("Sentient %08x: emotion flag %u outside 8..88 ignored\n", GetUID(), flag);
    return false;
  }
  // Eight consecutive flags share a row: 24 to 31 give row 2, with fear 0.6 and delight. The range
  // check above keeps the row at 10 or less, inside both tables.
  const std::uint32_t row = ((flag >> 3) - 1) & 15;
  m_fInterestPointFear = g_FearTable[row];
  // Force makes only the attitude neutral; the fear still comes from the flag's own row. The
  // result is false just for row 0, so a forced call within the range returns true.
  const std::uint32_t attitudeRow = force ? kNeutralRow : row;
  if (m_pAttitude != nullptr) m_pAttitude->SetAttitude(g_AttitudeTable[attitudeRow], nullptr, true);
  return attitudeRow != 0;
}

void Sentient::LookAtTemporaryInterestPoint(const InterestPoint& point, float time, float angleMultiplier,
                                            float velMultiplier) {
  // The old temporary point is deleted before the new one is copied, so the argument must not
  // refer to it. The character owns the copy until RemoveTemporaryInterestPoint deletes it.
  RemoveTemporaryInterestPoint();
  m_temporaryInterestPoint = new InterestPoint(point);
  m_temporaryInterestPointTime = time;
  m_temporaryTurnAngleMultiplier = angleMultiplier;
  m_temporaryTurnVelocityMultiplier = velMultiplier;
  InitializeLookatInterestPoint(m_temporaryInterestPoint, 1.0f, kTemporaryInterestPointIndex);
}

void Sentient::RemoveTemporaryInterestPoint() {
  delete m_temporaryInterestPoint;
  // The current index may still name the temporary point. Head tracking then finds null here and
  // chooses another.
  m_temporaryInterestPoint = nullptr;
}

void Sentient::LookAtMIPE() {
  float best = -1.0f;
  std::uint32_t bestIndex = 0;
  InterestPoint* bestPoint = nullptr;
  for (std::uint32_t i = 0; i < kNumInterestPoints; ++i) {
    InterestPoint* point = m_interestPoints[i].Get();
    // The strict comparison gives a tie to the lower index. The temporary point does not take
    // part.
    if (point != nullptr && point->GetInterestFactor() > best) {
      best = point->GetInterestFactor();
      bestIndex = i;
      bestPoint = point;
    }
  }
  if (bestPoint == nullptr || best < 0.0f) return;
  InitializeLookatInterestPoint(bestPoint, 1.0f, bestIndex);
  // This must follow InitializeLookatInterestPoint, which sets a random duration of its own.
  m_currentTrackingDuration = kMostInterestingTime;
}

}  // namespace TULM::Modules
