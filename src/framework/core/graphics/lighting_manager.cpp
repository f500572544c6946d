/*
 * Keeps the game's lights by id and picks, for one lit object at a time, the four at most that
 * matter to it. Light tables and entity attributes both become construct records that go through
 * CreateLight, so a light whose id is known is shared instead of made twice. CalcObjectLighting
 * copies a parent's result, keeps the cached one or runs SelectLights, and merges the dynamic
 * lights last. Those steps pass scores to each other through the weight in the light's plug-in
 * data, which the next object's selection may overwrite.
 */
#include "framework/core/graphics/lighting_manager.h"

#include <bit>
#include <cmath>
#include <new>

#include "effects/glue/vfx_cull_state_manager.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/light_table_format.h"
#include "framework/core/graphics/tulm_light.h"
#include "framework/core/scene_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM {

using Modules::TULMBoxLight;
using Modules::TULMLight;

namespace {

// Cut-offs for dropping a light: a score, an attenuation or a radius below these adds nothing
// worth one of the four places. kCacheTolerance is the distance per axis an object may move before
// its lights are chosen again.
constexpr float kMinScore = 1.1920929e-7f;
constexpr float kMinAttenuation = 0.001f;
constexpr float kMinRadius = 0.001f;
constexpr float kCacheTolerance = 0.001f;

// The hash table files lights under this key while FindTULMLightByGuid looks up LightGuidKey of a
// bare id, so both must come from the same function.
std::uint32_t LightKey(const TULMLight* light) { return LightGuidKey(light->GetGuid()); }

// Includes alpha, unlike Score; used to compare directional lights when the shadow caster is
// chosen.
float ColourSum(const ZwRGBAReal& c) { return c.red + c.green + c.blue + c.alpha; }

float Clamp1(float v) { return v > 1.0f ? 1.0f : v; }

float Score(const ZwRGBAReal& c) { return 0.333f * (c.red + c.green + c.blue); }

bool IsPointOrSpot(std::int32_t type) {
  return type == zpLIGHTPOINT || type == zpLIGHTSPOT || type == zpLIGHTSPOTSOFT;
}

// A light without a frame counts as standing at the origin.
ZwV3d LightPosition(const ZwMatrix* m) { return m != nullptr ? m->pos : ZwV3d{0.0f, 0.0f, 0.0f}; }

const ZwMatrix* LightMatrix(const ZpLight* light) {
  ZwFrame* frame = ZpLightGetFrame(light);
  return frame != nullptr ? ZwFrameGetLTM(frame) : nullptr;
}

// The light's game data (the plug-in's record, read in place on the hot paths).
inline TULMLightingPluginData* LightData(const ZpLight* light) {
  // Null stands for "no data" throughout: Weight then gives 0, distance attenuation gives 1, and
  // the selection loops over scene and dynamic lights skip the light.
  if (light == nullptr || g_iTULMLightingPluginDataOffset <= 0) return nullptr;
  return reinterpret_cast<TULMLightingPluginData*>(
      reinterpret_cast<unsigned char*>(const_cast<ZpLight*>(light)) + g_iTULMLightingPluginDataOffset);
}

float Weight(const ZpLight* light) {
  const TULMLightingPluginData* data = LightData(light);
  return data != nullptr ? data->m_weight : 0.0f;
}

// Distance attenuation with the light's data at hand (null: none).
inline float DistanceAttenuation(const ZpLight* light, const TULMLightingPluginData* data, float distance,
                                 float radius) {
  // Full strength up to the full-bright radius f, then a straight fall to 0 at the light's radius
  // r. With r = 10 and f = 4, a distance of 7 gives 1 - 3/6 = 0.5.
  if (data == nullptr) return 1.0f;
  const float r = ZpLightGetRadius(light);
  const float f = data->m_fullbrightRadius;
  // The f == r test also keeps the division below from dividing by zero.
  if (distance <= f || f == r) return 1.0f;
  const float a = 1.0f - (distance - f) / (r - f);
  // Objects that reach into the light keep a glimmer.
  if (a < 0.0f && distance < r + radius) return 0.1f;
  // Can be negative beyond the radius: r = 10, f = 4 and distance 13 with an object radius of 2
  // give -0.5. Callers drop such values by comparing with kMinAttenuation.
  return a;
}

// Channels are clamped before they are scaled, so an overbright light fades like one of full
// brightness: 2.0 at scale 0.5 gives 0.5, not 1.0.
ZwRGBAReal ClampedColour(const ZpLight* light, float scale) {
  const ZwRGBAReal& c = *ZpLightGetColor(light);
  return ZwRGBAReal{Clamp1(c.red) * scale, Clamp1(c.green) * scale, Clamp1(c.blue) * scale, Clamp1(c.alpha) * scale};
}

ZwV3d ToBoxSpace(const TULMBoxLight& box, const ZwV3d& p) {
  ZwV3d out;
  ZwV3dTransformPoint(&out, &p, &box.m_invBoxTransform);
  return out;
}

// Box space is the cube from -0.5 to 0.5 on each axis; points exactly on a face count as inside.
bool InsideUnitBox(const ZwV3d& p) {
  return std::fabs(p.x) <= 0.5f && std::fabs(p.y) <= 0.5f && std::fabs(p.z) <= 0.5f;
}

// Takes the largest fade of the six faces, not their sum: 0 in the box's core, rising to 1 at a
// face. SelectLights multiplies the light by one minus this.
float BoxFalloff(const TULMBoxLight& box, const ZwV3d& p) {
  float acc = 0.0f;
  acc = LightingManager::AccumulateBoxFalloff(acc, p.x, box.m_minBoxFalloff.x, -0.5f);
  acc = LightingManager::AccumulateBoxFalloff(acc, p.x, box.m_maxBoxFalloff.x, 0.5f);
  acc = LightingManager::AccumulateBoxFalloff(acc, p.y, box.m_minBoxFalloff.y, -0.5f);
  acc = LightingManager::AccumulateBoxFalloff(acc, p.y, box.m_maxBoxFalloff.y, 0.5f);
  acc = LightingManager::AccumulateBoxFalloff(acc, p.z, box.m_minBoxFalloff.z, -0.5f);
  acc = LightingManager::AccumulateBoxFalloff(acc, p.z, box.m_maxBoxFalloff.z, 0.5f);
  return acc;
}

void ReadMatrix(const LightTableFormat::Matrix& in, ZwMatrix& out) {
  ZwV3d* rows[4] = {&out.right, &out.up, &out.at, &out.pos};
  for (int r = 0; r < 4; ++r) {
    rows[r]->x = in.m[r][0];
    rows[r]->y = in.m[r][1];
    rows[r]->z = in.m[r][2];
  }
  // The first row's fourth value holds flag bits stored in a float's place, so its bits are
  // copied; a numeric conversion would change them.
  out.flags = std::bit_cast<std::uint32_t>(in.m[0][3].get());
  out.pad1 = in.m[1][3];
  out.pad2 = in.m[2][3];
  out.pad3 = in.m[3][3];
}

// Fills the part that plain and box lights share; for a box light LoadLightTable adds the box
// fields afterwards.
void ReadRecord(const LightTableFormat::LightRecord& in, Framework::LightConstructParams& out) {
  out.guid = Common::guid128_t(in.guid[0], in.guid[1], in.guid[2], in.guid[3]);
  ReadMatrix(in.zwMatrix, out.zwMatrix);
  out.zwLightType = static_cast<std::uint8_t>(Modules::EngineLightType(in.zwLightType));
  out.zwLightFlags = in.zwLightFlags;
  out.insideOutside = in.insideOutside;
  out.pad0 = in.pad0;
  out.diffuseAmbient = in.diffuseAmbient;
  out.color = ZwRGBA{in.color[0], in.color[1], in.color[2], in.color[3]};
  out.intensity = in.intensity;
  out.radius = in.radius;
  out.fullBrightRadius = in.fullBrightRadius;
  out.coneAngle = in.coneAngle;
  out.fullBrightAngle = in.fullBrightAngle;
}

KZ::Core::Debug::Channel& Channel() { return LightingManager::ReportChannel(); }

}  // namespace

