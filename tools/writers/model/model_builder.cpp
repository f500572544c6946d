/*
 * Turns a line-based text description of a model into plain data, then that data into live engine
 * objects. ParseModelDescription fills a ModelDesc line by line; BuildModel checks it as a whole
 * before it creates textures, materials, geometry with skin or morph data, and, when sectors or
 * lights are described, a world. What is created is stored in ModelObjects as it appears, so a
 * failed build can call Destroy on a half-filled result. The engine must be open before
 * BuildModel, and TieAtomic needs the sectors BuildModel leaves behind.
 */
#include "writers/model/model_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "description_words.h"
#include "engine/core/atomic.h"
#include "engine/core/delta_morph.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/hanim.h"
#include "engine/core/light.h"
#include "engine/core/material.h"
#include "engine/core/matrix.h"
#include "engine/core/mesh.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/raster.h"
#include "engine/core/resources.h"
#include "engine/core/stream.h"
#include "engine/core/skin.h"
#include "engine/core/texture.h"
#include "engine/core/world.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_vertex_format.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/tulm_material.h"
#include "writers/engine_plugin_writer.h"
#include "writers/material_writer.h"
#include "writers/morph_target_writer.h"

namespace writers {

namespace {

using quillmoor::writers::DescriptionToken;
using quillmoor::writers::ParseDescriptionFloat;
using quillmoor::writers::ParseDescriptionU32;

// Turns degrees into radians for bone poses and spot cones: 90 * kPi / 180 is about 1.5708.
constexpr float kPi = 3.14159265358979f;

// Blocks are taken and given back through the same engine table. The instance is dereferenced
// unchecked, so it has to exist before anything here allocates or frees.
ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

// A cursor over the words of one line. A single read moves past a token only when it accepts it,
// so the message of a failed read names the word that was refused. It refers to the caller's
// tokens and must not outlive them.
struct Words {
  const std::vector<DescriptionToken>& t;
  // Token 0 is the statement's key, which ParseModelDescription has looked at already.
  std::size_t at = 1;
  std::string* error;
  bool More() const { return at < t.size(); }
  // Consumes the word only on a match, so callers can try keywords one after another. A quoted
  // token never matches, which keeps a name such as "at" from being taken for a keyword.
  bool Is(const char* word) {
    if (at < t.size() && !t[at].quoted && t[at].text == word) {
      ++at;
      return true;
    }
    return false;
  }
  bool Float(float* out) {
    if (at >= t.size() || !ParseDescriptionFloat(t[at].text, out)) return Fail("a number is expected");
    ++at;
    return true;
  }
  // Stops at the first bad number, with the earlier elements already written; callers give up the
  // line then.
  bool Floats(float* out, int n) {
    for (int i = 0; i < n; ++i)
      if (!Float(&out[i])) return false;
    return true;
  }
  // The bound is tested on the parsed value, so the parse has to come first in the condition. A
  // value above max may already be in *out when this returns false.
  bool U32(std::uint32_t* out, std::uint32_t max) {
    if (at >= t.size() || !ParseDescriptionU32(t[at].text, out) || *out > max)
      return Fail("a whole number up to " + std::to_string(max) + " is expected");
    ++at;
    return true;
  }
  // Goes through U32 with a limit of 255, so 256 is refused and does not wrap to 0.
  bool U8(std::uint8_t* out) {
    std::uint32_t v;
    if (!U32(&v, 255)) return false;
    *out = static_cast<std::uint8_t>(v);
    return true;
  }
  // Insists on quotes, so a bare keyword is not swallowed as a name. An empty quoted name passes;
  // a statement that needs more has to check for itself.
  bool Name(std::string* out) {
    if (at >= t.size() || !t[at].quoted) return Fail("a quoted name is expected");
    *out = t[at++].text;
    return true;
  }
  // Returns false so that callers can return the call directly. It replaces an earlier message,
  // which lets a caller put a more exact one over that of a failed read.
  bool Fail(const std::string& message) {
    *error = message + (at < t.size() ? " at \"" + t[at].text + "\"" : " at the end of the line");
    return false;
  }
  // True when no word is left over; otherwise the result is Fail's false, with the message set.
  bool End() { return !More() || Fail("unexpected word"); }
};

// Flags are added with OR, so several flags lines add up: "light modulate" gives 0x20 | 0x40 =
// 0x60.
bool ParseFlags(Words& w, std::uint32_t* flags, std::uint16_t* meshFlags) {
  static const std::map<std::string, std::uint32_t> names = {
      {"strip", zpGEOMETRYTRISTRIP}, {"prelit", zpGEOMETRYPRELIT},   {"normals", zpGEOMETRYNORMALS},
      {"light", 0x20},               {"modulate", 0x40},             {"native", 0x01000000},
      {"optimise", 0x02000000},     {"vertexlighting", 0x04000000},
  };
  while (w.More()) {
    // Tried before the table because it goes into the separate mesh flag word, not into the
    // geometry flags.
    if (w.Is("sortedalpha")) {
      *meshFlags |= TULM::Framework::MESHGEOM_SORTED_ALPHA;
      continue;
    }
    const auto it = names.find(w.t[w.at].text);
    if (it == names.end()) return w.Fail("unknown flag");
    *flags |= it->second;
    ++w.at;
  }
  return true;
}

// One line sets one attribute of a format that the caller keeps across lines; attributes without a
// line stay at ModelFormat's defaults.
bool ParseFormat(Words& w, ModelFormat* f) {
  if (w.Is("position")) return w.U8(&f->pos) && w.U8(&f->posFrac) && w.End();
  if (w.Is("normal")) {
    if (!w.U8(&f->norm)) return false;
    if (w.Is("nbt")) f->nbt = 1;
    return w.End();
  }
  if (w.Is("uv")) {
    std::uint32_t set;
    // Sets are counted from 1 in the text and from 0 in the arrays, so "uv 1" fills index 0 and
    // "uv 8" index 7. Zero has to be refused, since set - 1 would wrap around.
    if (!w.U32(&set, 8) || set == 0) return w.Fail("a set 1 to 8 is expected");
    return w.U8(&f->uv[set - 1]) && w.U8(&f->uvFrac[set - 1]) && w.End();
  }
  if (w.Is("prelight")) return w.U8(&f->preLight) && w.End();
  return w.Fail("position, normal, uv or prelight is expected");
}

// The position is required and comes first; the other attributes follow in any order and keep
// ModelVertex's defaults when left out. uvSets belongs to the whole model and is only ever raised.
bool ParseVertex(Words& w, ModelVertex* v, std::int32_t* uvSets) {
  if (!w.Floats(v->position.data(), 3)) return false;
  while (w.More()) {
    if (w.Is("normal")) {
      if (!w.Floats(v->normal.data(), 3)) return false;
    } else if (w.Is("colour")) {
      for (std::uint8_t& c : v->colour)
        if (!w.U8(&c)) return false;
    } else if (w.Is("uv")) {
      if (!w.Floats(v->uv[0].data(), 2)) return false;
      // Raised only from below, so a "uv" after a "uv2" does not take the count back from 2 to 1.
      if (*uvSets < 1) *uvSets = 1;
    } else if (w.Is("uv2")) {
      if (!w.Floats(v->uv[1].data(), 2)) return false;
      *uvSets = 2;
    } else if (w.Is("bones")) {
      // Reads up to four bone and weight pairs and stops early at a token that is not all digits.
      // "bones 0 0.5 1 0.5 normal" reads two pairs and leaves "normal" to the outer loop; a fifth
      // pair falls through to the error there.
      for (int k = 0; k < 4 && w.More() && w.t[w.at].text.find_first_not_of("0123456789") == std::string::npos; ++k)
        if (!w.U8(&v->bones[k]) || !w.Float(&v->weights[k])) return false;
    } else {
      return w.Fail("normal, colour, uv, uv2 or bones is expected");
    }
  }
  return true;
}

// The type word comes first, then three colour values, then the optional properties in any order.
bool ParseLight(Words& w, ModelLight* l) {
  static const std::map<std::string, std::int32_t> types = {
      {"directional", zpLIGHTDIRECTIONAL}, {"ambient", zpLIGHTAMBIENT}, {"point", zpLIGHTPOINT},
      {"spot", zpLIGHTSPOT},               {"softspot", zpLIGHTSPOTSOFT},
  };
  // Asks for a word before indexing the tokens, so a line without a type ends in the same error as
  // an unknown type.
  const auto it = w.More() ? types.find(w.t[w.at].text) : types.end();
  if (it == types.end()) return w.Fail("a light type is expected");
  l->type = it->second;
  ++w.at;
  if (!w.Floats(l->colour.data(), 3)) return false;
  while (w.More()) {
    if (w.Is("at")) {
      if (!w.Floats(l->at.data(), 3)) return false;
    } else if (w.Is("towards")) {
      if (!w.Floats(l->towards.data(), 3)) return false;
    } else if (w.Is("radius")) {
      if (!w.Float(&l->radius)) return false;
    } else if (w.Is("cone")) {
      if (!w.Float(&l->coneDegrees)) return false;
    } else {
      return w.Fail("at, towards, radius or cone is expected");
    }
  }
  return true;
}

// Takes the axes as given and does not make them perpendicular or unit length; that is up to the
// caller. The memset gives a defined zero to whatever the matrix holds besides the four vectors.
ZwMatrix Matrix(const std::array<float, 3>& right, const std::array<float, 3>& up, const std::array<float, 3>& at,
                const std::array<float, 3>& pos) {
  ZwMatrix m;
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  m.right = {right[0], right[1], right[2]};
  m.up = {up[0], up[1], up[2]};
  m.at = {at[0], at[1], at[2]};
  m.pos = {pos[0], pos[1], pos[2]};
  return m;
}

// A zero vector comes back unchanged, which avoids a division by zero. (0, 3, 4) has length 5 and
// gives (0, 0.6, 0.8).
std::array<float, 3> Normalised(std::array<float, 3> v) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n > 0) for (float& c : v) c /= n;
  return v;
}

