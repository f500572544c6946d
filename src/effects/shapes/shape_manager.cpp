/*
 * Builds curves in the XZ plane or along an actor's bones, places them in the world and answers
 * where a point at fraction t lies on them. A resource holds the curve itself, either parsed from
 * big-endian data or built in; a container places one resource with scale, transform and radius;
 * an instance refers to a container and may keep its own sampled nodes. The manager links
 * containers and instances in lists and clears the pointers between the levels before it frees
 * anything, so a surviving instance or container finds null rather than freed memory. Line strips,
 * skeletons and sampled nodes share one node layout, in which node 0 counts the segments and node
 * i + 1 names the end node of segment i.
 */
#include "effects/shapes/shape_manager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "animation/animation.h"
#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/glue/game_glue.h"
#include "effects/shapes/shape_format.h"
#include "foundation/hash.h"

namespace TULM::Fulgor {

namespace SF = ShapeFormat;

namespace {

constexpr float kTwoPi = 6.28318531f;

// Allocates from the effects heap and constructs in place. Alignment is at least 16, and a failed
// allocation gives null without running the constructor, so callers that hand over arrays must
// free them themselves in that case.
template <class T, class... Args>
T* NewInHeap(Args&&... args) {
  void* memory = VFX_MemAlloc(sizeof(T), alignof(T) < 16 ? 16 : alignof(T));
  return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}

// Counterpart of NewInHeap: the address given here goes straight back to VFX_MemFree, so it must
// be the one NewInHeap returned. Null is ignored.
template <class T>
void DeleteInHeap(T* object) {
  if (object == nullptr) return;
  object->~T();
  VFX_MemFree(object);
}

// Every element is value-initialised, so pointer and integer arrays start at zero. A count of 0 or
// less gives null just like a failed allocation, and callers treat the two alike.
template <class T>
T* NewArray(int count) {
  if (count <= 0) return nullptr;
  void* memory = VFX_MemAlloc(static_cast<unsigned>(sizeof(T) * static_cast<unsigned>(count)), 8);
  if (memory == nullptr) return nullptr;
  T* array = static_cast<T*>(memory);
  for (int i = 0; i < count; ++i) new (&array[i]) T{};
  return array;
}

// NaN counts as 0.
float Clamp01(float t) { return !(t > 0.0f) ? 0.0f : t > 1.0f ? 1.0f : t; }

// A strip of `count` nodes along a formula: node 0 starts it, the others
// continue it, each the end of the segment before it.
void StripCommands(ShapeResourceNode* nodes, int count) {
  for (int j = 0; j < count; ++j) {
    nodes[j].m_Flags = 0;
    nodes[j].m_useme = 0;
    nodes[j].m_Cmd = j == 0 ? SF::kCmdStart : SF::kCmdContinue;
    // The strip length is one byte, so longer strips are stored as 255.
    nodes[j].m_StripLen = static_cast<std::uint8_t>(j == 0 ? (count > 255 ? 255 : count) : 0);
    // Node 0 holds the segment count and node j the end of segment j - 1. Five nodes get 4, 1, 2,
    // 3, 4; a single node gets 0, which ShapeManager::GetInterpolatedNode takes as nothing to
    // interpolate.
    nodes[j].m_ConnectNodeIndex = static_cast<std::int16_t>(j == 0 ? count - 1 : j);
  }
}

void CopyNormal(const float (&in)[4], float (&out)[4]) {
  for (int i = 0; i < 4; ++i) out[i] = in[i];
}

// A null scale means unscaled, which lets nodes that already carry their scale go through the same
// interpolation code.
float ScaleOf(const float* scale, int i) { return scale != nullptr ? scale[i] : 1.0f; }

}  // namespace

// ---- containers ----

ShapeContainer::ShapeContainer(ShapeResource* resource, const VFXName_& name, const float* scale,
                               const float (*transform)[4], float radius, void* data)
    : m_NameID(name), m_fRadius(radius), m_pData(data), m_pResource(resource) {
  for (int i = 0; i < 3; ++i) m_fScale[i] = ScaleOf(scale, i);
  // The fourth component is no scale: it is 1 when the other three are exactly 1 and 0 otherwise.
  m_fScale[3] = m_fScale[0] == 1.0f && m_fScale[1] == 1.0f && m_fScale[2] == 1.0f ? 1.0f : 0.0f;
  float m[4][4];
  if (transform != nullptr) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = transform[r][c];
  } else {
    Mat44Identity(m);
  }
  SetTransform(m);
}

int ShapeContainer::GetNumShapeNodes() { return m_pResource != nullptr ? m_pResource->GetNumShapeNodes() : 0; }
ShapeResourceNode* ShapeContainer::GetShapeNodes() {
  return m_pResource != nullptr ? m_pResource->GetShapeNodes() : nullptr;
}

// Passes the container's own scale down, so the nodes come back scaled but not moved by the
// transform. Without a resource nothing is written and the count is 0.
int ShapeContainer::GenerateShapeNodes(ShapeResourceNode* nodes, int count) {
  return m_pResource != nullptr ? m_pResource->GenerateShapeNodes(nodes, count, m_fScale) : 0;
}

void ShapeContainer::GetInterpolatedNode(ShapeNode* out, float t) {
  if (m_pResource != nullptr) m_pResource->GetInterpolatedNode(out, t, m_fScale);
}