KZ::Core::Debug::Channel& LightingManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("LightingManager");
  return channel;
}

LightingManager::LightingManager() : m_lights(kHashBuckets, &LightKey) { AddHandledResourceType(LightTableFormat::kTypeName, 0, 2); }

LightingManager::~LightingManager() {
  // Lights still referenced (placed lights outlive their streams) go with the manager.
  for (Common::HashTable<TULMLight, kHashPoolEntries, std::uint32_t>::Iterator it(m_lights); it.IsValid();) {
    TULMLight* light = it.Get();
    // The loop has no step of its own, so Remove is also what moves the iterator on. The table
    // holds just the first light of a key; the others hang from it through m_pNextSameKey and are
    // walked here, with the next pointer read before the delete.
    it.Remove(false);
    while (light != nullptr) {
      TULMLight* next = light->m_pNextSameKey;
      light->m_refCount = 0;
      light->RemoveLightFromWorld();
      delete light;
      light = next;
    }
  }
  m_numLights = 0;
  // The nodes only point at lights, so freeing them frees no light.
  for (DirectionalLightNode* n = m_pDirectionalLightingList; n != nullptr;) {
    DirectionalLightNode* next = n->next;
    delete n;
    n = next;
  }
  m_pDirectionalLightingList = nullptr;
}

// ---------------------------------------------------------------------------
// Light tables

namespace LightTableFormat {

// Checks everything LoadLightTable later reads in place. After a false return the view may be
// partly filled, so it is to be used only after true.
bool Open(ImageView& image, View& view) {
  view = View{};
  // The array offsets are checked relative to the image's start, so they give aligned addresses
  // only if the start is aligned as well.
  if (reinterpret_cast<std::uintptr_t>(image.Data()) % 4 != 0) {
    image.Fail("the image does not start on a 4-byte boundary");
    return false;
  }
  const Header* header = image.At<Header>(0);
  if (header == nullptr) return false;
  if (header->version != kVersion) {
    image.Fail("version %u is not %u", unsigned{header->version}, unsigned{kVersion});
    return false;
  }
  // Records are read in place: their arrays start on 4-byte boundaries.
  if (header->lights % 4 != 0 || header->boxLights % 4 != 0) {
    image.Fail("record arrays at offsets 0x%X and 0x%X are not 4-byte aligned", unsigned{header->lights},
               unsigned{header->boxLights});
    return false;
  }
  view.header = header;
  view.numLights = header->numLights;
  view.numBoxLights = header->numBoxLights;
  // A count without an array, or an array past the image, refuses the table.
  if (view.numLights != 0) {
    // Offset 0 is the header's own place, so it serves as "no array". With a count of zero the
    // pointer stays null and the loading loop never touches it.
    view.lights = header->lights != 0 ? image.At<LightRecord>(header->lights, view.numLights) : nullptr;
    if (view.lights == nullptr) {
      image.Fail("%u light records do not fit at offset 0x%X", view.numLights, unsigned{header->lights});
      return false;
    }
  }
  if (view.numBoxLights != 0) {
    view.boxLights = header->boxLights != 0 ? image.At<BoxLightRecord>(header->boxLights, view.numBoxLights) : nullptr;
    if (view.boxLights == nullptr) {
      image.Fail("%u box-light records do not fit at offset 0x%X", view.numBoxLights, unsigned{header->boxLights});
      return false;
    }
  }
  return true;
}

}  // namespace LightTableFormat

void* LightingManager::LoadResource(CResourceLoadInfo& info) {
  static const KZ::TagValuePair kTags(2, 16);
  void* data = info.BindResourceData(nullptr, kTags, 0);
  if (data == nullptr) return nullptr;
  LightTocListNode* list = LoadLightTable(data, info.m_dataSize);
  // The lights keep what they need: the image goes back at once.
  info.ReleaseResourceData();
  // A valid table without records gives null, just as a refused one does. UnloadLightTable takes
  // null as an empty list.
  return list;
}

void LightingManager::UnloadResource(CResourceUnloadInfo& info) {
  UnloadLightTable(static_cast<LightTocListNode*>(info.m_pData));
}