// The order of the arguments decides the sign: y cross z gives (1, 0, 0), z cross y gives (-1, 0,
// 0).
std::array<float, 3> Cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A frame at `pos` whose at vector points along `direction`.
ZwFrame* FrameLooking(const std::array<float, 3>& pos, const std::array<float, 3>& direction) {
  ZwFrame* frame = ZwFrameCreate();
  if (frame == nullptr) return nullptr;
  const std::array<float, 3> at = Normalised(direction);
  // With a nearly vertical direction the y axis would give a cross product close to zero, so z
  // stands in. For (0, -1, 0) this gives right (1, 0, 0) and, below, up (0, 0, 1).
  std::array<float, 3> up = std::fabs(at[1]) > 0.99f ? std::array<float, 3>{0, 0, 1} : std::array<float, 3>{0, 1, 0};
  const std::array<float, 3> right = Normalised(Cross(up, at));
  // The first up was only a helper and need not be perpendicular to at. The cross product of two
  // perpendicular unit vectors has unit length, so it needs no normalising.
  up = Cross(at, right);
  const ZwMatrix m = Matrix(right, up, at, pos);
  // Replaces the frame's own matrix, so the result does not depend on what the frame held.
  ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
  return frame;
}

// A mesh header in one engine block: the header, the meshes, their indices.
ZpMeshHeader* MeshHeader(const std::vector<ModelMesh>& meshes, const std::vector<ZpMaterial*>& materials,
                         const std::vector<ModelMaterial>& descs, bool strip, std::string* error) {
  // The total has to be known first, because header, meshes and indices share one allocation.
  std::size_t indices = 0;
  for (const ModelMesh& m : meshes) indices += m.indices.size();
  // Rounds the header size up to the alignment of a mesh: 20 bytes with an alignment of 8 would
  // give (20 + 7) / 8 * 8 = 24.
  const std::size_t meshAt = (sizeof(ZpMeshHeader) + alignof(ZpMesh) - 1) / alignof(ZpMesh) * alignof(ZpMesh);
  const std::size_t indexAt = meshAt + sizeof(ZpMesh) * meshes.size();
  // One block means that one zwfree of the header releases the meshes and indices too, as
  // DestroySector does for a sector's header.
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(indexAt + 2 * indices + 2, 0x30502));
  if (block == nullptr) {
    *error = "no memory for the meshes";
    return nullptr;
  }
  auto* header = reinterpret_cast<ZpMeshHeader*>(block);
  header->flags = strip ? zpMESHHEADERTRISTRIP : 0;
  header->numMeshes = static_cast<std::uint16_t>(meshes.size());
  ZpMeshGlobals* g = _zpMeshGetGlobals();
  // The counter is shared with the engine, so each header takes a fresh number and moves it on.
  // Without the globals the number is 1.
  header->serialNum = g != nullptr ? g->nextSerialNum++ : 1;
  header->totalIndicesInMesh = static_cast<std::uint32_t>(indices);
  // Meshes are found by this offset from the header, so it has to match the place `out` is set to
  // below.
  header->firstMeshOffset = static_cast<std::uint32_t>(meshAt);
  auto* out = reinterpret_cast<ZpMesh*>(block + meshAt);
  auto* list = reinterpret_cast<std::uint16_t*>(block + indexAt);
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    // Each mesh points into the shared index tail. With meshes of 3 and 4 indices, the second
    // starts at element 3.
    out[i].indices = list;
    out[i].numIndices = static_cast<std::uint32_t>(meshes[i].indices.size());
    out[i].material = nullptr;
    // descs and materials run in the same order, so a name found at k selects material k. The
    // search does not stop at a match, so the last of several equal names wins. The mesh takes no
    // reference on the material.
    for (std::size_t k = 0; k < descs.size(); ++k)
      if (descs[k].name == meshes[i].material) out[i].material = materials[k];
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!meshes[i].indices.empty()) std::memcpy(list, meshes[i].indices.data(), 2 * meshes[i].indices.size());
    list += meshes[i].indices.size();
  }
  return header;
}

// Draws two by two squares in the texture's two colours. Returns null on any failure, with the
// raster released again.
ZwTexture* Checker(const ModelTexture& t) {
  ZwRaster* raster = ZwRasterCreate(static_cast<std::int32_t>(t.size), static_cast<std::int32_t>(t.size), 32,
                                    4 | (0x05 << 8));
  if (raster == nullptr) return nullptr;
  std::uint8_t* pixels = ZwRasterLock(raster, 0, 1);
  if (pixels == nullptr) {
    ZwRasterDestroy(raster);
    return nullptr;
  }
  // Rows lie the lock's stride apart: whole tiles, wider than a texture under 4 texels.
  const auto stride = static_cast<std::uint32_t>(raster->stride);
  for (std::uint32_t y = 0; y < t.size; ++y) {
    for (std::uint32_t x = 0; x < t.size; ++x) {
      // x * 2 / size is 0 in the first half and 1 in the second, and the XOR picks b where the
      // halves differ. At size 4, texel (1, 1) is a, (2, 1) is b and (2, 2) is a again.
      const auto& c = ((x * 2 / t.size) ^ (y * 2 / t.size)) != 0 ? t.b : t.a;
      // Alpha is always full. The colour 255, 128, 0 becomes 0xFFFF8000.
      const std::uint32_t argb = 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
      KZ::Endian::big_put(pixels + y * stride + x * 4, argb, 4);  // the driver's linear A, R, G, B
    }
  }
  ZwRasterUnlock(raster);
  ZwTexture* texture = ZwTextureCreate(raster);
  // Without a texture nothing else holds the raster, so it has to be released here.
  if (texture == nullptr) ZwRasterDestroy(raster);
  else ZwTextureSetName(texture, t.name.c_str());  // mesh images name it by hash
  return texture;
}

