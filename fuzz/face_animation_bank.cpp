// Fuzz target for the lip-sync bank path: the input is a face-animation
// block as a voice stream hands it over. A priming buffer copies it, the main
// thread's side checks it against the bytes copied, fixes it up, registers it
// and hooks it up to a character; whatever the result, the buffer's timers
// bring it back to empty, its bank unloaded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/chr_cntl_data.h"
#include "engine/core/stream.h"
#include "foundation/default_allocator.h"
#include "framework/modules/animation/wqt_data_manager.h"
#include "modules/dialog/face_animation_loading_buffer.h"
#include "plugin_fuzz_support.h"
#include "writers/character_control_writer.h"

namespace {

using namespace TULM::Modules;
using pluginfuzz::Check;

// The character the seed banks belong to, loaded once.
bool Setup() {
  static const TULM::Common::guid128_t id(0x4E1, 0, 0, 0);
  static std::vector<std::uint8_t> record = [] {
    quillmoor::writers::CharacterRecordContents c;
    c.nameID = id;
    return quillmoor::writers::WriteCharacterRecord(c);
  }();
  static auto* data = new TULM::Framework::Animation::WQTDataManager(
      TULM::Common::DefaultIAllocator::GetSingletonPtr(), 16, 16);
  static ZwStream stream{};
  stream.type = zwSTREAMMEMORY;
  stream.accessType = zwSTREAMREAD;
  stream.Type.memory.nSize = static_cast<std::uint32_t>(record.size());
  stream.Type.memory.memBlock = record.data();
  static PXD::CResourceHandler::CResourceLoadInfo info;
  info.m_pGUID = &id;
  info.m_typeID = ChrCntl_ChrInfo_s::kTypeId;
  info.m_pStream = &stream;
  info.m_dataSize = static_cast<std::uint32_t>(record.size());
  return data->LoadResource(info) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> block(data, data + size);
  auto buffer = std::make_unique<FaceAnimationLoadingBuffer>();
  buffer->m_state = FABS_PRIMING_AUDIOSTREAM;
  const auto n = static_cast<std::int32_t>(block.size());
  const std::int32_t taken = buffer->LoadFaceAnimation(block.data(), n);
  Check(taken == (n > 0 && n <= FaceAnimationLoadingBuffer::kStorageSize ? 1 : 0));
  const std::int32_t loaded = buffer->PrepareCopiedBank();
  const FaceAnimationBufferState state = buffer->GetState();
  Check(loaded == 1 ? state == FABS_ANIM_DATA_LOADED
                    : state == (taken == 1 ? FABS_ANIM_DATA_NEEDS_UNLOADING : FABS_PRIMING_AUDIOSTREAM));
  for (int i = 0; i < 4 && buffer->GetState() != FABS_EMPTY_BUFFER; ++i) buffer->Update(1.0f);
  Check(buffer->GetState() == FABS_EMPTY_BUFFER);
  return 0;
}
