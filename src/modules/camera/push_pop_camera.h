#pragma once
// Placed script objects that push or pop a named camera description on a
// viewport's stack when their message arrives.
#include <cstdint>

#include "foundation/guid.h"
#include "framework/core/base.h"
#include "framework/core/camera_info.h"
#include "framework/core/event_id.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

// Where placed camera objects say what they pushed and popped.
KZ::Core::Debug::Channel& CameraReportChannel();

// What PushCamera and PopCamera share: the message, the description and the
// blend time, read from ids 0, 1 and 2 of the class's own section.
class CameraScriptObject : public Framework::Base {
 public:
  static constexpr std::uint32_t kCmdMessage = 0;
  static constexpr std::uint32_t kCmdCamera = 1;
  static constexpr std::uint32_t kCmdBlendTime = 2;

  CameraScriptObject(const PXD::CAttributePacket& packet, std::uint32_t classId);
  ~CameraScriptObject() override;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  PXD::CEventId m_targetName;
  Common::guid128_t m_cameraTarget{0, 0, 0, 0};
  float m_blendTime = 0.0f;

 protected:
  // Pushes or pops info (which may be null) on viewport's stack.
  virtual void Apply(unsigned int viewport, Framework::CameraInfo* info) = 0;

 private:
  std::uint32_t m_classId;
};

class PushCamera : public CameraScriptObject {
 public:
  static constexpr std::uint32_t kClassId = 0xA46B459F;  // "PushCamera"

  explicit PushCamera(const PXD::CAttributePacket& packet) : CameraScriptObject(packet, kClassId) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

 protected:
  void Apply(unsigned int viewport, Framework::CameraInfo* info) override;
};

class PopCamera : public CameraScriptObject {
 public:
  static constexpr std::uint32_t kClassId = 0x14064116;  // "PopCamera"

  explicit PopCamera(const PXD::CAttributePacket& packet) : CameraScriptObject(packet, kClassId) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

 protected:
  void Apply(unsigned int viewport, Framework::CameraInfo* info) override;
};

}  // namespace TULM::Modules
