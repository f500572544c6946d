#pragma once
// Shapes that effects are laid along. A shape resource describes one line
// strip, wave, polar curve or skeleton; a container places a resource in the
// world with a transform and a scale (a skeleton container follows an
// animated entity's bones); an instance samples a container at fixed nodes
// or at any t in [0, 1]. The shape manager owns the resources (at most its
// capacity), the containers and the instances; the library registers the
// six built-in shapes and the game's skeleton shapes when it opens. Main
// thread only.
#include <cstdint>

#include "effects/core/vfx_name.h"
#include "foundation/singleton.h"

namespace TULM::Framework {
class Entity;
namespace Animation {
class Animation;
}
}  // namespace TULM::Framework

namespace TULM::Fulgor {

struct ShapeNode {
  float m_position[4];  // w 1
  float m_normal[4];    // w 0
};

// A node of a resource or of an instance's sampled nodes (host record).
struct ShapeResourceNode {
  float m_position[3];
  std::int16_t m_Flags;
  std::uint8_t m_StripLen;
  std::uint8_t m_Cmd;  // 1 starts a strip, 2 continues it
  float m_normal[4];
  // Node 0: the number of segments; node j >= 1: the end index of the
  // segment numbered j - 1 (it runs from that index - 1).
  std::int16_t m_ConnectNodeIndex;
  std::int16_t m_useme;
};

class ShapeResource;
class ShapeManager;

// What a context hands out as its shape (ShapeInstance).
class VFXShape {
 protected:
  VFXShape() = default;
  ~VFXShape() = default;
};

class ShapeContainer {
 public:
  static constexpr std::uint32_t kInvalid = 0x1;
  static constexpr std::uint32_t kFrozen = 0x2;

  ShapeContainer(ShapeResource* resource, const VFXName_& name, const float* scale, const float (*transform)[4],
                 float radius, void* data);
  virtual ~ShapeContainer() = default;
  ShapeContainer(const ShapeContainer&) = delete;
  ShapeContainer& operator=(const ShapeContainer&) = delete;

  virtual int GetNumShapeNodes();
  virtual ShapeResourceNode* GetShapeNodes();
  virtual void InformOfAnimViewInfoDestruction(TULM::Framework::Entity*, TULM::Framework::Animation::Animation*) {}
  virtual void Update() {}
  // Fills `count` nodes from the resource (scaled); the nodes written.
  virtual int GenerateShapeNodes(ShapeResourceNode* nodes, int count);
  virtual void GetInterpolatedNode(ShapeNode* out, float t);

  // The transform and its inverse (rigid, or with the first row's uniform
  // scale taken out).
  void SetTransform(const float (&m)[4][4]);
  // Squared distance from `pos` to the container's position below
  // (radius + r) squared.
  bool InRange(const float* pos, float r) const;

  std::uint32_t m_Flags = 0;
  VFXName_ m_NameID;
  float m_fRadius;
  void* m_pData;
  float m_fScale[4];
  float m_Transform[4][4];
  float m_InvTransform[4][4];
  ShapeResource* m_pResource;
  ShapeContainer* m_pNext = nullptr;
  ShapeContainer* m_pPrev = nullptr;
};

class SkeletonShapeContainer : public ShapeContainer {
 public:
  // Invalid without an animated entity (or without memory).
  SkeletonShapeContainer(ShapeResource* resource, const VFXName_& name, const float* scale,
                         const float (*transform)[4], float radius, void* data);
  ~SkeletonShapeContainer() override;

  int GetNumShapeNodes() override { return m_iNumNodes; }
  ShapeResourceNode* GetShapeNodes() override { return m_pNodes; }
  void InformOfAnimViewInfoDestruction(TULM::Framework::Entity* entity,
                                       TULM::Framework::Animation::Animation* anim) override;
  void Update() override;
  int GenerateShapeNodes(ShapeResourceNode*, int) override { return 0; }
  void GetInterpolatedNode(ShapeNode* out, float t) override;

  TULM::Framework::Entity* m_pActor = nullptr;
  TULM::Framework::Animation::Animation* m_pAnimInfo = nullptr;
  int m_iNumNodes = 0;
  ShapeResourceNode* m_pNodes = nullptr;
  int* m_pBoneID = nullptr;
};

class ShapeResourceBase {
 public:
  ShapeResourceBase(std::int32_t type, const VFXName_& name) : m_Type(type), m_HashID(name) {}
  virtual ~ShapeResourceBase() = default;
  ShapeResourceBase(const ShapeResourceBase&) = delete;
  ShapeResourceBase& operator=(const ShapeResourceBase&) = delete;

