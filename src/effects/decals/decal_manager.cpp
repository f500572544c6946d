/*
 * Places, ages and draws decals from fixed pools. AddDecal picks the active group with the wanted
 * texture or opens one, then takes a decal from the free stack or, when that is empty, reuses the
 * oldest live one. Update ages the decals and returns expired ones to their stack; a group left
 * empty goes back too. Render sets up one builder per group. Decals point at parameters and
 * textures they do not own, so OnInitUnload must run before a sequence's parameters go, and a
 * functor retires a group with its texture.
 */
#include "effects/decals/decal_manager.h"

#include <cmath>

#include "console/gx.h"
#include "effects/core/vfx_handle.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "effects/gx/pbuilder.h"
#include "effects/types/builder_matrix.h"
#include "effects/types/impact_params.h"
#include "framework/core/entity.h"

namespace TULM::Fulgor {
namespace {

constexpr float kHalfSqrt2 = 0.70710677f;
constexpr float kDrawThreshold = 1.0f / 127.0f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The inverse of a placement (rotation and scale rows, then the position).
void InverseAffine(const float (&m)[4][4], float (&out)[4][4]) {
  const float a = m[0][0], b = m[0][1], c = m[0][2];
  const float d = m[1][0], e = m[1][1], f = m[1][2];
  const float g = m[2][0], h = m[2][1], i = m[2][2];
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  Mat44Identity(out);
  if (det == 0.0f) return;
  const float k = 1.0f / det;
  out[0][0] = (e * i - f * h) * k;
  out[0][1] = (c * h - b * i) * k;
  out[0][2] = (b * f - c * e) * k;
  out[1][0] = (f * g - d * i) * k;
  out[1][1] = (a * i - c * g) * k;
  out[1][2] = (c * d - a * f) * k;
  out[2][0] = (d * h - e * g) * k;
  out[2][1] = (b * g - a * h) * k;
  out[2][2] = (a * e - b * d) * k;
  // The position is carried through the inverted rows and negated: with scale 2 and x = 4, the
  // inverse scales by 0.5 and moves x by -2.
  for (int col = 0; col < 3; ++col)
    out[3][col] = -(m[3][0] * out[0][col] + m[3][1] * out[1][col] + m[3][2] * out[2][col]);
}

}  // namespace

// ---- decals ----

void Decal::SetParams(TEffectImpactParams* params, const float (&m)[4][4], float& angle) {
  // Only the pointer is kept; Update and Render read through it, so the block must outlive the
  // decal. Alpha starts at 0, so nothing is drawn before the first Update.
  m_pParams = params;
  Mat44Copy(m_mMatrix, m);
  m_fAge = 0.0f;
  m_fAlpha = 0.0f;
  m_fSize = params->size;
  if (params->deltasize != 0.0f) m_fSize += params->deltasize * SFX_Misc_Rand2f();
  if ((params->flags & TEffectImpactParams::kRandomRotation) != 0) {
    angle = 6.2831853f * SFX_Misc_Rand2f();
    m_sa = std::sin(angle);
    m_ca = std::cos(angle);
  } else {
    angle = 0.0f;
    m_ca = m_sa = kHalfSqrt2;
  }
  if ((params->flags & TEffectImpactParams::kRandomCell) != 0) {
    // The truncation picks a whole cell: a random 0.6 with 4 frames gives int(2.4) = 2, and an
    // ooframesU of 0.25 then puts m_u at 0.5.
    m_u = params->ooframesU * static_cast<float>(static_cast<int>(SFX_Misc_Rand2f() * static_cast<float>(params->framesU)));
    m_v = params->ooframesV * static_cast<float>(static_cast<int>(SFX_Misc_Rand2f() * static_cast<float>(params->framesV)));
  } else {
    m_u = m_v = 0.0f;
  }
}

bool Decal::Update(float dt) {
  m_fAge += dt;
  const TEffectImpactParams& p = *m_pParams;
  if (m_fAge >= p.lifetime) return false;
  // The lower of the two ramps wins. With AlphaIn 0, AlphaInRate 2, Alpha0 1, AlphaDelta -0.25 and
  // limits 0 to 1, age 0.25 gives min(0.5, 0.9375) = 0.5 and age 2 gives min(4, 0.5) = 0.5.
  const float in = p.AlphaIn + m_fAge * p.AlphaInRate;
  const float out = p.Alpha0 + m_fAge * p.AlphaDelta;
  m_fAlpha = Clamp(in < out ? in : out, p.AlphaMin, p.AlphaMax);
  return true;
}

void Decal::Render(IM::PBuilderPCT& builder, unsigned int& count) {
  if (m_fAlpha < kDrawThreshold) return;
  const TEffectImpactParams& p = *m_pParams;
  SetBuilderWorldMatrix(builder, m_mMatrix);
  // Half the diagonal of a square with side m_fSize. Size 2 without random rotation gives s =
  // 1.414 and e = b = 1, so the corners lie at plus and minus 1.
  const float s = kHalfSqrt2 * m_fSize;
  const float e = s * m_ca, b = s * m_sa;
  const float du = p.framesU != 0 ? 1.0f / static_cast<float>(p.framesU) : 1.0f;
  const float dv = p.framesV != 0 ? 1.0f / static_cast<float>(p.framesV) : 1.0f;
  builder.Begin(GX_TRIANGLESTRIP);
  builder.Vert(e, b, 0.0f, m_fAlpha, m_u, m_v);
  builder.Vert(-b, e, 0.0f, m_fAlpha, m_u, m_v + dv);
  builder.Vert(b, -e, 0.0f, m_fAlpha, m_u + du, m_v);
  builder.Vert(-e, -b, 0.0f, m_fAlpha, m_u + du, m_v + dv);
  builder.End();
  ++count;
}

void EntityDecal::SetParams(TEffectImpactParams* params, const float (&m)[4][4], TULM::Framework::Entity* entity,
                            int bone, bool flag) {
  m_SetParamsInfo.params = params;
  Mat44Copy(m_SetParamsInfo.m, m);
  m_SetParamsInfo.entity = entity;
  m_SetParamsInfo.bone = bone;
  m_SetParamsInfo.flag = flag;
  m_pEntity = entity;
  m_vertCount = 0;
  float angle = 0.0f;
  Decal::SetParams(params, m, angle);
  float world[4][4], inverse[4][4];
  SFX_Actor_GetActorToWorld(entity, world);
  InverseAffine(world, inverse);
  // The placement relative to the entity, which Update multiplies by the entity's current matrix.
  // For an unrotated, unscaled entity at x = 10, a decal at x = 12 is stored as 2 and lands at x =
  // 17 when the entity moves to 15.
  Mat44Mul(m_mat44EntitySpace, m, inverse);
}

bool EntityDecal::Update(float dt) {
  TULM::Framework::Entity* entity = m_pEntity.Get();
  // Without its entity the decal counts as expired, so the group frees it.
  if (entity == nullptr) return false;
  float world[4][4];
  SFX_Actor_GetActorToWorld(entity, world);
  Mat44Mul(m_mMatrix, m_mat44EntitySpace, world);
  return Decal::Update(dt);
}

void EntityDecal::Render(IM::PBuilderPCT& builder, unsigned int& count) {
  if (m_vertCount <= 0) {
    Decal::Render(builder, count);
    return;
  }
  if (m_fAlpha < kDrawThreshold) return;
  SetBuilderWorldMatrix(builder, m_mMatrix);
  for (int i = 0; i + 2 < m_vertCount; i += 3) {
    builder.Begin(GX_TRIANGLES);
    for (int k = i; k < i + 3; ++k) builder.Vert(m_verts[k][0], m_verts[k][1], m_verts[k][2], m_fAlpha, m_verts[k][3], m_verts[k][4]);
    builder.End();
  }
  ++count;
}

// ---- groups ----

namespace {

// Unlinks a decal from its group's list, marks it free and stacks it.
void FreeDecal(Decal* d, bool entity) {
  // Must come before PushFree, which reuses the same link for the free stack.
  DecalList::Remove(d);
  d->m_pParams = nullptr;
  d->m_pInit = nullptr;
  if (DecalManager* manager = DecalManager::GetSingletonPtr()) manager->PushFree(d, entity);
}

}  // namespace

void DecalGroup::Update(float dt) {
  for (int list = 0; list < 2; ++list) {
    DecalList& decals = list == 0 ? m_DecalList : m_EntityDecalList;
    for (Decal* d = decals.First(); d != nullptr;) {
      Decal* next = decals.Next(d);
      if (!d->Update(dt)) FreeDecal(d, list == 1);
      d = next;
    }
  }
  if (m_DecalList.Empty() && m_EntityDecalList.Empty()) Deactivate();
}

void DecalGroup::FreeDecalsOf(TSFXSequencerInit* init) {
  for (int list = 0; list < 2; ++list) {
    DecalList& decals = list == 0 ? m_DecalList : m_EntityDecalList;
    for (Decal* d = decals.First(); d != nullptr;) {
      Decal* next = decals.Next(d);
      if (d->m_pInit == init) FreeDecal(d, list == 1);
      d = next;
    }
  }
  if (m_DecalList.Empty() && m_EntityDecalList.Empty()) Deactivate();
}

// The whole group draws with the colour, blend and alpha test of the parameters that opened it;
// size, fade and atlas cell still come from each decal. Depth is tested but not written, so
// overlapping decals do not hide one another by depth.
void DecalGroup::Render() {
  if (!IsActive() || m_pParams == nullptr) return;
  const TEffectImpactParams& p = *m_pParams;
  IM::BContext context;
  IM::PBuilderPCT builder(context, 0);
  builder.SetTexture(m_pTexture);
  const float colour[4] = {p.R, p.G, p.B, 1.0f};
  builder.SetColor(colour);
  builder.SetZWrite(false);
  builder.SetZTest(true);
  builder.SetBlend(static_cast<IM::PBuilder::Blend>(p.blendType & 3u));
  builder.SetAlphaTest(p.AlphaTest != 0, p.AlphaTest);
  unsigned int count = 0;
  for (Decal* d = m_DecalList.First(); d != nullptr; d = m_DecalList.Next(d)) d->Render(builder, count);
  for (Decal* d = m_EntityDecalList.First(); d != nullptr; d = m_EntityDecalList.Next(d))
    d->Render(builder, count);
}

// Frees the group's decals and lets go of the texture, then moves the group from the active list
// to the free stack. The unlinking must precede PushFreeGroup, which overwrites the link.
void DecalGroup::Deactivate() {
  if (!m_elem.Linked()) return;  // already free
  DecalManager* manager = DecalManager::GetSingletonPtr();
  for (int list = 0; list < 2; ++list) {
    DecalList& decals = list == 0 ? m_DecalList : m_EntityDecalList;
    while (Decal* d = decals.First()) FreeDecal(d, list == 1);
  }
  m_pParams = nullptr;
  m_pInit = nullptr;
  if (m_pTexture != nullptr) TULM::Framework::RemoveTextureUnloadFunctor(m_pTexture, &m_unloadFN);
  m_pTexture = nullptr;
  DLListST<DecalGroup, &DecalGroup::m_elem>::Remove(this);
  if (manager != nullptr) manager->PushFreeGroup(this);
}

void DecalGroup::OnTextureUnload(ZwTexture*, void* user) {
  auto* group = static_cast<DecalGroup*>(user);
  // The texture's own list has let go of the functor already.
  group->m_pTexture = nullptr;
  // With m_pTexture already null, Deactivate skips RemoveTextureUnloadFunctor.
  group->Deactivate();
}

int DecalGroup::Count() const { return m_DecalList.Count() + m_EntityDecalList.Count(); }

// Decals are appended at age 0 and age by the same dt, so the first is the oldest. An empty list
// also gives 0, so OldestGroup tests for emptiness itself.
float DecalGroup::GetDecalAge() const {
  const Decal* d = m_DecalList.First();
  return d != nullptr ? d->m_fAge : 0.0f;
}

float DecalGroup::GetEntityDecalAge() const {
  const Decal* d = m_EntityDecalList.First();
  return d != nullptr ? d->m_fAge : 0.0f;
}

// Hands the decal straight to the caller, bypassing the free stack. A group emptied here stays
// active until its next Update, because AddDecal may be about to append to this very group.
Decal* DecalGroup::ReclaimOldestDecal() {
  Decal* d = m_DecalList.First();
  if (d == nullptr) return nullptr;
  DecalList::Remove(d);
  d->m_pParams = nullptr;
  d->m_pInit = nullptr;
  return d;
}

Decal* DecalGroup::ReclaimOldestEntityDecal() {
  Decal* d = m_EntityDecalList.First();
  if (d == nullptr) return nullptr;
  DecalList::Remove(d);
  d->m_pParams = nullptr;
  d->m_pInit = nullptr;
  return d;
}

// ---- the manager ----

// General-heap memory aligned to 16.
void* DecalManager::operator new(std::size_t size) { return VFX_MemAlloc(static_cast<unsigned>(size), 16); }
// Being noexcept, a null result makes the new-expression yield null without running the
// constructor.
void* DecalManager::operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return VFX_MemAlloc(static_cast<unsigned>(size), 16);
}
void DecalManager::operator delete(void* p) { VFX_MemFree(p); }

