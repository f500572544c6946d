#pragma once
// The character-control animation runtime's interface. Until the runtime
// arrives every view answers as a view without skeleton: lookups give -1,
// matrices identity and false, no transition starts, animations have ended;
// bank and character hooks do nothing.
#include <cstddef>
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/image.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

struct ZpClump;
enum ChrCntl_MotionOut : std::int32_t;
enum ChrCntl_MotionIn : std::int32_t;

namespace TULM::Framework {
class Animated;
}

// A motion bank ("BNK", version 9) as it lies in its loaded block,
// big-endian. The relocation table (an offset from the bank's start, 0 for
// none) lists the offsets of the bank's 32-bit offset fields, 0 ending it;
// the hook-up turns each of those fields into a reference.
struct ChrCntl_MotionBankHeader_s {
  static constexpr std::int32_t kVersion = 9;
  static constexpr std::uint32_t kTypeId = 0x30B00ADF;  // name hash of "BNK"

  BE<std::int32_t> version;
  BE<std::uint32_t> sourceCharNameId;
  BE<std::uint32_t> chrInfoNameID[4];
  BE<std::uint32_t> maxInstVars;
  BE<std::uint32_t> relocationTable;
  BE<std::uint32_t> numStates;
};
static_assert(sizeof(ChrCntl_MotionBankHeader_s) == 36);

// A character record ("RCB", version 22), big-endian: its name, the ids of
// the containers (banks) it draws on besides its own, and a relocation table
// as in banks.
struct ChrCntl_ChrInfo_s {
  static constexpr std::int32_t kVersion = 22;
  static constexpr std::uint32_t kTypeId = 0x38860031;  // name hash of "RCB"

  BE<std::int32_t> version;
  BE<std::uint32_t> nameID[4];
  BE<std::int32_t> numReferencedContainers;
  ImageRef<BE<std::uint32_t>> referencedContainerIds;  // offset from the record's start
  BE<std::uint32_t> relocationTable;

  std::uint32_t GetReferencedContainerId(int i) const { return referencedContainerIds.get()[i]; }
};
static_assert(sizeof(ChrCntl_ChrInfo_s) == 32);

// Checks a loaded bank or character record of `size` bytes before its
// hook-up: the header, the version given, the relocation table and every
// offset it names (and a character's container list) inside the block. The
// reason of a refusal goes to error when given.
bool ChrCntl_Motion_CheckBank(const void* data, std::size_t size, const char** error = nullptr);
bool Character_CheckRecord(const void* data, std::size_t size, const char** error = nullptr);

// A skeleton of a character: its bones, each naming its parent's index.
struct ChrCntl_Bone_s {
  std::int32_t parent;
  std::uint32_t nameHash;
};
struct ChrCntl_Skeleton_s {
  std::int32_t numBones;
  ChrCntl_Bone_s* bones;
};

// An animation event: its name and its parameter block (strings and values
// of the event's own format).
struct ChrCntl_Event_s {
  const char* name;
  void* params;
};

struct ChrCntl_PrevStateInfo {
  const void* animTree = nullptr;
  float weight = 0.0f;
};

// The animation view of one character record: the fields the framework
// keeps and reads. The runtime's playback state joins them later.
struct ChrCntl_AnimViewInfo_s {
  // Optimisation bits of the flags word, which the game chooses per view.
  static constexpr std::uint32_t kOptFlagsMask = 0x1000u | 0x4000u | 0x100000u;
  static constexpr std::uint32_t kFlagTransition800 = 0x800u;

  std::uint32_t flags = 0;
  ChrCntl_ChrInfo_s* character = nullptr;
  // The current state's id, -1 for none.
  std::int32_t currentState = -1;
  // Pointers that may point into a motion bank.
  const void* animTree = nullptr;
  ChrCntl_PrevStateInfo prevState[3];
  const void* curMotion = nullptr;
  // The game movement (root motion) of the last advance: a translation and
  // a rotation quaternion (x, y, z, w).
  float gameMovementTranslation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float gameMovementRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Who receives the view's animation events (the animated entity), or null.
  void* eventHandler = nullptr;
  // Instance variables reserved for the banks of the character.
  std::uint32_t numInstVars = 0;
  // Secondary views chained behind this one.
  ChrCntl_AnimViewInfo_s* next = nullptr;
  std::int32_t m_NumRelocatedBanks = 0;
  std::uint32_t m_RelocationFlags = 0;
};

// The single process-wide receiver of animation events; a later call
// replaces it. The runtime calls it with the view an event fired on.
using ChrCntl_EventHandler = void (*)(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Event_s* event);
void ChrCntl_EventsOut_RegisterEventHandler(ChrCntl_EventHandler handler);
ChrCntl_EventHandler ChrCntl_EventsOut_GetEventHandler();

// Library set-up and banks.
void Character_SetAllocator(KZ::Allocator::IAllocator* allocator);
int Character_HookUpPointers(void* character);
int ChrCntl_Motion_HookUpBankPointers(void* bank);
void Character_RegisterMotionBank(ChrCntl_MotionBankHeader_s* bank);
void Character_ResolveMotionBank(ChrCntl_MotionBankHeader_s* bank);
void Character_UnregisterMotionBank(ChrCntl_MotionBankHeader_s* bank);
void Character_AttachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character);
void Character_DetachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character);