// Builds one node per record, each standing for one CreateLight call that UnloadLightTable later
// answers with one Release. A table that names an id twice therefore gets two nodes for the same
// light.
LightTocListNode* LightingManager::LoadLightTable(const void* data, std::size_t size) {
  namespace F = LightTableFormat;
  ImageView image(const_cast<void*>(data), size);
  F::View view;
  if (!F::Open(image, view)) {
    Channel().Print("LightTOC: %s; nothing loaded\n", image.Error());
    return nullptr;
  }
  const std::uint32_t numLights = view.numLights;
  const std::uint32_t numBoxLights = view.numBoxLights;
  const F::LightRecord* lights = view.lights;
  const F::BoxLightRecord* boxLights = view.boxLights;
  LightTocListNode* list = nullptr;
  for (std::uint32_t i = 0; i < numLights; ++i) {
    Framework::LightConstructParams record;
    ReadRecord(lights[i], record);
    // New nodes go to the front, so the list runs backwards: lights A and B followed by box light
    // C give C, B, A.
    list = new LightTocListNode{CreateLight(record), list, record.guid};
  }
  for (std::uint32_t i = 0; i < numBoxLights; ++i) {
    Framework::BoxLightConstructParams record;
    const F::BoxLightRecord& in = boxLights[i];
    ReadRecord(in.light, record);
    // The table already stores the world-to-box transform, so nothing is inverted here, unlike in
    // HandleAttributes.
    ReadMatrix(in.invBoxTransform, record.invBoxTransform);
    record.minBoxFalloff = ZwV3d{in.minBoxFalloff[0], in.minBoxFalloff[1], in.minBoxFalloff[2]};
    record.insideMarker = in.insideMarker;
    record.maxBoxFalloff = ZwV3d{in.maxBoxFalloff[0], in.maxBoxFalloff[1], in.maxBoxFalloff[2]};
    record.pad1 = in.pad1;
    list = new LightTocListNode{CreateLight(record), list, record.guid};
  }
  return list;
}

// Frees the nodes and gives up their references. An id that is no longer known is passed over.
void LightingManager::UnloadLightTable(LightTocListNode* list) {
  while (list != nullptr) {
    LightTocListNode* next = list->next;
    // Found by the record's id, never through the node's pointer: the light
    // may have been destroyed meanwhile by releases of its other holders.
    if (TULMLight* light = FindTULMLightByGuid(list->guid)) light->Release();
    delete list;
    list = next;
  }
}

// ---------------------------------------------------------------------------
// Light entities

int LightingManager::HandleAttributes(std::uint32_t classId, const Common::guid128_t& guid, std::uint32_t operation,
                                      const PXD::CAttributePacket* packet) {
  if (operation == kDestroy) {
    // Destroying drops one reference only; a light that others still hold stays. The class is not
    // looked at, since the id alone finds plain and box lights.
    if (TULMLight* light = FindTULMLightByGuid(guid)) light->Release();
    return 1;
  }
  if (operation != kCreate || packet == nullptr) return 1;
  // The larger box record serves both classes: the shared light commands fill it first, and the
  // box commands are read only for a box light. Commands missing from the packet leave the
  // record's defaults in place.
  Framework::BoxLightConstructParams record;
  record.guid = guid;
  PXD::CAttributeCommandIterator system(*packet, kSystemCommandsClassId);
  system.SeekTo(LightEntityFormat::kPlacementCommand);
  if (!system.IsFinished()) system->GetMatrix_Orthonormalized(record.zwMatrix);
  namespace E = LightEntityFormat;
  std::uint32_t type = 0;
  for (PXD::CAttributeCommandIterator it(*packet, kLightClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case E::kType:
        type = it->GetAs_u32();
        break;
      case E::kConeAngle:
        record.coneAngle = it->GetAs_f32() * E::kDegreesToRadians;
        break;
      case E::kRadius:
        record.radius = it->GetAs_f32();
        break;
      case E::kFlags: {
        const std::uint32_t v = it->GetAs_u32();
        // An index of 3 or more is ignored and the default flags stay, which keeps the read inside
        // the table.
        if (v < 3) record.zwLightFlags = E::kFlagsByIndex[v];
        break;
      }
      case E::kColour:
        it->GetCommandData(record.color);
        break;
      case E::kIntensity:
        record.intensity = it->GetAs_f32();
        break;
      case E::kFullBrightAngle:
        record.fullBrightAngle = it->GetAs_f32() * E::kDegreesToRadians;
        break;
      case E::kFullBrightRadius:
        record.fullBrightRadius = it->GetAs_f32();
        break;
      case E::kDiffuseAmbient:
        record.diffuseAmbient = it->GetAs_f32();
        break;
      case E::kInsideOutside:
        record.insideOutside = static_cast<std::uint8_t>(it->GetAs_u32());
        break;
      default:
        break;
    }
  }
  // The range is tested before narrowing, because the cast would wrap: 0x102 would turn into type
  // 0x02. Out-of-range types and those EngineLightType maps to 0 become ambient.
  const std::uint32_t engineType = type <= 0xFF ? Modules::EngineLightType(static_cast<std::uint8_t>(type)) : 0;
  record.zwLightType = static_cast<std::uint8_t>(engineType != 0 ? engineType : std::uint32_t{zpLIGHTAMBIENT});
  // SelectLights tests this value against mask 1 (inside) or 2 (outside). Zero would fail both and
  // the light would never be chosen; 0xFF passes both.
  if (record.insideOutside == 0) record.insideOutside = 0xFF;
  if (classId == kLightClassId) {
    // The cast selects the plain overload. Without it the record's own type would pick the box
    // overload and create a box light.
    CreateLight(static_cast<const Framework::LightConstructParams&>(record));
  } else if (classId == kBoxLightClassId) {
    for (PXD::CAttributeCommandIterator it(*packet, kBoxLightClassId); !it.IsFinished(); ++it) {
      switch (it->GetCommandId()) {
        case E::kBoxMatrix: {
          ZwMatrix box;
          it->GetMatrix_Orthonormalized(box);
          // The packet gives the box's placement in the world, while the record keeps the inverse,
          // which ToBoxSpace applies to world points.
          ZwMatrixInvert(&record.invBoxTransform, &box);
          break;
        }
        case E::kMinFalloff:
          record.minBoxFalloff = it->GetAs_ZwV3d();
          break;
        case E::kMaxFalloff:
          record.maxBoxFalloff = it->GetAs_ZwV3d();
          break;
        case E::kInsideMarker:
          record.insideMarker = it->GetAs_u32() != 0 ? 1 : 0;
          break;
        default:
          break;
      }
    }
    CreateLight(record);
  }
  return 1;
}

bool LightingManager::ClassHandler(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t,
                                   const PXD::CAttributePacket& packet, std::uint32_t operation) {
  LightingManager* manager = GetSingletonPtr();
  if (manager == nullptr) return false;
  // Any class other than the box light's is handled as a plain light. The result tells only
  // whether a manager existed, not whether the operation changed anything.
  const std::uint32_t lightClass = classId == kTULMBoxLightClassName ? kBoxLightClassId : kLightClassId;
  manager->HandleAttributes(lightClass, instanceId, operation, &packet);
  return true;
}

