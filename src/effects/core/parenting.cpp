// Parenting of sequence instances (none, an entity, a bone or locator, an
// emitter tree over a skeleton, the camera), owner ids, and emitter trees.
#include <cstring>
#include <new>

#include "animation/animation.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"

namespace TULM::Fulgor {
namespace {

using Update = TFXSequencer::ParentingUpdate;
// Indexed by parenting type, so the entries must keep the order of the VFXParent::TYPE values from
// TYPE_NONE to TYPE_CAMERA.
const Update kUpdates[6] = {&TFXSequencer::Parenting_Update_NONE,    &TFXSequencer::Parenting_Update_ACTOR,
                            &TFXSequencer::Parenting_Update_BONE,    &TFXSequencer::Parenting_Update_LOCATOR,
                            &TFXSequencer::Parenting_Update_EMITTERTREE, &TFXSequencer::Parenting_Update_CAMERA};

std::uint64_t EntityBits(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The first three components decide: an all-zero offset is stored as a null poffset, which gives
// GetPosition its short path. Otherwise poffset points at the copy inside the same TFXParenting,
// so the caller's array may go away, but the struct must not be copied bytewise.
void CopyOffset(TFXParenting& parenting, const float (*offset)[4]) {
  if (offset != nullptr && ((*offset)[0] != 0.0f || (*offset)[1] != 0.0f || (*offset)[2] != 0.0f)) {
    for (int c = 0; c < 4; ++c) parenting.offset[c] = (*offset)[c];
    parenting.poffset = &parenting.offset;
  } else {
    parenting.poffset = nullptr;
  }
}

}  // namespace

// StopAll and RemoveOwner rebuild this id to find a parent's instances, so the same parent must
// give the same number. The low bits hold the entity's address and the upper half the low 16 bits
// of the bone index: bone 3 of an entity at 0x1000 gives 0x0000000300001000.
std::uint64_t TFXSequencer::CreateOwnerID(const VFXParent& parent) {
  switch (parent.type) {
    case VFXParent::TYPE_ACTOR:
    case VFXParent::TYPE_BONE:
    case VFXParent::TYPE_EMITTERTREE: {
      const auto& p = static_cast<const VFXParentToBone&>(parent);
      return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.boneidx) & 0xFFFFu) << 32) |
             EntityBits(p.pactor);
    }
    case VFXParent::TYPE_LOCATOR: {
      const auto& p = static_cast<const VFXParentToBone&>(parent);
      // Bit 16 of the upper half keeps a locator apart from the bone of the same index: locator 3
      // gives 0x10003 there, bone 3 gives 0x3.
      return (static_cast<std::uint64_t>(0x10000u | (static_cast<std::uint32_t>(p.boneidx) & 0xFFFFu)) << 32) |
             EntityBits(p.pactor);
    }
    case VFXParent::TYPE_CAMERA:
      // The bone index is left out, so parents on one camera share an owner id whatever their
      // index.
      return EntityBits(static_cast<const VFXParentToBone&>(parent).pcamera);
    case VFXParent::TYPE_TEST:
      return 0x8000000000000000ull;
    default:
      return 0;
  }
}