DecalManager::DecalManager() {
  for (DecalGroup& g : m_DecalGroups) {
    // The functor holds the group's address, so a group must not move.
    g.m_unloadFN = TULM::Framework::TextureUnloadFunctor{&DecalGroup::OnTextureUnload, &g, nullptr};
    PushFreeGroup(&g);
  }
  for (Decal& d : m_Decals) PushFree(&d, false);
  for (EntityDecal& d : m_EntityDecals) PushFree(&d, true);
}

// Deactivating takes each group off the list, which ends the loop, and removes its functor from
// the texture, so no callback reaches a destroyed group.
DecalManager::~DecalManager() {
  while (DecalGroup* g = m_listDecalGroups.First()) g->Deactivate();
}

// The free stacks chain through the links' prev pointers; a free element is
// in no list (its next pointer stays null).
void DecalManager::PushFree(Decal* decal, bool entity) {
  // The two stacks must not mix: AddDecal casts what it takes from the entity stack to
  // EntityDecal.
  Decal*& top = entity ? m_pUnusedEntityDecals : m_pUnusedDecals;
  decal->m_elem.next = nullptr;
  decal->m_elem.prev = top != nullptr ? &top->m_elem : nullptr;
  top = decal;
}

void DecalManager::PushFreeGroup(DecalGroup* group) {
  group->m_elem.next = nullptr;
  group->m_elem.prev = m_pUnusedDecalGroups != nullptr ? &m_pUnusedDecalGroups->m_elem : nullptr;
  m_pUnusedDecalGroups = group;
}

