#pragma once
// The multi manager: on its input message it sends up to eight outputs, each
// with its own delay, all at once or one per input in turn, a limited number
// of times; a persistent one remembers its count, and that it is used up,
// across saves.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"

namespace TULM::Framework::Modules {

class MultiManager : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MultiManager");
  static constexpr std::uint16_t kFlagSequential = 0x01;
  static constexpr std::uint16_t kFlagPersistent = 0x02;
  static constexpr std::uint16_t kFlagSurviveClear = 0x04;
  static constexpr std::int32_t kCountSubID = 0x5E1F74A6;
  static constexpr int kMaxOutputs = 8;

  struct Output {
    PXD::CEventId target;
    float fDelay = 0.0f;
  };

  explicit MultiManager(const PXD::CAttributePacket& packet);
  ~MultiManager() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void FreeOutputArray();
  void DecrementResponseCounter();
  void Store();

  std::uint8_t GetOutputCount() const { return m_nOutput; }
  const Output* GetOutput(int i) const { return i >= 0 && i < m_nOutput ? &m_arrOutput[i] : nullptr; }
  std::int32_t GetResponses() const { return m_nResponses; }
  std::uint16_t GetFlags() const { return m_multimanagerFlags; }

 private:
  void SendOutput(const Output& output, void* payload);

  PXD::CEventId m_targetName;
  Output* m_arrOutput = nullptr;
  std::uint8_t m_nOutput = 0;
  std::uint8_t m_nextMessageToSend = 0;
  std::uint16_t m_multimanagerFlags = 0;
  std::int32_t m_nResponses = -1;
};

}  // namespace TULM::Framework::Modules
