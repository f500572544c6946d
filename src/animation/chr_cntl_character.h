#pragma once
// Characters at run time: relocation and registration of the blobs, the
// tables a character gets at load (the skeleton-filter map, the state-name
// table, the transition blocks), banks attached to and detached from it, and
// the sorted id lookups of its skeletons.
#include <cstddef>
#include <cstdint>

#include "animation/chr_cntl_data.h"
#include "platform/allocator/allocator.h"

// Library set-up, fix-up and banks.
void Character_SetAllocator(KZ::Allocator::IAllocator* allocator);
KZ::Allocator::IAllocator* Character_GetAllocator();
int Character_HookUpPointers(void* character);
int ChrCntl_Motion_HookUpBankPointers(void* bank);
// size: the bank blob's bytes, where its last motion's data may end (0 when
// unknown: each motion's data then ends at the next motion, the relocation
// table or the shared buffer).
void Character_RegisterMotionBank(ChrCntl_MotionBankHeader_s* bank, std::size_t size = 0);
void Character_ResolveMotionBank(ChrCntl_MotionBankHeader_s* bank, std::size_t size = 0);
void Character_UnregisterMotionBank(ChrCntl_MotionBankHeader_s* bank);
// Forgets the registration record of a bank whose memory is gone (a bank
// reloaded elsewhere) without touching the old bytes.
void ChrCntl_Motion_ForgetBank(const ChrCntl_MotionBankHeader_s* bank);
int Character_RegisterCompressedData(ChrCntl_MotionRef_s* ref);
int Character_UnregisterCompressedData(ChrCntl_MotionRef_s* ref);
void Character_AttachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character);
void Character_DetachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character);

int ChrCntl_IndexLookup_CompareResourceIDs(unsigned a, unsigned b);
int ChrCntl_IndexLookup_EntryNumFromID(unsigned id, const ChrCntl_IndexLookupEntry_s* table, int count);
int ChrCntl_IndexLookup_IndexFromHashedName(unsigned hash, const ChrCntl_IndexLookupEntry_s* table,
                                            int count);
int ChrCntl_IndexLookup_IndexFromName(const char* name, const ChrCntl_IndexLookupEntry_s* table, int count);

namespace KZ::WQT {

// The state-name table's value; its key is the state id.
struct WQTNameNode {
  const char* m_pName;
  const ChrCntl_AnimNode_s* m_pNode;

  void Relocate(std::ptrdiff_t offset);
};

void Character_Init(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator* allocator);
void Character_DeInit(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator* allocator);
void Character_AddState(ChrCntl_ChrInfo_s* character, const char* name, const ChrCntl_AnimNode_s* tree);
void Character_RemoveState(ChrCntl_ChrInfo_s* character, const char* name);
void Character_AddTransitions(ChrCntl_ChrInfo_s* character, ImageRef<ChrCntl_StateTransition_s>* list,
                              unsigned count);
void Character_RemoveTransitions(ChrCntl_ChrInfo_s* character, ImageRef<ChrCntl_StateTransition_s>* list);
const char* Character_GetStateName(const ChrCntl_ChrInfo_s* character, int id);
const ChrCntl_AnimNode_s* Character_GetStateNode(const ChrCntl_ChrInfo_s* character, int id);
bool Character_IsValidStateId(const ChrCntl_ChrInfo_s* character, int id);
int Character_GetSkeletonFilterIndex(const ChrCntl_ChrInfo_s* character, int id);
const SkeletonFilterRef* Character_GetSkeletonFilterByIndex(const ChrCntl_ChrInfo_s* character, int index);
const SkeletonFilterRef* Character_GetSkeletonFilterById(const ChrCntl_ChrInfo_s* character, int id);
// Brings the stored filters into the machine's word order once. Their bits
// are little-endian bit strings, which a little-endian host already reads
// as words, so only the done mark is set.
void Character_SyncSkeletonFilters(ChrCntl_ChrInfo_s* character);
bool Character_SkeletonFiltersSynced(const ChrCntl_ChrInfo_s* character);
void Character_PrepareToRelocateBanks(ChrCntl_ChrInfo_s* character);
// Moves the character's references into a bank that moved from
// [pBank, pBankEnd) by offset bytes.
void Character_RelocateBank(ChrCntl_ChrInfo_s* character, const void* pBank, const void* pBankEnd,
                            std::ptrdiff_t offset);
// The transition blocks added to an initialised character, in order: the
// list and its count (0 and null past the end).
int Character_GetNumTransitionBlocks(const ChrCntl_ChrInfo_s* character);
ImageRef<ChrCntl_StateTransition_s>* Character_GetTransitionBlock(const ChrCntl_ChrInfo_s* character, int i,
                                                                  unsigned* count);

}  // namespace KZ::WQT