// Compares the front decal of each group. Starting at -1 lets a decal of age 0 qualify; on a tie
// the group earlier in the list stays.
DecalGroup* DecalManager::OldestGroup(bool entity) const {
  DecalGroup* best = nullptr;
  float bestAge = -1.0f;
  for (DecalGroup* g = m_listDecalGroups.First(); g != nullptr; g = m_listDecalGroups.Next(g)) {
    const bool empty = entity ? g->m_EntityDecalList.Empty() : g->m_DecalList.Empty();
    if (empty) continue;
    const float age = entity ? g->GetEntityDecalAge() : g->GetDecalAge();
    if (age > bestAge) {
      bestAge = age;
      best = g;
    }
  }
  return best;
}

Decal* DecalManager::GetUnusedDecal() {
  if (Decal* d = m_pUnusedDecals) {
    m_pUnusedDecals = d->m_elem.prev != nullptr ? static_cast<Decal*>(d->m_elem.prev->owner) : nullptr;
    d->m_elem.prev = nullptr;
    return d;
  }
  DecalGroup* g = OldestGroup(false);
  return g != nullptr ? g->ReclaimOldestDecal() : nullptr;
}

Decal* DecalManager::GetUnusedEntityDecal() {
  if (Decal* d = m_pUnusedEntityDecals) {
    m_pUnusedEntityDecals = d->m_elem.prev != nullptr ? static_cast<Decal*>(d->m_elem.prev->owner) : nullptr;
    d->m_elem.prev = nullptr;
    return d;
  }
  DecalGroup* g = OldestGroup(true);
  return g != nullptr ? g->ReclaimOldestEntityDecal() : nullptr;
}