// Stores the matrix and its inverse together, so the transform should be changed through here or
// the two drift apart. Translation sits in row 3. The scale is measured on row 0 alone, so the
// inverse holds only for a rotation with one uniform scale.
void ShapeContainer::SetTransform(const float (&m)[4][4]) {
  Mat44Copy(m_Transform, m);
  const float L = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
  // Rotation rows divided by L twice (once for the normalisation, once for
  // the inverse scale): the transpose of the rows over L squared.
  const float k = L >= 0.999f && L <= 1.001f ? 1.0f : (L > 0.0f ? 1.0f / (L * L) : 0.0f);
  // With row 0 = (2, 0, 0), L is 2 and k is 0.25, so the inverse entry is 2 x 0.25 = 0.5. A
  // zero-length row gives k = 0 and a zero block instead of a division by zero.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m_InvTransform[r][c] = m[c][r] * k;
    m_InvTransform[r][3] = 0.0f;
  }
  // Uses the 3x3 block just written, so it must come after it. With the scale of 2 above and a
  // translation of (6, 0, 0), the inverse translation is -(6 x 0.5) = -3 in x.
  for (int c = 0; c < 3; ++c)
    m_InvTransform[3][c] = -(m[3][0] * m_InvTransform[0][c] + m[3][1] * m_InvTransform[1][c] +
                             m[3][2] * m_InvTransform[2][c]);
  m_InvTransform[3][3] = 1.0f;
}

// Sphere against sphere around the transform's translation, compared squared to save the root.
// Touching does not count: radii 3 and 2 at distance 5 compare 25 < 25 and fail.
bool ShapeContainer::InRange(const float* pos, float r) const {
  const float dx = pos[0] - m_Transform[3][0], dy = pos[1] - m_Transform[3][1], dz = pos[2] - m_Transform[3][2];
  const float reach = m_fRadius + r;
  return dx * dx + dy * dy + dz * dz < reach * reach;
}

// The data pointer is cast to an entity unchecked, so the caller must pass one. A constructor
// can't return failure, so problems set kInvalid, and ShapeManager::CreateShapeContainer deletes
// such a container before anyone sees it.
SkeletonShapeContainer::SkeletonShapeContainer(ShapeResource* resource, const VFXName_& name, const float* scale,
                                               const float (*transform)[4], float radius, void* data)
    : ShapeContainer(resource, name, scale, transform, radius, data) {
  m_pActor = static_cast<TULM::Framework::Entity*>(data);
  m_pAnimInfo = SFX_Actor_GetAnimInfo(m_pActor);
  auto* skeleton = static_cast<SkeletonShapeResource*>(resource);
  if (m_pAnimInfo == nullptr || skeleton == nullptr || skeleton->m_iNumBones <= 0) {
    m_Flags |= kInvalid;
    return;
  }
  m_iNumNodes = skeleton->m_iNumBones;
  m_pNodes = NewArray<ShapeResourceNode>(m_iNumNodes);
  m_pBoneID = NewArray<int>(m_iNumNodes);
  if (m_pNodes == nullptr || m_pBoneID == nullptr) {
    m_Flags |= kInvalid;
    return;
  }
  // k runs on across the strips, since nodes, bone indices and the resource's hashes are all flat
  // arrays in the same order.
  int k = 0;
  for (int s = 0; s < skeleton->m_iNumStrips; ++s) {
    const int n = skeleton->m_pStripBones[s];
    for (int b = 0; b < n; ++b, ++k) {
      ShapeResourceNode& node = m_pNodes[k];
      node.m_Cmd = b == 0 ? SF::kCmdStart : SF::kCmdContinue;
      node.m_StripLen = static_cast<std::uint8_t>(b == 0 ? (n > 255 ? 255 : n) : 0);
      // A strip's first node leads to the node after it.
      node.m_ConnectNodeIndex = static_cast<std::int16_t>(b == 0 && n > 1 ? k + 1 : k);
      node.m_normal[1] = 1.0f;
      // The name hash is resolved once here; Update then works with the index and skips negative
      // ones.
      m_pBoneID[k] = m_pAnimInfo->BoneIndexFromHashedName(skeleton->m_pBoneHashes[k]);
    }
  }
  // A strip of n bones has n - 1 segments, so all strips together have bones minus strips: 5 bones
  // in 2 strips make 3. This replaces the index the loop gave node 0 and so must follow it.
  m_pNodes[0].m_ConnectNodeIndex = static_cast<std::int16_t>(skeleton->m_iNumBones - skeleton->m_iNumStrips);
  // Fills in the positions at once, so the container can be sampled before the manager's next
  // Update.
  Update();
}

SkeletonShapeContainer::~SkeletonShapeContainer() {
  VFX_MemFree(m_pNodes);
  VFX_MemFree(m_pBoneID);
}

// Freezing makes ShapeManager::Update pass this container over, so the animation pointer is no
// longer followed from there. The nodes stay at their last positions and can still be sampled.
void SkeletonShapeContainer::InformOfAnimViewInfoDestruction(TULM::Framework::Entity*,
                                                             TULM::Framework::Animation::Animation* anim) {
  if (anim == m_pAnimInfo) m_Flags |= kFrozen;
}

// Takes each bone's position from the translation row of its matrix. A bone that was not found or
// yields no matrix keeps the position it had before, and an invalid animation leaves all nodes as
// they are.
void SkeletonShapeContainer::Update() {
  if (m_pAnimInfo == nullptr || m_pNodes == nullptr || !m_pAnimInfo->IsValid()) return;
  for (int i = 0; i < m_iNumNodes; ++i) {
    float bone[4][4];
    if (m_pBoneID[i] < 0 || !m_pAnimInfo->GetBoneMatrix(m_pBoneID[i], bone)) continue;
    for (int c = 0; c < 3; ++c) m_pNodes[i].m_position[c] = bone[3][c];
  }
}

// Samples the container's own bone nodes rather than the resource, so it keeps working after
// RemoveShapeResources has cleared the resource pointer.
void SkeletonShapeContainer::GetInterpolatedNode(ShapeNode* out, float t) {
  ShapeManager::GetInterpolatedNode(m_pNodes, m_iNumNodes, t, m_fScale, out);
}

