#pragma once
// Stream sets: groups of world streams that gameplay wants loaded together.
// A set is told which streams it should hold; it works out which of its
// streams to unload and which to load, asks the stream manager a few at a
// time (loads only as far as they outnumber unloads still in progress),
// follows the manager's completion messages and announces when the set is
// complete. The manager owns the sets and restores saved sets after a load
// of the game behind a screen fade.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"

namespace TULM::Framework {

using Common::guid128_t;
using Common::guid32_t;

class StreamSetManager : public PXD::CEventHandler, public Singleton<StreamSetManager> {
 public:
  static constexpr float k_STREAMSET_STREAM_PRIORITY = 75.0f;
  static constexpr std::uint32_t kSetNotFound = 0xFEFEFEFE;
  static constexpr unsigned int kMaxEntries = 32;

  struct LoadEntry {
    bool m_useGUID = false;
    guid128_t m_streamGUID;
    String m_streamName;

    // By the first entry's m_useGUID: the GUIDs or the names are equal.
    bool operator==(const LoadEntry& other) const;
  };

  class Set : public PXD::CEventHandler {
   public:
    Set();
    ~Set() override;
    void HandleEvents(PXD::CMsg& msg) override;

    // Replaces the desired list with the streams (those the stream manager
    // knows a leaf name for) and reconciles.
    void SetDesired(const guid128_t* guids, std::uint32_t count);
    bool WorkComplete() const {
      return m_loadArr.m_size == 0 && m_unloadArr.m_size == 0 && m_loadPendingArr.m_size == 0;
    }
    // Restores the saved list unless it equals the desired one; the saved
    // list is emptied either way. True when nothing had to change.
    bool RestoreDesired();
    void SaveDesired() { m_saveArr = m_desiredArr; }
    void ProcessPendingLoads();

    std::uint32_t m_max = kMaxEntries;
    StaticArray<std::uint32_t, kMaxEntries> m_unloadArr;
    StaticArray<std::uint32_t, kMaxEntries> m_currentSet;
    StaticArray<std::uint32_t, kMaxEntries> m_loadPendingArr;
    StaticArray<LoadEntry, kMaxEntries> m_loadArr;
    StaticArray<LoadEntry, kMaxEntries> m_desiredArr;
    StaticArray<LoadEntry, kMaxEntries> m_saveArr;

   private:
    void SetDesired_i();
    void Send(PXD::CEventId& id);
    bool m_tickLinked = false;
  };

  StreamSetManager();
  ~StreamSetManager() override;
  void HandleEvents(PXD::CMsg& msg) override;

  Set* AddSet(std::uint32_t& index);
  // Null for an index that names no set.
  Set* GetSet(std::uint32_t index) const;
  std::uint32_t IndexOf(const Set* set) const;
  std::uint32_t GetNumSets() const { return static_cast<std::uint32_t>(m_setArr.size()); }
  // Every set desires nothing: everything the sets hold is unloaded.
  void Purge();
  void RestoreDesiredSets();

  // A stream's 32-bit id: word 0 + word 1 of its GUID.
  static guid32_t StreamId(const guid128_t& guid) { return Common::ToGuid32(guid); }

  static PXD::CEventId iMsgStreamSetLoadComplete;
  static PXD::CEventId iMsgStreamSetLoadCancel;
  static PXD::CEventId iMsgSavingStreamSet;
  static PXD::CEventId iMsgRestoredStreamSet;

 private:
  std::vector<Set*> m_setArr;
  bool m_stateSaved = false;
  bool m_tickLinked = false;
};

}  // namespace TULM::Framework
