#pragma once
// A placed lesson page of the pause menu: on its activation message it
// opens the pause menu straight at the tutorial page of one motion gesture
// (or sends its unsupported-platform message on a console it is not for);
// it sends its progress-out message when the page is left.
#include <cstdint>

#include "framework/core/base.h"

namespace TULM::Modules {

// {gesture code, gesture index}, ended by code 0.
struct GestureToGestureIndex {
  std::uint32_t code;
  std::int32_t gestureIndex;
};
extern const GestureToGestureIndex s_GestureToGestureIndex[];

class UIPauseTutorial : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x5D21F200;
  static constexpr std::uint32_t kPlatformThisConsole = 0x1;
  // The pause menu's sub-menu of the gesture tutorials.
  static constexpr int kTutorialSubMenu = 6;

  explicit UIPauseTutorial(const PXD::CAttributePacket& packet);
  ~UIPauseTutorial() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // Sends the progress-out message.
  void ProgressOut();

  // The two entry indexes of a gesture's page; false (both -1) when it has none.
  static bool JumpIndexesOfGesture(std::int32_t gestureIndex, int& index1, int& index2);

  std::int32_t GetGestureID() const { return mGestureID; }
  std::uint32_t GetSupportedPlatforms() const { return m_supportedPlatforms; }

 private:
  PXD::CEventId mActivateEvent;
  PXD::CEventId mProgressOutEvent;
  std::uint32_t m_titleTextHashID = 0;
  std::uint32_t m_bodyTextHashID = 0;
  std::int32_t mGestureID = -1;
  PXD::CEventId m_unsupportedPlatformEvent;
  std::uint32_t m_supportedPlatforms = 0;
};

}  // namespace TULM::Modules