// ---- resources ----

ShapeContainer* ShapeResource::CreateShapeContainer(const VFXName_& name, float* scale, float (*transform)[4],
                                                    float radius, void* data) {
  return NewInHeap<ShapeContainer>(this, name, scale, transform, radius, data);
}

// Takes ownership of the node array, which the destructor frees. If the object can't be allocated
// the array stays with the caller.
LineStripShapeResource::LineStripShapeResource(const VFXName_& name, float length, ShapeResourceNode* nodes, int count)
    : ShapeResource(SF::kLineStrip, name), m_fLength(length), m_iNumNodes(count), m_pNodes(nodes) {}

LineStripShapeResource::~LineStripShapeResource() { VFX_MemFree(m_pNodes); }

// Copies stored nodes rather than resampling, so it may return fewer than asked for. The segment
// indices are copied unchanged: with a smaller count node 0 still gives the full number of
// segments, and ShapeManager::GetInterpolatedNode clamps it to the nodes present.
int LineStripShapeResource::GenerateShapeNodes(ShapeResourceNode* nodes, int count, float* scale) {
  const int n = count < m_iNumNodes ? count : m_iNumNodes;
  for (int j = 0; j < n; ++j) {
    nodes[j] = m_pNodes[j];
    for (int c = 0; c < 3; ++c) nodes[j].m_position[c] *= ScaleOf(scale, c);
  }
  return n;
}

int LineStripShapeResource::GetInterpolatedNode(ShapeNode* out, float t, float* scale) {
  ShapeManager::GetInterpolatedNode(m_pNodes, m_iNumNodes, t, scale, out);
  return 1;
}

WaveShapeResource::WaveShapeResource(const VFXName_& name, const float (&normal)[4], float start, float end,
                                     float period, float amplitude)
    : ShapeResource(SF::kWave, name), m_fRangeStart(start), m_fRangeEnd(end), m_fPeriod(period),
      m_fAmplitude(amplitude) {
  CopyNormal(normal, m_normal);
}

// Samples z = amplitude x sin(u x period) at even steps of u, both range ends included. From -2 to
// 2 with 5 nodes the step is 1 and u runs -2, -1, 0, 1, 2. A single node sits at the range start,
// which avoids dividing by zero.
int WaveShapeResource::GenerateShapeNodes(ShapeResourceNode* nodes, int count, float* scale) {
  if (count <= 0) return 0;
  const float g = count > 1 ? (m_fRangeEnd - m_fRangeStart) / static_cast<float>(count - 1) : 0.0f;
  for (int j = 0; j < count; ++j) {
    const float u = m_fRangeStart + static_cast<float>(j) * g;
    nodes[j].m_position[0] = ScaleOf(scale, 0) * u;
    nodes[j].m_position[1] = 0.0f;
    nodes[j].m_position[2] = m_fAmplitude * ScaleOf(scale, 2) * std::sin(u * m_fPeriod);
    CopyNormal(m_normal, nodes[j].m_normal);
  }
  StripCommands(nodes, count);
  return count;
}

// Evaluates the formula directly, so the result is exact and t is not clamped. For a range of -2
// to 2, period pi and amplitude 0.5, t = 0.625 gives u = 0.5 and, unscaled, z = 0.5 x sin(pi / 2)
// = 0.5.
int WaveShapeResource::GetInterpolatedNode(ShapeNode* out, float t, float* scale) {
  const float u = m_fRangeStart + t * (m_fRangeEnd - m_fRangeStart);
  out->m_position[0] = ScaleOf(scale, 0) * u;
  out->m_position[1] = 0.0f;
  out->m_position[2] = m_fAmplitude * ScaleOf(scale, 2) * std::sin(u * m_fPeriod);
  out->m_position[3] = 1.0f;
  CopyNormal(m_normal, out->m_normal);
  out->m_normal[3] = 0.0f;
  return 1;
}

PolarShapeResource::PolarShapeResource(const VFXName_& name, const float (&normal)[4], float period, float amplitude)
    : ShapeResource(SF::kPolar, name), m_fPeriod(period), m_fAmplitude(amplitude) {
  CopyNormal(normal, m_normal);
}

// Spreads count - 1 steps over m_fPeriod turns, so with period 1 the last node closes the circle
// on the first. Five nodes at amplitude 0.5 give (0, 0.5), (0.5, 0), (0, -0.5), (-0.5, 0) and (0,
// 0.5) in x and z.
int PolarShapeResource::GenerateShapeNodes(ShapeResourceNode* nodes, int count, float* scale) {
  if (count <= 0) return 0;
  const float step = count > 1 ? kTwoPi * m_fPeriod / static_cast<float>(count - 1) : 0.0f;
  for (int j = 0; j < count; ++j) {
    const float a = static_cast<float>(j) * step;
    nodes[j].m_position[0] = ScaleOf(scale, 0) * m_fAmplitude * std::sin(a);
    nodes[j].m_position[1] = 0.0f;
    nodes[j].m_position[2] = ScaleOf(scale, 2) * m_fAmplitude * std::cos(a);
    CopyNormal(m_normal, nodes[j].m_normal);
  }
  StripCommands(nodes, count);
  return count;
}

int PolarShapeResource::GetInterpolatedNode(ShapeNode* out, float t, float* scale) {
  const float a = t * kTwoPi;
  out->m_position[0] = ScaleOf(scale, 0) * m_fAmplitude * std::sin(a);
  out->m_position[1] = 0.0f;
  out->m_position[2] = ScaleOf(scale, 2) * m_fAmplitude * std::cos(a);
  out->m_position[3] = 1.0f;
  CopyNormal(m_normal, out->m_normal);
  out->m_normal[3] = 0.0f;
  return 1;
}