// A local light into a sector (tie from engine memory); ambient and
// directional lights into the world.
bool LinkLight(ZpLight* light, ZpWorld* world, ZpWorldSector* sector) {
  const std::int32_t type = ZpLightGetType(light);
  // These lights use the link inside the light itself and can therefore sit in one list only; the
  // sector argument is not used for them.
  if (type == zpLIGHTDIRECTIONAL || type == zpLIGHTAMBIENT) {
    ZwLinkListAddLLLink(&world->directionalLights, &light->inWorld);
    return true;
  }
  // The tie carries two links, one for the sector's list and one for the light's, so a light can
  // be in several sectors at once. DestroySector unlinks and frees it.
  auto* tie = static_cast<ZpLightTie*>(Mem().zwmalloc(sizeof(ZpLightTie), 0x40507));
  if (tie == nullptr) return false;
  tie->light = light;
  tie->sect = sector;
  ZwLinkListAddLLLink(&sector->lightsInWorldSector, &tie->lLightInWorldSector);
  ZwLinkListAddLLLink(&light->WorldSectorsInLight, &tie->WorldSectorInLight);
  return true;
}

// Lays the sector and its vertex arrays into one block: the struct, then positions, normals,
// colours and texture coordinates. Only the first uv set is stored. The mesh header is a separate
// block, so a sector needs two frees.
ZpWorldSector* Sector(const ModelSector& s, const ModelDesc& desc, const std::vector<ZpMaterial*>& materials,
                      std::string* error) {
  const std::size_t n = s.vertices.size();
  // The size comes from the registry's list, not from sizeof, so that plug-in data fits behind the
  // struct. It is rounded up to 16: 200 would give 208.
  const std::size_t head = (static_cast<std::size_t>(worldSectorTKList.sizeOfStruct) + 15) / 16 * 16;
  const std::size_t bytes = head + n * (sizeof(ZwV3d) + sizeof(ZpVertexNormal) + sizeof(ZwRGBA) + sizeof(ZwTexCoords));
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(bytes + 16, 0x30507));
  if (block == nullptr) {
    *error = "no memory for a sector";
    return nullptr;
  }
  // Later code relies on these zeros: DestroySector tests repEntry and mesh for null, and the
  // vertex loop tests texCoords[0].
  std::memset(block, 0, bytes + 16);
  auto* sector = reinterpret_cast<ZpWorldSector*>(block);
  sector->type = -1;
  ZwLinkListInitialize(&sector->collAtomicsInWorldSector);
  ZwLinkListInitialize(&sector->lightsInWorldSector);
  sector->numVertices = static_cast<std::uint16_t>(n);
  std::uint8_t* at = block + head;
  sector->vertices = reinterpret_cast<ZwV3d*>(at);
  at += n * sizeof(ZwV3d);
  sector->normals = reinterpret_cast<ZpVertexNormal*>(at);
  at += n * sizeof(ZpVertexNormal);
  sector->preLitLum = reinterpret_cast<ZwRGBA*>(at);
  at += n * sizeof(ZwRGBA);
  // Stays null for a model without uvs, although the block has room for them.
  if (desc.uvSets > 0) sector->texCoords[0] = reinterpret_cast<ZwTexCoords*>(at);
  // The box starts inside out, with the upper corner at the lowest values and the lower corner at
  // the highest, so the first vertex sets both.
  ZwBBox box{{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
  for (std::size_t i = 0; i < n; ++i) {
    const ModelVertex& v = s.vertices[i];
    sector->vertices[i] = {v.position[0], v.position[1], v.position[2]};
    auto byte = [](float c) {
      // One is 128 steps, so 0.5 becomes 64 and -1.0 becomes -128. 1.0 would be 128, which a
      // signed byte cannot hold, and is cut to 127.
      const float b = std::round(c * 128.0f);
      return static_cast<std::int8_t>(b > 127.0f ? 127 : b < -128.0f ? -128 : b);
    };
    sector->normals[i] = {byte(v.normal[0]), byte(v.normal[1]), byte(v.normal[2]), 0};
    sector->preLitLum[i] = {v.colour[0], v.colour[1], v.colour[2], v.colour[3]};
    if (sector->texCoords[0] != nullptr) sector->texCoords[0][i] = {v.uv[0][0], v.uv[0][1]};
    box.sup = {std::fmax(box.sup.x, v.position[0]), std::fmax(box.sup.y, v.position[1]),
               std::fmax(box.sup.z, v.position[2])};
    box.inf = {std::fmin(box.inf.x, v.position[0]), std::fmin(box.inf.y, v.position[1]),
               std::fmin(box.inf.z, v.position[2])};
  }
  // Without vertices the box would keep its inside-out start values, so it collapses to the
  // origin.
  if (n == 0) box = ZwBBox{{0, 0, 0}, {0, 0, 0}};
  sector->boundingBox = sector->tightBoundingBox = box;
  if (!s.meshes.empty()) {
    sector->mesh = MeshHeader(s.meshes, materials, desc.materials, (desc.flags & zpGEOMETRYTRISTRIP) != 0, error);
    if (sector->mesh == nullptr) {
      // Plug-in data is not set up yet at this point, so the block is freed directly.
      // DestroySector would run the plug-ins' clean-up on it.
      Mem().zwfree(block);
      return nullptr;
    }
  }
  // Runs after the sector's own fields are filled; DestroySector has the matching call.
  _zwPluginRegistryInitObject(&worldSectorTKList, sector);
  return sector;
}

// Releases the sector with its light ties, but not its atomic ties: ModelObjects::Destroy has to
// unlink those before it comes here.
void DestroySector(ZpWorldSector* sector) {
  if (sector->repEntry != nullptr) ZwResourcesFreeResEntry(sector->repEntry);
  // The list is circular and its own link marks the end. The loop reads the head anew each time
  // because the body removes that entry.
  ZwLLLink* end = &sector->lightsInWorldSector.link;
  while (sector->lightsInWorldSector.link.next != end) {
    ZwLLLink* link = sector->lightsInWorldSector.link.next;
    // The list holds the address of a link inside the tie, so the link's offset is subtracted to
    // get back to the tie.
    auto* tie = reinterpret_cast<ZpLightTie*>(reinterpret_cast<char*>(link) - offsetof(ZpLightTie, lLightInWorldSector));
    ZwLLLinkRemove(&tie->lLightInWorldSector);
    // The light's list has to lose the tie as well, or it would keep a link into freed memory.
    ZwLLLinkRemove(&tie->WorldSectorInLight);
    Mem().zwfree(tie);
  }
  _zwPluginRegistryDeInitObject(&worldSectorTKList, sector);
  if (sector->mesh != nullptr) Mem().zwfree(sector->mesh);
  Mem().zwfree(sector);
}

// The meshes' palettes as the skin's split data: per mesh its first run and
// run count, per run its first bone and bone count.
bool SplitData(const ModelDesc& desc, ZpSkin* skin) {
  // The split data are created for a fixed total of runs, so they are counted before any is
  // written.
  std::size_t runs = 0;
  for (const ModelMesh& m : desc.meshes) runs += m.palette.size();
  if (_zpSkinSplitDataCreate(skin, static_cast<std::int32_t>(zwDlSKINMAXPALETTE), skin->numBones,
                             static_cast<std::int32_t>(desc.meshes.size()), static_cast<std::int32_t>(runs)) == nullptr)
    return false;
  ZpSkinSplitData& split = skin->skinSplitData;
  std::size_t e = 0;
  for (std::size_t m = 0; m < desc.meshes.size(); ++m) {
    // Each mesh stores a pair of first run and run count: palettes of 2 and 3 runs give (0, 2) and
    // (2, 3). Palettes has refused a first run above 127, so the byte cast loses nothing.
    split.meshRLECount[2 * m] = static_cast<std::uint8_t>(e);
    split.meshRLECount[2 * m + 1] = static_cast<std::uint8_t>(desc.meshes[m].palette.size());
    for (const auto& run : desc.meshes[m].palette) {
      split.meshRLE[2 * e] = run[0];
      split.meshRLE[2 * e + 1] = run[1];
      ++e;
    }
  }
  return true;
}

// Needs the geometry to exist. Attaches the skin to it, then creates a bone hierarchy and fills
// its matrices with the described pose.
bool BuildSkin(const ModelDesc& desc, ModelObjects* out, std::string* error) {
  const std::size_t n = desc.vertices.size();
  std::vector<ZwMatrixWeights> weights(n);
  std::vector<std::uint32_t> indices(n);
  for (std::size_t i = 0; i < n; ++i) {
    const ModelVertex& v = desc.vertices[i];
    weights[i] = {v.weights[0], v.weights[1], v.weights[2], v.weights[3]};
    // Four bone numbers go into one word, the first in the lowest byte: 1, 2, 3, 4 become
    // 0x04030201.
    indices[i] = std::uint32_t{v.bones[0]} | std::uint32_t{v.bones[1]} << 8 | std::uint32_t{v.bones[2]} << 16 |
                 std::uint32_t{v.bones[3]} << 24;
  }
  std::vector<ZwMatrix> inverse(desc.bones.size());
  for (std::size_t b = 0; b < desc.bones.size(); ++b) {
    // A bone at rest has no rotation, so the inverse of its rest matrix is just the opposite
    // translation: a bone at (0, 2, 0) gets (0, -2, 0).
    const auto& at = desc.bones[b].at;
    inverse[b] = Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-at[0], -at[1], -at[2]});
  }
  ZpSkin* skin = ZpSkinCreate(static_cast<std::int32_t>(n), static_cast<std::int32_t>(desc.bones.size()),
                              weights.data(), indices.data(), inverse.data());
  // Looking at the first mesh is enough, because Palettes lets through either palettes on all
  // meshes or on none.
  if (skin != nullptr && !desc.meshes.empty() && !desc.meshes[0].palette.empty() && !SplitData(desc, skin))
    skin = ZpSkinDestroy(skin);
  if (skin == nullptr || ZpSkinGeometrySetSkin(out->geometry, skin) == nullptr) {
    // The skin is destroyed here only if the geometry does not hold it; otherwise it goes with the
    // geometry, and destroying it here would release it twice.
    if (skin != nullptr && ZpSkinGeometryGetSkin(out->geometry) != skin) ZpSkinDestroy(skin);
    *error = "the engine refused the skin";
    return false;
  }
  const auto bones = static_cast<std::int32_t>(desc.bones.size());
  // Stored in out at once, so that Destroy releases it when a later check fails.
  out->hierarchy = ZpHAnimHierarchyCreate(bones, nullptr, nullptr, 0, 0);
  if (out->hierarchy == nullptr || out->hierarchy->pMatrixArray == nullptr) {
    *error = "the engine refused the bone hierarchy";
    return false;
  }
  for (std::int32_t b = 0; b < bones; ++b) {
    const ModelBone& bone = desc.bones[static_cast<std::size_t>(b)];
    // A turn about z. With 90 degrees, right becomes (0, 1, 0) and up becomes (-1, 0, 0).
    const float r = bone.degrees * kPi / 180.0f, c = std::cos(r), s = std::sin(r);
    // The rotation sits at the rest position plus the move. With no move and no turn this is the
    // plain translation that cancels the inverse above, so the vertices stay where they are.
    out->hierarchy->pMatrixArray[b] =
        Matrix({c, s, 0}, {-s, c, 0}, {0, 0, 1},
               {bone.at[0] + bone.move[0], bone.at[1] + bone.move[1], bone.at[2] + bone.move[2]});
  }
  return true;
}

}  // namespace