// The type that results may differ from the one asked for: it depends on whether the entity, its
// animation, the named bone and the emitter tree can be had. Spawn calls this before it runs the
// chosen update for the first time.
void TFXSequencer::Parenting_Init(const VFXParent& parent) {
  TFXParenting& p = parenting;
  if (parent.type == VFXParent::TYPE_CAMERA) {
    const auto& cam = static_cast<const VFXParentToBone&>(parent);
    p.pcamera = cam.pcamera;
    p.boneidx = cam.boneidx;
    CopyOffset(p, cam.poffset);
    Parenting_Switch(VFXParent::TYPE_CAMERA);
    return;
  }
  if (parent.type < VFXParent::TYPE_ACTOR || parent.type > VFXParent::TYPE_EMITTERTREE) {
    Parenting_Switch(VFXParent::TYPE_NONE);
    return;
  }
  const auto& given = static_cast<const VFXParentToBone&>(parent);
  // Without an entity the instance stays where the matrix given to Spawn put it, since the NONE
  // update changes nothing.
  if (given.pactor == nullptr) {
    Parenting_Switch(VFXParent::TYPE_NONE);
    return;
  }
  p.pactor = given.pactor;
  p.pActor = given.pactor;
  CopyOffset(p, given.poffset);
  p.pAnim = SFX_Actor_GetAnimInfo(given.pactor);
  VFXParent::TYPE type = parent.type;
  int bone = given.boneidx;
  // An index of 0 or below counts as no bone chosen, and the sequence's own bone name is tried
  // instead. A locator parent with index 0 whose sequence names bone 7 becomes TYPE_BONE with
  // index 7; if the name is not found it becomes TYPE_ACTOR.
  if (bone < 1) {
    const std::uint32_t hash = pInit != nullptr ? pInit->BoneNameHash() : 0;
    const int found = hash != 0 && p.pAnim != nullptr ? p.pAnim->BoneIndexFromHashedName(hash) : -1;
    if (found >= 0) {
      type = VFXParent::TYPE_BONE;
      bone = found;
    } else {
      type = VFXParent::TYPE_ACTOR;
    }
  }
  // Bone matrices come from the animation, so without one the instance follows the entity's own
  // transform.
  if (p.pAnim == nullptr) {
    type = VFXParent::TYPE_ACTOR;
    // PatchInit also sets this flag when an effect head asks for a tree. The bone found above
    // becomes the tree's root, and if no tree can be built the type chosen above stands.
    bone = -1;
  } else if (pInit != nullptr && (pInit->Flags() & VFXSequenceFormat::kSeqEmitterTree) != 0) {
    TBoneList list{nullptr, nullptr, 0};
    // The index array can live on the stack because the finished tree holds bone ids in its nodes
    // and no pointer to the list.
    std::int16_t indices[VFXBoneNames::kCount];
    const VFXBoneNames* names = VFXManager::GetBoneNames();
    if (names != nullptr) list = TBoneList{names->m_names, indices, VFXBoneNames::kCount};
    // An older tree has to go before its pointer is overwritten, or its memory would be lost.
    TEmitterTree::Delete(p.pEmitterTree);
    p.pEmitterTree = TEmitterTree::CreateFromSkeleton(p.pAnim, bone, names != nullptr ? &list : nullptr);
    if (p.pEmitterTree != nullptr) type = VFXParent::TYPE_EMITTERTREE;
  }
  p.boneidx = bone;
  Parenting_Switch(type);
}

// Sets the type and its update function together so that they agree. The tree is freed on leaving
// TYPE_EMITTERTREE but not on switching to it again, because Parenting_Init has already stored the
// new tree by then.
void TFXSequencer::Parenting_Switch(VFXParent::TYPE type) {
  if (parenting.type == VFXParent::TYPE_EMITTERTREE && type != VFXParent::TYPE_EMITTERTREE) {
    TEmitterTree::Delete(parenting.pEmitterTree);
    parenting.pEmitterTree = nullptr;
  }
  parenting.type = type;
  parenting_update = kUpdates[type >= 0 && type <= VFXParent::TYPE_CAMERA ? type : 0];
}

// Kill and Destroy both call this on the same instance, so it leaves null pointers behind and a
// second call does nothing more.
void TFXSequencer::Parenting_Drop() {
  parenting.pactor = nullptr;
  parenting.pActor = nullptr;
  Parenting_Switch(VFXParent::TYPE_NONE);
  TEmitterTree::Delete(parenting.pEmitterTree);
  parenting.pEmitterTree = nullptr;
  parenting.pAnim = nullptr;
}

// Simulate skips this type, but Spawn calls through parenting_update without a check, so the table
// needs a real function here.
void TFXSequencer::Parenting_Update_NONE() {}

void TFXSequencer::Parenting_Update_ACTOR() {
  TULM::Framework::Entity* entity = parenting.pActor.Get();
  if (entity == nullptr) {
    // Switching to NONE first means the loss is handled once; later steps keep the last matrix.
    Parenting_Switch(VFXParent::TYPE_NONE);
    if (pInit != nullptr && (pInit->Flags() & VFXSequenceFormat::kSeqStopOnLostParent) != 0) {
      Stop();
    } else {
      HandleLostSkeleton();
    }
    return;
  }
  location = entity->GetEmitterLocation();
  SFX_Actor_GetActorToWorld(entity, matrix);
}

namespace {

bool StopOnLost(const TFXSequencer* s) {
  return s->pInit != nullptr && (s->pInit->Flags() & VFXSequenceFormat::kSeqStopOnLostParent) != 0;
}

}  // namespace