// Views.
int Character_InitAnimViewInfo(ChrCntl_AnimViewInfo_s* view, TULM::Framework::Animated* animated,
                               ChrCntl_ChrInfo_s* character);
void Character_DeInitAnimViewInfo(ChrCntl_AnimViewInfo_s* view);
void Character_UpdateAnimViewInfoHierarchy(ChrCntl_AnimViewInfo_s* view, ZpClump* clump);
void Character_UpdateAnimViewInfoClump(ChrCntl_AnimViewInfo_s* view, ZpClump* clump);
// 1 and the state id (name hash) when the view's character has the state.
int Character_StateIdFromName(const char* name, ChrCntl_AnimViewInfo_s* view, int* outId);
void ChrCntl_AnimView_ReserveInstVars(ChrCntl_AnimViewInfo_s* view, std::uint32_t count);
// Replaces the optimisation bits of the view and of each secondary view.
void ChrCntl_AnimView_SetOptFlags(ChrCntl_AnimViewInfo_s* view, std::uint32_t flags);
ChrCntl_Skeleton_s* ChrCntl_AnimView_GetCurrentSkeleton(ChrCntl_AnimViewInfo_s* view);
void ChrCntl_AnimView_SetCurrentSkeleton(ChrCntl_AnimViewInfo_s* view, const char* name);
void ChrCntl_AnimView_InitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s* view, KZ::Allocator::IAllocator* allocator);
void ChrCntl_AnimView_DeInitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s* view,
                                                  KZ::Allocator::IAllocator* allocator);
bool ChrCntl_AnimView_IsAnimLooping(const ChrCntl_AnimViewInfo_s* view);

// Bone overrides: a rotation (quaternion x, y, z, w), a translation and a
// scale applied to one bone; the caller keeps the record registered.
struct BoneMod_Transform {
  float rotation[4];
  float translation[4];
  float scale[4];
};
void ChrCntl_BoneMod_Register(ChrCntl_AnimViewInfo_s* view, BoneMod_Transform* transform, int bone,
                              int flags);
void ChrCntl_BoneMod_Unregister(ChrCntl_AnimViewInfo_s* view, BoneMod_Transform* transform);
void ChrCntl_BoneMod_SetEnable(ChrCntl_AnimViewInfo_s* view, const BoneMod_Transform* transform, bool enable);

// Playback, bones and locators.
void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s* view, float dt);
// Sets view flag 0x800 when `flag800`, else clears it; true when a
// transition started (never without a character's states).
bool ChrCntl_Extensions_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int stateId, bool withTransition,
                                              bool flag800);
bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s* view, int stateId, float a, float b,
                                                     ChrCntl_MotionOut out, ChrCntl_MotionIn in);
bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s* view);
int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash);
int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name);
bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s* view, int bone, float (*out)[4][4]);
bool ChrCntl_BuildMatrices_GetBonePos(ChrCntl_AnimViewInfo_s* view, int bone, ZwV3d* out);
int ChrCntl_Locator_IndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash);
int ChrCntl_Locator_IndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name);
bool ChrCntl_Locator_GetMatrix(ChrCntl_AnimViewInfo_s* view, int locator, ZwMatrixTag* out);
bool ChrCntl_Locator_GetPosition(ChrCntl_AnimViewInfo_s* view, int locator, float* out);

namespace KZ::WQT {

bool Character_IsValidStateId(const ChrCntl_ChrInfo_s* character, int id);
void Character_Init(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator* allocator);
void Character_DeInit(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator* allocator);
void Character_PrepareToRelocateBanks(ChrCntl_ChrInfo_s* character);
void Character_RelocateBank(ChrCntl_ChrInfo_s* character, const void* oldStart, const void* oldEnd, int delta);
// The banks attached to a character initialised by Character_Init, in
// attachment order (0 and null for any other record).
int Character_GetNumAttachedBanks(const ChrCntl_ChrInfo_s* character);
const ChrCntl_MotionBankHeader_s* Character_GetAttachedBank(const ChrCntl_ChrInfo_s* character, int i);

// Cache of decoded animation frames, by animation, frame number and bone count.
class AnimFrameCache : public Singleton<AnimFrameCache> {
 public:
  AnimFrameCache(KZ::Allocator::IAllocator* allocator, unsigned int maxEntries, unsigned int bufferSize,
                 unsigned int blendStackFrames);
  ~AnimFrameCache() override;

  KZ::Allocator::IAllocator* m_pAllocator;
  std::uint32_t m_hits = 0;
  std::uint32_t m_misses = 0;
};

// Cache (8 entries) of combined skeleton filters.
class SkeletonFilterCache : public Singleton<SkeletonFilterCache> {
 public:
  explicit SkeletonFilterCache(KZ::Allocator::IAllocator* allocator);
  ~SkeletonFilterCache() override;

  KZ::Allocator::IAllocator* m_pAllocator;
  std::uint32_t m_requests = 0;
  std::uint32_t m_hits = 0;
  std::uint32_t m_misses = 0;
};

}  // namespace KZ::WQT