// Picks a branch by the first word of each line. Some lines depend on earlier ones: a palette
// belongs to the last mesh, a delta to the last morph target, a pose to a bone already given.
// References by name to materials and textures are checked only in BuildModel, so those may come
// in any order. After a failure *out holds whatever was read before it.
bool ParseModelDescription(std::string_view text, ModelDesc* out, std::string* error) {
  *out = ModelDesc{};
  // Null until the first sector line; while it is null, vertices and meshes go to the geometry.
  ModelSector* sector = nullptr;
  int line = 0;
  return quillmoor::writers::ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& t, std::string* message) {
        Words w{t, 1, message};
        const std::string& key = t[0].text;
        if (key == "flags") return ParseFlags(w, &out->flags, &out->meshFlags);
        if (key == "frame") {
          ModelFrame f;
          if (!w.Name(&f.name) || f.name.empty() || f.name.size() > 31) return w.Fail("a name of 1 to 31 bytes is expected");
          if (!w.Floats(f.at.data(), 3)) return false;
          if (w.Is("parent")) {
            std::string parent;
            if (!w.Name(&parent)) return false;
            // Only frames already read are searched, so a parent's index is lower than its child's
            // and the skeleton can be walked front to back.
            std::size_t k = 0;
            while (k < out->skeleton.size() && out->skeleton[k].name != parent) ++k;
            if (k == out->skeleton.size()) return w.Fail("an earlier frame is expected");
            f.parent = static_cast<std::int32_t>(k);
          }
          // Tested before the frame is added, so the 255th is accepted and the 256th refused.
          if (out->skeleton.size() >= 255) return w.Fail("at most 255 frames are expected");
          out->skeleton.push_back(f);
          return w.End();
        }
        if (key == "morphable") {
          // Decides which form the morph targets take: BuildMorphData when set, BuildMorphTargets
          // otherwise.
          out->morphable = true;
          return w.End();
        }
        if (key == "format") {
          // The first format line creates the format and later ones add to it. Without such a line
          // it stays empty and BuildModel sets no vertex format.
          if (!out->format) out->format = ModelFormat{};
          return ParseFormat(w, &*out->format);
        }
        if (key == "texture") {
          ModelTexture tex;
          if (!w.Name(&tex.name) || !w.U32(&tex.size, 1024) || tex.size < 2) return false;
          for (std::uint8_t& c : tex.a)
            if (!w.U8(&c)) return false;
          for (std::uint8_t& c : tex.b)
            if (!w.U8(&c)) return false;
          out->textures.push_back(tex);
          return w.End();
        }
        if (key == "material") {
          ModelMaterial m;
          if (!w.Name(&m.name)) return false;
          for (std::uint8_t& c : m.colour)
            if (!w.U8(&c)) return false;
          while (w.More()) {
            if (w.Is("ambient")) {
              if (!w.Float(&m.ambient)) return false;
            } else if (w.Is("texture")) {
              if (!w.Name(&m.texture)) return false;
            } else {
              return w.Fail("ambient or texture is expected");
            }
          }
          out->materials.push_back(m);
          return true;
        }
        if (key == "vertex") {
          ModelVertex v;
          // Sector vertices raise the same uv set count as those of the geometry, so one count
          // covers the whole model.
          if (!ParseVertex(w, &v, &out->uvSets)) return false;
          (sector != nullptr ? sector->vertices : out->vertices).push_back(v);
          return true;
        }
        if (key == "mesh") {
          ModelMesh m;
          if (!w.Name(&m.material)) return false;
          while (w.More()) {
            std::uint32_t i;
            // Indices are limited here only to what 16 bits hold. Consistent compares them with
            // the vertex count once everything is read, so a mesh line may come before its
            // vertices.
            if (!w.U32(&i, 0xFFFF)) return false;
            m.indices.push_back(static_cast<std::uint16_t>(i));
          }
          (sector != nullptr ? sector->meshes : out->meshes).push_back(m);
          return true;
        }
        if (key == "palette") {
          // Palettes serve the skin of the geometry, so they are refused once a sector has begun.
          if (sector != nullptr || out->meshes.empty()) return w.Fail("a mesh of the geometry before is expected");
          auto& palette = out->meshes.back().palette;
          if (!palette.empty()) return w.Fail("the mesh has a palette already");
          while (w.More()) {
            std::array<std::uint8_t, 2> run;
            if (!w.U8(&run[0]) || !w.U8(&run[1])) return false;
            // With no empty runs, the number of runs never exceeds the number of bones in a
            // palette.
            if (run[1] == 0) return w.Fail("a run of at least one bone is expected");
            palette.push_back(run);
          }
          return !palette.empty() || w.Fail("a palette run is expected");
        }
        if (key == "bone") {
          ModelBone b;
          if (!w.Floats(b.at.data(), 3)) return false;
          out->bones.push_back(b);
          return w.End();
        }
        if (key == "pose") {
          std::uint32_t b;
          if (!w.U32(&b, 255) || b >= out->bones.size()) return w.Fail("a bone given before is expected");
          // Three moves, then the turn: "pose 0 0 1 0 90" lifts bone 0 by one along y and turns it
          // by 90 degrees.
          return w.Floats(out->bones[b].move.data(), 3) && w.Float(&out->bones[b].degrees) && w.End();
        }
        if (key == "light") {
          ModelLight l;
          if (!ParseLight(w, &l)) return false;
          out->lights.push_back(l);
          return true;
        }
        if (key == "sector") {
          out->sectors.emplace_back();
          // Taken anew after each insertion, because growing the vector can move the sectors and
          // leave an old pointer dangling.
          sector = &out->sectors.back();
          return w.End();
        }
        if (key == "matdata") {
          ModelMaterialData d;
          std::uint32_t flags;
          if (!w.Name(&d.material) || !w.U32(&flags, 0xFFFF) || !w.U32(&d.hash, 0xFFFFFFFFu)) return false;
          d.flags = static_cast<std::uint16_t>(flags);
          while (w.More()) {
            std::uint32_t n;
            if (w.Is("shader")) {
              if (!w.More()) return w.Fail("a shader kind is expected");
              // Kept as text and compared again in BuildMaterialData, so a new kind has to be
              // added in both places.
              d.shader = t[w.at++].text;
              if (d.shader != "default" && d.shader != "multipass" && d.shader != "water" &&
                  d.shader != "reflection")
                return w.Fail("default, multipass, water or reflection is expected");
            } else if (w.Is("alpharef")) {
              if (!w.U32(&n, 255)) return false;
              d.alphaTestRef = static_cast<std::uint8_t>(n);
            } else if (w.Is("cull")) {
              if (!w.U32(&n, 255)) return false;
              d.cullingMode = static_cast<std::uint8_t>(n);
            } else if (w.Is("blend")) {
              if (!w.U32(&n, 255)) return false;
              d.blendMode = static_cast<std::uint8_t>(n);
            } else {
              return w.Fail("shader, alpharef, cull or blend is expected");
            }
          }
          out->materialData.push_back(d);
          return true;
        }
        // Tints, like swaps and uv animations, are not applied to any engine object here;
        // BuildModel just copies them into its result.
        if (key == "tint") {
          ModelTint e;
          std::uint32_t c[4];
          if (!w.U32(&e.group, 2) || !w.U32(&e.key, 0xFFFFFFFFu)) return false;
          for (std::uint32_t& v : c)
            if (!w.U32(&v, 255)) return false;
          for (int k = 0; k < 4; ++k) e.colour[k] = static_cast<std::uint8_t>(c[k]);
          out->tints.push_back(e);
          return w.End();
        }
        if (key == "swap") {
          ModelSwap e;
          if (!w.U32(&e.group, 2) || !w.U32(&e.key, 0xFFFFFFFFu) || !w.Name(&e.texture)) return false;
          out->swaps.push_back(e);
          return w.End();
        }
        if (key == "uvanim") {
          ModelUVAnim a;
          if (!w.Name(&a.name) || !w.Name(&a.material) || !w.U32(&a.slot, 7) || !w.Float(&a.seconds) ||
              !w.Floats(a.move.data(), 2))
            return false;
          // Written as a negated comparison so that a NaN is refused along with zero and negative
          // times.
          if (!(a.seconds > 0.0f)) return w.Fail("a positive time is expected");
          out->uvAnims.push_back(a);
          return w.End();
        }
        if (key == "morph") {
          ModelMorphTarget m;
          if (!w.Name(&m.name) || !w.Float(&m.weight)) return false;
          out->morphTargets.push_back(m);
          return w.End();
        }
        if (key == "delta") {
          if (out->morphTargets.empty()) return w.Fail("a morph target before is expected");
          ModelDelta d;
          if (!w.U32(&d.vertex, 0xFFFF) || !w.Floats(d.position.data(), 3)) return false;
          auto& deltas = out->morphTargets.back().deltas;
          // The order is strict, so a target names a vertex at most once: after vertex 5, both 5
          // and 3 are refused.
          if (!deltas.empty() && deltas.back().vertex >= d.vertex) return w.Fail("vertices in rising order are expected");
          if (w.More()) {
            if (!w.Is("colour")) return w.Fail("colour is expected");
            // An optional value keeps a missing colour apart from a black one; BuildMorphTargets
            // needs to know whether any was given.
            d.colour.emplace();
            for (std::uint8_t& c : *d.colour)
              if (!w.U8(&c)) return false;
          }
          deltas.push_back(d);
          return w.End();
        }
        if (key == "camera") {
          return w.Floats(out->camera.data(), 3) && w.Is("towards") && w.Floats(out->cameraTowards.data(), 3) &&
                 w.End();
        }
        *message = "unknown statement \"" + key + "\"";
        return false;
      },
      error);
}