// ---------------------------------------------------------------------------
// Game lights

TULMLight* LightingManager::Insert(TULMLight* light) {
  Channel().Print("LightingManager: light %s made (type 0x%02X%s)\n", light->GetGuid().guid_str().c_str(),
                  light->m_type, light->IsBoxLight() ? ", box" : "");
  // On a key clash the new light goes in behind the first one, so the table's entry need not
  // change: A, B plus a new C becomes A, C, B.
  if (TULMLight* first = m_lights.Lookup(LightKey(light))) {
    light->m_pNextSameKey = first->m_pNextSameKey;
    first->m_pNextSameKey = light;
  } else {
    m_lights.Add(light);
  }
  ++m_numLights;
  // Comes last, so the light can already be found by its id when it enters the world.
  light->AddLightToWorld();
  return light;
}

// Unlinks without deleting. The light must be filed here, as the count drops in any case, and its
// id must still be readable because the key is taken from it.
void LightingManager::Remove(TULMLight* light) {
  const std::uint32_t key = LightKey(light);
  TULMLight* first = m_lights.Lookup(key);
  // The table points at the first light of a chain, so taking that one out means filing its
  // successor under the same key. For A, B, C without A, the entry becomes B with C behind it;
  // losing this step would make B and C impossible to find.
  if (first == light) {
    m_lights.Remove(key);
    if (light->m_pNextSameKey != nullptr) m_lights.Add(key, light->m_pNextSameKey);
  } else {
    for (TULMLight* l = first; l != nullptr; l = l->m_pNextSameKey) {
      if (l->m_pNextSameKey == light) {
        l->m_pNextSameKey = light->m_pNextSameKey;
        break;
      }
    }
  }
  light->m_pNextSameKey = nullptr;
  --m_numLights;
}

// For a known id the existing light gains a reference and the rest of the record is ignored, so a
// second source cannot alter a live light.
TULMLight* LightingManager::CreateLight(const Framework::LightConstructParams& record) {
  if (TULMLight* known = FindTULMLightByGuid(record.guid)) {
    known->AddRef();
    return known;
  }
  return Insert(new TULMLight(record));
}

TULMLight* LightingManager::CreateLight(const Framework::BoxLightConstructParams& record) {
  // The search covers both kinds, so an id already used by a plain light returns that plain light.
  if (TULMLight* known = FindTULMLightByGuid(record.guid)) {
    known->AddRef();
    return known;
  }
  auto* box = new TULMBoxLight(record);
  Insert(box);
  // Inside-marker boxes give no light; they mark a space as inside. SelectLights skips its inside
  // test while this count is zero, so it has to follow every marker created and destroyed.
  if (box->m_insideMarker != 0) {
    ++m_numInsideMarkers;
    RegisterOcclusionBox(box);
  }
  return box;
}

// The box's world transform without its scale, and its half extents.
void LightingManager::RegisterOcclusionBox(TULMLight* light) {
  auto* box = static_cast<TULMBoxLight*>(light);
  Fulgor::VfxCullStateManager* cull = Fulgor::VfxCullStateManager::GetSingletonPtr();
  // Without a cull manager no box is registered and the light's handle is left as it was.
  if (cull == nullptr) return;
  ZwMatrix boxToWorld;
  box->GetBoxTransform(boxToWorld);
  ZwV3d* axes[3] = {&boxToWorld.right, &boxToWorld.up, &boxToWorld.at};
  float half[3];
  // Box space is one unit wide, so the length of each axis is the box's full size in the world. An
  // axis of (0, 4, 0) gives a half extent of 2 and becomes (0, 1, 0). A zero-length axis is left
  // alone to avoid dividing by zero.
  for (int i = 0; i < 3; ++i) {
    const float length = std::sqrt(axes[i]->x * axes[i]->x + axes[i]->y * axes[i]->y + axes[i]->z * axes[i]->z);
    half[i] = 0.5f * length;
    if (length > 0.0f) {
      axes[i]->x /= length;
      axes[i]->y /= length;
      axes[i]->z /= length;
    }
  }
  // Inverted only now that the scale is gone, so that box coordinates are in world units and can
  // be compared with the half extents.
  ZwMatrix worldToBox;
  ZwMatrixInvert(&worldToBox, &boxToWorld);
  Fulgor::VfxCullStateManager::VFXCullBox cullBox{};
  const ZwV3d* rows[4] = {&worldToBox.right, &worldToBox.up, &worldToBox.at, &worldToBox.pos};
  for (int r = 0; r < 4; ++r) {
    cullBox.transform[r][0] = rows[r]->x;
    cullBox.transform[r][1] = rows[r]->y;
    cullBox.transform[r][2] = rows[r]->z;
    // The last column is 0, 0, 0, 1, which makes the fourth row the translation.
    cullBox.transform[r][3] = r == 3 ? 1.0f : 0.0f;
  }
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      float* plane = cullBox.facePlanes[axis * 2 + side];
      // Two planes per axis, facing each other. With a half extent of 2 they are x + 2 and -x + 2;
      // both are non-negative exactly for x from -2 to 2, and x = 3 gives 5 and -1. The other
      // coefficients stay zero from the initialiser.
      plane[axis] = side == 0 ? 1.0f : -1.0f;
      plane[3] = half[axis];
    }
  }
  // Kept so that DestroyLight can take the box out again.
  box->m_vfxOcclusionHandle = cull->PushCommand_AddCullBox(cullBox);
}

// Deletes the light only when its reference count has reached zero; returns 1 if it did and 0 for
// null or a light still held.
int LightingManager::DestroyLight(TULMLight* light) {
  if (light == nullptr || light->m_refCount != 0) return 0;
  light->RemoveLightFromWorld();
  // Must precede the delete: it reads the light's id and mends the chain of lights that share its
  // key.
  Remove(light);
  if (light->IsBoxLight()) {
    auto* box = static_cast<TULMBoxLight*>(light);
    if (box->m_insideMarker != 0 && m_numInsideMarkers != 0) --m_numInsideMarkers;
    if (box->m_vfxOcclusionHandle != TULMBoxLight::kInvalidOcclusionHandle) {
      if (Fulgor::VfxCullStateManager* cull = Fulgor::VfxCullStateManager::GetSingletonPtr())
        cull->PushCommand_RemoveCullBox(box->m_vfxOcclusionHandle);
      box->m_vfxOcclusionHandle = TULMBoxLight::kInvalidOcclusionHandle;
    }
  }
  Channel().Print("LightingManager: light %s destroyed\n", light->GetGuid().guid_str().c_str());
  delete light;
  return 1;
}

