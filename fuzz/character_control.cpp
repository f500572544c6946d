// Fuzz target for the character-control blob readers: the input is taken as
// a motion bank and as a character record. Whatever a check accepts goes the
// whole way of a loaded blob: fix-up (twice), registration, every reference
// walked, a bank attached to a character, its conditions evaluated and each
// of its states entered (blended and at once) and played by a view for a
// few frames with its rules considered, then relocated and detached; a
// character initialised with its tables and a view set up over it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/chr_cntl.h"
#include "animation/chr_cntl_extensions.h"
#include "animation/transition.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "writers/character_control_writer.h"

namespace {

// Volatile, so the reads summed into it count as used and can't be optimised away. The total
// itself is never checked.
volatile std::uint32_t g_sink;

// Reads each of the n bytes, so a memory checker sees a range that leaves its allocation. With n
// at 0 nothing is read and p may be null.
void Touch(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) g_sink = g_sink + b[i];
}

// Null counts as no string. Otherwise strlen runs to the terminator, so a name without one is read
// past its end.
void Text(const char* s) {
  if (s != nullptr) Touch(s, std::strlen(s));
}

// A character the fuzzed banks attach to.
ChrCntl_ChrInfo_s* Host() {
  // Static because the record is fixed up in place and the returned pointer points into these
  // bytes.
  static std::vector<std::uint8_t> bytes = quillmoor::writers::WriteCharacterRecord({});
  // Runs on the first call only, and a refused record is remembered as null. The same host serves
  // every later input, so a bank attached to it must be detached before its block goes.
  static ChrCntl_ChrInfo_s* chr = [] {
    auto* c = reinterpret_cast<ChrCntl_ChrInfo_s*>(bytes.data());
    if (!Character_CheckRecord(c, bytes.size())) return static_cast<ChrCntl_ChrInfo_s*>(nullptr);
    Character_HookUpPointers(c);
    KZ::WQT::Character_Init(c, TULM::Common::DefaultIAllocator::GetSingletonPtr());
    return c;
  }();
  return chr;
}

// Needs a bank that was checked and hooked up: the counts and pointers are followed here without
// any test of their own.
void WalkBank(ChrCntl_MotionBankHeader_s* bank) {
  for (int i = 0; i < bank->numStates; ++i) Text(bank->State(i)->stateName.get());
  for (int i = 0; i < bank->numMotions; ++i) {
    const ChrCntl_MotionRef_s* m = bank->Motion(i);
    Touch(m->motion.compressedData.get(), ChrCntl_Motion_DataSize(m));
    g_sink = g_sink + ChrCntl_Motion_RegisteredId(m);
    for (int e = 0; e < m->numEvents; ++e) {
      const ChrCntl_EventInfo_s& ev = m->events.get()[e];
      Text(ev.eventName.get());
      for (int p = 0; p < ev.paramBlock.numParams; ++p) {
        const ChrCntl_EventParam& param = ev.paramBlock.params.get()[p];
        // Only a string parameter is followed as text, while the raw value is read for every type.
        if (param.type == CHRCNTL_EVENT_PARAM_STRING) Text(param.String());
        g_sink = g_sink + param.Value();
      }
    }
  }
  // The stored count is read as a signed 32-bit value, then widened. A negative one would turn
  // into a huge size, so this relies on the check before it.
  Touch(bank->sharedBuffer.get(), static_cast<std::size_t>(std::int32_t{bank->numBytesShared}));
}

void WalkCharacter(ChrCntl_ChrInfo_s* chr) {
  for (int s = 0; s < chr->numSkeletons; ++s) {
    const ChrCntl_Skeleton_s& skel = chr->skeletons.get()[s];
    Touch(skel.bones.get(), sizeof(ChrCntl_Bone_s) * static_cast<std::size_t>(std::int32_t{skel.numBones}));
    if (skel.invBindMats)
      Touch(skel.invBindMats.get(),
            sizeof(ChrCntl_MatrixData_s) * static_cast<std::size_t>(std::int32_t{skel.numBones}));
    // The hash looked up is whatever the running sum holds, so it may match no bone.
    if (skel.boneIndexLookupTable)
      g_sink = g_sink + static_cast<std::uint32_t>(ChrCntl_IndexLookup_IndexFromHashedName(
                            g_sink, skel.boneIndexLookupTable.get(), skel.numBones));
    // The locator table runs parallel to the skeletons and may be absent. This ends the pass for
    // the skeleton, so reads that don't need locators belong above it.
    if (!chr->locatorTable) continue;
    const ChrCntl_LocatorHeader_s& l = chr->locatorTable.get()[s];
    Touch(l.locators.get(),
          sizeof(ChrCntl_Locator_s) * static_cast<std::size_t>(std::int32_t{l.numLocators}));
  }
  for (int f = 0; f < chr->numSkeletonFilters; ++f) {
    const KZ::WQT::StoredSkeletonFilter_s& filter = *chr->skeletonFilterArr.get()[f].m_filter;
    // One bit per bone in whole 32-bit words: 32 bones give 63 >> 5 = 1 word, 4 bytes; 33 give 64
    // >> 5 = 2 words, 8 bytes.
    Touch(filter.m_buffer.get(), static_cast<std::size_t>((filter.m_boneCount + 31) >> 5) * 4);
  }
  for (int i = 0; i < chr->numReferencedContainers; ++i) g_sink = g_sink + chr->GetReferencedContainerId(i);
  for (int a = 0; a < chr->numPoseAdjustments; ++a) {
    const ChrCntl_PoseAdjustment_s& adj = chr->poseAdjustments.get()[a];
    Touch(adj.poseDeltas.get(),
          sizeof(ChrCntl_TransformData_s) * static_cast<std::size_t>(std::int32_t{adj.numPoseDeltas}));
  }
  Touch(chr->skeletonBindings.get(),
        sizeof(ChrCntl_TransformData_s) * static_cast<std::size_t>(std::int32_t{chr->numSkeletonBindings}));
}