// Takes over both arrays: the bone count of each strip, and the name hashes of all strips one
// after another. The counts must add up to the bone total, because the container sizes its nodes
// by the total but fills them by the counts.
SkeletonShapeResource::SkeletonShapeResource(const VFXName_& name, int strips, int bones, int* stripBones,
                                             std::uint32_t* boneHashes)
    : ShapeResource(SF::kSkeleton, name), m_iNumStrips(strips), m_iNumBones(bones), m_pStripBones(stripBones),
      m_pBoneHashes(boneHashes) {}

SkeletonShapeResource::~SkeletonShapeResource() {
  VFX_MemFree(m_pStripBones);
  VFX_MemFree(m_pBoneHashes);
}

// This override is what pairs a skeleton resource with a skeleton container, so the cast in that
// container's constructor holds. Here data must be the entity whose bones are followed.
ShapeContainer* SkeletonShapeResource::CreateShapeContainer(const VFXName_& name, float* scale,
                                                            float (*transform)[4], float radius, void* data) {
  return NewInHeap<SkeletonShapeContainer>(this, name, scale, transform, radius, data);
}

// ---- instances ----

ShapeInstance::~ShapeInstance() {
  if (m_bOwnResourceNodeMemory != 0) VFX_MemFree(m_pInterpolatedNodes);
}

// Samples the container into an array of the instance's own, which GetInterpolatedNode,
// GetNumNodes and GetNodes then prefer. The nodes are a snapshot: a later change of the container
// shows only after another call.
bool ShapeInstance::ComputeInterpolatedNodes(int count) {
  if (count <= 0 || m_pContainer == nullptr) return false;
  // The array is reused while the count stays the same. If a new one can't be allocated, the
  // ownership flag and count drop to 0, so the destructor does not free the old block again.
  if (m_pInterpolatedNodes == nullptr || count != m_iNumInterpolatedNodes) {
    if (m_bOwnResourceNodeMemory != 0) VFX_MemFree(m_pInterpolatedNodes);
    m_pInterpolatedNodes = NewArray<ShapeResourceNode>(count);
    m_bOwnResourceNodeMemory = m_pInterpolatedNodes != nullptr ? 1 : 0;
    m_iNumInterpolatedNodes = m_pInterpolatedNodes != nullptr ? count : 0;
    if (m_pInterpolatedNodes == nullptr) return false;
  }
  m_pContainer->GenerateShapeNodes(m_pInterpolatedNodes, count);
  return true;
}

void ShapeInstance::GetInterpolatedNode(ShapeNode* out, float t) {
  if (m_pInterpolatedNodes != nullptr) {
    // The nodes were generated with the container's scale already.
    ShapeManager::GetInterpolatedNode(m_pInterpolatedNodes, m_iNumInterpolatedNodes, t, nullptr, out);
  } else if (m_pContainer != nullptr) {
    m_pContainer->GetInterpolatedNode(out, t);
  }
}

// Dropping the last reference deletes this object through the manager, so the caller must not
// touch it afterwards. With no manager alive nothing is deleted here.
void ShapeInstance::DeRef() {
  if (--m_iRefs > 0) return;
  if (ShapeManager* manager = ShapeManager::GetSingletonPtr()) manager->DestroyShapeInstance(this);
}

// Chooses between own and container nodes by the same test as GetNodes, so the count belongs to
// the array returned there.
int ShapeInstance::GetNumNodes() const {
  if (m_pInterpolatedNodes != nullptr) return m_iNumInterpolatedNodes;
  return m_pContainer != nullptr ? m_pContainer->GetNumShapeNodes() : 0;
}

const ShapeResourceNode* ShapeInstance::GetNodes() const {
  if (m_pInterpolatedNodes != nullptr) return m_pInterpolatedNodes;
  return m_pContainer != nullptr ? m_pContainer->GetShapeNodes() : nullptr;
}

// A capacity of 0 or less, or a failed allocation, leaves the maximum at 0. Create reads that as
// failure and returns null.
ShapeInstanceGroup::ShapeInstanceGroup(int capacity)
    : m_iMaxNumInstances(capacity), m_pShapeInstance(NewArray<ShapeInstance*>(capacity)) {
  if (m_pShapeInstance == nullptr) m_iMaxNumInstances = 0;
}

// Gives back the reference CreateShapeInstanceFromID took for each entry, which destroys the
// instances nobody else holds.
ShapeInstanceGroup::~ShapeInstanceGroup() {
  for (int i = 0; i < m_iNumShapeInstance; ++i)
    if (m_pShapeInstance[i] != nullptr) m_pShapeInstance[i]->DeRef();
  VFX_MemFree(m_pShapeInstance);
}

ShapeInstanceGroup* ShapeInstanceGroup::Create(int capacity) {
  ShapeInstanceGroup* group = NewInHeap<ShapeInstanceGroup>(capacity);
  if (group != nullptr && group->m_iMaxNumInstances == 0) {
    DeleteInHeap(group);
    return nullptr;
  }
  return group;
}

void ShapeInstanceGroup::Destroy(ShapeInstanceGroup* group) { DeleteInHeap(group); }

// An instance whose container was destroyed has a null pointer here and so no longer matches,
// though it still fills a place in the group.
bool ShapeInstanceGroup::Uses(const ShapeContainer* container) const {
  for (int i = 0; i < m_iNumShapeInstance; ++i)
    if (m_pShapeInstance[i] != nullptr && m_pShapeInstance[i]->m_pContainer == container) return true;
  return false;
}

// ---- the manager ----

ShapeManager::ShapeManager(int max)
    : m_iMaxShapeResources(max > 0 ? max : 0), m_pShapeResourceArray(NewArray<ShapeResource*>(max)) {
  if (m_pShapeResourceArray == nullptr) m_iMaxShapeResources = 0;
}