// Keys are sums of two id words: of the lights under a key, the one whose
// whole id matches.
TULMLight* LightingManager::FindTULMLightByGuid(const Common::guid128_t& guid) const {
  // Two ids can share a key, as word pairs 3 + 5 and 4 + 4 both give 8, hence the walk along the
  // chain. The result carries no new reference; callers add or release one themselves.
  for (TULMLight* light = m_lights.Lookup(LightGuidKey(guid)); light != nullptr; light = light->m_pNextSameKey) {
    if (light->GetGuid() == guid) return light;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Filing

void LightingManager::AddGlobalLight(ZpLight* light) {
  if (light == nullptr) return;
  TULMLightingPluginData* data = TULMLightingPlugin_GetData(light);
  const std::int32_t type = ZpLightGetType(light);
  if (type == zpLIGHTAMBIENT) {
    // The first ambient light stays in force; later ones are marked as in the world but do not
    // replace it.
    if (m_pAmbientLight == nullptr) m_pAmbientLight = light;
  } else if (type == zpLIGHTDIRECTIONAL) {
    m_pDirectionalLightingList = new DirectionalLightNode{light, m_pDirectionalLightingList};
    ++m_numDirectionalLights;
    const float sum = ColourSum(*ZpLightGetColor(light));
    // The brightest directional light casts the shadows. The comparison is strict, so on a tie the
    // light already chosen stays. Its colour is copied at this moment.
    if (m_shadowCastingLight == nullptr || sum > ColourSum(*ZpLightGetColor(m_shadowCastingLight))) {
      m_shadowCastingLight = light;
      m_shadowCastingLightColor = *ZpLightGetColor(light);
    }
  }
  if (data != nullptr) data->m_flags |= kTULMLightInWorld;
}

void LightingManager::RemoveGlobalLight(ZpLight* light) {
  if (light == nullptr) return;
  if (light == m_pAmbientLight) m_pAmbientLight = nullptr;
  for (DirectionalLightNode** p = &m_pDirectionalLightingList; *p != nullptr; p = &(*p)->next) {
    if ((*p)->light == light) {
      DirectionalLightNode* gone = *p;
      *p = gone->next;
      delete gone;
      --m_numDirectionalLights;
      break;
    }
  }
  // The light's node is already gone from the list, so this search for the brightest remaining one
  // cannot pick it again. With no directional light left, the caster stays null and its colour
  // black with alpha 1.
  if (light == m_shadowCastingLight) {
    m_shadowCastingLight = nullptr;
    m_shadowCastingLightColor = ZwRGBAReal{0.0f, 0.0f, 0.0f, 1.0f};
    for (const DirectionalLightNode* n = m_pDirectionalLightingList; n != nullptr; n = n->next) {
      if (m_shadowCastingLight == nullptr ||
          ColourSum(*ZpLightGetColor(n->light)) > ColourSum(*ZpLightGetColor(m_shadowCastingLight))) {
        m_shadowCastingLight = n->light;
        m_shadowCastingLightColor = *ZpLightGetColor(n->light);
      }
    }
  }
  if (TULMLightingPluginData* data = TULMLightingPlugin_GetData(light)) data->m_flags &= ~kTULMLightInWorld;
}

void LightingManager::AddDynamicLight(ZpLight* light) {
  if (light == nullptr) return;
  // A light the array did not take is not marked as in the world either, and ProcessDynamicLights
  // ignores unmarked lights.
  if (!m_dynamicLightArr.Add(light)) return;
  if (TULMLightingPluginData* data = TULMLightingPlugin_GetData(light)) data->m_flags |= kTULMLightInWorld;
}

void LightingManager::RemoveDynamicLight(ZpLight* light) {
  if (light == nullptr) return;
  // Runs from the end so that deleting an entry cannot shift one not yet checked past the index.
  // It goes through the whole array and so clears repeated entries too.
  for (std::uint32_t i = m_dynamicLightArr.m_size; i-- > 0;) {
    if (m_dynamicLightArr.m_arr[i] == light) m_dynamicLightArr.Delete(i);
  }
  if (TULMLightingPluginData* data = TULMLightingPlugin_GetData(light)) data->m_flags &= ~kTULMLightInWorld;
}

void LightingManager::GetAmbientLightingColor(ZwRGBAReal& colour) const {
  colour = m_pAmbientLight != nullptr ? *ZpLightGetColor(m_pAmbientLight) : ZwRGBAReal{0.0f, 0.0f, 0.0f, 0.0f};
}

void LightingManager::SetShadowCastingLightDir(const ZwV3d& dir) {
  if (m_shadowCastingLight == nullptr) return;
  ZwFrame* frame = ZpLightGetFrame(m_shadowCastingLight);
  if (frame == nullptr) return;
  // The matrix is changed in place, so the frame is told to update its objects afterwards.
  ZwFrameGetMatrix(frame)->at = dir;
  ZwFrameUpdateObjects(frame);
}

// ---------------------------------------------------------------------------
// Attenuation

float LightingManager::CalcLightDistanceAttenuation(const ZpLight* light, const ZwV3d&, float distance,
                                                    float radius) {
  return DistanceAttenuation(light, LightData(light), distance, radius);
}

float LightingManager::CalcLightAttenuation(const ZpLight* light, std::int32_t type, const ZwMatrix* frameMatrix,
                                            const ZwV3d& position, float distance, float radius) {
  // These types have no position to fade from, so distance and cone are left out.
  if (type == zpLIGHTDIRECTIONAL || type == zpLIGHTAMBIENT) return 1.0f;
  const float d = CalcLightDistanceAttenuation(light, position, distance, radius);
  if (type == zpLIGHTPOINT) return d;
  if (type != zpLIGHTSPOT && type != zpLIGHTSPOTSOFT) return d;
  // Already too faint to be chosen: returned as it is, which spares the normalisation and the cone
  // test.
  if (!(d > kMinAttenuation)) return d;
  const ZwV3d lp = LightPosition(frameMatrix);
  ZwV3d v{position.x - lp.x, position.y - lp.y, position.z - lp.z};
  ZwV3dNormalize(&v, &v);
  const ZwV3d at = frameMatrix != nullptr ? frameMatrix->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const float c = v.x * at.x + v.y * at.y + v.z * at.z;
  // The light stores its cone's cosine negated. A larger cosine means closer to the axis, so
  // anything at or below k lies outside the cone.
  const float k = -light->minusCosAngle;
  if (!(c > k)) return 0.0f;
  const TULMLightingPluginData* data = LightData(light);
  if (data == nullptr) return d;
  const float f = data->m_fullbrightCosAngle;
  if (c > f) return d;
  // Fades across the cone's rim, where k < c <= f, so the divisor is never zero. With k = 0.5, f =
  // 0.9 and c = 0.7 the factor is 1 - 0.2/0.4 = 0.5.
  return d * (1.0f - (c - f) / (k - f));
}

float LightingManager::AccumulateBoxFalloff(float acc, float coordinate, float falloff, float edge) {
  const float span = edge - falloff;
  // A face whose fade has practically no width does not fade at all; dividing by the span would
  // blow up.
  if (std::fabs(span) < 0.0001f) return acc;
  float t = (coordinate - falloff) / span;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return t > acc ? t : acc;
}

bool LightingManager::IsLightCacheInvalid(const LightingContext& context, const ZwV3d& position) {
  // An empty result is never reused, and one with dynamic lights holds for a single call, since
  // their entries must not outlast it.
  if (context.m_LightCount == 0 || (context.m_Flags & LightingContext::kHasDynamic) != 0) return true;
  // The stored position changes only when SelectLights runs, so small moves add up: steps of
  // 0.0004 along one axis pass the 0.001 tolerance on the third.
  const ZwV3d& p = context.m_prevObjPos;
  if (std::fabs(position.x - p.x) > kCacheTolerance || std::fabs(position.y - p.y) > kCacheTolerance ||
      std::fabs(position.z - p.z) > kCacheTolerance)
    return true;
  for (std::uint32_t i = 0; i < context.m_LightCount; ++i) {
    if (context.m_lights[i].pLight.Get() == nullptr) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Selection

// Up to four lights being chosen: kept here while one selection runs and
// written into the context at its end, so the context's references move only
// to the lights finally chosen.
struct LightingManager::Picks {
  struct Pick {
    ZwRGBAReal colour;
    float falloff;
    ZpLight* light;
    float weight;  // the light's weight (its score when it was scored)
  };

  // Appends while there is room, otherwise replaces the pick of the lowest
  // weight (the first on ties) when that weight is below `score`; `lowest`
  // is the pick the last search found. True when the light got in.
  bool Insert(const ZwRGBAReal& colour, float falloff, ZpLight* light, float score) {
    // With weights 0.5, 0.2, 0.2 and 0.9, a score of 0.3 takes the second place, while a score of
    // 0.2 is turned away because the comparison is strict.
    std::uint32_t slot;
    if (count < LightingContext::kMaxLights) {
      slot = count++;
    } else {
      slot = 0;
      for (std::uint32_t i = 1; i < LightingContext::kMaxLights; ++i) {
        if (pick[i].weight < pick[slot].weight) slot = i;
      }
      lowest = slot;
      if (!(pick[slot].weight < score)) return false;
    }
    pick[slot] = Pick{colour, falloff, light, score};
    return true;
  }
  // The context's entries, with the weights their lights hold now.
  void Load(const LightingContext& context) {
    // The context keeps no weights, so they come from the lights, where another object's selection
    // may have written them since.
    count = context.m_LightCount;
    for (std::uint32_t i = 0; i < count; ++i) {
      const LightingContext::LightInfo& info = context.m_lights[i];
      pick[i] = Pick{info.attenRgb, info.falloff, info.pLight.Get(), Weight(info.pLight.Get())};
    }
  }
  // Entries past `count` keep their old contents, so readers must stop at m_LightCount.
  void Store(LightingContext& context) const {
    for (std::uint32_t i = 0; i < count; ++i) {
      LightingContext::LightInfo& info = context.m_lights[i];
      info.attenRgb = pick[i].colour;
      info.falloff = pick[i].falloff;
      info.pLight = pick[i].light;
    }
    context.m_LightCount = count;
  }

  Pick pick[LightingContext::kMaxLights];
  std::uint32_t count = 0;
  // Meaningful after a failed Insert: that one searched a full set and changed nothing, so this
  // still names the weakest pick.
  std::uint32_t lowest = 0;
};

// Fills `out` with the strongest dynamic point and spot lights that reach the sphere's centre,
// leaving their scores as weights for the merge in CalcObjectLighting.
void LightingManager::ProcessDynamicLights(Picks& out, const ZwSphere& sphere) {
  for (std::uint32_t i = 0; i < m_dynamicLightArr.m_size; ++i) {
    ZpLight* light = m_dynamicLightArr.m_arr[i];
    TULMLightingPluginData* data = LightData(light);
    if (data == nullptr || (data->m_flags & kTULMLightInWorld) == 0) continue;
    const std::int32_t type = ZpLightGetType(light);
    if (!IsPointOrSpot(type)) continue;
    const float r = ZpLightGetRadius(light);
    if (r < kMinRadius) continue;
    const ZwMatrix* m = LightMatrix(light);
    const ZwV3d lp = LightPosition(m);
    const float dx = sphere.center.x - lp.x, dy = sphere.center.y - lp.y, dz = sphere.center.z - lp.z;
    const float dist2 = dx * dx + dy * dy + dz * dz;
    // Measured to the centre without the object's radius, so it is stricter than the reach test in
    // SelectLights.
    if (dist2 > r * r) continue;
    const float a = CalcLightAttenuation(light, type, m, sphere.center, std::sqrt(dist2), sphere.radius);
    if (a < kMinAttenuation) continue;
    ZwRGBAReal colour = ClampedColour(light, a);
    const float score = Score(colour);
    if (!(score > kMinScore)) continue;
    data->m_weight = score;
    // The sign flips only after scoring, so a darkening light competes by its strength and then
    // enters with a negative colour. Negative scene lights are handled differently: SelectLights
    // turns them into a common factor.
    if ((data->m_flags & kTULMLightNegative) != 0) {
      colour.red = -colour.red;
      colour.green = -colour.green;
      colour.blue = -colour.blue;
    }
    out.Insert(colour, a, light, score);
  }
}

// Brings the context's lights and ambient colour up to date and returns whether it ended up with
// any light.
bool LightingManager::CalcObjectLighting(LightingContext* context, LightingContext* parent) {
  if (context == nullptr) return false;
  LightingContext& ctx = *context;
  const ZwSphere sphere = ctx.GetSphere();
  // A parent's lights are taken over only if it has some and none are dynamic, and only for a
  // statically lit object. The scene search and the dynamic lights are then both left out.
  const bool inherit = parent != nullptr && parent->m_LightCount != 0 &&
                       (parent->m_Flags & LightingContext::kHasDynamic) == 0 &&
                       (ctx.m_Flags & LightingContext::kStaticLit) != 0;
  Picks dynamic;
  // Done ahead of the static choice because the count decides below whether an object without
  // static lighting has any work at all.
  if (!inherit && m_dynamicLightArr.m_size != 0) ProcessDynamicLights(dynamic, sphere);

  // Needed for the paths that never reach SelectLights, which otherwise sets the ambient colour
  // itself.
  if ((ctx.m_Flags & LightingContext::kAmbientInit) == 0) {
    GetAmbientLightingColor(ctx.m_ambient);
    ctx.m_Flags |= LightingContext::kAmbientInit;
  }

  if (inherit) {
    std::uint32_t n = 0;
    // Entries whose light is gone are dropped and the rest move up: A, null, C becomes A, C with a
    // count of 2.
    for (std::uint32_t i = 0; i < parent->m_LightCount && i < LightingContext::kMaxLights; ++i) {
      const LightingContext::LightInfo& from = parent->m_lights[i];
      if (from.pLight.Get() == nullptr) continue;
      LightingContext::LightInfo& to = ctx.m_lights[n++];
      to.attenRgb = from.attenRgb;
      to.falloff = from.falloff;
      to.pLight = from.pLight;
    }
    ctx.m_LightCount = n;
  } else if ((ctx.m_Flags & LightingContext::kStaticLit) == 0 && dynamic.count == 0) {
    // Neither static nor dynamic light applies, so an earlier result is emptied to keep it from
    // being shown.
    ctx.m_LightCount = 0;
    ctx.m_Flags &= ~LightingContext::kHasDynamic;
    return false;
  } else {
    SceneObj* obj = ctx.GetSceneObj();
    Picks picks;
    bool chosen = false;
    // The cache test reads kHasDynamic, so it has to come before the flag is cleared below.
    // Otherwise the last call's dynamic lights would be kept as if they were static ones.
    if (m_bDisableLightCache || IsLightCacheInvalid(ctx, sphere.center)) {
      SelectLights(ctx, obj, sphere, picks);
      chosen = true;
    }

    // Dynamic lights join objects of the scene.
    ctx.m_Flags &= ~LightingContext::kHasDynamic;
    if (obj != nullptr && dynamic.count != 0) {
      // The entries as chosen now, or as kept from before, with the weights
      // their lights hold now.
      if (chosen) {
        // Reads the weights back from the lights so that new and kept picks are compared by the
        // same measure as the dynamic ones. A pick without plug-in data drops to 0 and gives way
        // first.
        for (std::uint32_t i = 0; i < picks.count; ++i) picks.pick[i].weight = Weight(picks.pick[i].light);
      } else {
        picks.Load(ctx);
      }
      bool any = false;
      // Free places fill first; after that a dynamic light must beat the weakest pick. Against
      // 0.5, 0.4, 0.3 and 0.2, a weight of 0.35 replaces the 0.2.
      for (std::uint32_t i = 0; i < dynamic.count; ++i) {
        const Picks::Pick& d = dynamic.pick[i];
        if (picks.Insert(d.colour, d.falloff, d.light, Weight(d.light))) any = true;
      }
      // An insert fails only when all four places are taken, so `lowest` has been set by then and
      // still points at the weakest pick.
      if (!any) {
        // Even a weak dynamic light shows: it takes the weakest place.
        picks.pick[picks.lowest] = dynamic.pick[0];
      }
      ctx.m_Flags |= LightingContext::kHasDynamic;
      chosen = true;
    }
    // When nothing was chosen or merged, the context's entries are still valid and its references
    // stay untouched.
    if (chosen) picks.Store(ctx);
  }

  // Ambient box lights are added up without a limit in SelectLights, so the sum can pass 1 and is
  // cut back here.
  ctx.m_ambient.red = Clamp1(ctx.m_ambient.red);
  ctx.m_ambient.green = Clamp1(ctx.m_ambient.green);
  ctx.m_ambient.blue = Clamp1(ctx.m_ambient.blue);
  return ctx.m_LightCount != 0;
}

// The scene's lights around the object, then the directional lights, into
// `picks`; the ambient colour and the position the choice was made for into
// the context.
void LightingManager::SelectLights(LightingContext& ctx, SceneObj* obj, const ZwSphere& sphere, Picks& picks) {
  // The data offset is read once: the stores below could otherwise make the
  // compiler read it for every light.
  const std::int32_t dataOffset = g_iTULMLightingPluginDataOffset;
  const auto dataOf = [dataOffset](ZpLight* light) -> TULMLightingPluginData* {
    if (light == nullptr || dataOffset <= 0) return nullptr;
    return reinterpret_cast<TULMLightingPluginData*>(reinterpret_cast<unsigned char*>(light) + dataOffset);
  };
  const WorldLight* table = nullptr;
  const ZoneIndexList* list = nullptr;
  std::uint32_t count = 0;
  if (SceneManager* scene = SceneManager::GetSingletonPtr()) {
    const bool found = obj != nullptr ? scene->GetSceneTreeLights(*obj, table, list)
                                      : scene->GetSceneTreeLights(sphere.center, table, list);
    // If the scene finds no zone, the count stays 0 and only the directional lights are left to
    // choose from.
    if (found && table != nullptr && list != nullptr) count = list->count;
  }
  // Inside (1) when the centre lies in an inside-marker box, else outside (2).
  std::uint32_t mask = 2;
  // Only an inside-marker box can make it inside: without one the pass is skipped.
  if (count != 0 && (ctx.m_Flags & LightingContext::kNoInsideTest) == 0 && m_numInsideMarkers != 0) {
    // Stops at the first marker box that contains the centre; one is enough to count as inside.
    for (std::uint32_t i = 0; i < count && mask == 2; ++i) {
      const TULMLightingPluginData* data = dataOf(table[list->Index(i)].pLight);
      if (data == nullptr || (data->m_flags & (kTULMLightInWorld | kTULMLightBox)) != (kTULMLightInWorld | kTULMLightBox))
        continue;
      const auto* box = static_cast<const TULMBoxLight*>(data->m_tulmLight);
      if (box != nullptr && box->m_insideMarker != 0 && InsideUnitBox(ToBoxSpace(*box, sphere.center))) mask = 1;
    }
  }
  // Starts afresh, as the ambient box lights further down add to this value and would otherwise
  // pile up from one selection to the next.
  ctx.m_ambient = ZwRGBAReal{0.0f, 0.0f, 0.0f, 0.0f};
  if (m_pAmbientLight != nullptr) {
    const TULMLightingPluginData* data = LightData(m_pAmbientLight);
    const TULMLight* owner = data != nullptr ? data->m_tulmLight : nullptr;
    // An ambient light without a game light behind it has no inside/outside setting and applies
    // everywhere.
    if (owner == nullptr || (owner->m_insideOutside & mask) != 0) ctx.m_ambient = *ZpLightGetColor(m_pAmbientLight);
  }

  bool negative = false;
  ZwRGBAReal darken{1.0f, 1.0f, 1.0f, 1.0f};
  const std::uint8_t reachFlag = obj == nullptr ? 0x02 : 0x01;  // lights the world, lights atomics
  for (std::uint32_t i = 0; i < count; ++i) {
    ZpLight* light = table[list->Index(i)].pLight;
    if (light == nullptr) continue;
    // The skip tests are independent; the cheapest and most selective, the
    // reach of point and spot lights, comes first.
    const std::int32_t type = ZpLightGetType(light);
    const ZwMatrix* m = LightMatrix(light);
    float distance = 0.0f;
    const bool pointOrSpot = IsPointOrSpot(type);
    if (pointOrSpot) {
      const float r = ZpLightGetRadius(light);
      if (r < kMinRadius) continue;
      const ZwV3d lp = LightPosition(m);
      const float dx = sphere.center.x - lp.x, dy = sphere.center.y - lp.y, dz = sphere.center.z - lp.z;
      const float dist2 = dx * dx + dy * dy + dz * dz;
      // The object's own radius counts, so a light of radius 10 still reaches an object of radius
      // 2 at distance 11. DistanceAttenuation then gives it the small fixed value instead of a
      // negative one.
      const float reach = r + sphere.radius;
      if (dist2 > reach * reach) continue;
      distance = std::sqrt(dist2);
    }
    TULMLightingPluginData* data = dataOf(light);
    if (data == nullptr || (data->m_flags & kTULMLightInWorld) == 0) continue;
    if ((light->object.object.flags & reachFlag) == 0) continue;
    const TULMLight* owner = data->m_tulmLight;
    if (owner != nullptr && (owner->m_insideOutside & mask) == 0) continue;
    const bool isBox = (data->m_flags & kTULMLightBox) != 0 && owner != nullptr && owner->IsBoxLight();
    if (!pointOrSpot && !isBox) continue;  // directional and ambient lights take part only as box lights
    // For point lights this equals what CalcLightAttenuation returns, without fetching the data
    // again. For directional and ambient box lights the distance is still 0 and plays no part.
    float a = type == zpLIGHTPOINT ? DistanceAttenuation(light, data, distance, sphere.radius)
                                   : CalcLightAttenuation(light, type, m, sphere.center, distance, sphere.radius);
    if (isBox) {
      const auto* box = static_cast<const TULMBoxLight*>(owner);
      // Marker boxes have done their work in setting the mask.
      if (box->m_insideMarker != 0) continue;
      const ZwV3d p = ToBoxSpace(*box, sphere.center);
      if (!InsideUnitBox(p)) continue;
      // On top of its usual attenuation, a box light fades towards its faces: a falloff of 0.25
      // leaves three quarters, and on a face with a fade nothing remains.
      a *= 1.0f - BoxFalloff(*box, p);
    }
    if (!(a > kMinAttenuation)) continue;
    const ZwRGBAReal colour = ClampedColour(light, a);
    // Negative lights take none of the four places. Each multiplies `darken` by one minus its
    // colour, and the product is applied to the picks at the end, once all of them are known.
    if ((data->m_flags & kTULMLightNegative) != 0) {
      if (!negative) {
        darken = ZwRGBAReal{1.0f - colour.red, 1.0f - colour.green, 1.0f - colour.blue, 1.0f - colour.alpha};
        negative = true;
      } else {
        darken.red *= 1.0f - colour.red;
        darken.green *= 1.0f - colour.green;
        darken.blue *= 1.0f - colour.blue;
        darken.alpha *= 1.0f - colour.alpha;
      }
      continue;
    }
    const float score = Score(colour);
    if (!(score > kMinScore)) continue;
    // Ambient box lights brighten the ambient colour and so use up no place among the picks.
    if (isBox && type == zpLIGHTAMBIENT) {
      ctx.m_ambient.red += colour.red;
      ctx.m_ambient.green += colour.green;
      ctx.m_ambient.blue += colour.blue;
      ctx.m_ambient.alpha += colour.alpha;
      continue;
    }
    // Left on the light for CalcObjectLighting, which reads it back when dynamic lights compete
    // for the places.
    data->m_weight = score;
    picks.Insert(colour, a, light, score);
  }

  // Directional lights come from their own list and compete for the same four places at full
  // strength; the loop above lets them in only as box lights, which are limited to their box.
  for (const DirectionalLightNode* n = m_pDirectionalLightingList; n != nullptr; n = n->next) {
    ZpLight* light = n->light;
    TULMLightingPluginData* data = dataOf(light);
    const TULMLight* owner = data != nullptr ? data->m_tulmLight : nullptr;
    if (owner != nullptr && (owner->m_insideOutside & mask) == 0) continue;
    const ZwRGBAReal colour = ClampedColour(light, 1.0f);
    const float score = Score(colour);
    if (!(score > kMinScore)) continue;
    if (data != nullptr) data->m_weight = score;
    picks.Insert(colour, 1.0f, light, score);
  }

  // The factor is applied squared: one negative light of 0.5 leaves 0.25 of a channel, and two
  // leave 0.0625. It comes after the directional lights so that they are darkened too, while the
  // order of the picks rests on undarkened scores.
  if (negative) {
    for (std::uint32_t i = 0; i < picks.count; ++i) {
      ZwRGBAReal& c = picks.pick[i].colour;
      c.red *= darken.red * darken.red;
      c.green *= darken.green * darken.green;
      c.blue *= darken.blue * darken.blue;
    }
  }
  // The position IsLightCacheInvalid compares with on the next call.
  ctx.m_prevObjPos = sphere.center;
}

}  // namespace TULM
