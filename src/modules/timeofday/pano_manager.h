#pragma once
// The distant city: panorama streams, each in a day and a night version.
// Loaded panorama tables register entries and raise or lower their
// priority; an entry with a positive priority (whose parent, if any, is
// wanted too) is kept loaded by force-enabling its day or night stream
// through the stream enable manager. When the clock crosses dusk (19:00)
// or dawn (05:00) every loaded entry swaps its stream. Unloads wait half a
// second in a small ring, so a quick reversal does not reload the stream.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/reg_arr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "modules/timeofday/pano_resource_format.h"

namespace TULM::Modules {

using TULM::Common::guid32_t;

class PanoManager : public PXD::CResourceHandler, public PXD::CEventHandler, public Singleton<PanoManager> {
 public:
  // The stream enable manager's context of the panoramas.
  static constexpr std::uint16_t kStreamContext = 0x0004;
  static constexpr float kUnloadDelay = 0.5f;
  // Priority changes of the request lists.
  static constexpr int kRemovePriority = 100;
  // Bits of m_panoManagerFlags.
  static constexpr std::uint32_t kFlagDisabled = 0x01;
  static constexpr std::uint32_t kFlagNight = 0x02;

  struct PanoEntry {
    // Bits of flags.
    static constexpr std::uint16_t kParent = 0x01;
    static constexpr std::uint16_t kLoaded = 0x02;
    static constexpr std::uint16_t kDayEnabled = 0x04;
    static constexpr std::uint16_t kNightEnabled = 0x08;
    static constexpr std::uint16_t kDayQueued = 0x10;
    static constexpr std::uint16_t kNightQueued = 0x20;
    static constexpr std::uint16_t kAnyLoaded = kLoaded | kDayEnabled | kNightEnabled;

    const PanoResourceFormat::PanoResource* pPanoResource = nullptr;
    std::int16_t priority = 0;
    std::uint16_t flags = 0;

    bool IsLoaded() const { return (flags & kAnyLoaded) != 0; }
    guid32_t Guid() const { return guid32_t(pPanoResource->guid); }
    guid32_t DayGuid() const { return guid32_t(pPanoResource->dayGuid); }
    guid32_t NightGuid() const { return guid32_t(pPanoResource->nightGuid); }
    guid32_t ParentGuid() const { return guid32_t(pPanoResource->parentGuid); }
  };

  struct UnloadEntry {
    float fSimTime = 0.0f;
    guid32_t panoGuid;  // 0: cancelled
    guid32_t streamGuid;
  };

  PanoManager(unsigned int maxEntries, unsigned int maxUnload);
  ~PanoManager() override;
  PanoManager(const PanoManager&) = delete;
  PanoManager& operator=(const PanoManager&) = delete;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Registers a checked table's entries and requests (the load's body);
  // UnregisterTable undoes it.
  void RegisterTable(const PanoResourceFormat::Table& table);
  void UnregisterTable(const PanoResourceFormat::Table& table);

  void Enable();
  void Disable();
  bool IsNight() const;
  bool IsDisabled() const { return (m_panoManagerFlags & kFlagDisabled) != 0; }

  PanoEntry* Find(guid32_t guid);
  void Add(const PanoResourceFormat::PanoResource& record);
  void Remove(const PanoResourceFormat::PanoResource& record);
  void UpdatePriority(guid32_t guid, int delta);
  bool ShouldPanoBeLoaded(const PanoEntry& entry);
  void Load(PanoEntry& entry);
  void Unload(PanoEntry& entry, bool deferred);
  void QueueForUnload(guid32_t panoGuid, guid32_t streamGuid);
  void UnloadHead();
  void FlushUnloadQueue();
  void ServiceUnloadQueue();
  bool RemoveFromUnloadQueue(guid32_t panoGuid, guid32_t streamGuid);

  std::uint32_t NumEntries() const { return m_arrPanoEntry.Size(); }
  std::uint8_t NumQueuedUnloads() const { return m_nUnload; }

  RegArr<PanoEntry, guid32_t> m_arrPanoEntry;
  std::uint32_t m_panoManagerFlags = 0;
  std::uint8_t m_iUnload = 0;
  std::uint8_t m_iUnloadLimit = 0;
  std::uint8_t m_nUnload = 0;
  std::uint8_t m_maxUnload = 0;
  UnloadEntry* m_arrUnload = nullptr;

 private:
  PanoEntry* EntryAt(std::uint32_t index) { return &m_arrPanoEntry.mArr.m_arr[index].mData; }
  void LoadChildren(guid32_t parent);
  // Sets the night flag from the clock; true when it changed.
  bool UpdateNight();
};

}  // namespace TULM::Modules
