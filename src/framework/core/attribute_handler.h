#pragma once
// The base class of everything the class factory creates: list links of the
// simulation manager, the list of handlers created from one packet, the flag
// word with the 12-bit run-time id, the stream handle and the instance id.
#include <cstdint>

#include "foundation/guid.h"

namespace PXD {

using TULM::Common::guid128_t;

class CAttributePacket;
class CAttributeHandler;

// What the simulation manager does for attribute handlers: it records the
// objects that data places and gives them their memory. It installs itself
// while it exists; without it objects are not recorded and their memory comes
// from the default allocator.
class IEntityRecords {
 public:
  virtual ~IEntityRecords() = default;
  virtual void AddEntityRecord(const guid128_t& id, CAttributePacket* packet, CAttributeHandler* handler,
                               std::uint32_t streamHandle) = 0;
  virtual void AddStreamedEntityRecord(const CAttributePacket* packet, CAttributeHandler* handler) = 0;
  virtual void Remove(CAttributeHandler* handler) = 0;
};

class CAttributeHandler {
 public:
  static constexpr std::uint32_t kRuntimeIdMask = 0xFFF;
  static constexpr std::uint32_t kFlagIsBase = 1u << 27;
  static constexpr std::uint32_t kFlagHasRuntimeId = 1u << 28;
  static constexpr std::uint32_t kFlagRecorded = 1u << 29;
  static constexpr std::uint32_t kFlagFromCompactMark = 1u << 30;
  static constexpr std::uint32_t kNumRuntimeIds = 4096;

  CAttributeHandler() = default;
  CAttributeHandler(const CAttributeHandler&) = delete;
  CAttributeHandler& operator=(const CAttributeHandler&) = delete;
  // Removes a recorded handler from the simulation manager, takes it out of
  // any packet list, then frees its run-time id.
  virtual ~CAttributeHandler();

  virtual void HandleAttributes(const CAttributePacket& packet);
  virtual void HandleAttributesFromProxy(const CAttributePacket& packet);
  virtual void DeActivate();

  // The run-time id, assigned on first use (1 to 4095; 0 when all are taken).
  std::uint32_t GetUID();
  void SetRuntimeID(std::uint32_t id);
  void FreeRuntimeUID();

  // Unlinks this handler from the packet list that holds it.
  void RemoveFromPacketEntityList();

  const guid128_t& GetInstanceId() const { return m_InstanceId; }
  std::uint32_t GetStreamHandle() const { return m_hStream; }

  // The simulation manager's record keeper, or null.
  static IEntityRecords* GetEntityRecords() { return s_pEntityRecords; }
  static void SetEntityRecords(IEntityRecords* records) { s_pEntityRecords = records; }

  // Forgets every issued run-time id (the start of a run). Only while no
  // handler holds one.
  static void ResetRuntimeIDs();

  // Simulation manager's lists.
  CAttributeHandler** m_ppPrevLink = nullptr;
  CAttributeHandler* m_pNext = nullptr;
  // The list of handlers created from one packet.
  CAttributeHandler** m_pPrevNextHandlerFromPacket = nullptr;
  CAttributeHandler* m_pNextHandlerFromPacket = nullptr;
  std::uint32_t m_flagsAndID = 0;
  std::uint32_t m_hStream = 0;
  guid128_t m_InstanceId{0, 0, 0, 0};
  CAttributeHandler* m_pHashNext = nullptr;

  static std::uint32_t s_RuntimeIdArray[kNumRuntimeIds / 32];
  static std::uint32_t s_CurrentRuntimeID;

 private:
  static IEntityRecords* s_pEntityRecords;
};

// The handlers created from one packet, headed by its m_entityList.
class AttributePacketEntityList {
 public:
  explicit AttributePacketEntityList(CAttributePacket* packet);

  // A handler already in a list leaves it first.
  void InsertAtFront(CAttributeHandler* handler);
  // Unlinks and returns the first handler; null when empty.
  CAttributeHandler* RemoveFront();
  CAttributeHandler* GetFirst() const { return *m_ppHead; }
  static CAttributeHandler* GetNext(const CAttributeHandler* handler) { return handler->m_pNextHandlerFromPacket; }

 private:
  CAttributeHandler** m_ppHead;
};

}  // namespace PXD