  std::int32_t m_Type;
  VFXName_ m_HashID;
};

class ShapeResource : public ShapeResourceBase {
 public:
  using ShapeResourceBase::ShapeResourceBase;
  ~ShapeResource() override = default;

  // A container in the general heap (aligned to 16); null without memory.
  virtual ShapeContainer* CreateShapeContainer(const VFXName_& name, float* scale, float (*transform)[4],
                                               float radius, void* data);
  virtual int GetNumShapeNodes() { return 0; }
  virtual ShapeResourceNode* GetShapeNodes() { return nullptr; }
  virtual int GenerateShapeNodes(ShapeResourceNode*, int, float*) { return 0; }
  virtual int GetInterpolatedNode(ShapeNode*, float, float*) { return 0; }
};

class LineStripShapeResource : public ShapeResource {
 public:
  // Takes over `nodes` (count entries from the general heap).
  LineStripShapeResource(const VFXName_& name, float length, ShapeResourceNode* nodes, int count);
  ~LineStripShapeResource() override;
  int GetNumShapeNodes() override { return m_iNumNodes; }
  ShapeResourceNode* GetShapeNodes() override { return m_pNodes; }
  int GenerateShapeNodes(ShapeResourceNode* nodes, int count, float* scale) override;
  int GetInterpolatedNode(ShapeNode* out, float t, float* scale) override;

  float m_fLength;
  int m_iNumNodes;
  ShapeResourceNode* m_pNodes;
};

class WaveShapeResource : public ShapeResource {
 public:
  WaveShapeResource(const VFXName_& name, const float (&normal)[4], float start, float end, float period,
                    float amplitude);
  int GenerateShapeNodes(ShapeResourceNode* nodes, int count, float* scale) override;
  int GetInterpolatedNode(ShapeNode* out, float t, float* scale) override;

  float m_normal[4];
  float m_fRangeStart, m_fRangeEnd, m_fPeriod, m_fAmplitude;
};

class PolarShapeResource : public ShapeResource {
 public:
  PolarShapeResource(const VFXName_& name, const float (&normal)[4], float period, float amplitude);
  int GenerateShapeNodes(ShapeResourceNode* nodes, int count, float* scale) override;
  int GetInterpolatedNode(ShapeNode* out, float t, float* scale) override;

  float m_normal[4];
  float m_fPeriod, m_fAmplitude;
};

class SkeletonShapeResource : public ShapeResource {
 public:
  // Takes over `stripBones` (strips entries) and `boneHashes` (bones
  // entries), both from the general heap.
  SkeletonShapeResource(const VFXName_& name, int strips, int bones, int* stripBones, std::uint32_t* boneHashes);
  ~SkeletonShapeResource() override;
  ShapeContainer* CreateShapeContainer(const VFXName_& name, float* scale, float (*transform)[4], float radius,
                                       void* data) override;
  int GetNumShapeNodes() override { return m_iNumBones; }

  int m_iNumStrips;
  int m_iNumBones;
  int* m_pStripBones;
  std::uint32_t* m_pBoneHashes;
};

class ShapeInstance : public VFXShape {
 public:
  explicit ShapeInstance(ShapeContainer* container) : m_pContainer(container) {}
  ~ShapeInstance();
  ShapeInstance(const ShapeInstance&) = delete;
  ShapeInstance& operator=(const ShapeInstance&) = delete;

  // (Re)allocates `count` nodes of its own when the count changed or it had
  // none, and lets the container fill them; false without memory.
  bool ComputeInterpolatedNodes(int count);
  // Over its own nodes (already scaled), else from the container.
  void GetInterpolatedNode(ShapeNode* out, float t);
  void SetSampleInfo(float max, float range) {
    m_fSampleMax = max;
    m_fSampleRange = range;
  }
  void Ref() { ++m_iRefs; }
  // Destroys the instance through the manager when the count reaches 0.
  void DeRef();
  // Its own nodes, else the container's.
  int GetNumNodes() const;
  const ShapeResourceNode* GetNodes() const;

