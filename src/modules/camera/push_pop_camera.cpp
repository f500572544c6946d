/*
 * Turns a message into a push or pop on a viewport's camera stack. HandleAttributes stores the
 * message, the description's guid and the blend time; HandleEvents later matches the message,
 * finds the description, picks the viewport and calls Apply, where the two subclasses differ in
 * the manager call they make. The guid is looked up when the message arrives, so the description
 * need not exist when the attributes are read.
 */
#include "modules/camera/push_pop_camera.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// The function-local static is built on the first call, so the channel is ready whenever another
// file first reports through it.
KZ::Core::Debug::Channel& CameraReportChannel() {
  static KZ::Core::Debug::Channel channel("Cameras");
  return channel;
}

CameraScriptObject::CameraScriptObject(const PXD::CAttributePacket& packet, std::uint32_t classId)
    : Base(packet), m_classId(classId) {}

// Releases the message id that HandleAttributes links to this object.
CameraScriptObject::~CameraScriptObject() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

void CameraScriptObject::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // The iterator takes the section under m_classId, so one loop serves both PushCamera and
  // PopCamera with their different class ids.
  for (PXD::CAttributeCommandIterator it(packet, m_classId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdMessage: ReplaceLinkedMsg(m_targetName, it->GetAs_char_ptr()); break;
      case kCmdCamera: m_cameraTarget = it->GetAs_PXDGUID(); break;
      case kCmdBlendTime: m_blendTime = it->GetAs_f32(); break;
      default: break;  // unknown commands are skipped
    }
  }
}

void CameraScriptObject::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (!msg.IsMsg(m_targetName)) return;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  PXD::CAttributeHandler* found = sim != nullptr ? sim->Find(m_cameraTarget) : nullptr;
  if (found == nullptr) {
    CameraReportChannel().Print("Camera script object: no camera description %s\n", m_cameraTarget.guid_str().c_str());
    return;
  }
  // An object that is no description passes null, which the stack ignores.
  void* out = nullptr;
  Framework::CameraInfo* info = nullptr;
  // The query hands back an untyped pointer, which is cast to the type whose id was asked for;
  // change the id and the cast together.
  if (Framework::SimManager::QueryEntityInterface(found, Framework::CameraInfo::kClassId, out))
    info = static_cast<Framework::CameraInfo*>(out);

  // Viewport 0 stands unless the message carries a player whose id is not negative. The sign is
  // tested before the cast, because -1 as unsigned would become 4294967295.
  unsigned int viewport = 0;
  if (msg.pData != nullptr) {
    const auto* data = dynamic_cast<const Framework::BasePtrMsgData*>(static_cast<PXD::IMsgData*>(msg.pData));
    Framework::Base* base = data != nullptr ? data->GetBase() : nullptr;
    auto* player = Framework::_QueryInterface<Framework::BasePlayer>(base, Framework::BasePlayer::kInterfaceId);
    const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
    if (player != nullptr && players != nullptr) {
      const int id = players->GetId(player);
      if (id >= 0) viewport = static_cast<unsigned int>(id);
    }
  }
  Apply(viewport, info);
}

PXD::CAttributeHandler* PushCamera::MakeNew(const PXD::CAttributePacket& packet) { return new PushCamera(packet); }

void PushCamera::Apply(unsigned int viewport, Framework::CameraInfo* info) {
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  // Without a camera manager nothing is pushed and nothing is reported.
  if (cameras == nullptr) return;
  cameras->PushCameraInfo(viewport, info, m_blendTime, Framework::CAMERA_INTERP_LINEAR, false);
  CameraReportChannel().Print("PushCamera: %s on viewport %u over %.2f s\n", m_cameraTarget.guid_str().c_str(),
                              viewport, m_blendTime);
}

PXD::CAttributeHandler* PopCamera::MakeNew(const PXD::CAttributePacket& packet) { return new PopCamera(packet); }

void PopCamera::Apply(unsigned int viewport, Framework::CameraInfo* info) {
  Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return;
  cameras->PopCameraInfo(viewport, info, m_blendTime, Framework::CAMERA_INTERP_LINEAR, false);
  CameraReportChannel().Print("PopCamera: %s from viewport %u over %.2f s\n", m_cameraTarget.guid_str().c_str(),
                              viewport, m_blendTime);
}

}  // namespace TULM::Modules