namespace {

// Palettes the chip could not draw by: given on some meshes only, beyond the
// bones or the chip's matrix slots, or missing a bone of the mesh's vertices.
bool Palettes(const ModelDesc& desc, std::string* error) {
  // No palette at all is fine and ends the check. As soon as one mesh has one, each mesh needs its
  // own.
  bool any = false;
  for (const ModelMesh& m : desc.meshes) any = any || !m.palette.empty();
  if (!any) return true;
  // Counts the runs of the meshes before the current one, which is the first-run index SplitData
  // stores in a byte.
  std::size_t runs = 0;
  for (std::size_t m = 0; m < desc.meshes.size(); ++m) {
    const ModelMesh& mesh = desc.meshes[m];
    const std::string which = "mesh " + std::to_string(m);
    if (mesh.palette.empty()) {
      *error = which + " has no palette";
      return false;
    }
    if (runs > 127) {
      *error = "more than 128 palette runs before " + which;
      return false;
    }
    runs += mesh.palette.size();
    // Has 256 entries so that any bone byte of a vertex can index it.
    std::vector<bool> in(256, false);
    std::uint32_t size = 0;
    for (const auto& run : mesh.palette) {
      // A run may end exactly at the last bone: with 10 bones, first 8 and count 2 passes, while
      // count 3 reaches 11 and is refused.
      if (std::size_t{run[0]} + run[1] > desc.bones.size()) {
        *error = which + "'s palette runs beyond the " + std::to_string(desc.bones.size()) + " bones";
        return false;
      }
      // Bones covered by two runs count twice, since the runs are added up without looking for
      // overlaps.
      size += run[1];
      for (std::uint32_t b = run[0]; b < std::uint32_t{run[0]} + run[1]; ++b) in[b] = true;
    }
    if (size > zwDlSKINMAXPALETTE) {
      *error = which + "'s palette holds more than " + std::to_string(zwDlSKINMAXPALETTE) + " bones";
      return false;
    }
    for (std::uint16_t i : mesh.indices) {
      const ModelVertex& v = desc.vertices[i];
      for (std::size_t k = 0; k < 4; ++k) {
        // A slot without weight does not move the vertex, so its bone number does not matter.
        if (v.weights[k] != 0.0f && !in[v.bones[k]]) {
          *error = "vertex " + std::to_string(i) + " of " + which + " has bone " + std::to_string(v.bones[k]) +
                   " outside the mesh's palette";
          return false;
        }
      }
    }
  }
  return true;
}

// What the engine would read past: indices beyond the vertices, bones beyond
// the bones, meshes of unknown materials.
bool Consistent(const ModelDesc& desc, std::string* error) {
  // Shared by the geometry and the sectors: checks a list of meshes against the vertices they
  // index.
  auto meshes = [&](const std::vector<ModelVertex>& vertices, const std::vector<ModelMesh>& list) {
    for (const ModelMesh& m : list) {
      bool known = false;
      for (const ModelMaterial& material : desc.materials) known = known || material.name == m.material;
      if (!known) {
        *error = "mesh of unknown material \"" + m.material + "\"";
        return false;
      }
      for (std::uint16_t i : m.indices) {
        // Indices start at 0, so with 10 vertices 9 is the last that passes.
        if (i >= vertices.size()) {
          *error = "mesh index " + std::to_string(i) + " beyond the " + std::to_string(vertices.size()) + " vertices";
          return false;
        }
      }
    }
    return true;
  };
  // Mesh indices have 16 bits, and so does a sector's vertex count.
  if (desc.vertices.size() > 0xFFFF) {
    *error = "more than 65535 vertices";
    return false;
  }
  // The engine gives a native geometry no vertex arrays to fill.
  if ((desc.flags & zpGEOMETRYNATIVE) != 0 && !desc.vertices.empty()) {
    *error = "a native geometry holds no vertices";
    return false;
  }
  for (const ModelVertex& v : desc.vertices) {
    for (int k = 0; k < 4; ++k) {
      if (v.weights[static_cast<std::size_t>(k)] != 0.0f && v.bones[static_cast<std::size_t>(k)] >= desc.bones.size()) {
        *error = "a vertex's bone " + std::to_string(v.bones[static_cast<std::size_t>(k)]) + " is not given";
        return false;
      }
    }
  }
  for (const ModelMaterial& m : desc.materials) {
    // An empty name means no texture and needs no match.
    bool known = m.texture.empty();
    for (const ModelTexture& t : desc.textures) known = known || t.name == m.texture;
    if (!known) {
      *error = "material \"" + m.name + "\" of unknown texture \"" + m.texture + "\"";
      return false;
    }
  }
  // The order matters: Palettes looks up vertices by mesh index without a check of its own, so the
  // indices have to be proven first.
  if (!meshes(desc.vertices, desc.meshes) || !Palettes(desc, error)) return false;
  for (const ModelSector& sector : desc.sectors)
    if (sector.vertices.size() > 0xFFFF || !meshes(sector.vertices, sector.meshes)) return false;
  return true;
}

}  // namespace

