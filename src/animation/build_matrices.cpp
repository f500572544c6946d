/*
 * Builds bone matrices from an animation frame and answers queries about them. The build walks the
 * bones in index order, takes each local pose from the frame, the character's binding table or
 * identity, and merges in the sorted override list on the way. A second pass then places the bones
 * that follow a source bone. Results land in the mapped hierarchy, or in the shared scratch array
 * for bones without a node. Bone queries read only the hierarchy and locator queries build on
 * them, so a build or a bind pose reset has to come first.
 */
#include "animation/build_matrices.h"

#include <cstring>

#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_view.h"
#include "engine/core/hanim.h"
#include "foundation/hash.h"

// Entry 0 doubles as the scaled root matrix during a build, so its content changes with the view
// built last.
ZwMatrixTag buildmatrices_unattached[ChrCntl_Skeleton_s::kMaxBones];

namespace {

constexpr std::uint8_t kNoNode = 0xFF;

void SetIdentity(ZwMatrixTag& m) {
  m.right = {1.0f, 0.0f, 0.0f};
  m.up = {0.0f, 1.0f, 0.0f};
  m.at = {0.0f, 0.0f, 1.0f};
  m.pos = {0.0f, 0.0f, 0.0f};
  m.flags = 0;
  m.pad1 = 0.0f;
  m.pad2 = 0.0f;
  m.pad3 = 1.0f;
}

// Rotation rows of q and position t.
void SetLocal(ZwMatrixTag& m, const float* q, const float* t) {
  Quat_ToMatrix34(q, m);
  m.pos = {t[0], t[1], t[2]};
  m.pad3 = 1.0f;
}

// Applies only the three axis rows of b, so it suits directions as well as positions; callers add
// b.pos themselves where a position needs it.
ZwV3d RowTimes(const ZwV3d& v, const ZwMatrixTag& b) {
  return ZwV3d{v.x * b.right.x + v.y * b.up.x + v.z * b.at.x, v.x * b.right.y + v.y * b.up.y + v.z * b.at.y,
               v.x * b.right.z + v.y * b.up.z + v.z * b.at.z};
}

// A matrix row as four floats: its three axis words and the word after them.
// Lane by lane the products and sums are the scalar ones, in the same order.
using Row = float __attribute__((vector_size(16)));
// LoadRow and StoreRow find row r at byte offset r * 16, which holds only while the matrix is
// exactly four rows with nothing between them.
static_assert(sizeof(ZwMatrixTag) == 4 * sizeof(Row));

Row LoadRow(const ZwMatrixTag& m, int r) {
  Row v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&m) + r * sizeof(Row), sizeof(Row));
  return v;
}

void StoreRow(ZwMatrixTag& m, int r, Row v) {
  std::memcpy(reinterpret_cast<unsigned char*>(&m) + r * sizeof(Row), &v, sizeof(Row));
}

// (x, y, z) times the rotation rows of b.
Row Times(float x, float y, float z, Row right, Row up, Row at) { return x * right + y * up + z * at; }

// out = local(q, t) x b, without building the local matrix; out may be b.
// The fourth words come out as flags 0, pads 0 and 1.
void MultiplyLocal(ZwMatrixTag& out, const float* q, const float* t, const ZwMatrixTag& b) {
  // The coefficients are the rotation rows of Quat_ToMatrix34 written out again, so the two must
  // change together. For q = (0, 0, 0.7071, 0.7071) the first row's factors are about 0, 1 and 0,
  // which makes r0 the up row of b.
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  // All rows of b are loaded before anything is stored, which is what lets out be b.
  const Row right = LoadRow(b, 0), up = LoadRow(b, 1), at = LoadRow(b, 2), pos = LoadRow(b, 3);
  Row r0 = Times(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), right, up, at);
  Row r1 = Times(2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), right, up, at);
  Row r2 = Times(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), right, up, at);
  Row r3 = Times(t[0], t[1], t[2], right, up, at) + pos;
  // The fourth lanes hold sums of b's flags and pad words, which mean nothing here, so they are
  // overwritten. The bits of 0.0f are also integer zero, which clears flags.
  r0[3] = 0.0f;
  r1[3] = 0.0f;
  r2[3] = 0.0f;
  r3[3] = 1.0f;
  StoreRow(out, 0, r0);
  StoreRow(out, 1, r1);
  StoreRow(out, 2, r2);
  StoreRow(out, 3, r3);
}

