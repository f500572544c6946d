// Forced stream loading by context: the lowest context bit with an opinion
// decides, and only its decision is applied.
#include "modules/streaming/stream_enable_manager.h"

#include "foundation/endian.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"

namespace TULM::Modules {

namespace {

using Framework::SimManager;
using Framework::StreamManager;

// The lowest set bit alone, found with two's complement: 0x0006 gives 0x0002. For 0 the result is
// 0, which the callers take to mean that no context has an opinion.
constexpr std::uint16_t GetLSB(std::uint16_t x) { return static_cast<std::uint16_t>(x & -x); }

bool IsAbsent(guid32_t stream) { return stream.m_data == 0 || stream.m_data == TULM::Common::guid32_t().m_data; }

// Chooses the route of a decision: true sends it to the stream manager, false to the simulation
// manager. It is also false when there is no stream manager, so callers may use the singleton
// unchecked after a true.
bool IsKnown(guid32_t stream) {
  const StreamManager* sm = StreamManager::GetSingletonPtr();
  return sm != nullptr && sm->Lookup(stream) != nullptr;
}

// Applies "keep loaded" (loaded) or "keep unloaded" to the stream.
void ApplyDecision(guid32_t stream, bool loaded, bool attempt) {
  if (IsKnown(stream)) {
    StreamManager::GetSingletonPtr()->ForceLoadEnable(stream, loaded);
    // Without an attempt only the forced state is set; no load or unload is requested here.
    if (!attempt) return;
    if (loaded) {
      StreamEnableManager::AttemptLoad(stream);
    } else {
      StreamEnableManager::AttemptUnload(stream);
    }
    return;
  }
  if (SimManager* sim = SimManager::GetSingletonPtr()) sim->OverrideSimGroupLoadEnable(stream, loaded, attempt);
}

void ReleaseDecision(guid32_t stream, bool wasLoaded, bool attempt) {
  // For a known stream attempt has no effect here. ReleaseForceLoadEnable makes its own attempt at
  // its end, after the masks have settled.
  if (IsKnown(stream)) {
    StreamManager::GetSingletonPtr()->ReleaseForceLoadEnable(stream, wasLoaded);
    return;
  }
  if (SimManager* sim = SimManager::GetSingletonPtr()) sim->ReleaseSimGroupLoadEnableOverride(stream, attempt);
}

// A stream without an object reads as STREAM_STATUS_INVALID, which AttemptLoad counts as not
// requested.
Framework::StreamStatus StatusOf(const StreamManager& sm, guid32_t stream) {
  const Framework::Stream* s = sm.StreamFromHandle(sm.GetStreamHandle(stream));
  return s != nullptr ? s->m_status : Framework::STREAM_STATUS_INVALID;
}

}  // namespace

StreamEnableManager::StreamEnableManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, kPersistMask);
}

StreamEnableManager::~StreamEnableManager() {
  Clear();
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is given up only while it still leads to this object, so another object registered
    // under it stays registered.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
}

// Linear search that gives an index, since callers also need it for DeleteFast; -1 means no entry.
int StreamEnableManager::Find(guid32_t stream) const {
  for (std::uint32_t i = 0; i < m_arrStreamRef.Size(); ++i) {
    if (m_arrStreamRef[i].m_streamGuid == stream) return static_cast<int>(i);
  }
  return -1;
}

// The pointer leads into the array, so don't keep it across calls that add or delete entries.
const StreamEnableManager::StreamRef* StreamEnableManager::FindStreamRef(guid32_t stream) const {
  const int i = Find(stream);
  return i >= 0 ? &m_arrStreamRef[static_cast<std::uint32_t>(i)] : nullptr;
}

