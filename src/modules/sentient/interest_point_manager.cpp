/*
 * Keeps heap copies of interest points, each behind a heap-allocated safe pointer, and adds random
 * points at construction. The address returned on registering is the key for unregistering.
 * Clearing removes the random points too, until AddRandomPoints is called again.
 */
#include "modules/sentient/interest_point_manager.h"

#include <algorithm>

namespace TULM::Modules {

InterestPointManager::InterestPointManager() {
  RemoveAllPoints();
  AddRandomPoints(kNumRandomPoints);
}

InterestPointManager::~InterestPointManager() { RemoveAllPoints(); }

InterestPoint* InterestPointManager::RegisterInterestPoint(InterestPoint& newInterestPoint) {
  auto* copy = new InterestPoint(newInterestPoint);
  m_interestPoints.push_back(new SafePtr<InterestPoint>(copy));
  return copy;
}

void InterestPointManager::UnregisterInterestPoint(InterestPoint* interestPointReference) {
  const auto it =
      std::find_if(m_interestPoints.begin(), m_interestPoints.end(),
                   [&](const SafePtr<InterestPoint>* p) { return p->Get() == interestPointReference; });
  if (it != m_interestPoints.end()) {
    delete *it;
    m_interestPoints.erase(it);
  }
  // Runs even when the search found nothing, so the argument must be a live heap object or null.
  delete interestPointReference;
}

void InterestPointManager::RemoveAllPoints() {
  for (SafePtr<InterestPoint>* p : m_interestPoints) {
    // The point must be fetched before its wrapper is deleted; if it is already gone this deletes
    // null, which does nothing.
    delete p->Get();
    delete p;
  }
  m_interestPoints.clear();
}

void InterestPointManager::AddRandomPoints(unsigned int number) {
  for (unsigned int i = 0; i < number; ++i) {
    InterestPoint random(kRandomPointFactor);
    RegisterInterestPoint(random);
  }
}

}  // namespace TULM::Modules
