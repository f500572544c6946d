#pragma once
// Script entities that control world streams from the world data: load a
// stream on a message and report it loaded, unload one, hold the game logic
// until a stream is dispatched, bind child streams to the stream holding the
// entity, and force streams loaded or unloaded through the stream enable
// manager while active.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

using TULM::Common::guid32_t;

// Stream event masks these entities listen with.
inline constexpr std::uint32_t kStreamLoadEvents = 14;    // load complete, cancel, begin unload
inline constexpr std::uint32_t kStreamUnloadEvents = 24;  // begin unload, unloading
inline constexpr std::uint32_t kStreamAllEvents = 511;

// 0 and the invalid GUID name no stream.
inline bool IsStreamGuidAbsent(guid32_t id) { return id.m_data == 0 || id.m_data == guid32_t().m_data; }

class LoadStream : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("LoadStream");
  static constexpr float kDefaultPriority = 32768.0f;

  explicit LoadStream(const PXD::CAttributePacket& packet);
  ~LoadStream() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void UnLinkFromStream();

  PXD::CEventId m_targetName;
  PXD::CEventId m_loadedEvent;
  String m_strStreamName;
  float m_priority = kDefaultPriority;
  std::uint32_t m_hStream = 0;
};

class UnloadStream : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("UnloadStream");

  explicit UnloadStream(const PXD::CAttributePacket& packet);
  ~UnloadStream() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  String m_strStreamName;
};

class WaitForStream : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("WaitForStream");
  static constexpr unsigned int kPauseMask = 1;

  explicit WaitForStream(const PXD::CAttributePacket& packet);
  // Pops the logic pause it holds while waiting, so the logic never stays
  // paused behind a destroyed waiter.
  ~WaitForStream() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool IsWaiting() const { return m_hWaitStream != 0; }

  PXD::CEventId m_inputEvent;
  PXD::CEventId m_successEvent;
  guid32_t m_streamToTestGUID{0};

 private:
  void StopWaiting();
  void Done();

  // The stream waited for (its events linked, one logic pause pushed); 0 when not waiting.
  std::uint32_t m_hWaitStream = 0;
};

class BindStreams : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("BindStreams");
  static constexpr std::uint32_t kMaxChildren = 6;
  static constexpr std::uint16_t kLinkPriority = 0x9000;
  // Bits of m_bindStreamFlags.
  static constexpr std::uint32_t kFlagChildrenUnloaded = 0x1;
  static constexpr std::uint32_t kFlagLinked = 0x2;

  explicit BindStreams(const PXD::CAttributePacket& packet);
  ~BindStreams() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  std::uint32_t m_bindStreamFlags = 0;
  std::uint32_t m_hParentStream = 0;
  std::uint32_t m_arrhStream[kMaxChildren] = {};

 private:
  void UnloadChildren();
  bool ChildrenGone() const;
};

class EnableDisableStreams : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("EnableDisableStreams");
  static constexpr std::uint32_t kMaxEnable = 4;
  static constexpr std::uint32_t kMaxDisable = 10;
  // Bits of m_enableDisableStreamFlags.
  static constexpr std::uint8_t kFlagNoLoadOnEnable = 0x1;
  static constexpr std::uint8_t kFlagNoUnloadOnDisable = 0x2;
  static constexpr std::uint8_t kFlagNoAttemptOnRelease = 0x4;
  // Context masks of the context command's values 0 and 1.
  static constexpr std::uint8_t kContext0 = 1;
  static constexpr std::uint8_t kContext1 = 4;

  explicit EnableDisableStreams(const PXD::CAttributePacket& packet);
  ~EnableDisableStreams() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void SetActiveState(bool active);

  PXD::CEventId m_activateEvent;
  PXD::CEventId m_deactivateEvent;
  guid32_t* m_arrStream = nullptr;
  std::uint8_t m_enableDisableStreamFlags = 0;
  std::uint8_t m_context = 0;
  std::uint8_t m_nEnable = 0;
  std::uint8_t m_nDisable = 0;
};

}  // namespace TULM::Modules