// Works out the new masks, releases the old decision and applies the new one. Example: context
// 0x0004 enables a stream and 0x0002 now disables it. The old lowest bit is 0x0004, so "loaded" is
// released; the new lowest bit is 0x0002, which is in the disable mask, so "unloaded" is applied.
void StreamEnableManager::ForceLoadEnable(std::uint16_t contextMask, guid32_t stream, bool enable, bool attempt) {
  int i = Find(stream);
  if (i < 0) {
    StreamRef& added = m_arrStreamRef.Add();
    added.m_streamGuid = stream;
    i = static_cast<int>(m_arrStreamRef.Size() - 1);
  }
  StreamRef& ref = m_arrStreamRef[static_cast<std::uint32_t>(i)];
  const std::uint16_t oldEnable = ref.m_enableMask;
  const std::uint16_t oldDisable = ref.m_disableMask;
  std::uint16_t newEnable = oldEnable;
  std::uint16_t newDisable = oldDisable;
  // Setting a bit in one mask clears it in the other, so a context is never in both.
  // ReleaseForceLoadEnable and the choice of the deciding bit rely on this.
  if (enable) {
    newEnable = static_cast<std::uint16_t>(newEnable | contextMask);
    newDisable = static_cast<std::uint16_t>(newDisable & ~contextMask);
  } else {
    newDisable = static_cast<std::uint16_t>(newDisable | contextMask);
    newEnable = static_cast<std::uint16_t>(newEnable & ~contextMask);
  }
  // A repeated request ends here, before anything is released or applied.
  if (newEnable == oldEnable && newDisable == oldDisable) {
    // A mask of 0 on a new entry leaves nothing to keep.
    if (newEnable == 0 && newDisable == 0) m_arrStreamRef.DeleteFast(static_cast<std::uint32_t>(i));
    return;
  }
  // The old decision is released before the new one is applied, even when both turn out the same,
  // so that each decision applied here follows the release of the one before it.
  const std::uint16_t oldBit = GetLSB(static_cast<std::uint16_t>(oldEnable | oldDisable));
  if (oldBit != 0) ReleaseDecision(stream, (oldEnable & oldBit) != 0, attempt);
  const std::uint16_t newBit = GetLSB(static_cast<std::uint16_t>(newEnable | newDisable));
  if (newBit != 0) ApplyDecision(stream, (newEnable & newBit) != 0, attempt);
  ref.m_enableMask = newEnable;
  ref.m_disableMask = newDisable;
}

// Drops the given contexts and lets the lowest remaining one decide. The bool without a name plays
// no part: the masks already tell which opinion each context held.
void StreamEnableManager::ReleaseForceLoadEnable(std::uint16_t contextMask, guid32_t stream, bool, bool attempt) {
  const int i = Find(stream);
  if (i >= 0) {
    StreamRef& ref = m_arrStreamRef[static_cast<std::uint32_t>(i)];
    const std::uint16_t all = static_cast<std::uint16_t>(ref.m_enableMask | ref.m_disableMask);
    if ((all & contextMask) != 0) {
      const std::uint16_t bit = GetLSB(all);
      // Only the lowest bit's decision was handed on, so a release goes out only when that bit is
      // among the dropped ones.
      if ((contextMask & bit) != 0) {
        if ((ref.m_enableMask & bit) != 0) ReleaseDecision(stream, true, attempt);
        if ((ref.m_disableMask & bit) != 0) ReleaseDecision(stream, false, attempt);
      }
      ref.m_enableMask = static_cast<std::uint16_t>(ref.m_enableMask & ~contextMask);
      ref.m_disableMask = static_cast<std::uint16_t>(ref.m_disableMask & ~contextMask);
      const std::uint16_t rest = static_cast<std::uint16_t>(ref.m_enableMask | ref.m_disableMask);
      // An entry without opinions is deleted, so later searches find only streams that some
      // context still cares about.
      if (rest == 0) {
        m_arrStreamRef.DeleteFast(static_cast<std::uint32_t>(i));
      } else {
        // Example: with enable 0x0004 and disable 0x0002 left, the lowest bit is 0x0002. It is not
        // in the enable mask, so loaded is false.
        const bool loaded = (ref.m_enableMask & GetLSB(rest)) != 0;
        if (IsKnown(stream)) {
          StreamManager::GetSingletonPtr()->ForceLoadEnable(stream, loaded);
        } else if (SimManager* sim = SimManager::GetSingletonPtr()) {
          sim->OverrideSimGroupLoadEnable(stream, loaded, attempt);
        }
      }
    }
  }
  // Reached even when the stream has no entry or the contexts held no opinion: the attempt follows
  // what the stream manager now says of the stream. Without a stream manager AttemptLoad returns
  // at once.
  if (!attempt) return;
  const StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr || sm->IsLoadEnabled(stream)) {
    AttemptLoad(stream);
  } else {
    AttemptUnload(stream);
  }
}