// out = a x b for affine matrices; out may be a or b.
void Multiply(ZwMatrixTag& out, const ZwMatrixTag& a, const ZwMatrixTag& b) {
  // Every product is finished before out is written; ApplyOverride relies on this when it passes
  // the same matrix as input and output.
  const ZwV3d right = RowTimes(a.right, b);
  const ZwV3d up = RowTimes(a.up, b);
  const ZwV3d at = RowTimes(a.at, b);
  const ZwV3d p = RowTimes(a.pos, b);
  out.right = right;
  out.up = up;
  out.at = at;
  out.pos = ZwV3d{p.x + b.pos.x, p.y + b.pos.y, p.z + b.pos.z};
  out.flags = 0;
  out.pad1 = 0.0f;
  out.pad2 = 0.0f;
  out.pad3 = 1.0f;
}

void SetTransformIdentity(ChrCntl_Transform& t) {
  t = ChrCntl_Transform{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
}

ChrCntl_Transform FromData(const ChrCntl_TransformData_s& d) {
  ChrCntl_Transform t;
  for (int i = 0; i < 4; ++i) {
    t.rotation[i] = d.rotation[i];
    t.translation[i] = d.translation[i];
  }
  return t;
}

// The character's skeleton binding, or identity for an index outside the table.
ChrCntl_Transform Binding(const ChrCntl_AnimViewInfo_s* view, int index) {
  const ChrCntl_ChrInfo_s* chr = view->character;
  ChrCntl_Transform t;
  SetTransformIdentity(t);
  if (chr == nullptr || index < 0 || index >= chr->numSkeletonBindings || !chr->skeletonBindings) return t;
  return FromData(chr->skeletonBindings.get()[index]);
}

ZwMatrixTag* HierarchyMatrices(const ChrCntl_AnimViewInfo_s* view) {
  return view->pMappedHierarchy != nullptr ? ZpHAnimHierarchyGetMatrixArray(view->pMappedHierarchy) : nullptr;
}

// The bone's node in the mapped hierarchy, or -1.
int NodeOf(const ChrCntl_AnimViewInfo_s* view, int bone) {
  // The bone range is tested before the mapping byte is read, and the byte is tested against the
  // node count before a caller can use it as an index.
  if (view->pSkeletonMapping == nullptr || bone < 0 || bone >= view->maxBones) return -1;
  const std::uint8_t node = view->pSkeletonMapping[bone];
  if (node == kNoNode || view->pMappedHierarchy == nullptr || node >= view->pMappedHierarchy->numNodes) return -1;
  return node;
}

// Where a bone's matrix lives: its hierarchy node, or the scratch array.
ZwMatrixTag& MatrixOf(const ChrCntl_AnimViewInfo_s* view, ZwMatrixTag* matrices, int bone) {
  // The scratch array is indexed without a check, so bone must lie below kMaxBones.
  const int node = matrices != nullptr ? NodeOf(view, bone) : -1;
  return node >= 0 ? matrices[node] : buildmatrices_unattached[bone];
}

// Stable insertion sort by bone, so overrides of one bone keep their order.
void SortBoneMods(ChrCntl_AnimViewInfo_s* view) {
  ChrCntl_BoneMod_s* mods = view->boneMods;
  for (int i = 1; i < view->numBoneMods; ++i) {
    const ChrCntl_BoneMod_s m = mods[i];
    int j = i - 1;
    // The strict comparison stops at an equal bone, so entries for bones 5, 3, 3 become 3, 3, 5
    // with the two 3s in their old order.
    for (; j >= 0 && mods[j].boneIndex > m.boneIndex; --j) mods[j + 1] = mods[j];
    mods[j + 1] = m;
  }
}

// The transform's address is the key of an override; if it was registered twice, the first entry
// in the sorted list is found.
int FindBoneMod(const ChrCntl_AnimViewInfo_s* view, const ChrCntl_Transform* t) {
  if (view == nullptr || view->boneMods == nullptr) return -1;
  for (int i = 0; i < view->numBoneMods; ++i)
    if (view->boneMods[i].transform == t) return i;
  return -1;
}

const ChrCntl_LocatorHeader_s* Locators(const ChrCntl_AnimViewInfo_s* view) {
  const ChrCntl_ChrInfo_s* chr = view != nullptr ? view->character : nullptr;
  if (chr == nullptr || !chr->locatorTable || view->modelIndex < 0 || view->modelIndex >= chr->numSkeletons)
    return nullptr;
  return &chr->locatorTable.get()[view->modelIndex];
}

// Applies the override m to bone matrix O whose source pose is S under parent P.
void ApplyOverride(ZwMatrixTag& O, const ChrCntl_Transform& S, const ZwMatrixTag& P, const ChrCntl_BoneMod_s& m) {
  const ChrCntl_Transform& M = *m.transform;
  const bool rotation = (m.flags & kChrCntlBoneMod_Rotation) != 0;
  const bool translation = (m.flags & kChrCntlBoneMod_Translation) != 0;
  // A relative override keeps the source pose under the parent and adds to it; an absolute one,
  // further down, replaces parts of it.
  if ((m.flags & kChrCntlBoneMod_Relative) != 0) {
    ZwMatrixTag local;
    SetLocal(local, S.rotation, S.translation);
    Multiply(O, local, P);
    if (rotation) {
      ZwMatrixTag turn;
      Quat_ToMatrix34(M.rotation, turn);
      turn.pos = translation ? ZwV3d{M.translation[0], M.translation[1], M.translation[2]} : ZwV3d{0, 0, 0};
      turn.pad3 = 1.0f;
      // The turn goes on the left, so it acts in the bone's own axes, and a translation given with
      // it is carried through those axes and their scale too.
      Multiply(O, turn, O);
    } else if (translation) {
      // Without a rotation the shift is added after the parent transform, so it runs along the
      // axes of the entity's space and is not scaled.
      O.pos = ZwV3d{O.pos.x + M.translation[0], O.pos.y + M.translation[1], O.pos.z + M.translation[2]};
    }
    return;
  }
  // Q is the part of the parent that the bone still inherits; each overridden component removes
  // its share from it.
  ZwMatrixTag Q = P;
  if (rotation) {
    SetLocal(O, M.rotation, S.translation);
    // An overridden rotation is absolute, so the parent's axes and the scale in them are dropped
    // and only its position stays. With P.pos (1, 0, 0) and S.translation (0, 2, 0) the bone ends
    // up at (1, 2, 0).
    SetIdentity(Q);
    Q.pos = P.pos;
  } else {
    SetLocal(O, S.rotation, S.translation);
  }
  if (translation) {
    // The parent's position is dropped as well. With a rotation override the bone lands exactly on
    // M.translation; without one, M.translation is still turned and scaled by the parent's axes.
    O.pos = ZwV3d{M.translation[0], M.translation[1], M.translation[2]};
    Q.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  }
  Multiply(O, O, Q);
}

}  // namespace