  ShapeInstance* m_pNext = nullptr;
  ShapeInstance* m_pPrev = nullptr;
  std::uint8_t m_bOwnResourceNodeMemory = 0;
  int m_iNumInterpolatedNodes = 0;
  ShapeResourceNode* m_pInterpolatedNodes = nullptr;
  int m_iCurrNode = 0;
  ShapeContainer* m_pContainer;
  float m_fSampleRange = 1.0f;
  float m_fSampleMax = 1.0f;
  int m_iRefs = 0;
};

class ShapeInstanceGroup {
 public:
  // Null when the array cannot be had (the group is then unusable).
  explicit ShapeInstanceGroup(int capacity);
  ~ShapeInstanceGroup();  // releases each instance
  ShapeInstanceGroup(const ShapeInstanceGroup&) = delete;
  ShapeInstanceGroup& operator=(const ShapeInstanceGroup&) = delete;
  static ShapeInstanceGroup* Create(int capacity);
  static void Destroy(ShapeInstanceGroup* group);

  bool Uses(const ShapeContainer* container) const;

  std::uint8_t m_bChanged = 0;
  int m_iMaxNumInstances;
  int m_iNumShapeInstance = 0;
  ShapeInstance** m_pShapeInstance;
};

class ShapeManager : public Singleton<ShapeManager> {
 public:
  static constexpr int kSearchSize = 10;

  explicit ShapeManager(int max);
  ~ShapeManager() override;
  ShapeManager(const ShapeManager&) = delete;
  ShapeManager& operator=(const ShapeManager&) = delete;

  int AddShapeResource(ShapeResource* resource);
  void RemoveShapeResource(ShapeResource* resource);
  ShapeResource* GetShapeResourceByID(const VFXName_* name) const;
  // The resource of a stored image (shape_format.h) as a host object: null
  // for type 2, an unknown type, or counts that do not fit the image.
  static ShapeResource* ConstructShapeResource(const void* data, std::uint32_t size);
  // Destroys and frees a resource made by ConstructShapeResource.
  static void DestroyShapeResource(ShapeResource* resource);

  ShapeContainer* CreateShapeContainer(ShapeResource* resource, const VFXName_& name, float* scale,
                                       float (*transform)[4], float radius, void* data);
  void DestroyShapeContainer(ShapeContainer* container);
  ShapeInstance* CreateShapeInstance(ShapeContainer* container);
  void DestroyShapeInstance(ShapeInstance* instance);

  void Update();
  void InformOfAnimViewInfoDestruction(TULM::Framework::Entity* entity, TULM::Framework::Animation::Animation* anim);

  // The built-in shapes and those of the registered skeleton shape.
  void AddShapeResources();
  void RemoveShapeResources();

  // Up to `max` (10 when 0 or above 10) valid containers of that name, in
  // range of `pos` unless pos is null or radius 0; the count (the results
  // in m_pShapeContainerSearchArray).
  int GetShapeContainersFromID(const VFXName_& id, int max, const float* pos, float radius);
  // An instance (one reference) for each found container the group does not
  // use yet, while it has room; whether any was added.
  bool CreateShapeInstanceFromID(const VFXName_& id, ShapeInstanceGroup* group, const float* pos, float radius);

  // Interpolation over a node array.
  static void GetInterpolatedNode(const ShapeResourceNode* nodes, int count, float t, const float* scale,
                                  ShapeNode* out);

  int GetCapacity() const { return m_iMaxShapeResources; }
  int GetNumShapeResources() const { return m_iNumShapeResources; }
  ShapeContainer* GetFirstContainer() const { return m_pFirstShapeContainer; }
  ShapeInstance* GetFirstInstance() const { return m_pFirstShapeInstance; }

  ShapeContainer* m_pShapeContainerSearchArray[kSearchSize] = {};
  int m_iNumContainersFound = 0;

 private:
  int m_iMaxShapeResources;
  int m_iNumShapeResources = 0;
  ShapeResource** m_pShapeResourceArray;
  ShapeContainer* m_pFirstShapeContainer = nullptr;
  ShapeInstance* m_pFirstShapeInstance = nullptr;
  // The resources AddShapeResources made (freed by RemoveShapeResources).
  static constexpr int kMaxBuiltIns = 24;
  ShapeResource* m_builtIns[kMaxBuiltIns] = {};
  int m_numBuiltIns = 0;
};

}  // namespace TULM::Fulgor