// Instances go first, then containers, then the built-in resources, so that nothing is freed while
// a level above still points to it. The pointer array goes last because RemoveShapeResources still
// edits it.
ShapeManager::~ShapeManager() {
  while (m_pFirstShapeInstance != nullptr) DestroyShapeInstance(m_pFirstShapeInstance);
  while (m_pFirstShapeContainer != nullptr) DestroyShapeContainer(m_pFirstShapeContainer);
  RemoveShapeResources();
  VFX_MemFree(m_pShapeResourceArray);
}

// Registers without taking ownership: the manager deletes only the resources it built itself.
// Returns 0 for null or when the fixed array is full, and the caller then still has to dispose of
// the resource.
int ShapeManager::AddShapeResource(ShapeResource* resource) {
  if (resource == nullptr || m_iNumShapeResources >= m_iMaxShapeResources) return 0;
  m_pShapeResourceArray[m_iNumShapeResources++] = resource;
  return 1;
}

// Closes the gap by shifting later entries down, which keeps the search order. The resource itself
// is not deleted.
void ShapeManager::RemoveShapeResource(ShapeResource* resource) {
  for (int i = 0; i < m_iNumShapeResources; ++i) {
    if (m_pShapeResourceArray[i] != resource) continue;
    for (int k = i + 1; k < m_iNumShapeResources; ++k) m_pShapeResourceArray[k - 1] = m_pShapeResourceArray[k];
    m_pShapeResourceArray[--m_iNumShapeResources] = nullptr;
    return;
  }
}

// With duplicate names the resource registered first wins. Entries need no null check because
// AddShapeResource refuses null and removal leaves no holes.
ShapeResource* ShapeManager::GetShapeResourceByID(const VFXName_* name) const {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < m_iNumShapeResources; ++i)
    if (m_pShapeResourceArray[i]->m_HashID == *name) return m_pShapeResourceArray[i];
  return nullptr;
}

// Checks sizes and counts before reading what they cover, then copies everything, so the result
// does not point into the data. Bad contents are reported under the shape's name; an unknown type,
// a failed allocation or data too short for the head give null without a report. The new resource
// is not registered here.
ShapeResource* ShapeManager::ConstructShapeResource(const void* data, std::uint32_t size) {
  if (data == nullptr || size < SF::kHeadSize) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto& head = *reinterpret_cast<const SF::Head*>(bytes);
  VFXName_ name;
  std::memcpy(name.m_bytes, head.m_HashID, 16);
  auto refuse = [&](const char* why) -> ShapeResource* {
    char text[24];
    name.Unpack(text);
    VFXReportChannel().Print("VFX: shape resource \"%s\" refused: %s\n", text, why);
    return nullptr;
  };
  auto normal4 = [](const BE<float> (&in)[4], float (&out)[4]) {
    for (int i = 0; i < 4; ++i) out[i] = in[i];
  };
  switch (head.m_Type.get()) {
    case SF::kLineStrip: {
      if (size < SF::kLineStripSize) return refuse("its line strip is cut short");
      const auto& strip = *reinterpret_cast<const SF::LineStrip*>(bytes);
      const std::int32_t n = strip.m_iNumNodes;
      // n < 2 is tested first so that a negative count never reaches the unsigned cast, and the
      // 64-bit product can't overflow. Five nodes need 160 bytes after the 32-byte head, so at
      // least 192 in all.
      if (n < 2 || static_cast<std::uint64_t>(n) * SF::kNodeSize > size - SF::kLineStripSize)
        return refuse("its node count does not fit the resource");
      const auto* stored = reinterpret_cast<const SF::Node*>(bytes + SF::kLineStripSize);
      // Node 0 counts the segments; every segment's end index names a node after the first.
      const int segments = stored[0].m_ConnectNodeIndex;
      if (segments < 1 || segments > n - 1) return refuse("its segment count does not fit its nodes");
      // An end of at least 1 guarantees a start node before it. Indices beyond the last segment
      // are not checked, since interpolation never reads them.
      for (int j = 1; j <= segments; ++j) {
        const int end = stored[j].m_ConnectNodeIndex;
        if (end < 1 || end > n - 1) return refuse("a segment ends outside its nodes");
      }
      ShapeResourceNode* nodes = NewArray<ShapeResourceNode>(n);
      if (nodes == nullptr) return nullptr;
      for (int j = 0; j < n; ++j) {
        for (int c = 0; c < 3; ++c) nodes[j].m_position[c] = stored[j].m_position[c];
        nodes[j].m_Flags = stored[j].m_Flags;
        nodes[j].m_StripLen = stored[j].m_StripLen;
        nodes[j].m_Cmd = stored[j].m_Cmd;
        for (int c = 0; c < 3; ++c) nodes[j].m_normal[c] = stored[j].m_normal[c];
        nodes[j].m_ConnectNodeIndex = stored[j].m_ConnectNodeIndex;
        nodes[j].m_useme = stored[j].m_useme;
      }
      ShapeResource* r = NewInHeap<LineStripShapeResource>(name, strip.m_fLength.get(), nodes, static_cast<int>(n));
      if (r == nullptr) VFX_MemFree(nodes);
      return r;
    }
    case SF::kWave: {
      if (size < SF::kWaveSize) return refuse("its wave is cut short");
      const auto& w = *reinterpret_cast<const SF::Wave*>(bytes);
      float normal[4];
      normal4(w.m_normal, normal);
      return NewInHeap<WaveShapeResource>(name, normal, w.m_fRangeStart.get(), w.m_fRangeEnd.get(), w.m_fPeriod.get(),
                                          w.m_fAmplitude.get());
    }
    case SF::kPolar: {
      if (size < SF::kPolarSize) return refuse("its polar curve is cut short");
      const auto& p = *reinterpret_cast<const SF::Polar*>(bytes);
      float normal[4];
      normal4(p.m_normal, normal);
      return NewInHeap<PolarShapeResource>(name, normal, p.m_fPeriod.get(), p.m_fAmplitude.get());
    }
    case SF::kSkeleton: {
      if (size < SF::kSkeletonSize) return refuse("its skeleton is cut short");
      const auto& s = *reinterpret_cast<const SF::Skeleton*>(bytes);
      const std::int32_t strips = s.m_iNumStrips, bones = s.m_iNumBones;
      // Every strip needs at least one bone, hence bones >= strips. The upper limit keeps node
      // indices within the 16 bits the container stores them in.
      if (strips < 1 || bones < strips || bones > 0x7FFF) return refuse("its strip or bone count is out of range");
      // Each strip: a count word and its hashes, all inside the resource.
      const std::uint64_t words = (size - SF::kSkeletonSize) / 4;
      if (static_cast<std::uint64_t>(strips) + static_cast<std::uint64_t>(bones) > words)
        return refuse("its strips do not fit the resource");
      int* stripBones = NewArray<int>(strips);
      auto* hashes = NewArray<std::uint32_t>(bones);
      const auto* w = reinterpret_cast<const BE<std::uint32_t>*>(bytes + SF::kSkeletonSize);
      std::uint64_t at = 0;
      int total = 0;
      bool fits = stripBones != nullptr && hashes != nullptr;
      for (int k = 0; fits && k < strips; ++k) {
        const std::int32_t n = static_cast<std::int32_t>(w[at++].get());
        // Limiting n to the bones still open keeps the writes inside the hash array, and the
        // second bound keeps the reads inside the data. With 5 bones in 2 strips, counts 3 and 3
        // fail here since 3 > 5 - 3; counts 3 and 1 pass but fail the total afterwards.
        if (n < 1 || n > bones - total || at + static_cast<std::uint64_t>(n) > words) {
          fits = false;
          break;
        }
        stripBones[k] = n;
        for (int b = 0; b < n; ++b) hashes[total++] = w[at++];
      }
      // Both arrays still belong to this function and are freed on either kind of failure, but
      // only wrong counts are reported; a failed allocation just returns null.
      if (!fits || total != bones) {
        VFX_MemFree(stripBones);
        VFX_MemFree(hashes);
        return stripBones == nullptr || hashes == nullptr ? nullptr : refuse("its strips do not add up to its bones");
      }
      ShapeResource* r = NewInHeap<SkeletonShapeResource>(name, static_cast<int>(strips), static_cast<int>(bones),
                                                          stripBones, hashes);
      if (r == nullptr) {
        VFX_MemFree(stripBones);
        VFX_MemFree(hashes);
      }
      return r;
    }
    default:
      return nullptr;
  }
}

