#pragma once
// The effects library's decals: marks that impact effects leave, kept in a
// fixed budget (10 texture groups, 800 world decals, 200 decals on
// entities). A decal is a textured quad placed in the world, or on an
// entity and moving with it; it fades in, ages and fades out. Each group
// draws its decals as one batch through the primitive builder; when the
// budget is spent the oldest decal is reused. Main thread only.
#include <cstddef>
#include <cstdint>
#include <new>

#include "effects/core/dl_list.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/tex_dictionary_manager.h"

struct ZwTexture;

namespace TULM::Framework {
class Entity;
}

namespace TULM::IM {
class PBuilderPCT;
}

namespace TULM::Fulgor {

struct TSFXSequencerInit;
struct TEffectImpactParams;

class Decal {
 public:
  Decal() { m_elem.owner = this; }
  virtual ~Decal() = default;
  Decal(const Decal&) = delete;
  Decal& operator=(const Decal&) = delete;

  // Ages the decal; false once its lifetime is over.
  virtual bool Update(float dt);
  virtual void Render(IM::PBuilderPCT& builder, unsigned int& count);
  // Places a fresh decal; `angle` receives its rotation.
  void SetParams(TEffectImpactParams* params, const float (&m)[4][4], float& angle);

  TEffectImpactParams* m_pParams = nullptr;  // null: free
  // The sequence whose impact block m_pParams points into: a group gathers
  // the decals of every sequence using its texture, and each decal goes
  // with its own sequence.
  TSFXSequencerInit* m_pInit = nullptr;
  float m_fAge = 0.0f;
  float m_fAlpha = 0.0f;
  float m_fSize = 0.0f;
  float m_u = 0.0f;
  float m_v = 0.0f;
  float m_ca = 0.0f;
  float m_sa = 0.0f;
  DLLink m_elem;
  float m_mMatrix[4][4] = {};
};

// A group's decals, oldest first.
using DecalList = DLListST<Decal, &Decal::m_elem>;

class EntityDecal : public Decal {
 public:
  static constexpr int kMaxVerts = 48;

  bool Update(float dt) override;
  void Render(IM::PBuilderPCT& builder, unsigned int& count) override;
  void SetParams(TEffectImpactParams* params, const float (&m)[4][4], TULM::Framework::Entity* entity, int bone,
                 bool flag);

  SafePtr<TULM::Framework::Entity> m_pEntity;
  float m_mat44EntitySpace[4][4] = {};
  float m_verts[kMaxVerts][5] = {};  // projected triangles: position and texture coordinates
  int m_vertCount = 0;                // 0: drawn as a quad
  struct {
    TEffectImpactParams* params;
    float m[4][4];
    TULM::Framework::Entity* entity;
    int bone;
    bool flag;
  } m_SetParamsInfo{};
};

class DecalManager;

class DecalGroup {
 public:
  DecalGroup() { m_elem.owner = this; }
  DecalGroup(const DecalGroup&) = delete;
  DecalGroup& operator=(const DecalGroup&) = delete;

  void Update(float dt);
  void Render();
  // Frees every decal, forgets the parameters and the texture, and goes
  // back on the manager's free stack.
  void Deactivate();
  // Frees the decals made for that sequence; a group left empty goes.
  void FreeDecalsOf(TSFXSequencerInit* init);
  int Count() const;
  float GetDecalAge() const;
  float GetEntityDecalAge() const;
  Decal* ReclaimOldestDecal();
  Decal* ReclaimOldestEntityDecal();
  bool IsActive() const { return m_pTexture != nullptr || m_pParams != nullptr; }

  TEffectImpactParams* m_pParams = nullptr;
  TSFXSequencerInit* m_pInit = nullptr;
  ZwTexture* m_pTexture = nullptr;
  TULM::Framework::TextureUnloadFunctor m_unloadFN{};
  DecalList m_DecalList;
  DecalList m_EntityDecalList;
  DLLink m_elem;

  // The texture went away: the group is deactivated.
  static void OnTextureUnload(ZwTexture* texture, void* user);
};

class DecalManager : public Singleton<DecalManager> {
 public:
  static constexpr int kNumGroups = 10;
  static constexpr int kNumDecals = 800;
  static constexpr int kNumEntityDecals = 200;

  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* p);

  DecalManager();
  ~DecalManager() override;

  // A decal of the texture's group (made for these parameters when the
  // texture has none yet), on the entity when one is given; null when no
  // group or decal can be had.
  Decal* AddDecal(TSFXSequencerInit* init, ZwTexture* texture, const float (&m)[4][4], TEffectImpactParams* params,
                  TULM::Framework::Entity* entity, int bone, bool flag);
  Decal* GetUnusedDecal();
  Decal* GetUnusedEntityDecal();
  DecalGroup* GetUnusedDecalGroup();
  void Update(float dt);
  void Render();
  // A sequence goes away: the groups made for it are deactivated, and its
  // decals in other sequences' groups are freed.
  void OnInitUnload(TSFXSequencerInit* init);

  // Counts (tests and dumps).
  int GetNumActiveGroups() const { return m_listDecalGroups.Count(); }
  int GetNumFreeDecals() const;
  int GetNumFreeEntityDecals() const;

  // Free stacks: pushing and popping through the elements' links.
  void PushFree(Decal* decal, bool entity);
  void PushFreeGroup(DecalGroup* group);

  DLListST<DecalGroup, &DecalGroup::m_elem> m_listDecalGroups;
  DecalGroup* m_pUnusedDecalGroups = nullptr;
  DecalGroup m_DecalGroups[kNumGroups];
  Decal* m_pUnusedDecals = nullptr;
  Decal m_Decals[kNumDecals];
  Decal* m_pUnusedEntityDecals = nullptr;
  EntityDecal m_EntityDecals[kNumEntityDecals];

 private:
  DecalGroup* OldestGroup(bool entity) const;
};

}  // namespace TULM::Fulgor
