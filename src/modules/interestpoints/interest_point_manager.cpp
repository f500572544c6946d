/*
 * Keeps the registered points in one array and picks from it what a character can see. Each entry
 * is a heap-allocated safe pointer to a heap-allocated copy, and both are freed here. A point
 * deleted elsewhere leaves its entry behind reading null, which the lookups tolerate. Array order
 * is priority: OptimizeInterestPoints puts the heaviest first, and GetRelevantInterestPoints stops
 * as soon as it has enough.
 */
#include "modules/interestpoints/interest_point_manager.h"

#include <algorithm>

#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

InterestPointManager::InterestPointManager() {
  RemoveAllPoints();
  AddRandomPoints(kNumRandomPoints);
}

InterestPointManager::~InterestPointManager() { RemoveAllPoints(); }

InterestPoint* InterestPointManager::RegisterInterestPoint(InterestPoint& newInterestPoint) {
  auto* copy = new InterestPoint(newInterestPoint);
  // New points go to the end, so even a heavy one is considered last until the array is sorted
  // again.
  m_interestPoints.push_back(new SafePtr<InterestPoint>(copy));
  return copy;
}

void InterestPointManager::UnregisterInterestPoint(InterestPoint* interestPointReference) {
  // A null argument matches the first entry whose point is already gone; that entry is dropped and
  // deleting null does nothing.
  const auto it =
      std::find_if(m_interestPoints.begin(), m_interestPoints.end(),
                   [&](const SafePtr<InterestPoint>* p) { return p->Get() == interestPointReference; });
  if (it == m_interestPoints.end()) {
    if (interestPointReference != nullptr)
      Sentient::ReportChannel().Print("InterestPointManager: point %p is not registered, not deleted\n",
                                      static_cast<void*>(interestPointReference));
    return;
  }
  delete *it;
  m_interestPoints.erase(it);
  delete interestPointReference;
}

// Pointers handed out by RegisterInterestPoint dangle after this. The random points go too and are
// not added again here.
void InterestPointManager::RemoveAllPoints() {
  for (SafePtr<InterestPoint>* p : m_interestPoints) {
    // The point is deleted first, as it can only be reached through the entry.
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

void InterestPointManager::GetRelevantInterestPoints(Sentient* interestedSentient,
                                                     SafePtr<InterestPoint>* interestPoints,
                                                     unsigned int count) const {
  if (interestedSentient == nullptr) {
    for (unsigned int i = 0; i < count; ++i) interestPoints[i] = nullptr;
    return;
  }
  const ZwV3d observer = interestedSentient->GetPosition();
  unsigned int found = 0;
  for (const SafePtr<InterestPoint>* entry : m_interestPoints) {
    // With room for 3 and visible points at entries 0, 2, 5 and 6, the result is 0, 2 and 5, and
    // entry 6 is never tested.
    if (found >= count) break;
    InterestPoint* point = entry->Get();
    if (point != nullptr && point->IsPointVisible(interestedSentient, observer)) interestPoints[found++] = point;
  }
  for (; found < count; ++found) interestPoints[found] = nullptr;
}

// Weights are read at the time of the sort. A respected point on the player changes weight with
// his respect, so the order holds only until that changes.
void InterestPointManager::OptimizeInterestPoints() {
  std::stable_sort(m_interestPoints.begin(), m_interestPoints.end(),
                   [](SafePtr<InterestPoint>* const& a, SafePtr<InterestPoint>* const& b) {
                     // The comparator receives the elements themselves, while the function expects
                     // pointers to them, hence the addresses. Testing for below zero turns the
                     // three-way answer into the strict "comes before" that the sort requires.
                     return DereferencingWeightSort(&a, &b) < 0;
                   });
}

int DereferencingWeightSort(const void* a, const void* b) {
  const auto factor = [](const void* entry) {
    // Two steps lead to the point: the argument points at an array element, and that element
    // points at the safe pointer.
    const SafePtr<InterestPoint>* ptr = *static_cast<SafePtr<InterestPoint>* const*>(entry);
    const InterestPoint* point = ptr != nullptr ? ptr->Get() : nullptr;
    return point != nullptr ? point->GetInterestFactor() : 0.0f;
  };
  const float fa = factor(a), fb = factor(b);
  if (fa > fb) return -1;
  return fa < fb ? 1 : 0;
}

}  // namespace TULM::Modules
