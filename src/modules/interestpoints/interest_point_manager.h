#pragma once
// The level's registry of interest points. It owns a copy of each point it
// is given and the weak pointer to it; from its construction it holds eight
// random points of its own.
#include <vector>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "modules/interestpoints/interest_point.h"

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
  // Forgets the copy and deletes it. A point that is not in the array is
  // not the manager's to delete: it is reported and left.
  void UnregisterInterestPoint(InterestPoint* interestPointReference);
  void RemoveAllPoints();
  // Aims the elements of `interestPoints` at the first `count` live points
  // visible to the character, in array order, and clears the rest of the
  // `count`. (An element already aimed at its point stays as it is, which
  // saves the weak pointer's unlinking from a point many characters see.)
  void GetRelevantInterestPoints(Sentient* interestedSentient, SafePtr<InterestPoint>* interestPoints,
                                 unsigned int count) const;
  void AddRandomPoints(unsigned int number);
  // The array by descending interest factor (equal factors keep their order).
  void OptimizeInterestPoints();

  // The registered points in order (a point deleted elsewhere reads null).
  std::vector<SafePtr<InterestPoint>*> m_interestPoints;
};

// Compares two entries of the array (pointers to safe pointers) by
// descending interest factor, a missing point as 0.0: -1, 0 or 1.
int DereferencingWeightSort(const void* a, const void* b);

}  // namespace TULM::Modules