// Every state entered and played with its rules considered; every rule's
// condition evaluated.
void PlayBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* host) {
  // The blend stack is made once per process and shared by all inputs.
  static const bool stack = [] {
    ChrCntl_AnimFrame_CreateBlendStack(12, TULM::Common::DefaultIAllocator::GetSingletonPtr());
    return true;
  }();
  (void)stack;
  ChrCntl_AnimViewInfo_s view;
  // A view that fails to initialise is still de-initialised.
  if (Character_InitAnimViewInfo(&view, nullptr, host) != 1) {
    Character_DeInitAnimViewInfo(&view);
    return;
  }
  view.flags &= ~kChrCntlView_NoTransitions;
  for (int i = 0; i < bank->numTransitions; ++i)
    if (const ChrCntl_StateTransition_s* rule = bank->transitions.get()[i].get())
      g_sink =
          g_sink + static_cast<std::uint32_t>(ChrCntl_ConditionTree_Evaluate(rule->condition.get(), &view));
  for (int i = 0; i < bank->numStates; ++i) {
    const char* name = bank->State(i)->stateName.get();
    const int id = static_cast<int>(TULM::Common::HashString_SDBM(name));
    // Even states pass true and odd ones false, so a bank needs two states to run both ways of
    // entering.
    ChrCntl_Extensions_TransitionToStateById(&view, id, (i & 1) == 0, false);
    for (int step = 0; step < 6; ++step) {
      // Five steps of 1.5 and one jump of 40, 47.5 in all for each state.
      ChrCntl_AnimView_NextFrame(&view, step == 3 ? 40.0f : 1.5f);
      // Reset before each calculation, so frames don't pile up over the steps. The frame returned
      // below is read before the next reset.
      ChrCntl_AnimFrame_ResetStack();
      if (ChrCntl_AnimFrameRef* f = ChrCntl_AnimView_CalcFrame(&view, nullptr))
        Touch(&f->frame.gameMovement, 32);
    }
  }
  ChrCntl_AnimFrame_ResetStack();
  Character_DeInitAnimViewInfo(&view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the input's bytes, aligned as a loaded block is.
  auto* block = static_cast<std::uint8_t*>(::operator new (size > 0 ? size : 1, std::align_val_t{16}));
  if (size > 0) std::memcpy(block, data, size);
  if (ChrCntl_Motion_CheckBank(block, size)) {
    auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(block);
    ChrCntl_Motion_HookUpBankPointers(bank);
    // The second call meets pointers already fixed up and must leave them usable, as the walk
    // below follows them.
    ChrCntl_Motion_HookUpBankPointers(bank);
    Character_RegisterMotionBank(bank, size);
    WalkBank(bank);
    if (ChrCntl_ChrInfo_s* host = Host()) {
      Character_AttachMotionBank(bank, host);
      PlayBank(bank, host);
      KZ::WQT::Character_PrepareToRelocateBanks(host);
      // The block stays where it is and the last argument is 0, so bank is still the address to
      // detach and unregister.
      KZ::WQT::Character_RelocateBank(host, block, block + size, 0);
      Character_DetachMotionBank(bank, host);
    }
    // Done while the block still holds the bank, since the copy below overwrites it.
    Character_UnregisterMotionBank(bank);
  }
  // The bank pass changed the block in place, so the input is restored before it is checked as a
  // character.
  if (size > 0) std::memcpy(block, data, size);
  if (Character_CheckRecord(block, size)) {
    auto* chr = reinterpret_cast<ChrCntl_ChrInfo_s*>(block);
    Character_HookUpPointers(chr);
    Character_HookUpPointers(chr);
    WalkCharacter(chr);
    KZ::Allocator::IAllocator* allocator = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    KZ::WQT::Character_Init(chr, allocator);
    ChrCntl_AnimViewInfo_s view;
    if (Character_InitAnimViewInfo(&view, nullptr, chr) == 1) {
      ChrCntl_AnimView_SetCurrentSkeleton(&view, "body");
      // The input may have no skeleton of that name, so the current one is tested for null.
      if (const ChrCntl_Skeleton_s* s = ChrCntl_AnimView_GetCurrentSkeleton(&view))
        g_sink = g_sink + s->nameID;
      g_sink = g_sink + static_cast<std::uint32_t>(ChrCntl_AnimView_GetBoneParent(&view, 1));
      g_sink = g_sink + static_cast<std::uint32_t>(KZ::WQT::Character_GetSkeletonFilterIndex(chr, 7));
    }
    // The view goes before the character it was set up over, and both before the block is freed.
    Character_DeInitAnimViewInfo(&view);
    KZ::WQT::Character_DeInit(chr, allocator);
  }
  ::operator delete (block, std::align_val_t{16});
  return 0;
}