// At most one decision per entry is in force, that of its lowest bit, so one release per entry is
// enough.
void StreamEnableManager::Clear() {
  for (std::uint32_t i = 0; i < m_arrStreamRef.Size(); ++i) {
    const StreamRef& ref = m_arrStreamRef[i];
    const std::uint16_t bit = GetLSB(static_cast<std::uint16_t>(ref.m_enableMask | ref.m_disableMask));
    if (bit != 0) ReleaseDecision(ref.m_streamGuid, (ref.m_enableMask & bit) != 0, true);
  }
  m_arrStreamRef.Clear();
}

void StreamEnableManager::AttemptLoad(guid32_t stream) {
  if (IsAbsent(stream)) return;
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr) return;
  // The stream itself must not be requested already; each ancestor must be.
  bool first = true;
  // The walk starts at the stream itself and goes on to its ancestors. A stream not yet requested,
  // under a loaded parent and a queued grandparent, passes; one ancestor not requested stops the
  // load.
  for (auto it = sm->HierarchyIter(stream); it != sm->HierarchyIterEnd(); ++it) {
    const Framework::StreamStatus status = StatusOf(*sm, it.GetStreamFile()->GetGUID());
    const bool requested = status == Framework::STREAM_STATUS_QUEUED || status == Framework::STREAM_STATUS_LOADING ||
                           status == Framework::STREAM_STATUS_LOADED || status == Framework::STREAM_STATUS_DISPATCHED;
    if (first ? requested : !requested) return;
    first = false;
  }
  sm->Load(stream, Framework::STREAM_PRIORITY_DEFAULT, 0);
}

void StreamEnableManager::AttemptUnload(guid32_t stream) {
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr) return;
  const std::uint32_t handle = sm->GetStreamHandle(stream);
  if (handle == 0) return;
  if (Framework::Stream* s = sm->StreamFromHandle(handle)) sm->Unload(s);
}

std::uint32_t StreamEnableManager::PersistableGetSize(std::uint32_t) { return RecordSize(m_arrStreamRef.Size()); }

// The size must match the current count exactly, so entries added or removed since
// PersistableGetSize leave the buffer unwritten. Entries without a saved context are written too,
// with masks of 0, to keep the count and size in step; restoring them adds nothing.
void StreamEnableManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  const std::uint32_t count = m_arrStreamRef.Size();
  if (buffer == nullptr || size != RecordSize(count)) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  KZ::Endian::big_put(out, count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const StreamRef& ref = m_arrStreamRef[i];
    std::uint8_t* entry = out + kRecordHeaderSize + kRecordEntrySize * i;
    KZ::Endian::big_put(entry, ref.m_streamGuid.m_data, 4);
    // Example: an enable mask of 0x0005 is saved as 0x0001.
    KZ::Endian::big_put(entry + 4, ref.m_enableMask & kSavedContexts, 2);
    KZ::Endian::big_put(entry + 6, ref.m_disableMask & kSavedContexts, 2);
  }
}

// Returns true on each path, also for a refused record. A null or too short record leaves the
// present opinions alone; a count that does not fit is noticed after Clear and leaves the manager
// empty.
bool StreamEnableManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  if (data == nullptr || size < kRecordHeaderSize) return true;
  Clear();
  const auto* in = static_cast<const std::uint8_t*>(data);
  const std::uint32_t count = KZ::Endian::big_get(in, 4);
  // The count is checked before it is multiplied, so no size wraps around.
  if (count > (size - kRecordHeaderSize) / kRecordEntrySize || size != RecordSize(count)) return true;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = in + kRecordHeaderSize + kRecordEntrySize * i;
    const guid32_t stream(KZ::Endian::big_get(entry, 4));
    const auto enable = static_cast<std::uint16_t>(KZ::Endian::big_get(entry + 4, 2));
    const auto disable = static_cast<std::uint16_t>(KZ::Endian::big_get(entry + 6, 2));
    // Replayed one bit at a time through ForceLoadEnable, so masks and applied decisions are
    // rebuilt together. Should a bit be in both masks, disable comes second and stays.
    for (std::uint32_t b = 0; b < 16; ++b) {
      const auto bit = static_cast<std::uint16_t>(1u << b);
      if ((enable & bit) != 0) ForceLoadEnable(bit, stream, true, true);
      if ((disable & bit) != 0) ForceLoadEnable(bit, stream, false, true);
    }
  }
  return true;
}

}  // namespace TULM::Modules