// Nothing is normalised here: (0, 0, 1, 1) gives the right row (-1, 2, 0), so callers need unit
// quaternions to get a pure rotation.
void Quat_ToMatrix34(const float* q, ZwMatrixTag& m) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  m.right = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)};
  m.up = {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)};
  m.at = {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)};
  m.flags = 0;
  m.pad1 = 0.0f;
  m.pad2 = 0.0f;
}

void ChrCntl_AnimFrameCursor::SetToFirstBone(ChrCntl_AnimFrameRef* frameRef) {
  transform = &frameRef->frame.transform[0];
  filter = &frameRef->sfRef.m_filter;
  bone = 0;
}

// Does nothing without a view, frame, skeleton or bone table. The frame is not read-only:
// transforms of bones that take no pose from it are overwritten with identity.
void ChrCntl_BuildMatrices_BuildAnimationFrameMatrices(ChrCntl_AnimViewInfo_s* view, ChrCntl_AnimFrameRef* frame) {
  if (view == nullptr || frame == nullptr) return;
  const ChrCntl_Skeleton_s* skeleton = ChrCntl_AnimView_GetCurrentSkeleton(view);
  if (skeleton == nullptr || !skeleton->bones) return;
  int numBones = skeleton->numBones;
  // Keeps b inside own and the scratch array, both of which have kMaxBones entries.
  if (numBones > ChrCntl_Skeleton_s::kMaxBones) numBones = ChrCntl_Skeleton_s::kMaxBones;
  if (view->maxBones < numBones && view->pSkeletonMapping != nullptr) numBones = view->maxBones;
  const ChrCntl_Bone_s* bones = skeleton->bones.get();
  ZwMatrixTag* matrices = HierarchyMatrices(view);

  ZwMatrixTag& R = buildmatrices_unattached[0];
  SetIdentity(R);
  // The scale sits on the root's diagonal and reaches descendants through their parents: with a
  // scale of 2, a child of the root at (1, 0, 0) lands at (2, 0, 0).
  R.right.x = R.up.y = R.at.z = view->uniformScale;
  ChrCntl_AnimFrameCursor cursor;
  cursor.SetToFirstBone(frame);
  const ChrCntl_BoneMod_s* mods = view->boneMods;
  const int numMods = mods != nullptr ? view->numBoneMods : 0;
  int next = 0;
  // The bone of the next override; past every bone when there is none.
  const auto nextModBone = [&]() { return next < numMods ? int{mods[next].boneIndex} : numBones; };
  // Mods are sorted by bone, so one index moving forward beside the bone loop is enough. When none
  // are left modBone equals numBones, which no b reaches.
  int modBone = nextModBone();
  bool attached = false;
  // Where each bone's matrix lives, found once per bone; parents come first.
  // With a mapping, numBones is within maxBones.
  const std::uint8_t* mapping = matrices != nullptr ? view->pSkeletonMapping : nullptr;
  const int numNodes = matrices != nullptr ? view->pMappedHierarchy->numNodes : 0;
  // Starts uninitialised; an entry is read only after its bone has been visited, or in the second
  // pass when all are set.
  ZwMatrixTag* own[ChrCntl_Skeleton_s::kMaxBones];
  // The loops start at bone 1, so this entry serves only bones that name bone 0 as their source.
  own[0] = &MatrixOf(view, matrices, 0);
  for (int b = 1; b < numBones; ++b) {
    cursor.transform = &frame->frame.transform[b];
    cursor.bone = b;
    const ChrCntl_Bone_s& bone = bones[b];
    // Without hierarchy matrices numNodes is 0, so the test below fails and the bone goes to the
    // scratch array.
    const int node = mapping != nullptr ? mapping[b] : kNoNode;
    ZwMatrixTag& O = *(own[b] = node < numNodes ? &matrices[node] : &buildmatrices_unattached[b]);
    // A parent index at or above b has no matrix yet, so such a bone also hangs from R.
    const int parent = bone.parent;
    // Children of bone 0 (and roots) hang from the scaled root matrix.
    const ZwMatrixTag& P = parent <= 0 || parent >= b ? R : *own[parent];
    const std::int32_t bindType = bone.bindType;
    // Shortcut for bones posed straight from the frame with no override due; the rest go through
    // the switch.
    if (bindType == 1 && b < modBone) {
      MultiplyLocal(O, cursor.transform->rotation, cursor.transform->translation, P);
      continue;
    }
    const ChrCntl_Transform* S = cursor.transform;
    // Declared outside the switch because S may point to it until the bone's matrix is built.
    ChrCntl_Transform binding;
    switch (bindType) {
      case 1:
        break;
      case 2:
        binding = Binding(view, bone.bindTableIdx);
        S = &binding;
        break;
      case 3:
        attached = true;
        [[fallthrough]];
      default:
        // The bone sits on its parent for now. For type 3 this is a placeholder until the second
        // pass.
        SetTransformIdentity(*cursor.transform);
        break;
    }
    // Overrides of lower bones (bone 0, or a bone's second override) are
    // passed over; the first override of this bone decides.
    if (b >= modBone) {
      while (next < numMods && mods[next].boneIndex < b) ++next;
      // With overrides on bones 4, 4 and 9, bone 4 takes the first entry. Bone 5 then skips the
      // second, finds that the next one is for bone 9, and is built normally.
      const bool here = next < numMods && mods[next].boneIndex == b;
      const ChrCntl_BoneMod_s* m = here ? &mods[next++] : nullptr;
      modBone = nextModBone();
      // A disabled override has already been consumed by this point, so the bone falls through to
      // its plain pose and a second entry for it is not tried.
      if (m != nullptr && (m->flags & kChrCntlBoneMod_Enabled) != 0 && m->transform != nullptr) {
        ApplyOverride(O, *S, P, *m);
        continue;
      }
    }
    MultiplyLocal(O, S->rotation, S->translation, P);
  }
  // The second pass waits for all first-pass matrices because a source may have a higher index
  // than the bone that follows it, such as bone 5 following bone 20.
  if (!attached) return;
  for (int b = 1; b < numBones; ++b) {
    const ChrCntl_Bone_s& bone = bones[b];
    if (bone.bindType != 3) continue;
    const int source = bone.bindSourceIdx;
    // A source outside the built range leaves the bone with its first-pass matrix.
    if (source < 0 || source >= numBones) continue;
    const ChrCntl_Transform binding = Binding(view, bone.bindTableIdx);
    ZwMatrixTag local;
    SetLocal(local, binding.rotation, binding.translation);
    // Replaces whatever the first pass left for this bone, an override included, with the binding
    // placed under the source bone's matrix.
    Multiply(*own[b], local, *own[source]);
  }
}