namespace {

// Hands a chunk payload to a plug-in's read callback, as the engine's
// extension walk would.
bool ReadPayload(ZwPluginDataChunkReadCallBack read, void* object, std::int32_t offset,
                 std::vector<std::uint8_t> payload) {
  // The stream reads straight from the payload, a by-value parameter that lives until the function
  // returns, after the stream is closed.
  ZwMemory memory{payload.data(), static_cast<std::uint32_t>(payload.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (s == nullptr) return false;
  // A reader reports success by returning the stream it was given; anything else counts as a
  // failure.
  const bool ok = read(s, static_cast<std::int32_t>(payload.size()), object, offset, 0) == s;
  ZwStreamClose(s, nullptr);
  return ok;
}

// The targets as chunk 0x122, read by the delta-morph plug-in.
bool BuildMorphTargets(const ModelDesc& desc, ModelObjects* out, std::string* error) {
  // A negative offset means the plug-in is not attached to geometries, so the reader would have no
  // place to store the targets.
  const std::int32_t offset = ZpGeometryGetPluginOffset(zpID_DMORPHPLUGIN);
  if (offset < 0) {
    *error = "delta-morph targets need the delta-morph plug-in";
    return false;
  }
  std::vector<DeltaMorphTargetDesc> targets;
  for (const ModelMorphTarget& m : desc.morphTargets) {
    DeltaMorphTargetDesc t;
    t.name = m.name;
    bool colours = false;
    std::vector<std::uint32_t> vertices;
    for (const ModelDelta& d : m.deltas) {
      if (d.vertex >= desc.vertices.size()) {
        *error = "morph target \"" + m.name + "\" moves vertex " + std::to_string(d.vertex) + " of none";
        return false;
      }
      // One coloured delta makes the whole target coloured. The others then get zeros below, so
      // that colours and positions stay the same length.
      colours = colours || d.colour.has_value();
      vertices.push_back(d.vertex);
    }
    // Bit 0x8 is set exactly when colours are written, so the flags match the arrays.
    t.flags = 0x2 | (colours ? 0x8 : 0);
    t.pointRuns = DeltaMorphPointRuns(vertices);
    t.numPoints = static_cast<std::uint32_t>(m.deltas.size());
    for (const ModelDelta& d : m.deltas) {
      t.positions.push_back(d.position);
      if (colours) t.preLitColours.push_back(d.colour.value_or(std::array<std::uint8_t, 4>{}));
    }
    targets.push_back(t);
    out->morphWeights.push_back(m.weight);
  }
  if (!ReadPayload(&DMorphGeometryStreamRead, out->geometry, offset, WriteDeltaMorphPayload(targets))) {
    *error = "the delta-morph reader refused the targets";
    return false;
  }
  return true;
}

// The targets as morph-target data (0xC392), read by the morph-target data
// reader into the geometry's record: part k holds the vertices of the
// meshes of the geometry's material k, each with the deltas that move it;
// the keys are the targets' name hashes; the arrays the chip reads keep the
// geometry's vertex order.
bool BuildMorphData(const ModelDesc& desc, ModelObjects* out, std::string* error) {
  ZpGeometry* g = out->geometry;
  TULM::Framework::SerializedMorphDataPtr* record = TULM::Framework::MorphTargetDataPlugin_GetData(g);
  if (record == nullptr) {
    *error = "morph-target data need the morph-target data plug-in";
    return false;
  }
  const auto n = static_cast<std::int32_t>(desc.vertices.size());
  MorphTargetChunkDesc d;
  d.numVertices = d.numTexCoords = n;
  for (const ModelMorphTarget& m : desc.morphTargets) {
    // Keys follow the order of the targets, so the target number t in an entry below also selects
    // its key.
    d.keys.push_back(TULM::Common::HashString_SDBM(m.name.c_str()));
    // Checked up front because the loops below search by vertex number and would silently pass
    // over a delta for a vertex that does not exist.
    for (const ModelDelta& delta : m.deltas)
      if (delta.vertex >= desc.vertices.size()) {
        *error = "morph target \"" + m.name + "\" moves vertex " + std::to_string(delta.vertex) + " of none";
        return false;
      }
  }
  std::vector<std::optional<MorphPartDesc>> parts(static_cast<std::size_t>(g->matList.numMaterials));
  for (std::size_t k = 0; k < parts.size(); ++k) {
    std::vector<std::int32_t> vertices;
    for (const ModelMesh& mesh : desc.meshes) {
      std::size_t m = 0;
      while (m < desc.materials.size() && desc.materials[m].name != mesh.material) ++m;
      // Goes from the mesh's material name to its place in the description and from there to the
      // engine's material, which has to be the geometry's material k for the mesh to count.
      if (m >= out->materials.size() || out->materials[m] != g->matList.materials[k]) continue;
      vertices.insert(vertices.end(), mesh.indices.begin(), mesh.indices.end());
    }
    // Meshes repeat shared vertices; sorting first lets unique drop all repeats. 2, 0, 1, 1, 3, 2
    // becomes 0, 1, 2, 3.
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    MorphPartDesc part;
    part.vertexIndices = vertices;
    part.entries.emplace();
    std::vector<std::uint32_t> morphs;
    // Each vertex gets a list, even an empty one, so that entries stay parallel to vertexIndices.
    for (const std::int32_t v : vertices) {
      std::vector<MorphEntryDesc> entries;
      for (std::uint32_t t = 0; t < desc.morphTargets.size(); ++t)
        for (const ModelDelta& delta : desc.morphTargets[t].deltas)
          if (delta.vertex == static_cast<std::uint32_t>(v)) {
            entries.push_back({delta.position, {0, 0, 0}, static_cast<std::uint32_t>(v), t});
            if (std::find(morphs.begin(), morphs.end(), t) == morphs.end()) morphs.push_back(t);
          }
      part.entries->push_back(entries);
    }
    // Targets were collected in the order the vertices met them. If vertex 0 is moved by target 1
    // and vertex 1 by target 0, the list is 1, 0 before this and 0, 1 after.
    std::sort(morphs.begin(), morphs.end());
    part.morphIndices = morphs;
    parts[k] = part;
  }
  d.parts = parts;
  d.originalVertices.emplace();
  d.originalNormals.emplace();
  d.indexMapping.emplace();
  // Positions and normals are flattened to three floats per vertex, and the mapping sends each
  // vertex to itself.
  for (std::int32_t i = 0; i < n; ++i) {
    const ModelVertex& v = desc.vertices[static_cast<std::size_t>(i)];
    d.originalVertices->insert(d.originalVertices->end(), v.position.begin(), v.position.end());
    d.originalNormals->insert(d.originalNormals->end(), v.normal.begin(), v.normal.end());
    d.indexMapping->push_back(i);
  }
  const std::vector<std::uint8_t> payload = WriteMorphTargetPayload(d);
  TULM::Framework::SerializedMorphDataPtr read;
  // Reads into a local first, so the geometry's record is untouched when the reader refuses the
  // data.
  if (!TULM::Framework::ReadMorphTargetData(payload.data(), payload.size(), n, &read, error)) return false;
  *record = read;  // the geometry's destruction releases it
  // The reader is not given the geometry, so the link back to it is set here.
  if (read.pSerializedMorphData != nullptr) read.pSerializedMorphData->m_pGeometry = g;
  return true;
}

// Each material's game data as chunk 0xC313; a shader's texture is named
// after the material's texture.
bool BuildMaterialData(const ModelDesc& desc, ModelObjects* out, std::string* error) {
  for (const ModelMaterialData& d : desc.materialData) {
    // Materials were created in the order of the description, so the index found by name also
    // selects the engine's material below.
    std::size_t k = 0;
    while (k < desc.materials.size() && desc.materials[k].name != d.material) ++k;
    if (k == desc.materials.size()) {
      *error = "material data of the unknown material \"" + d.material + "\"";
      return false;
    }
    // Tested inside the loop, so that a model without material data builds without the plug-in.
    if (TULM::g_iTULMMaterialDataOffset <= 0) {
      *error = "material data need the game material plug-in";
      return false;
    }
    MaterialDataDesc chunk;
    chunk.flags = d.flags;
    chunk.hash = d.hash;
    chunk.alphaTestRef = d.alphaTestRef;
    chunk.cullingMode = d.cullingMode;
    // A material without a texture gives the shader no name at all, not an empty one.
    const ShaderTextureDesc texture{desc.materials[k].texture.empty() ? std::nullopt
                                                                      : std::optional(desc.materials[k].texture),
                                    0};
    if (d.shader == "default") {
      DefaultShaderDesc s;
      s.texture = texture;
      // The blend mode reaches only the default shader; the other kinds ignore it.
      s.blendMode = d.blendMode;
      chunk.shader = s;
    } else if (d.shader == "multipass") {
      MultipassShaderDesc s;
      // The pass has to exist before it can be indexed on the next line.
      s.passes.resize(1);
      s.passes[0].texture = texture;
      chunk.shader = s;
    } else if (d.shader == "water") {
      WaterShaderDesc s;
      s.passes[0].texture = texture;
      chunk.shader = s;
    } else if (d.shader == "reflection") {
      ReflectionShaderDesc s;
      s.passes[0].texture = texture;
      chunk.shader = s;
    }
    if (!ReadPayload(&TULM::MaterialChunkRead, out->materials[k], TULM::g_iTULMMaterialDataOffset,
                     WriteMaterialDataPayload(chunk))) {
      *error = "the material chunk reader refused the data of \"" + d.material + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace

// Builds in order of dependence: textures, materials that point at them, geometry that lists the
// materials, then the world. Each object goes into out as soon as it exists, which is what lets a
// failure release all of it.
bool BuildModel(const ModelDesc& desc, ModelObjects* out, std::string* error) {
  *out = ModelObjects{};
  // Nothing exists yet, so a failure here needs no Destroy.
  if (!Consistent(desc, error)) return false;
  // Callers whose helper has already set the message pass *error itself, and assigning a string to
  // itself leaves it as it is.
  auto fail = [&](const std::string& message) {
    *error = message;
    out->Destroy();
    return false;
  };
  for (const ModelTexture& t : desc.textures) {
    ZwTexture* texture = Checker(t);
    if (texture == nullptr) return fail("the engine refused texture \"" + t.name + "\"");
    out->textures.push_back(texture);
  }
  for (const ModelMaterial& m : desc.materials) {
    ZpMaterial* material = ZpMaterialCreate();
    if (material == nullptr) return fail("the engine refused material \"" + m.name + "\"");
    out->materials.push_back(material);
    material->color = {m.colour[0], m.colour[1], m.colour[2], m.colour[3]};
    material->surfaceProps.ambient = m.ambient;
    for (std::size_t k = 0; k < desc.textures.size(); ++k)
      if (!m.texture.empty() && desc.textures[k].name == m.texture) ZpMaterialSetTexture(material, out->textures[k]);
  }
  const std::uint32_t sets = static_cast<std::uint32_t>(desc.uvSets);
  // The number of uv sets sits from bit 16 up, beside the matching textured flag: two sets give
  // 0x20000 together with zpGEOMETRYTEXTURED2.
  const std::uint32_t format = (desc.flags & 0xFF) | (desc.flags & zpGEOMETRYNATIVEFLAGSMASK) | sets << 16 |
                               (sets == 1 ? std::uint32_t{zpGEOMETRYTEXTURED} : sets == 2 ? std::uint32_t{zpGEOMETRYTEXTURED2} : 0u);
  // Without vertices there is no geometry, and described meshes, bones and morph targets are
  // passed over with it.
  if (!desc.vertices.empty()) {
    const auto n = static_cast<std::int32_t>(desc.vertices.size());
    // Created with no triangles, since the mesh header is built from the described indices further
    // down.
    out->geometry = ZpGeometryCreate(n, 0, format);
    if (out->geometry == nullptr) return fail("the engine refused the geometry");
    ZpGeometry* g = out->geometry;
    ZpMorphTarget& target = g->morphTarget[0];
    for (std::int32_t i = 0; i < n; ++i) {
      const ModelVertex& v = desc.vertices[static_cast<std::size_t>(i)];
      target.verts[i] = {v.position[0], v.position[1], v.position[2]};
      // Normals and colours have arrays only if the format asks for them, so described values are
      // dropped otherwise.
      if (target.normals != nullptr) target.normals[i] = {v.normal[0], v.normal[1], v.normal[2]};
      if (g->preLitLumX != nullptr) g->preLitLumX[0][i] = {v.colour[0], v.colour[1], v.colour[2], v.colour[3]};
      for (std::int32_t s = 0; s < g->numTexCoordSets; ++s)
        g->texCoords[s][i] = {v.uv[static_cast<std::size_t>(s)][0], v.uv[static_cast<std::size_t>(s)][1]};
    }
    // The bounding sphere: the centre of the vertices and the farthest one.
    ZwV3d centre{0, 0, 0};
    // The centre is the mean of the vertices. For x values 0 and 4 the sum runs 0, then 2, and the
    // radius becomes 2.
    for (std::int32_t i = 0; i < n; ++i) {
      centre.x += target.verts[i].x / static_cast<float>(n);
      centre.y += target.verts[i].y / static_cast<float>(n);
      centre.z += target.verts[i].z / static_cast<float>(n);
    }
    float radius = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      const float dx = target.verts[i].x - centre.x, dy = target.verts[i].y - centre.y, dz = target.verts[i].z - centre.z;
      radius = std::fmax(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    target.boundingSphere = ZwSphere{centre, radius};
    if (!out->materials.empty()) {
      g->matList.materials = static_cast<ZpMaterial**>(Mem().zwmalloc(sizeof(ZpMaterial*) * out->materials.size(),
                                                                      0x30501));
      if (g->matList.materials == nullptr) return fail("no memory for the material list");
      for (std::size_t k = 0; k < out->materials.size(); ++k) {
        g->matList.materials[k] = out->materials[k];
        // The geometry's list holds a reference of its own beside the one in out->materials, since
        // Destroy releases both the geometry and the materials.
        ++out->materials[k]->refCount;
      }
      g->matList.numMaterials = g->matList.space = static_cast<std::int32_t>(out->materials.size());
    }
    if (!desc.meshes.empty()) {
      g->mesh = MeshHeader(desc.meshes, out->materials, desc.materials, (desc.flags & zpGEOMETRYTRISTRIP) != 0,
                           error);
      if (g->mesh == nullptr) return fail(*error);
    }
    if (desc.format) {
      auto* record = static_cast<ZpGameCubeVtxFmt*>(Mem().zwmalloc(sizeof(ZpGameCubeVtxFmt), 0x30511));
      if (record == nullptr) return fail("no memory for the vertex format");
      const ModelFormat& f = *desc.format;
      ZpGameCubeVtxFmtInit(record);
      ZpGameCubeVtxFmtSetPosition(record, f.pos, f.posFrac);
      ZpGameCubeVtxFmtSetNormal(record, f.norm, f.nbt != 0);
      // The setter counts sets from 1, the arrays from 0.
      for (std::uint32_t s = 0; s < 8; ++s) ZpGameCubeVtxFmtSetTexCoord(record, s + 1, f.uv[s], f.uvFrac[s]);
      ZpGameCubeVtxFmtSetPreLight(record, f.preLight);
      ZpGameCubeGeometrySetVtxFmt(g, record);
      ZpGameCubeVtxFmtDestroy(record);
    }
    if (!desc.bones.empty() && !BuildSkin(desc, out, error)) return fail(*error);
    // Comes after the material list is filled, because BuildMorphData makes one part for each of
    // the geometry's materials.
    if (!desc.morphTargets.empty() &&
        !(desc.morphable ? BuildMorphData(desc, out, error) : BuildMorphTargets(desc, out, error)))
      return fail(*error);
  }
  // Stands outside the geometry block, so material data are read even for a model without
  // vertices.
  if (!BuildMaterialData(desc, out, error)) return fail(*error);
  out->tints = desc.tints;
  out->meshFlags = desc.meshFlags;
  out->swaps = desc.swaps;
  out->uvAnims = desc.uvAnims;
  out->skeleton = desc.skeleton;
  for (const ModelMaterial& m : desc.materials) out->materialNames.push_back(m.name);
  if (!desc.sectors.empty() || !desc.lights.empty()) {
    auto* world = static_cast<ZpWorld*>(Mem().zwmalloc(static_cast<std::size_t>(worldTKList.sizeOfStruct), 0x30507));
    if (world == nullptr) return fail("no memory for the world");
    // The pointers and lists of the world start at zero; the light list is then set up before
    // LinkLight adds to it.
    std::memset(world, 0, static_cast<std::size_t>(worldTKList.sizeOfStruct));
    world->flags = format;
    ZwLinkListInitialize(&world->directionalLights);
    _zwPluginRegistryInitObject(&worldTKList, world);
    // Stored only after the plug-ins' set-up, because Destroy runs their clean-up on any world it
    // finds.
    out->world = world;
    if (desc.format) {
      auto* record = static_cast<ZpGameCubeVtxFmt*>(Mem().zwmalloc(sizeof(ZpGameCubeVtxFmt), 0x30511));
      if (record == nullptr) return fail("no memory for the vertex format");
      const ModelFormat& f = *desc.format;
      ZpGameCubeVtxFmtInit(record);
      ZpGameCubeVtxFmtSetPosition(record, f.pos, f.posFrac);
      ZpGameCubeVtxFmtSetNormal(record, f.norm, f.nbt != 0);
      ZpGameCubeVtxFmtSetTexCoord(record, 1, f.uv[0], f.uvFrac[0]);
      ZpGameCubeVtxFmtSetPreLight(record, f.preLight);
      _zpDlWorldSetVtxFmt(world, record);
      ZpGameCubeVtxFmtDestroy(record);
    }
    // Local lights reach the geometry through a sector; without described
    // sectors an empty one holds them.
    const std::vector<ModelSector> holder(desc.sectors.empty() ? 1 : 0);
    for (const ModelSector& s : desc.sectors.empty() ? holder : desc.sectors) {
      ZpWorldSector* sector = Sector(s, desc, out->materials, error);
      if (sector == nullptr) return fail(*error);
      out->sectors.push_back(sector);
    }
    for (const ModelLight& l : desc.lights) {
      ZpLight* light = ZpLightCreate(l.type);
      if (light == nullptr) return fail("the engine refused a light");
      out->lights.push_back(light);
      const ZwRGBAReal colour{l.colour[0], l.colour[1], l.colour[2], 1.0f};
      ZpLightSetColor(light, &colour);
      ZpLightSetRadius(light, l.radius);
      // The description gives degrees, the engine takes radians; other light types have no cone.
      if (l.type == zpLIGHTSPOT || l.type == zpLIGHTSPOTSOFT) ZpLightSetConeAngle(light, l.coneDegrees * kPi / 180.0f);
      light->object.object.flags = 3;  // lights atomics and sectors
      // Each light gets a frame, also those without a meaningful place, and the frame is kept in
      // out because Destroy releases frames apart from their lights.
      ZwFrame* frame = FrameLooking(l.at, l.towards);
      if (frame == nullptr) return fail("the engine refused a light's frame");
      out->frames.push_back(frame);
      ZpLightSetFrame(light, frame);
      const bool global = l.type == zpLIGHTDIRECTIONAL || l.type == zpLIGHTAMBIENT;
      // Global lights are linked once and local ones into each sector. sectors[0] exists even
      // then, since the loop above makes at least one sector.
      for (std::size_t k = 0; k < (global ? 1 : out->sectors.size()); ++k)
        if (!LinkLight(light, world, out->sectors[k])) return fail("no memory for a light tie");
    }
  }
  return true;
}

// Puts the atomic into all sectors, so that their lights can reach it. The atomic has to stay
// alive until Destroy has run, because Destroy unlinks the ties from its list. On failure the ties
// made so far stay recorded and are released there.
bool ModelObjects::TieAtomic(ZpAtomic* atomic) {
  for (ZpWorldSector* sector : sectors) {
    auto* tie = static_cast<ZpTie*>(Mem().zwmalloc(sizeof(ZpTie), 0x40507));
    if (tie == nullptr) return false;
    tie->apAtom = atomic;
    tie->worldSector = sector;
    ZwLinkListAddLLLink(&sector->collAtomicsInWorldSector, &tie->lAtomicInWorldSector);
    ZwLinkListAddLLLink(&atomic->llWorldSectorsInAtomic, &tie->lWorldSectorInAtomic);
    atomicTies.push_back(tie);
  }
  return true;
}

// Takes things apart so that nothing is freed while a list still links to it. Null checks and
// cleared lists let it run on a half-built model and make a second call harmless.
void ModelObjects::Destroy() {
  // Atomic ties go first, while the sector lists they are linked into still exist.
  for (void* t : atomicTies) {
    auto* tie = static_cast<ZpTie*>(t);
    ZwLLLinkRemove(&tie->lAtomicInWorldSector);
    ZwLLLinkRemove(&tie->lWorldSectorInAtomic);
    Mem().zwfree(tie);
  }
  atomicTies.clear();
  // Sectors go before lights, because DestroySector removes its ties from the lights' lists.
  for (ZpWorldSector* sector : sectors) DestroySector(sector);
  sectors.clear();
  for (ZpLight* light : lights) {
    // Only directional and ambient lights were linked this way. They have to leave the world's
    // list before they are freed, and the world is still there at this point.
    if (ZwLLLinkAttached(&light->inWorld)) ZwLLLinkRemove(&light->inWorld);
    ZpLightDestroy(light);
  }
  lights.clear();
  for (ZwFrame* frame : frames) ZwFrameDestroy(frame);
  frames.clear();
  // By now the sectors are gone and the light list is empty, so nothing points into the world any
  // more.
  if (world != nullptr) {
    _zwPluginRegistryDeInitObject(&worldTKList, world);
    Mem().zwfree(world);
    world = nullptr;
  }
  if (hierarchy != nullptr) ZpHAnimHierarchyDestroy(hierarchy);
  hierarchy = nullptr;
  // The geometry goes before the materials and gives up its references on them; the loop below
  // then drops the builder's own.
  if (geometry != nullptr) ZpGeometryDestroy(geometry);
  geometry = nullptr;
  for (ZpMaterial* material : materials) ZpMaterialDestroy(material);
  materials.clear();
  for (ZwTexture* texture : textures) ZwTextureDestroy(texture);
  textures.clear();
}

}  // namespace writers