// Unlike decals, active groups are not reclaimed: with none free this returns null and AddDecal
// gives up.
DecalGroup* DecalManager::GetUnusedDecalGroup() {
  DecalGroup* g = m_pUnusedDecalGroups;
  if (g == nullptr) return nullptr;
  m_pUnusedDecalGroups = g->m_elem.prev != nullptr ? static_cast<DecalGroup*>(g->m_elem.prev->owner) : nullptr;
  g->m_elem.prev = nullptr;
  m_listDecalGroups.Append(g);
  return g;
}

// Returns null when parameters, a group or a decal cannot be had. The result still belongs to the
// pool, and a later call may reuse it.
Decal* DecalManager::AddDecal(TSFXSequencerInit* init, ZwTexture* texture, const float (&m)[4][4],
                              TEffectImpactParams* params, TULM::Framework::Entity* entity, int bone, bool flag) {
  if (params == nullptr) return nullptr;
  DecalGroup* group = nullptr;
  for (DecalGroup* g = m_listDecalGroups.First(); g != nullptr; g = m_listDecalGroups.Next(g)) {
    // A null texture matches too, so decals without one share a group.
    if (g->m_pTexture == texture) {
      group = g;
      break;
    }
  }
  if (group == nullptr) {
    group = GetUnusedDecalGroup();
    if (group == nullptr) return nullptr;
    group->m_pParams = params;
    group->m_pTexture = texture;
    if (texture != nullptr) TULM::Framework::AddTextureUnloadFunctor(texture, &group->m_unloadFN);
    group->m_pInit = init;
  }
  if (entity != nullptr) {
    auto* d = static_cast<EntityDecal*>(GetUnusedEntityDecal());
    if (d == nullptr) return nullptr;
    d->SetParams(params, m, entity, bone, flag);
    d->m_pInit = init;
    group->m_EntityDecalList.Append(d);
    return d;
  }
  Decal* d = GetUnusedDecal();
  if (d == nullptr) return nullptr;
  float angle = 0.0f;
  d->SetParams(params, m, angle);
  d->m_pInit = init;
  group->m_DecalList.Append(d);
  return d;
}

