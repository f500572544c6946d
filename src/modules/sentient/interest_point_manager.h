#pragma once
// The level's registry of interest points. It owns a copy of each point it
// is given and the weak pointer to it; from its construction it holds eight
// random points of its own.
#include <vector>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "modules/sentient/interest_point.h"

namespace TULM::Modules {

class InterestPointManager : public Singleton<InterestPointManager> {
 public:
  static constexpr unsigned int kNumRandomPoints = 8;
  static constexpr float kRandomPointFactor = 4.0f;

  InterestPointManager();
  ~InterestPointManager() override;
  InterestPointManager(const InterestPointManager&) = delete;
  InterestPointManager& operator=(const InterestPointManager&) = delete;

  // The manager's copy of the point, which the caller keeps to unregister it.
  InterestPoint* RegisterInterestPoint(InterestPoint& newInterestPoint);
  // Forgets the copy and deletes it (also when it was not registered here).
  void UnregisterInterestPoint(InterestPoint* interestPointReference);
  void RemoveAllPoints();
  void AddRandomPoints(unsigned int number);

  // The registered points in order (a point deleted elsewhere reads null).
  std::vector<SafePtr<InterestPoint>*> m_interestPoints;
};

}  // namespace TULM::Modules
