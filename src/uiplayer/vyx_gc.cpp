/*
 * Frees values that reference counts alone cannot, and implements the fixed-capacity stack of
 * counted pointers. A collection marks from the rooted values and the player's global references,
 * has the unmarked values drop their pointers, and deletes them in a second walk. Marking works
 * off one shared array, which the outermost call drains.
 */
#include "uiplayer/vyx_gc.h"

#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

namespace {

// Values marked but not yet scanned. Marking drains this instead of
// recursing, so long chains of objects do not exhaust the native stack; when
// it is full, marking recurses.
constexpr int kMarkStackSize = 4096;
VyxValue* sMarkStack[kMarkStackSize];
int sMarkCount = 0;
bool sDraining = false;

void Drain() {
  // A Mark made from inside RegisterReferences returns here at once; its value waits on the array
  // for the outermost call's loop, so the native stack stays shallow.
  if (sDraining) return;
  sDraining = true;
  while (sMarkCount > 0) sMarkStack[--sMarkCount]->RegisterReferences();
  sDraining = false;
}

void ReleaseDeferred() {
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
}

void ClearFreeLists() {
  VyxBoolean::ClearPool();
  VyxInteger::ClearPool();
  VyxFloat::ClearPool();
  StringPool::ClearTemporaryPool();
}

// Deletes every live collected value that `doomed` selects, taking each
// successor before the value goes; clears the marks of the others.
template <class Doomed>
void Sweep(Doomed doomed) {
  if (gpGCPoolManager == nullptr) return;
  for (VyxValue* value = gpGCPoolManager->GetFirstVyxValue(); value != nullptr;) {
    VyxValue* next = gpGCPoolManager->GetNextVyxValue(value);
    if (doomed(value)) {
      value->DeleteThis();
    } else {
      value->setGCMark(false);
    }
    value = next;
  }
}

}  // namespace

void VyxGC::Mark(VyxValue* value) {
  if (value == nullptr || value->getGCMark() || !value->IsGarbageCollected()) return;
  // Set before the value is scanned, so a cycle that leads back to it stops at the test above.
  value->setGCMark(true);
  if (sMarkCount < kMarkStackSize) {
    sMarkStack[sMarkCount++] = value;
  } else {
    value->RegisterReferences();
  }
  Drain();
}

void VyxGC::Initialize() {}

void VyxGC::CleanUnreachable() {
  ReleaseDeferred();
  if (gpGCPoolManager == nullptr) return;
  for (VyxValue* value = gpGCPoolManager->GetFirstVyxValue(); value != nullptr;
       value = gpGCPoolManager->GetNextVyxValue(value)) {
    if (value->getGCRoot() != 0) Mark(value);
  }
  VyxRegisterGlobalReferences();
  const bool suspended = VyxValue::sbSuspendRefcountDeletions;
  // The unreachable values still point at one another. The flag is raised while they drop those
  // pointers, so that the pool is not altered under the walk, and is then put back to what it was.
  VyxValue::sbSuspendRefcountDeletions = true;
  for (VyxValue* value = gpGCPoolManager->GetFirstVyxValue(); value != nullptr;
       value = gpGCPoolManager->GetNextVyxValue(value)) {
    if (!value->getGCMark()) {
      value->PreDestroy();
      value->DestroyGCPointers();
    }
  }
  VyxValue::sbSuspendRefcountDeletions = suspended;
  Sweep([](VyxValue* value) { return !value->getGCMark(); });
  ReleaseDeferred();
  ClearFreeLists();
}

void VyxGC::CleanAll() {
  ReleaseDeferred();
  if (gpGCPoolManager != nullptr) {
    const bool suspended = VyxValue::sbSuspendRefcountDeletions;
    VyxValue::sbSuspendRefcountDeletions = true;
    for (VyxValue* value = gpGCPoolManager->GetFirstVyxValue(); value != nullptr;
         value = gpGCPoolManager->GetNextVyxValue(value)) {
      value->PreDestroy();
      value->DestroyGCPointers();
    }
    VyxValue::sbSuspendRefcountDeletions = suspended;
    ReleaseDeferred();
    Sweep([](VyxValue*) { return true; });
    ReleaseDeferred();
  }
  ClearFreeLists();
}

// ---------------------------------------------------------------------------

VyxBasePtrStack::~VyxBasePtrStack() { Free(); }

bool VyxBasePtrStack::Allocate(int capacity) {
  Free();
  // Capacity 0 succeeds without an array; a negative one fails.
  if (capacity <= 0 || gpNonGCPoolManager == nullptr) return capacity == 0;
  m_aElements = static_cast<VyxValue**>(gpNonGCPoolManager->Allocate(sizeof(VyxValue*) * capacity));
  if (m_aElements == nullptr) return false;
  m_nCapacity = capacity;
  return true;
}

void VyxBasePtrStack::Free() {
  Pop(m_nElements);
  if (m_aElements != nullptr && gpNonGCPoolManager != nullptr) {
    gpNonGCPoolManager->Deallocate(m_aElements, sizeof(VyxValue*) * m_nCapacity);
  }
  m_aElements = nullptr;
  m_nCapacity = 0;
  m_nElements = 0;
}

void VyxBasePtrStack::Pop(int n) {
  // A count out of range pops nothing at all, rather than as many as there are.
  if (n < 0 || n > m_nElements) return;
  for (int i = 0; i < n; ++i) Pop();
}

void VyxBasePtrStack::PopAndPush(int n, VyxValue* value) {
  if (value == nullptr || n <= 0 || n > m_nElements) return;
  // Counted first, since the new value may be one of those about to be popped and held by the
  // stack alone. As n is at least 1, a slot is free afterwards.
  value->AddRef();
  Pop(n);
  m_aElements[m_nElements++] = value;
}

void VyxBasePtrStack::SafePop(int n) {
  if (n <= 0) return;
  Pop(n);
}

void VyxBasePtrStack::RegisterReferences() const {
  for (int i = 0; i < m_nElements; ++i) VyxGC::Mark(m_aElements[i]);
}

}  // namespace TULM::Vyx
