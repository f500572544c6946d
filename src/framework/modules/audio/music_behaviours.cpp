/*
 * Turns a linked input message into a call on the music manager or a load of audio data.
 * ReadSection takes a class's attribute section apart: command 0 sets the input message and the
 * rest go to that class's HandleCommand. When the message arrives, HandleEvents runs Activate,
 * except in the two classes that override it to call their own static functions. Those two share
 * one static suffix buffer, so a suffix set by one object changes the events later sent by others.
 */
#include "framework/modules/audio/music_behaviours.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/host_file_system.h"
#include "music/music_manager.h"

namespace TULM::Framework::Modules {

namespace F = AudioAssetFormat;

// --- common part ---

MusicBehaviour::~MusicBehaviour() {
  // A null id means no input message is linked, so there is nothing to undo.
  if (m_targetName.pEventId != nullptr) {
    UnLinkMsg(m_targetName);
    UnRegisterMsg(m_targetName);
  }
}

// Base reads its own attributes first, then the loop visits the commands under classId. Each
// derived class passes its own kClassId, which keeps command numbers private to the class.
void MusicBehaviour::ReadSection(const PXD::CAttributePacket& packet, std::uint32_t classId) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, classId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) {
      ReplaceLinkedMsg(m_targetName, it->GetAs_char_ptr());
    } else {
      HandleCommand(*it);
    }
  }
}

void MusicBehaviour::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    Activate();
    return;
  }
  Base::HandleEvents(msg);
}

// --- MusicEvent ---

void MusicEvent::HandleAttributes(const PXD::CAttributePacket& packet) { ReadSection(packet, kClassId); }

void MusicEvent::HandleCommand(const PXD::CAttributeCommand& command) {
  // The first name wins: the pointer is filled only while null, so a later command 1 is ignored.
  // The string is not copied.
  if (command.GetCommandId() == 1 && m_pEventRef == nullptr) m_pEventRef = command.GetAs_char_ptr();
}

void MusicEvent::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    if (m_pEventRef != nullptr) SendEvent(m_pEventRef);
    return;
  }
  Base::HandleEvents(msg);
}

// With a suffix set, the trailing digits of the name give way to it: "combat12" with suffix "_b"
// becomes "combat_b". If the music manager does not know that name, the original "combat12" is
// sent instead.
void MusicEvent::SendEvent(const char* name) {
  const char* suffix = SetMusicEventSuffix::m_CurrentSuffix;
  if (suffix[0] == '\0') {
    TULM::Audio::MusicManager::Event(name);
    return;
  }
  std::size_t length = std::strlen(name);
  // The length is tested before the digits are stripped, so a name of 255 characters is dropped
  // even if stripping would shorten it.
  if (length >= kMaxEventName) return;
  // Trailing digits go, but never the first character.
  while (length > 1 && name[length - 1] >= '0' && name[length - 1] <= '9') --length;
  const std::size_t suffixLength = std::strlen(suffix);
  // Together the parts stay below 255 characters, so the copy of suffixLength + 1 bytes, which
  // brings the terminator along, fits in the 256-byte buffer.
  if (length + suffixLength >= kMaxEventName) return;
  char adapted[kMaxEventName + 1];
  std::memcpy(adapted, name, length);
  std::memcpy(adapted + length, suffix, suffixLength + 1);
  int index = 0;
  if (TULM::Audio::MusicManager::GetEvent(adapted, index)) {
    TULM::Audio::MusicManager::Event(index);
  } else {
    TULM::Audio::MusicManager::Event(name);
  }
}

PXD::CAttributeHandler* MusicEvent::MakeNew(const PXD::CAttributePacket& packet) {
  return new MusicEvent(packet);
}

// --- SetMusicEventSuffix ---

char SetMusicEventSuffix::m_CurrentSuffix[kSuffixSize] = {};

void SetMusicEventSuffix::HandleAttributes(const PXD::CAttributePacket& packet) { ReadSection(packet, kClassId); }

void SetMusicEventSuffix::HandleCommand(const PXD::CAttributeCommand& command) {
  if (command.GetCommandId() == 1 && m_pEventSuffixRef == nullptr) m_pEventSuffixRef = command.GetAs_char_ptr();
}

void SetMusicEventSuffix::SetSuffix(const char* suffix) {
  std::snprintf(m_CurrentSuffix, sizeof m_CurrentSuffix, "%s", suffix != nullptr ? suffix : "");
}

void SetMusicEventSuffix::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    // An object that was given no suffix passes null here, so its message resets the shared
    // suffix.
    SetSuffix(m_pEventSuffixRef);
    return;
  }
  Base::HandleEvents(msg);
}

