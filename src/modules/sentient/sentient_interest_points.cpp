// The character's own interest points: what others glance at on it.
#include "modules/sentient/interest_point_manager.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

constexpr int kBehaviorInterestPointsForced = 37;

constexpr Sentient::MyInterestPoint kBodyPoints[Sentient::kNumMyInterestPoints] = {
    {0, nullptr, 4.0f, 300.0f, 1.5f, 4.0f, InterestPoint::kTypeAnyone},
    {4, nullptr, 15.0f, 20.0f, 1.0f, 2.0f, InterestPoint::kTypeAnyone},
    {5, "JO_wrist_L", 10.0f, 4.5f, 0.5f, 1.0f, InterestPoint::kTypeAnyone},
    {6, "JO_wrist_R", 10.0f, 4.5f, 0.5f, 1.0f, InterestPoint::kTypeAnyone},
    {1, "JO_neck", 3.0f, 60.0f, 0.5f, 2.0f, InterestPoint::kTypeAnyone},
    {2, "JO_mandible", 3.0f, 60.0f, 0.5f, 2.0f, InterestPoint::kTypeAnyone},
    {3, "JO_shoulder_L", 3.0f, 60.0f, 0.5f, 2.0f, InterestPoint::kTypeAnyone},
};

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
    if (InterestPoint* old = m_myInterestPoints[row.slot].Get()) manager->UnregisterInterestPoint(old);
    m_myInterestPoints[row.slot] = manager->RegisterInterestPoint(point);
  }
}

void Sentient::RemoveInterestPointsFromManager() {
  InterestPointManager* manager = InterestPointManager::GetSingletonPtr();
  for (SafePtr<InterestPoint>& slot : m_myInterestPoints) {
    InterestPoint* point = slot.Get();
    if (point == nullptr) continue;
    slot = nullptr;
    if (manager != nullptr) manager->UnregisterInterestPoint(point);
  }
}

void Sentient::SetInterestPointHeadtracking(bool on) {
  std::uint32_t& flags = m_pBoneMods.m_htInfo.m_flags;
  if (on || GetBehaviorFlag(kBehaviorInterestPointsForced)) {
    flags |= HeadTrackInfo::kFollowInterestPoints;
  } else {
    flags &= ~HeadTrackInfo::kFollowInterestPoints;
  }
}

}  // namespace TULM::Modules