void DecalManager::Update(float dt) {
  for (DecalGroup* g = m_listDecalGroups.First(); g != nullptr;) {
    // Read before the update, which may deactivate g and rewrite its link.
    DecalGroup* next = m_listDecalGroups.Next(g);
    g->Update(dt);
    g = next;
  }
}

void DecalManager::Render() {
  for (DecalGroup* g = m_listDecalGroups.First(); g != nullptr; g = m_listDecalGroups.Next(g)) g->Render();
}

void DecalManager::OnInitUnload(TSFXSequencerInit* init) {
  for (DecalGroup* g = m_listDecalGroups.First(); g != nullptr;) {
    DecalGroup* next = m_listDecalGroups.Next(g);
    // A group opened by this sequence goes entirely, even with decals of other sequences in it,
    // because its m_pParams came with that sequence. Other groups lose only this sequence's
    // decals.
    if (g->m_pInit == init) g->Deactivate();
    else g->FreeDecalsOf(init);
    g = next;
  }
}

// Walks the whole stack. Zero does not mean that AddDecal will fail, since live decals can still
// be reclaimed.
int DecalManager::GetNumFreeDecals() const {
  int n = 0;
  for (const Decal* d = m_pUnusedDecals; d != nullptr;
       d = d->m_elem.prev != nullptr ? static_cast<const Decal*>(d->m_elem.prev->owner) : nullptr)
    ++n;
  return n;
}

int DecalManager::GetNumFreeEntityDecals() const {
  int n = 0;
  for (const Decal* d = m_pUnusedEntityDecals; d != nullptr;
       d = d->m_elem.prev != nullptr ? static_cast<const Decal*>(d->m_elem.prev->owner) : nullptr)
    ++n;
  return n;
}

}  // namespace TULM::Fulgor