// Works from the skeleton's inverse bind matrices alone, so parents, overrides and the uniform
// scale play no part. Bones without a node are skipped, and nothing happens without a hierarchy.
void ChrCntl_BuildMatrices_SetAnimationFrameMatricesToBindPose(ChrCntl_AnimViewInfo_s* view) {
  if (view == nullptr) return;
  ZwMatrixTag* matrices = HierarchyMatrices(view);
  const ChrCntl_Skeleton_s* skeleton = ChrCntl_AnimView_GetCurrentSkeleton(view);
  if (matrices == nullptr || skeleton == nullptr || !skeleton->invBindMats) return;
  const ChrCntl_MatrixData_s* inv = skeleton->invBindMats.get();
  for (int b = 0; b < skeleton->numBones; ++b) {
    const int node = NodeOf(view, b);
    if (node < 0) continue;
    // The inverse of an affine matrix: the inverse of its 3x3, and the
    // position turned back through it.
    float m[4][4];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = inv[b].m[r][c];
    // Cofactors of the first row; they give the determinant and are used again as the first column
    // of the inverse.
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    ZwMatrixTag& out = matrices[node];
    // A singular matrix has no inverse, and dividing by its determinant would spread infinities,
    // so the bone gets identity.
    if (det == 0.0f) {
      SetIdentity(out);
      continue;
    }
    // For an inverse bind matrix that scales by 2 with position (4, 0, 0), det is 8 and c00 is 4,
    // so right.x becomes 0.5 and the position becomes (-2, 0, 0).
    const float k = 1.0f / det;
    out.right = {c00 * k, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k};
    out.up = {c01 * k, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k};
    out.at = {c02 * k, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k};
    out.flags = 0;
    out.pad1 = out.pad2 = 0.0f;
    out.pad3 = 1.0f;
    // Needs the finished axis rows of out; its position is not read, so it can still be unset.
    const ZwV3d p = RowTimes(ZwV3d{m[3][0], m[3][1], m[3][2]}, out);
    out.pos = ZwV3d{-p.x, -p.y, -p.z};
  }
}

bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s* view, int bone, ZwMatrixTag* out) {
  ZwMatrixTag* matrices = view != nullptr ? HierarchyMatrices(view) : nullptr;
  // While the Fresh flag is set the node is not looked up, and the caller gets identity and false.
  const int node = matrices != nullptr && (view->flags & kChrCntlView_Fresh) == 0 ? NodeOf(view, bone) : -1;
  if (node < 0) {
    if (out != nullptr) SetIdentity(*out);
    return false;
  }
  if (out != nullptr) *out = matrices[node];
  return true;
}

bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s* view, int bone, float (*out)[4][4]) {
  ZwMatrixTag m;
  // The local matrix is filled even on failure, so out receives identity along with false.
  const bool found = ChrCntl_BuildMatrices_GetBoneMatrix(view, bone, &m);
  if (out == nullptr) return found;
  const ZwV3d rows[4] = {m.right, m.up, m.at, m.pos};
  for (int r = 0; r < 4; ++r) {
    (*out)[r][0] = rows[r].x;
    (*out)[r][1] = rows[r].y;
    (*out)[r][2] = rows[r].z;
    (*out)[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  return found;
}

bool ChrCntl_BuildMatrices_GetBonePos(ChrCntl_AnimViewInfo_s* view, int bone, ZwV3d* out) {
  ZwMatrixTag* matrices = view != nullptr ? HierarchyMatrices(view) : nullptr;
  // Only the node decides here; the Fresh flag is not consulted as it is in GetBoneMatrix.
  const int node = matrices != nullptr ? NodeOf(view, bone) : -1;
  if (out != nullptr) *out = node >= 0 ? matrices[node].pos : ZwV3d{0.0f, 0.0f, 0.0f};
  return node >= 0;
}

void ChrCntl_BoneMod_Register(ChrCntl_AnimViewInfo_s* view, ChrCntl_Transform* transform, int boneIndex,
                              int flags) {
  // A full list drops the request silently, as the function returns nothing.
  if (view == nullptr || view->boneMods == nullptr || view->numBoneMods >= kChrCntlBoneMod_Max) return;
  view->boneMods[view->numBoneMods++] =
      ChrCntl_BoneMod_s{transform, static_cast<std::int16_t>(boneIndex),
                        static_cast<std::uint16_t>(flags | kChrCntlBoneMod_Enabled)};
  // The build's single forward walk over the overrides depends on this order.
  SortBoneMods(view);
}

void ChrCntl_BoneMod_Unregister(ChrCntl_AnimViewInfo_s* view, ChrCntl_Transform* transform) {
  const int i = FindBoneMod(view, transform);
  if (i < 0) return;
  const int last = view->numBoneMods - 1;
  // The last entry fills the gap, which can break the order: removing bone 2 from 2, 5, 9 leaves
  // 9, 5 until the sort below.
  if (i != last) view->boneMods[i] = view->boneMods[last];
  view->numBoneMods = static_cast<std::int16_t>(last);
  SortBoneMods(view);
}

void ChrCntl_BoneMod_SetEnable(ChrCntl_AnimViewInfo_s* view, const ChrCntl_Transform* transform, bool enable) {
  const int i = FindBoneMod(view, transform);
  if (i < 0) return;
  std::uint16_t& flags = view->boneMods[i].flags;
  // A disabled entry keeps its place in the list and still counts towards the maximum.
  flags = static_cast<std::uint16_t>(enable ? flags | kChrCntlBoneMod_Enabled : flags & ~kChrCntlBoneMod_Enabled);
}

// Linear search on the first id word; the first match wins, and -1 stands for no match or no
// table.
int ChrCntl_Locator_IndexFromHashedName(ChrCntl_AnimViewInfo_s* view, std::uint32_t hash) {
  const ChrCntl_LocatorHeader_s* table = Locators(view);
  if (table == nullptr || !table->locators) return -1;
  const ChrCntl_Locator_s* list = table->locators.get();
  for (int i = 0; i < table->numLocators; ++i)
    if (list[i].id[0] == hash) return i;
  return -1;
}

int ChrCntl_Locator_IndexFromName(ChrCntl_AnimViewInfo_s* view, const char* name) {
  if (name == nullptr) return -1;
  // Hashes passed to the hashed lookup directly must come from this same function to match.
  return ChrCntl_Locator_IndexFromHashedName(view, TULM::Common::HashString_SDBM(name));
}

bool ChrCntl_Locator_GetMatrix(ChrCntl_AnimViewInfo_s* view, int index, ZwMatrixTag* out) {
  const ChrCntl_LocatorHeader_s* table = Locators(view);
  if (table == nullptr || !table->locators || index < 0 || index >= table->numLocators || out == nullptr)
    return false;
  const ChrCntl_Locator_s& l = table->locators.get()[index];
  const float q[4] = {l.rotation[0], l.rotation[1], l.rotation[2], l.rotation[3]};
  const float t[3] = {l.translation[0], l.translation[1], l.translation[2]};
  ZwMatrixTag local;
  SetLocal(local, q, t);
  ZwMatrixTag bone;
  // The result is ignored on purpose of the fallback: a bone without a usable node yields
  // identity, so the locator comes back with its local matrix alone and the call still returns
  // true.
  ChrCntl_BuildMatrices_GetBoneMatrix(view, l.boneIndex, &bone);
  Multiply(*out, local, bone);
  return true;
}

bool ChrCntl_Locator_GetPosition(ChrCntl_AnimViewInfo_s* view, int index, float* out) {
  ZwMatrixTag m;
  // On failure out is left as it was.
  if (out == nullptr || !ChrCntl_Locator_GetMatrix(view, index, &m)) return false;
  out[0] = m.pos.x;
  out[1] = m.pos.y;
  out[2] = m.pos.z;
  return true;
}