// Also serves locators, and parenting.type decides which matrix is read. While the animation is
// not valid, the location still follows the entity but the matrix keeps its last value.
void TFXSequencer::Parenting_Update_BONE() {
  TULM::Framework::Entity* entity = parenting.pActor.Get();
  if (entity == nullptr) {
    Parenting_Switch(VFXParent::TYPE_NONE);
    return;
  }
  location = entity->GetEmitterLocation();
  if (parenting.pAnim == nullptr || !parenting.pAnim->IsValid()) {
    if (StopOnLost(this)) Stop();
    return;
  }
  float bone[4][4];
  float world[4][4];
  if (parenting.type == VFXParent::TYPE_LOCATOR) {
    parenting.pAnim->GetLocatorMatrix(parenting.boneidx, bone);
  } else {
    parenting.pAnim->GetBoneMatrix(parenting.boneidx, bone);
  }
  SFX_Actor_GetActorToWorld(entity, world);
  // Matrices act on row vectors, with the translation in row 3, so the bone's transform comes
  // first and the entity's second.
  Mat44Mul(matrix, bone, world);
}

void TFXSequencer::Parenting_Update_LOCATOR() { Parenting_Update_BONE(); }

// Here the matrix is the entity's own; the bone positions are kept in the tree's nodes and are
// refreshed after the animation has been checked.
void TFXSequencer::Parenting_Update_EMITTERTREE() {
  TULM::Framework::Entity* entity = parenting.pActor.Get();
  if (entity == nullptr) return;
  location = entity->GetEmitterLocation();
  if (parenting.pAnim == nullptr || !parenting.pAnim->IsValid()) {
    if (StopOnLost(this)) Stop();
    return;
  }
  SFX_Actor_GetActorToWorld(entity, matrix);
  if (parenting.pEmitterTree != nullptr) parenting.pEmitterTree->Update();
}

void TFXSequencer::Parenting_Update_CAMERA() {
  if (parenting.pcamera != nullptr) SFX_RenderCtx_GetView2World(parenting.pcamera, matrix);
}

// The offset is in the parent's space and is turned by the matrix rows: an offset of (0, 2, 0)
// adds twice row 1 to the translation in row 3.
void TFXSequencer::GetPosition(float (&out)[4]) const {
  if (parenting.poffset == nullptr) {
    for (int c = 0; c < 3; ++c) out[c] = matrix[3][c];
  } else {
    const float (&o)[4] = *parenting.poffset;
    for (int c = 0; c < 3; ++c) out[c] = o[0] * matrix[0][c] + o[1] * matrix[1][c] + o[2] * matrix[2][c] + matrix[3][c];
  }
  out[3] = 1.0f;
}

// ---- emitter trees ----

TEmitterTree* TEmitterTree::Create(int nodes) {
  // Node counts and parent indices are stored as 16-bit signed numbers, hence the upper limit.
  if (nodes < 1 || nodes > 0x7FFF) return nullptr;
  // Header and nodes share one block, with the nodes right behind the header. Delete works out the
  // same size from iMaxNodes, so that field must not change after creation.
  const std::size_t bytes = sizeof(TEmitterTree) + static_cast<std::size_t>(nodes) * sizeof(TEmitterNode);
  void* memory = VFXManager_MemAlloc(bytes, 8);
  if (memory == nullptr) return nullptr;
  auto* tree = new (memory) TEmitterTree{static_cast<std::int16_t>(nodes), 0, nullptr, nullptr};
  tree->nodeList = reinterpret_cast<TEmitterNode*>(tree + 1);
  return tree;
}

void TEmitterTree::Delete(TEmitterTree* tree) {
  if (tree == nullptr) return;
  VFXManager_MemFree(tree, sizeof(TEmitterTree) + static_cast<std::size_t>(tree->iMaxNodes) * sizeof(TEmitterNode));
}