void ShapeManager::DestroyShapeResource(ShapeResource* resource) { DeleteInHeap(resource); }

// The resource decides the container's type. An invalid container is deleted before it enters the
// list, and a good one goes to the front, so searches meet the newest first.
ShapeContainer* ShapeManager::CreateShapeContainer(ShapeResource* resource, const VFXName_& name, float* scale,
                                                   float (*transform)[4], float radius, void* data) {
  if (resource == nullptr) return nullptr;
  ShapeContainer* c = resource->CreateShapeContainer(name, scale, transform, radius, data);
  if (c == nullptr) return nullptr;
  if ((c->m_Flags & ShapeContainer::kInvalid) != 0) {
    DeleteInHeap(c);
    return nullptr;
  }
  c->m_pNext = m_pFirstShapeContainer;
  if (m_pFirstShapeContainer != nullptr) m_pFirstShapeContainer->m_pPrev = c;
  m_pFirstShapeContainer = c;
  return c;
}

void ShapeManager::DestroyShapeContainer(ShapeContainer* c) {
  if (c == nullptr) return;
  // Instances outlive their container: they are detached before it is freed, and those with their
  // own sampled nodes can still be read.
  for (ShapeInstance* i = m_pFirstShapeInstance; i != nullptr; i = i->m_pNext)
    if (i->m_pContainer == c) i->m_pContainer = nullptr;
  if (c->m_pPrev != nullptr) c->m_pPrev->m_pNext = c->m_pNext;
  if (c->m_pNext != nullptr) c->m_pNext->m_pPrev = c->m_pPrev;
  if (m_pFirstShapeContainer == c) m_pFirstShapeContainer = c->m_pNext;
  DeleteInHeap(c);
}

ShapeInstance* ShapeManager::CreateShapeInstance(ShapeContainer* container) {
  ShapeInstance* i = NewInHeap<ShapeInstance>(container);
  if (i == nullptr) return nullptr;
  i->m_pNext = m_pFirstShapeInstance;
  if (m_pFirstShapeInstance != nullptr) m_pFirstShapeInstance->m_pPrev = i;
  m_pFirstShapeInstance = i;
  return i;
}

void ShapeManager::DestroyShapeInstance(ShapeInstance* i) {
  if (i == nullptr) return;
  if (i->m_pPrev != nullptr) i->m_pPrev->m_pNext = i->m_pNext;
  if (i->m_pNext != nullptr) i->m_pNext->m_pPrev = i->m_pPrev;
  if (m_pFirstShapeInstance == i) m_pFirstShapeInstance = i->m_pNext;
  DeleteInHeap(i);
}

