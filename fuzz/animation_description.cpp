// Fuzz target for the text descriptions of a character and its motions: a
// description that reads writes a character record and a motion bank that
// the data manager's checks accept, whose motions all decode.
#include "writers/animation_description.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "animation/chr_cntl.h"
#include "animation/chr_cntl_character.h"
#include "animation/motion_decode.h"

namespace {

// A blob in 16-aligned memory, checked.
struct Aligned {
  explicit Aligned(const std::vector<std::uint8_t>& bytes)
      : words(bytes.size() / 4 + 4, 0), size(bytes.size()) {
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  std::vector<std::uint32_t> words;
  std::size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quillmoor::writers::AnimationDescription desc;
  std::string error;
  if (!quillmoor::writers::ParseAnimationDescription(
          std::string_view(reinterpret_cast<const char*>(data), size), &desc, &error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  Aligned record(quillmoor::writers::WriteCharacterRecord(desc.character));
  const char* why = nullptr;
  if (!Character_CheckRecord(record.words.data(), record.size, &why)) std::abort();
  Aligned bank(quillmoor::writers::WriteMotionBank(desc.bank));
  if (!ChrCntl_Motion_CheckBank(bank.words.data(), bank.size, &why)) std::abort();
  auto* header = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(bank.words.data());
  ChrCntl_Motion_HookUpBankPointers(header);
  Character_RegisterMotionBank(header, bank.size);
  for (int i = 0; i < header->numMotions; ++i) {
    const KZ::WQT::MotionData m = KZ::WQT::ChrCntl_Motion_GetData(header->Motion(i));
    if (m.data == nullptr) std::abort();
  }
  Character_UnregisterMotionBank(header);
  ChrCntl_Motion_ForgetBank(header);
  return 0;
}
