#pragma once
// Placed behaviours that drive the interactive music and load audio data on a
// message. Each links one input message (command 0) and reads one attribute
// section under the name hash of its class name; names stay in the object's
// attribute data, which lives as long as the object.
#include <cstddef>
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"

namespace TULM::Framework::Modules {

// Common part: the input message and the Activate it calls.
class MusicBehaviour : public Base {
 public:
  explicit MusicBehaviour(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~MusicBehaviour() override;

  void HandleEvents(PXD::CMsg& msg) override;
  virtual void Activate() {}

  PXD::CEventId m_targetName;

 protected:
  // Command 0 relinks the input; the others go to HandleCommand.
  void ReadSection(const PXD::CAttributePacket& packet, std::uint32_t classId);
  virtual void HandleCommand(const PXD::CAttributeCommand& command) = 0;
};

class MusicEvent : public MusicBehaviour {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MusicEvent");
  // Names of this length or longer are not sent with a suffix.
  static constexpr std::size_t kMaxEventName = 255;

  using MusicBehaviour::MusicBehaviour;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  // Sends the event name, adapted to the current suffix.
  static void SendEvent(const char* name);

  const char* m_pEventRef = nullptr;

 protected:
  void HandleCommand(const PXD::CAttributeCommand& command) override;
};

class SetMusicEventSuffix : public MusicBehaviour {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SetMusicEventSuffix");
  static constexpr std::size_t kSuffixSize = 33;

  using MusicBehaviour::MusicBehaviour;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  // Copies at most 32 characters; null or empty clears it.
  static void SetSuffix(const char* suffix);

  const char* m_pEventSuffixRef = nullptr;
  static char m_CurrentSuffix[kSuffixSize];

 protected:
  void HandleCommand(const PXD::CAttributeCommand& command) override;
};

class MusicControlMessage : public MusicBehaviour {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MusicControlMessage");

  using MusicBehaviour::MusicBehaviour;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void Activate() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  std::uint32_t m_controlValue = 0;

 protected:
  void HandleCommand(const PXD::CAttributeCommand& command) override;
};

class MusicMixCategoryChange : public MusicBehaviour {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MusicMixCategoryChange");

  using MusicBehaviour::MusicBehaviour;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void Activate() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  std::uint32_t m_hMixCategory = 0;

 protected:
  void HandleCommand(const PXD::CAttributeCommand& command) override;
};

class LoadMusicProject : public MusicBehaviour {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("LoadMusicProject");
  static constexpr std::size_t kStreamFileNameSize = 64;

  using MusicBehaviour::MusicBehaviour;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void Activate() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  guid128_t m_musicProjectGuid{};
  SafePtr<MusicProject> m_pMusicProject;

 protected:
  void HandleCommand(const PXD::CAttributeCommand& command) override;
};

class LoadOvrsModule : public MusicBehaviour {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("LoadOvrsModule");

  using MusicBehaviour::MusicBehaviour;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void Activate() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  guid128_t m_guid{};
  SafePtr<OvrsModule> m_pOvrsModule;

 protected:
  void HandleCommand(const PXD::CAttributeCommand& command) override;
};

}  // namespace TULM::Framework::Modules