// Detaches instances from invalid containers, destroys those containers and refreshes the others.
// Frozen ones stay in the list with their last state.
void ShapeManager::Update() {
  for (ShapeInstance* i = m_pFirstShapeInstance; i != nullptr; i = i->m_pNext)
    if (i->m_pContainer != nullptr && (i->m_pContainer->m_Flags & ShapeContainer::kInvalid) != 0)
      i->m_pContainer = nullptr;
  ShapeContainer* c = m_pFirstShapeContainer;
  while (c != nullptr) {
    // The successor is read first because c may be freed below.
    ShapeContainer* next = c->m_pNext;
    if ((c->m_Flags & ShapeContainer::kInvalid) != 0) {
      DestroyShapeContainer(c);
    } else if ((c->m_Flags & ShapeContainer::kFrozen) == 0) {
      c->Update();
    }
    c = next;
  }
}

void ShapeManager::InformOfAnimViewInfoDestruction(TULM::Framework::Entity* entity,
                                                   TULM::Framework::Animation::Animation* anim) {
  for (ShapeContainer* c = m_pFirstShapeContainer; c != nullptr; c = c->m_pNext)
    if ((c->m_Flags & (ShapeContainer::kInvalid | ShapeContainer::kFrozen)) == 0)
      c->InformOfAnimViewInfoDestruction(entity, anim);
}

// Leaves its matches in the manager's shared search array, which the next call overwrites. A max
// of 0 or less, or above kSearchSize, means the whole array. A null position or a radius of 0
// turns the distance test off.
int ShapeManager::GetShapeContainersFromID(const VFXName_& id, int max, const float* pos, float radius) {
  if (max <= 0 || max > kSearchSize) max = kSearchSize;
  m_iNumContainersFound = 0;
  for (ShapeContainer* c = m_pFirstShapeContainer; c != nullptr && m_iNumContainersFound < max; c = c->m_pNext) {
    if ((c->m_Flags & ShapeContainer::kInvalid) != 0 || c->m_NameID != id) continue;
    if (pos != nullptr && radius != 0.0f && !c->InRange(pos, radius)) continue;
    m_pShapeContainerSearchArray[m_iNumContainersFound++] = c;
  }
  return m_iNumContainersFound;
}

// Adds an instance for each matching container the group does not use yet, so it can be called
// repeatedly to pick up new ones. The result and m_bChanged tell only whether this call added
// something. A group of capacity 4 holding 3 takes just one of two new matches.
bool ShapeManager::CreateShapeInstanceFromID(const VFXName_& id, ShapeInstanceGroup* group, const float* pos,
                                             float radius) {
  if (group == nullptr) return false;
  group->m_bChanged = 0;
  const int found = GetShapeContainersFromID(id, 0, pos, radius);
  for (int k = 0; k < found && group->m_iNumShapeInstance < group->m_iMaxNumInstances; ++k) {
    ShapeContainer* c = m_pShapeContainerSearchArray[k];
    if (group->Uses(c)) continue;
    ShapeInstance* i = CreateShapeInstance(c);
    if (i == nullptr) break;
    i->Ref();
    group->m_pShapeInstance[group->m_iNumShapeInstance++] = i;
    group->m_bChanged = 1;
  }
  return group->m_bChanged != 0;
}

// Gives every segment an equal share of t, whatever its length. With fewer than 2 nodes or no
// segments it returns and leaves the output untouched, so callers should set it beforehand.
void ShapeManager::GetInterpolatedNode(const ShapeResourceNode* nodes, int count, float t, const float* scale,
                                       ShapeNode* out) {
  if (nodes == nullptr || count < 2) return;
  t = Clamp01(t);
  int N = nodes[0].m_ConnectNodeIndex;
  if (N < 1) return;
  if (N > count - 1) N = count - 1;
  const float s = t * static_cast<float>(N);
  int i = static_cast<int>(s);
  float frac = s - static_cast<float>(i);
  // t = 1 lands exactly on N, one past the last segment, and is turned into the end of that
  // segment.
  if (i >= N) {
    i = N - 1;
    frac = 1.0f;
  }
  // Going through the end index skips the gaps between strips. For two strips of 2 nodes the
  // indices are 2, 1, 3, 3: t = 0.75 gives s = 1.5, segment 1, nodes[2] names node 3, and the
  // result is halfway between nodes 2 and 3.
  int b = nodes[i + 1].m_ConnectNodeIndex;
  if (b > count - 1) b = count - 1;
  int a = b - 1;
  if (a < 0) a = 0;
  if (b < 0) b = 0;
  for (int c = 0; c < 3; ++c) {
    const float pa = ScaleOf(scale, c) * nodes[a].m_position[c];
    const float pb = ScaleOf(scale, c) * nodes[b].m_position[c];
    out->m_position[c] = pa + frac * (pb - pa);
    // The normal is that of the segment's start node and is neither blended nor scaled.
    out->m_normal[c] = nodes[a].m_normal[c];
  }
  out->m_position[3] = 1.0f;
  out->m_normal[3] = 0.0f;
}

// ---- the built-in shapes ----

