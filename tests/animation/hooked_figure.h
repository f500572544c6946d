#pragma once
// A figure given as description text, built by the project's writers and
// handed to every Animated through the data hooks, as the data manager does
// for a streamed character: for the tests of machines that play its clips.
// One figure is hooked at a time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "anim_fixture.h"
#include "animation/anim_frame.h"
#include "animation/chr_cntl_character.h"
#include "foundation/default_allocator.h"
#include "framework/core/animated_entity.h"
#include "writers/animation_description.h"

namespace anim_test {

class HookedFigure {
 public:
  // Parses the text, loads its character and bank on a blend stack of the
  // given depth and hooks them up; a parse error fails the test.
  void Load(std::string_view text, int blendStackDepth) {
    ChrCntl_AnimFrame_CreateBlendStack(blendStackDepth, Heap());
    std::string error;
    ASSERT_TRUE(quillmoor::writers::ParseAnimationDescription(text, &desc, &error)) << error;
    chr = LoadCharacter(desc.character);
    Character() = reinterpret_cast<ChrCntl_ChrInfo_s*>(chr->data);
    KZ::WQT::Character_Init(Character(), Heap());
    bank = LoadBank(desc.bank);
    Character_AttachMotionBank(bank->Header(), Character());
    static const TULM::Framework::Animated::DataHooks hooks = {
        [](const TULM::Common::guid128_t*) -> ChrCntl_ChrInfo_s* { return Character(); },
        [](ChrCntl_AnimViewInfo_s*) {},
        [](ChrCntl_AnimViewInfo_s*) {},
    };
    TULM::Framework::Animated::SetDataHooks(&hooks);
  }

  // After every Animated of the figure has let its animation go.
  void Unload() {
    TULM::Framework::Animated::SetDataHooks(nullptr);
    if (Character() != nullptr) {
      Character_DetachMotionBank(bank->Header(), Character());
      KZ::WQT::Character_DeInit(Character(), Heap());
      Character() = nullptr;
    }
    bank.reset();
    chr.reset();
    ChrCntl_AnimFrame_DestroyBlendStack();
  }

  quillmoor::writers::AnimationDescription desc;

 private:
  static ChrCntl_ChrInfo_s*& Character() {
    static ChrCntl_ChrInfo_s* c = nullptr;
    return c;
  }
  static KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

  std::unique_ptr<Blob> chr;
  std::unique_ptr<LoadedBank> bank;
};

}  // namespace anim_test