namespace {

// Borrows the index array, which must outlive the walk through the skeleton.
struct Filter {
  const std::int16_t* bones;
  int count;
  bool Passes(int bone) const {
    for (int i = 0; i < count; ++i)
      if (bones[i] == bone) return true;
    return false;
  }
};

// Walks the skeleton depth first. A bone that fails the filter gets no node but hands its parent's
// node down: in a chain of bones 0, 1, 2 with 0 and 2 passing, bone 2 becomes node 1 with node 0
// as its parent.
void AddChild(TEmitterTree* tree, const TULM::Framework::Animation::Animation::Skeleton* skeleton, int parentNode, int bone,
              const Filter& filter, int depth) {
  int node = parentNode;
  if (filter.Passes(bone) && tree->iNumNodes < tree->iMaxNodes) {
    node = tree->iNumNodes++;
    TEmitterNode& n = tree->nodeList[node];
    n.pos[0] = n.pos[1] = n.pos[2] = 0.0f;
    // A node with no passing ancestor is its own parent, so GetPos can look up a parent without a
    // special case.
    n.parentNodeIndex = static_cast<std::int16_t>(parentNode < 0 ? node : parentNode);
    n.boneID = static_cast<std::int16_t>(bone);
  }
  if (depth > skeleton->GetNumBones()) return;  // a cycle in bad skeleton data
  int visited = 0;
  const int count = skeleton->GetNumBones();
  // Children beyond kMaxChildren are dropped together with their subtrees.
  for (int b = 0; b < count && visited < TEmitterTree::kMaxChildren; ++b) {
    if (b == bone || skeleton->GetBoneParentID(b) != bone) continue;
    ++visited;
    AddChild(tree, skeleton, node, b, filter, depth + 1);
  }
}

}  // namespace

// Returns a tree the caller must pass to Delete, or null when there is no skeleton, no memory or
// no passing bone. The tree keeps the animation pointer for later updates.
TEmitterTree* TEmitterTree::CreateFromSkeleton(TULM::Framework::Animation::Animation* anim, int rootBone,
                                               TBoneList* list) {
  if (anim == nullptr) return nullptr;
  const TULM::Framework::Animation::Animation::Skeleton* skeleton = anim->GetCurrentSkeleton();
  if (skeleton == nullptr) return nullptr;
  const int n = skeleton->GetNumBones();
  if (n <= 0) return nullptr;
  if (rootBone < 0) rootBone = 0;
  std::int16_t defaults[kMaxDefaultBones];
  Filter filter{defaults, 0};
  if (list != nullptr && list->pBoneName != nullptr && list->pBoneIndex != nullptr) {
    int found = 0;
    for (int i = 0; i < list->iNumBoneEntries; ++i) {
      const char* name = list->pBoneName[i];
      const int bone = name != nullptr ? anim->BoneIndexFromHashedName(TULM::Common::HashString_SDBM(name)) : -1;
      // Names the skeleton lacks are skipped and the found indices packed to the front, so the
      // filter sees no gaps.
      if (bone >= 0) list->pBoneIndex[found++] = static_cast<std::int16_t>(bone);
    }
    filter = Filter{list->pBoneIndex, found};
  } else {
    // Without a list the lowest bone indices pass, up to kMaxDefaultBones of them.
    const int count = n < kMaxDefaultBones ? n : kMaxDefaultBones;
    for (int i = 0; i < count; ++i) defaults[i] = static_cast<std::int16_t>(i);
    filter.count = count;
  }
  TEmitterTree* tree = Create(n);
  if (tree == nullptr) return nullptr;
  tree->pAnimInfo = anim;
  AddChild(tree, skeleton, -1, rootBone, filter, 0);
  if (tree->iNumNodes == 0) {
    Delete(tree);
    return nullptr;
  }
  // Fills the positions now, so that GetPos can be used before the first parenting step.
  tree->Update();
  return tree;
}

void TEmitterTree::Update() {
  if (pAnimInfo == nullptr) return;
  for (int i = 0; i < iNumNodes; ++i) {
    float m[4][4];
    pAnimInfo->GetBoneMatrix(nodeList[i].boneID, m);
    for (int c = 0; c < 3; ++c) nodeList[i].pos[c] = m[3][c];
  }
}

void TEmitterTree::GetPos(float (&out)[4], std::int16_t count) const {
  const float r1 = SFX_Misc_Rand2f();
  const float r2 = SFX_Misc_Rand2f();
  int i = static_cast<int>(static_cast<float>(count) * r1) + 1;
  if (i > iNumNodes - 1) i = iNumNodes - 1;
  if (i < 0) i = 0;
  const TEmitterNode& node = nodeList[i];
  const TEmitterNode& parent = nodeList[node.parentNodeIndex];
  for (int c = 0; c < 3; ++c) out[c] = node.pos[c] + r2 * (parent.pos[c] - node.pos[c]);
  out[3] = 1.0f;
}

}  // namespace TULM::Fulgor
