#pragma once
// Loaded character records and motion banks for the animation tests, built
// by the project's writers and hooked up as the data manager does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/chr_cntl.h"
#include "writers/character_control_writer.h"

namespace anim_test {

// A blob in 16-aligned memory, checked and hooked up.
struct Blob {
  std::unique_ptr<std::uint8_t[]> storage;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;

  explicit Blob(const std::vector<std::uint8_t>& bytes) : storage(new std::uint8_t[bytes.size() + 16]) {
    data = storage.get() + (16 - reinterpret_cast<std::uintptr_t>(storage.get()) % 16) % 16;
    size = bytes.size();
    std::memcpy(data, bytes.data(), bytes.size());
  }
};

inline std::unique_ptr<Blob> LoadCharacter(const quillmoor::writers::CharacterRecordContents& c) {
  auto blob = std::make_unique<Blob>(quillmoor::writers::WriteCharacterRecord(c));
  const char* error = nullptr;
  EXPECT_TRUE(Character_CheckRecord(blob->data, blob->size, &error)) << (error ? error : "");
  Character_HookUpPointers(blob->data);
  return blob;
}

struct LoadedBank {
  std::unique_ptr<Blob> blob;
  ChrCntl_MotionBankHeader_s* Header() const { return reinterpret_cast<ChrCntl_MotionBankHeader_s*>(blob->data); }
  ~LoadedBank() {
    if (blob != nullptr) {
      Character_UnregisterMotionBank(Header());
      ChrCntl_Motion_ForgetBank(Header());
    }
  }
};

inline std::unique_ptr<LoadedBank> LoadBank(const quillmoor::writers::MotionBankContents& c) {
  auto bank = std::make_unique<LoadedBank>();
  bank->blob = std::make_unique<Blob>(quillmoor::writers::WriteMotionBank(c));
  const char* error = nullptr;
  EXPECT_TRUE(ChrCntl_Motion_CheckBank(bank->blob->data, bank->blob->size, &error)) << (error ? error : "");
  ChrCntl_Motion_HookUpBankPointers(bank->blob->data);
  Character_RegisterMotionBank(bank->Header());
  return bank;
}

// A chain skeleton of n bones (bone i's parent is i - 1), bind type 1.
inline quillmoor::writers::SkeletonContents ChainSkeleton(int n, const char* name = "body") {
  quillmoor::writers::SkeletonContents s;
  s.name = name;
  for (int i = 0; i < n; ++i) {
    quillmoor::writers::BoneContents b;
    b.name = "bone" + std::to_string(i);
    b.parent = i - 1;
    s.bones.push_back(b);
  }
  return s;
}

}  // namespace anim_test