namespace {

struct StripPoint {
  float x, z;
};

// A line strip resource over the XZ plane from strips of points (normals +Y).
ShapeResource* BuiltInStrip(const char* name, std::initializer_list<std::initializer_list<StripPoint>> strips) {
  int n = 0;
  for (const auto& s : strips) n += static_cast<int>(s.size());
  ShapeResourceNode* nodes = NewArray<ShapeResourceNode>(n);
  if (nodes == nullptr) return nullptr;
  // k counts nodes and segments counts node pairs; they drift apart by one with every further
  // strip, which is why the end indices can't simply equal the node number.
  int k = 0, segments = 0;
  float length = 0.0f;
  for (const auto& s : strips) {
    int j = 0;
    for (const StripPoint& p : s) {
      ShapeResourceNode& node = nodes[k];
      node.m_position[0] = p.x;
      node.m_position[2] = p.z;
      node.m_normal[1] = 1.0f;
      node.m_Cmd = j == 0 ? SF::kCmdStart : SF::kCmdContinue;
      node.m_StripLen = static_cast<std::uint8_t>(j == 0 ? s.size() : 0);
      if (j > 0) {
        // Segment `segments` ends here; its number indexes node segments + 1.
        nodes[segments + 1].m_ConnectNodeIndex = static_cast<std::int16_t>(k);
        // Only steps within a strip add to the length, not the jump to the next strip. A unit
        // square gives 4, a cross of two unit lines gives 2.
        length += std::hypot(p.x - nodes[k - 1].m_position[0], p.z - nodes[k - 1].m_position[2]);
        ++segments;
      }
      ++j;
      ++k;
    }
  }
  // Nodes past the last segment's slot lead nowhere new.
  for (int j = segments + 1; j < n; ++j) nodes[j].m_ConnectNodeIndex = static_cast<std::int16_t>(j);
  // Node 0 is no segment's end, so its index is free to hold the segment count.
  nodes[0].m_ConnectNodeIndex = static_cast<std::int16_t>(segments);
  VFXName_ packed;
  packed.Pack(name);
  ShapeResource* r = NewInHeap<LineStripShapeResource>(packed, length, nodes, n);
  if (r == nullptr) VFX_MemFree(nodes);
  return r;
}

}  // namespace

// Runs once: while built-ins are registered a further call does nothing, until
// RemoveShapeResources resets the count.
void ShapeManager::AddShapeResources() {
  if (m_numBuiltIns > 0) return;
  const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  VFXName_ circle, wave;
  circle.Pack("res_circle");
  wave.Pack("res_wave");
  // All lie in the XZ plane and face +Y. The circle has radius 0.5, and the wave runs through two
  // full cycles from -2 to 2.
  ShapeResource* made[] = {
      BuiltInStrip("res_square", {{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}}}),
      BuiltInStrip("res_cross", {{{-0.5f, 0.0f}, {0.5f, 0.0f}}, {{0.0f, -0.5f}, {0.0f, 0.5f}}}),
      BuiltInStrip("res_line", {{{-0.5f, 0.0f}, {0.5f, 0.0f}}}),
      BuiltInStrip("res_angle", {{{1.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}}}),
      NewInHeap<PolarShapeResource>(circle, up, 1.0f, 0.5f),
      NewInHeap<WaveShapeResource>(wave, up, -2.0f, 2.0f, 3.14159265f, 0.5f),
  };
  for (ShapeResource* r : made) {
    if (r == nullptr) continue;
    // Registration comes first in this test, so a resource that only exceeds kMaxBuiltIns is
    // already in the array and must be taken out before it is deleted. For one that was never
    // added the removal finds nothing.
    if (AddShapeResource(r) == 0 || m_numBuiltIns >= kMaxBuiltIns) {
      RemoveShapeResource(r);
      DeleteInHeap(r);
      continue;
    }
    m_builtIns[m_numBuiltIns++] = r;
  }
  // The game's skeleton shape: one resource for all strips under the shape's
  // name, and one per strip under the strip's name.
  int count = 0;
  const char* shapeName = nullptr;
  const TSkeletonStrip* strips = VFXManager::GetRegisteredSkeletonShape(&count, &shapeName);
  if (strips == nullptr || count <= 0) return;
  // Strips without bones are left out, so kept can be below n: strips of 3, 0 and 2 bones give 5
  // hashes and the counts 3, 2. A null bone name is stored as hash 0 to keep the counts in step.
  auto skeleton = [&](const char* name, const TSkeletonStrip* first, int n) {
    int bones = 0;
    for (int s = 0; s < n; ++s) bones += first[s].m_numBones > 0 ? first[s].m_numBones : 0;
    if (bones <= 0) return;
    int* stripBones = NewArray<int>(n);
    auto* hashes = NewArray<std::uint32_t>(bones);
    int k = 0, kept = 0;
    for (int s = 0; stripBones != nullptr && hashes != nullptr && s < n; ++s) {
      if (first[s].m_numBones <= 0) continue;
      stripBones[kept++] = first[s].m_numBones;
      for (int b = 0; b < first[s].m_numBones; ++b)
        hashes[k++] = first[s].m_bones[b] != nullptr ? TULM::Common::HashString_SDBM(first[s].m_bones[b]) : 0u;
    }
    VFXName_ packed;
    packed.Pack(name);
    ShapeResource* r = stripBones != nullptr && hashes != nullptr
                           ? NewInHeap<SkeletonShapeResource>(packed, kept, bones, stripBones, hashes)
                           : nullptr;
    if (r == nullptr) {
      VFX_MemFree(stripBones);
      VFX_MemFree(hashes);
      return;
    }
    // Here the limit is tested before registering, so a refused resource was never added and can
    // be deleted directly, along with the two arrays it owns.
    if (m_numBuiltIns >= kMaxBuiltIns || AddShapeResource(r) == 0) {
      DeleteInHeap(r);
      return;
    }
    m_builtIns[m_numBuiltIns++] = r;
  };
  skeleton(shapeName, strips, count);
  for (int s = 0; s < count; ++s) skeleton(strips[s].m_name, &strips[s], 1);
}

// Removes only the manager's own built-ins; resources added from outside stay registered.
// Containers are detached before the delete, and their methods treat the null resource as an empty
// shape.
void ShapeManager::RemoveShapeResources() {
  for (int i = 0; i < m_numBuiltIns; ++i) {
    // Containers still placed keep their place and lose their resource.
    for (ShapeContainer* c = m_pFirstShapeContainer; c != nullptr; c = c->m_pNext)
      if (c->m_pResource == m_builtIns[i]) c->m_pResource = nullptr;
    RemoveShapeResource(m_builtIns[i]);
    DeleteInHeap(m_builtIns[i]);
    m_builtIns[i] = nullptr;
  }
  m_numBuiltIns = 0;
}

}  // namespace TULM::Fulgor