PXD::CAttributeHandler* SetMusicEventSuffix::MakeNew(const PXD::CAttributePacket& packet) {
  return new SetMusicEventSuffix(packet);
}

// --- MusicControlMessage, MusicMixCategoryChange ---

void MusicControlMessage::HandleAttributes(const PXD::CAttributePacket& packet) { ReadSection(packet, kClassId); }

void MusicControlMessage::HandleCommand(const PXD::CAttributeCommand& command) {
  if (command.GetCommandId() == 1) m_controlValue = command.GetAs_u32();
}

void MusicControlMessage::Activate() {
  // Without a command 1 the value stays 0, and that 0 is still sent.
  TULM::Audio::MusicManager::ControlMessage(static_cast<int>(m_controlValue));
}

PXD::CAttributeHandler* MusicControlMessage::MakeNew(const PXD::CAttributePacket& packet) {
  return new MusicControlMessage(packet);
}

void MusicMixCategoryChange::HandleAttributes(const PXD::CAttributePacket& packet) { ReadSection(packet, kClassId); }

void MusicMixCategoryChange::HandleCommand(const PXD::CAttributeCommand& command) {
  if (command.GetCommandId() != 1) return;
  const char* name = command.GetAs_char_ptr();
  // Zero stands for "no category" and makes Activate do nothing, so a missing or empty name must
  // not be hashed.
  m_hMixCategory = name != nullptr && name[0] != '\0' ? TULM::Common::HashString_SDBM(name) : 0;
}

void MusicMixCategoryChange::Activate() {
  if (m_hMixCategory != 0) TULM::Audio::MusicManager::SetMixCategory(m_hMixCategory);
}

PXD::CAttributeHandler* MusicMixCategoryChange::MakeNew(const PXD::CAttributePacket& packet) {
  return new MusicMixCategoryChange(packet);
}

// --- LoadMusicProject, LoadOvrsModule ---

void LoadMusicProject::HandleAttributes(const PXD::CAttributePacket& packet) { ReadSection(packet, kClassId); }

void LoadMusicProject::HandleCommand(const PXD::CAttributeCommand& command) {
  if (command.GetCommandId() == 1) m_musicProjectGuid = command.GetAs_PXDGUID();
}

void LoadMusicProject::Activate() {
  // The project is looked up on the first message, not when attributes are read, and looked up
  // again on later messages while it has not been found.
  if (m_pMusicProject.Get() == nullptr) {
    m_pMusicProject = static_cast<MusicProject*>(AudioDataManager::FindResource(m_musicProjectGuid, F::kTypeMSX));
  }
  const MusicProject* project = m_pMusicProject.Get();
  if (project == nullptr || project->m_pMapfile == nullptr || project->m_pNamefile == nullptr ||
      project->GetMusicStreamName() == nullptr) {
    return;
  }
  char streamFile[kStreamFileNameSize];
  // The buffer holds 63 characters and a terminator. The first prefix takes 13 of them and the
  // second 14, leaving 50 or 49 for the stream name; snprintf cuts anything longer.
  std::snprintf(streamFile, sizeof streamFile, SarnFileSystem::m_useBigFiles ? "audiostreams\\%s" : "/audiostreams/%s",
                project->GetMusicStreamName());
  TULM::Audio::MusicOpts options;
  options.SetDefaults();
  options.mixCategory = project->GetMixCategory();
  // The engine reads the map in place; map and names are bounded by their sizes.
  TULM::Audio::MusicManager::Prime(const_cast<std::uint8_t*>(project->m_pMapfile),
                                   const_cast<std::uint8_t*>(project->m_pNamefile), streamFile, options,
                                   project->m_mapfileBytes, project->m_namefileBytes);
}

PXD::CAttributeHandler* LoadMusicProject::MakeNew(const PXD::CAttributePacket& packet) {
  return new LoadMusicProject(packet);
}

void LoadOvrsModule::HandleAttributes(const PXD::CAttributePacket& packet) { ReadSection(packet, kClassId); }

void LoadOvrsModule::HandleCommand(const PXD::CAttributeCommand& command) {
  if (command.GetCommandId() == 1) m_guid = command.GetAs_PXDGUID();
}

void LoadOvrsModule::Activate() {
  if (m_pOvrsModule.Get() == nullptr) {
    m_pOvrsModule = static_cast<OvrsModule*>(AudioDataManager::FindResource(m_guid, F::kTypeAMX));
  }
  // Load is called on each activation, also when the module was already found by an earlier one.
  if (OvrsModule* module = m_pOvrsModule.Get()) module->Load();
}

PXD::CAttributeHandler* LoadOvrsModule::MakeNew(const PXD::CAttributePacket& packet) {
  return new LoadOvrsModule(packet);
}

}  // namespace TULM::Framework::Modules
