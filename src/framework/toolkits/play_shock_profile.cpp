/*
 * Turns a trigger message into a request to the shock manager. Attribute commands set the message
 * to listen for and the profile's name, whose hash is worked out once so that the event handler
 * needs no string work. The trigger stays linked until it is replaced or the object is destroyed.
 */
#include "framework/toolkits/play_shock_profile.h"

#include <cstring>

#include "framework/core/attribute_packet.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/shock_resource.h"

namespace TULM::Modules {
namespace {
const KZ::TagValuePair kNoTags{};
}  // namespace

PlayShockProfile::PlayShockProfile(const PXD::CAttributePacket& packet) : Base(packet) {}

PlayShockProfile::~PlayShockProfile() {
  if (m_targetName.pEventId != nullptr) {
    UnLinkMsg(m_targetName);
    UnRegisterMsg(m_targetName);
  }
  SetShockName(nullptr);
}

PXD::CAttributeHandler* PlayShockProfile::MakeNew(const PXD::CAttributePacket& packet) {
  return new PlayShockProfile(packet);
}

void PlayShockProfile::SetShockName(const char* name) {
  KZ::Allocator::IAllocator* allocator = GetEntityAllocator();
  if (m_shockName != nullptr) {
    // The allocator wants the size back, so it is worked out as at allocation: length plus
    // terminator.
    allocator->Free(m_shockName, std::strlen(m_shockName) + 1);
    m_shockName = nullptr;
  }
  // Hash 0 means nothing to play. It is set before the early returns, so a null name or a failed
  // allocation leaves the object silent.
  m_shockHash = 0;
  if (name == nullptr) return;
  const std::size_t size = std::strlen(name) + 1;
  m_shockName = static_cast<char*>(allocator->Alloc(size, kNoTags));
  if (m_shockName == nullptr) return;  // nothing to play
  std::memcpy(m_shockName, name, size);
  m_shockHash = ShockResource::HashName(m_shockName);
}

void PlayShockProfile::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        ReplaceLinkedMsg(m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        SetShockName(it->GetAs_char_ptr());
        break;
      default:
        break;
    }
  }
}

void PlayShockProfile::HandleEvents(PXD::CMsg& msg) {
  if (m_targetName.pEventId != nullptr && msg.IsMsg(m_targetName)) {
    if (m_shockHash != 0)
      if (auto* shocks = ShockManager::GetSingletonPtr()) shocks->PlayShockProfile(0, m_shockHash);
    // The trigger ends here even when nothing could be played; Base sees only other messages.
    return;
  }
  Base::HandleEvents(msg);
}

bool PlayShockProfile::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

}  // namespace TULM::Modules
