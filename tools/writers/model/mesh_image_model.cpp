/*
 * Flattens a live model (geometry, materials, shaders, textures, skeleton) into a list of records
 * and hands the list to WriteMeshImage. Records refer to each other by index, through entries that
 * pair a field offset with a target record, so the order of the pushes fixes the stored numbers.
 * WriteModelMeshImage lets the driver write the native skin and instance the geometry, then copies
 * the resulting arrays and display lists into the chip record. The instanced entry must live until
 * the geometry record is filled, and each exit after a successful instancing frees it. A skeleton
 * without geometry takes a shorter path, to a clump without atomics.
 */
#include "writers/model/mesh_image_model.h"

#include <algorithm>
#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/core/skin.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/device.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_skin.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "engine/core/class_registration.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "writers/mesh_image_writer.h"

namespace writers {
namespace {

using namespace TULM::MeshImage;

// Writes big-endian in place and does not grow the vector: it must already hold at least at + 4
// bytes.
void Put32(std::vector<std::uint8_t>* f, std::uint32_t at, std::uint32_t v) { KZ::Endian::big_put(f->data() + at, v, 4); }
// Copies the bits of the float instead of converting its value, so 1.0f is stored as 3F 80 00 00.
void PutFloat(std::vector<std::uint8_t>* f, std::uint32_t at, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  Put32(f, at, bits);
}
// Rounds up to a multiple of 32: 0 stays 0, 1 gives 32 and 33 gives 64.
std::uint32_t Align32(std::size_t n) { return static_cast<std::uint32_t>((n + 31) / 32 * 32); }
void Put16(std::vector<std::uint8_t>* f, std::uint32_t at, std::uint16_t v) { KZ::Endian::big_put(f->data() + at, v, 2); }

// The name hash of a shader texture slot: the resolved texture's name, else
// the name it was given, else the hash it holds.
std::uint32_t SlotHash(const TULM::ShaderTextureSlot& slot) {
  if (slot.texture != nullptr) return MeshImageTextureHash(slot.texture->name);
  if (slot.named && slot.storedName[0] != '\0') return MeshImageTextureHash(slot.storedName);
  // No name is known here, so the hash is passed on as it stands.
  return slot.hash;
}

// The casts go by m_uiShaderType, which must therefore name the real class of the shader. Textures
// are stored as name hashes, so a shader record carries no pointers to other records.
MeshImageRecordDesc ShaderRecord(const TULM::ZpShader& shader) {
  MeshImageRecordDesc r{kRecordShader, {}, {}};
  // Has to run before the other writes of a case: it sizes and zeroes the bytes they go into, and
  // stores the kind that all the layouts begin from.
  auto fields = [&](std::uint32_t bytes) {
    r.fields.assign(bytes, 0);
    Put32(&r.fields, kShaderKind, shader.m_uiShaderType);
  };
  switch (shader.m_uiShaderType) {
    case TULM::kShaderKindDefault: {
      const auto& d = static_cast<const TULM::ShaderDefault&>(shader);
      fields(kShaderDefaultRecordBytes);
      Put16(&r.fields, kShaderVersion, d.m_uiVersion);
      r.fields[kShaderDefaultFlags] = d.m_uiFlags;
      r.fields[kShaderDefaultBlend] = d.m_uiBlendMode;
      Put32(&r.fields, kShaderDefaultTexture, SlotHash(d.m_texture));
      Put32(&r.fields, kShaderDefaultUnused, d.m_uiUnused);
      break;
    }
    case TULM::kShaderKindMultipass: {
      const auto& m = static_cast<const TULM::ShaderMultipass&>(shader);
      // The record grows with the passes in use: two passes take the fixed part plus twice
      // kShaderMultipassPassBytes. The water and reflection records have a fixed size instead.
      fields(kShaderMultipassPasses + m.m_uiPassCount * kShaderMultipassPassBytes);
      Put16(&r.fields, kShaderVersion, m.m_uiVersion);
      r.fields[kShaderMultipassFinalBlend] = m.m_uiFinalBlendMode;
      r.fields[kShaderMultipassPassCount] = m.m_uiPassCount;
      for (std::uint32_t k = 0; k < m.m_uiPassCount; ++k) {
        const std::uint32_t at = kShaderMultipassPasses + k * kShaderMultipassPassBytes;
        const auto& p = m.m_passes[k];
        r.fields[at + kPassFlags] = p.flags;
        r.fields[at + kPassBlend] = p.blendMode;
        r.fields[at + kPassAlpha] = p.alpha;
        r.fields[at + kPassCoordSet] = p.coordSet;
        Put32(&r.fields, at + kPassTexture, SlotHash(p.texture));
        PutFloat(&r.fields, at + kPassScaleU, p.scaleU);
        PutFloat(&r.fields, at + kPassScaleV, p.scaleV);
        Put32(&r.fields, at + kPassUnused, p.unused);
      }
      break;
    }
    case TULM::kShaderKindWater: {
      const auto& w = static_cast<const TULM::ShaderWater&>(shader);
      fields(kShaderWaterRecordBytes);
      Put16(&r.fields, kShaderVersion, w.m_uiVersion);
      for (std::uint32_t k = 0; k < TULM::kShaderWaterPasses; ++k) {
        const std::uint32_t at = kShaderWaterPassesAt + k * kShaderWaterPassBytes;
        const auto& p = w.m_passes[k];
        Put32(&r.fields, at + kWaterPassFlags, p.flags);
        PutFloat(&r.fields, at + kWaterPassAlpha, p.alpha);
        Put32(&r.fields, at + kWaterPassTexture, SlotHash(p.texture));
        PutFloat(&r.fields, at + kWaterPassScaleU, p.scaleU);
        PutFloat(&r.fields, at + kWaterPassScaleV, p.scaleV);
      }
      // The order of this array is the layout, since entry k goes to kShaderWaterBump + 4 * k. An
      // entry that is moved changes the meaning of the image, and the array must hold at least
      // kShaderWaterBumpFloats values.
      const float bump[] = {w.m_bump.m_fBaseDirection, w.m_bump.m_fBaseDensity, w.m_bump.m_fDensity,
                            w.m_bump.m_fAmplitude,     w.m_bump.m_fFlow,        w.m_bump.m_fSpeed,
                            w.m_bump.m_fRoll,          w.m_bump.m_fAmpFresnel,  w.m_bump.m_fAmpBase,
                            w.m_bump.m_fFresAlpha};
      for (std::uint32_t k = 0; k < TULM::kShaderWaterBumpFloats; ++k)
        PutFloat(&r.fields, kShaderWaterBump + 4 * k, bump[k]);
      break;
    }
    case TULM::kShaderKindReflection: {
      const auto& f = static_cast<const TULM::ShaderReflection&>(shader);
      fields(kShaderReflectionRecordBytes);
      Put16(&r.fields, kShaderVersion, f.m_version);
      r.fields[kShaderReflectionFlags] = f.m_flags;
      r.fields[kShaderReflectionPassCount] = f.m_nPasses;
      // Writes the full set of pass slots whatever m_nPasses holds; that count is stored in a
      // field of its own.
      for (std::uint32_t k = 0; k < TULM::kShaderReflectionPasses; ++k) {
        const std::uint32_t at = kShaderReflectionPassesAt + k * kShaderReflectionPassBytes;
        Put32(&r.fields, at + kReflPassFlags, f.m_passes[k].m_flags);
        PutFloat(&r.fields, at + kReflPassAlpha, f.m_passes[k].m_alpha);
        Put32(&r.fields, at + kReflPassTexture, SlotHash(f.m_passes[k].texture));
      }
      Put32(&r.fields, kShaderReflectionScroll, SlotHash(f.m_scrollTexture));
      PutFloat(&r.fields, kShaderReflectionSpeed, f.m_scrollSpeedScale);
      break;
    }
    default:
      // Another kind keeps its kind word and no more: the record ends at the offset where the
      // other kinds hold their version.
      fields(kShaderVersion);
  }
  return r;
}

// A linear animation of one node moving the texture by `move` over its
// time: the identity at 0, the moved transform at the end.
MeshImageRecordDesc UVAnimationRecord(const ModelUVAnim& a) {
  MeshImageRecordDesc r{kRecordUVAnimation, std::vector<std::uint8_t>(kUVAnimKeyFrames + 2 * kKeyFrameBytes), {}};
  Put32(&r.fields, kUVAnimType, kUVAnimLinear);
  // At most kUVAnimNameBytes - 1 characters go into zeroed bytes, so a longer name is cut and the
  // field still ends in a zero.
  std::memcpy(r.fields.data() + kUVAnimName, a.name.data(), std::min<std::size_t>(a.name.size(), kUVAnimNameBytes - 1));
  Put32(&r.fields, kUVAnimNodes, 1);
  Put32(&r.fields, kUVAnimFrames, 2);
  PutFloat(&r.fields, kUVAnimDuration, a.seconds);
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t at = kUVAnimKeyFrames + k * kKeyFrameBytes;
    // A key frame names the one before it: the first has none, the second names frame 0.
    Put32(&r.fields, at + kKeyFramePrev, k == 0 ? kNone : 0);
    PutFloat(&r.fields, at + kKeyFrameTime, k == 0 ? 0.0f : a.seconds);
    // A 2 by 2 identity followed by the offset. With move = {0.5, 0} the first frame holds 1, 0,
    // 0, 1, 0, 0 and the second 1, 0, 0, 1, 0.5, 0.
    const float uv[6] = {1, 0, 0, 1, k == 0 ? 0.0f : a.move[0], k == 0 ? 0.0f : a.move[1]};
    for (int v = 0; v < 6; ++v) PutFloat(&r.fields, at + kKeyFrameData + 4 * v, uv[v]);
  }
  return r;
}

// A tint or swap table: the groups' counts, then their entries in group order.
template <typename Entry, typename Fill>
MeshImageRecordDesc TableRecord(std::uint32_t kind, const std::vector<Entry>& entries, Fill fill) {
  MeshImageRecordDesc r{kind, std::vector<std::uint8_t>(kTableEntries + kTableEntryBytes * entries.size()), {}};
  std::uint32_t at = kTableEntries;
  // One pass over the entries for each group sorts them by group and keeps their given order
  // within it: entries of groups 1, 0, 1 come out as the second, the first, then the third.
  for (std::uint32_t group = 0; group < kTableGroups; ++group)
    for (const Entry& e : entries) {
      if (e.group != group) continue;
      // The count is a single byte, so a 256th entry in a group would wrap it to 0.
      // WriteModelMeshImage refuses such models before it calls this.
      ++r.fields[kTableCounts + group];
      Put32(&r.fields, at, e.key);
      // The key takes the first four bytes of the entry; fill gets a pointer to the bytes after it
      // and must stay within the entry.
      fill(e, r.fields.data() + at + 4);
      at += kTableEntryBytes;
    }
  return r;
}

// Copies the tiled texels of every level of a raster into `out` (zeroed)
// with the tiles' padding left zero: texels past a level's width or height
// are never sampled, and whatever memory the raster's tiles and lock buffer
// were made from must not reach the image.
void CopyTexelsClearingPadding(const ZwRaster* raster, const std::uint8_t* texels, std::uint8_t* out) {
  const ZwRaster* parent = raster->parent;
  const std::int32_t depth = parent->depth;
  std::vector<std::uint8_t> linear;
  for (std::int32_t level = 0; level < DlRasterFindNumMipLevels(raster); ++level) {
    // Each level halves both sides and stops at 1: a 16 by 4 raster has levels of 16x4, 8x2, 4x1
    // and then 2x1.
    const std::int32_t w = std::max(1, parent->width >> level), h = std::max(1, parent->height >> level);
    const std::int32_t stride = _zwDlRasterGetStride(raster, level);
    const std::uint32_t at = DlRasterGetMipLevelOffset(raster, level);
    linear.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), 0);
    // The level is untiled first because in linear rows the padding is simply the tail of each
    // row, whereas in tiles it is spread over the blocks.
    DlRasterUntile(linear.data(), texels + at, w, h, depth, stride);
    // The bytes of a row that hold texels, rounded up: 5 texels of 4 bits are 20 bits and take 3
    // bytes. The low half of that third byte is padding as well, which the nibble mask below
    // clears.
    const std::size_t used = (static_cast<std::size_t>(w) * static_cast<std::size_t>(depth) + 7) / 8;
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t* row = linear.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      std::memset(row + used, 0, static_cast<std::size_t>(stride) - used);
      if (depth == 4 && w % 2 != 0) row[used - 1] &= 0xF0;  // the odd last texel in the high nibble
    }
    DlRasterTile(out + at, linear.data(), w, h, stride, depth);
  }
}

// A texture record: the texture's names and addressing, its raster's size,
// depth and format, the driver's stored extension and the tiled texels of
// every level with the palette after them. False for a raster without
// texels of the display driver's.
bool TextureRecord(const ZwTexture* t, MeshImageRecordDesc* out) {
  const ZwRaster* raster = t->raster;
  // The driver test must come before the extension is fetched, because the extension is then read
  // in the display driver's layout.
  if (raster == nullptr || ZwGetDeviceDriver()->rasterExtOffset != &_ZwGameCubeRasterExtOffset) return false;
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  if (ext->texels == nullptr) return false;
  const std::uint32_t size = _zwDlRasterGetSize(raster);
  // Two bytes an entry and 2 to the power of depth entries: depth 4 gives 2 << 4 = 32 bytes, depth
  // 8 gives 512.
  const std::uint32_t paletteBytes = ext->palette != nullptr ? 2u << raster->depth : 0u;
  MeshImageRecordDesc r{kRecordTexture, std::vector<std::uint8_t>(kTextureTexels + size + paletteBytes), {}};
  // The length is capped one short of the field, so its last byte stays zero and ends the name.
  std::memcpy(r.fields.data() + kTextureName, t->name, strnlen(t->name, kTextureNameBytes - 1));
  std::memcpy(r.fields.data() + kTextureMask, t->mask, strnlen(t->mask, kTextureNameBytes - 1));
  Put32(&r.fields, kTextureFilter, t->filterAddressing);
  Put32(&r.fields, kTextureWidth, static_cast<std::uint32_t>(raster->width));
  Put32(&r.fields, kTextureHeight, static_cast<std::uint32_t>(raster->height));
  Put32(&r.fields, kTextureDepth, static_cast<std::uint32_t>(raster->depth));
  Put32(&r.fields, kTextureFormat, raster->cFormat);
  ZwDlRasterExtImage stored;
  // Passes offsets within this record for the texels and the palette. They must agree with the
  // places where the two copies below put the data.
  _zwDlRasterExtStore(raster, &stored, kTextureTexels, kTextureTexels + size);
  std::memcpy(r.fields.data() + kTextureRasterExt, &stored, sizeof stored);
  CopyTexelsClearingPadding(raster, ext->texels, r.fields.data() + kTextureTexels);
  if (paletteBytes != 0) std::memcpy(r.fields.data() + kTextureTexels + size, ext->palette, paletteBytes);
  *out = std::move(r);
  return true;
}

// Record 0: the root frame, the identity; records 1 to S: the skeleton's
// frames, named, each under its parent (the root frame for none).
void AddFrames(const ModelObjects& model, MeshImageDesc* desc) {
  const auto frame = [](const std::array<float, 3>& at, const std::string& name) {
    MeshImageRecordDesc r{kRecordFrame, std::vector<std::uint8_t>(kFrameBytes), {}};
    // Three identity rows, then the position: the frames carry a translation and no rotation.
    const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, at[0], at[1], at[2]};
    for (int k = 0; k < 12; ++k) PutFloat(&r.fields, kFrameMatrix + 4 * k, m[k]);
    std::memcpy(r.fields.data() + kFrameName, name.data(), std::min<std::size_t>(name.size(), kFrameNameBytes - 1));
    return r;
  };
  // Has to be the first record. The clump and the atomic point at record 0, and the hierarchy
  // counts on skeleton frame k being record k + 1.
  desc->records.push_back(frame({0, 0, 0}, ""));
  for (const ModelFrame& f : model.skeleton) {
    MeshImageRecordDesc r = frame(f.at, f.name);
    // The parent is an index into the skeleton, with -1 for none. Adding 1 turns -1 into record 0,
    // the root frame, and parent 2 into record 3.
    r.pointers.push_back({kFrameParent, static_cast<std::uint32_t>(f.parent + 1)});
    desc->records.push_back(std::move(r));
  }
}

// The hierarchy over the skeleton's frames (node k the frame of record
// k + 1, id k), owned by its first frame; none without a skeleton.
void AddHierarchy(const ModelObjects& model, MeshImageDesc* desc) {
  if (model.skeleton.empty()) return;
  const auto nodes = static_cast<std::uint32_t>(model.skeleton.size());
  MeshImageRecordDesc r{kRecordHierarchy, std::vector<std::uint8_t>(kHierarchyNodes + kNodeBytes * nodes), {}};
  Put32(&r.fields, kHierarchyNodeCount, nodes);
  // Record 1 is the first frame of the skeleton, because record 0 is the root frame.
  r.pointers.push_back({kHierarchyOwner, 1});
  for (std::uint32_t k = 0; k < nodes; ++k) {
    // Holds only when AddFrames has filled the start of the list; the hierarchy record itself may
    // be pushed at any later point.
    r.pointers.push_back({kHierarchyNodes + k * kNodeBytes + kNodeFrame, k + 1});
    Put32(&r.fields, kHierarchyNodes + k * kNodeBytes + kNodeId, k);
  }
  desc->records.push_back(std::move(r));
}

// A clump of the skeleton's frames alone, without atomics.
bool WriteSkeletonImage(const ModelObjects& model, std::vector<std::uint8_t>* out) {
  MeshImageDesc desc;
  AddFrames(model, &desc);
  AddHierarchy(model, &desc);
  // The record ends at the offset where the list of atomics would begin, and its count stays at
  // zero.
  MeshImageRecordDesc clump{kRecordClump, std::vector<std::uint8_t>(kClumpAtomics), {}};
  clump.pointers = {{kClumpFrame, 0}};
  // The size of the list just before a push is the index the pushed record will get. The same step
  // gives the record numbers in WriteModelMeshImage, so nothing may be pushed between the two
  // lines.
  desc.clump = static_cast<std::int32_t>(desc.records.size());
  desc.records.push_back(std::move(clump));
  *out = WriteMeshImage(desc);
  return true;
}

}  // namespace

// Materials, shader slots and swap entries all take their texture hashes from here, so one name
// gives the same value in each of them. Hashing one of them another way would break the match.
std::uint32_t MeshImageTextureHash(const char* name) { return TULM::Common::HashString_SDBM(name); }

// Fills *out on success and *error on failure, and leaves *out untouched when it returns false.
// The checks down to the morph weights come before any driver work, so their exits have nothing to
// free.
bool WriteModelMeshImage(const ModelObjects& model, std::vector<std::uint8_t>* out, std::string* error) {
  ZpGeometry* g = model.geometry;
  // Must precede the test below, which would refuse a model that has only a skeleton.
  if (g == nullptr && !model.skeleton.empty()) return WriteSkeletonImage(model, out);
  if (g == nullptr || g->mesh == nullptr) {
    *error = "the model has no geometry with meshes";
    return false;
  }
  // The slot selects a four-byte field at kMaterialUVAnims + 4 * slot of the material record, so a
  // slot at or past the limit would write over whatever follows the slots.
  for (const ModelUVAnim& a : model.uvAnims)
    if (a.slot >= kMaterialUVSlots) {
      *error = "a UV animation slot past the eight";
      return false;
    }
  // The limit holds for each group by itself and for tints and swaps apart: 255 tints in group 0
  // and 255 more in group 1 are accepted.
  for (std::uint32_t group = 0; group < kTableGroups; ++group) {
    const auto inGroup = [group](const auto& e) { return e.group == group; };
    if (std::count_if(model.tints.begin(), model.tints.end(), inGroup) > 255 ||
        std::count_if(model.swaps.begin(), model.swaps.end(), inGroup) > 255) {
      *error = "more than 255 table entries in one group";
      return false;
    }
  }
  if (!model.morphWeights.empty()) {
    *error = "delta-morph targets have no records in mesh images (morph-target data do)";
    return false;
  }
  // A skin travels as the driver's native skin chunk; a chip-skinned
  // geometry is instanced with its matrix indices in the display lists.
  ZpSkin* skin = ZpSkinGeometryGetSkin(g);
  std::vector<std::uint8_t> skinChunk;
  if (skin != nullptr) {
    ZwMemory memory{nullptr, 0};
    ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &memory);
    // The result is kept instead of acted on at once, so that a failed write also closes the
    // stream and frees its buffer. The bytes are copied into skinChunk after the close and before
    // the free.
    const bool ok = stream != nullptr && _zpSkinGeometryNativeWrite(stream, g) != nullptr;
    if (stream != nullptr) ZwStreamClose(stream, &memory);
    if (ok) skinChunk.assign(memory.start, memory.start + memory.length);
    if (memory.start != nullptr) ZwEngineInstance->memoryFunctions.zwfree(memory.start);
    if (!ok) {
      *error = "the driver did not write the native skin";
      return false;
    }
  }
  ZwResEntry* entry = nullptr;
  // As the loader decides: the weights a vertex alone (a processor-skinning
  // request on the model is not part of the image).
  const bool chipSkinned = skin != nullptr && skin->maxWeights <= 1;
  // A skin with more than one weight a vertex takes the plain path, like a geometry without a
  // skin. A null result and a null entry both count as failure.
  if ((chipSkinned ? _zwDlGeometrySkinInstanceFast(g, &entry, &entry) : _zwDlGeometryInstanceFast(g, &entry, &entry)) ==
          nullptr ||
      entry == nullptr) {
    *error = "the driver did not instance the geometry";
    return false;
  }
  // The vertex buffer lies in the entry, which this function must now free on each way out.
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(entry);
  if ((vb->flags & zxGCVBCONDITIONED) != 0) {
    ZwResourcesFreeResEntry(entry);
    *error = "the driver conditioned the arrays";
    return false;
  }
  MeshImageDesc desc;
  AddFrames(model, &desc);
  // Then the materials, then their shaders.
  const std::uint32_t firstMaterial = static_cast<std::uint32_t>(desc.records.size());
  // The materials are pushed in one unbroken run, so material k is record firstMaterial + k. The
  // shader, animation and mesh links below all count on this.
  for (std::int32_t k = 0; k < g->matList.numMaterials; ++k) {
    ZpMaterial* m = g->matList.materials[k];
    MeshImageRecordDesc r{kRecordMaterial, std::vector<std::uint8_t>(kMaterialBytes), {}};
    r.fields[kMaterialColour] = m->color.red;
    r.fields[kMaterialColour + 1] = m->color.green;
    r.fields[kMaterialColour + 2] = m->color.blue;
    r.fields[kMaterialColour + 3] = m->color.alpha;
    PutFloat(&r.fields, kMaterialAmbient, m->surfaceProps.ambient);
    PutFloat(&r.fields, kMaterialSpecular, m->surfaceProps.specular);
    PutFloat(&r.fields, kMaterialDiffuse, m->surfaceProps.diffuse);
    // A material without a texture stores 0.
    Put32(&r.fields, kMaterialTexture, m->texture != nullptr ? MeshImageTextureHash(m->texture->name) : 0);
    desc.records.push_back(std::move(r));
  }
  // A second pass, because a shader record pushed during the first one would land between two
  // materials and shift the numbers of those after it.
  for (std::int32_t k = 0; k < g->matList.numMaterials; ++k) {
    const TULM::ZpTULMMaterialData* data = TULM::ZpTULMMaterialGetData(g->matList.materials[k]);
    if (data == nullptr) continue;
    // This reference holds only until desc.records grows. Pushing the shader may move the records,
    // so f is finished with before that and the material is indexed afresh for its pointer.
    std::vector<std::uint8_t>& f = desc.records[firstMaterial + k].fields;
    // Flags in the upper half, the alpha test reference in the next byte and the culling mode in
    // the lowest: flags 0x0003, reference 0x80 and mode 2 make 0x00038002.
    Put32(&f, kMaterialGameFlags,
          std::uint32_t{data->uiFlags} << 16 | std::uint32_t{data->uiAlphaTestRef} << 8 | data->uiCullingMode);
    Put32(&f, kMaterialPartHash, data->uiHashCode);
    Put32(&f, kMaterialId, data->uiID);
    if (data->opShader == nullptr) continue;
    desc.records[firstMaterial + k].pointers.push_back(
        {kMaterialShader, static_cast<std::uint32_t>(desc.records.size())});
    desc.records.push_back(ShaderRecord(*data->opShader));
  }
  // The UV animations, the dictionary listing them, and the materials' slots.
  std::vector<std::uint32_t> animations;
  // The material is found by name, and its position in materialNames is then used as its index in
  // matList. The two lists must therefore have the same order and length.
  for (const ModelUVAnim& a : model.uvAnims) {
    std::size_t k = 0;
    while (k < model.materialNames.size() && model.materialNames[k] != a.material) ++k;
    if (k >= static_cast<std::size_t>(g->matList.numMaterials)) {
      *error = "a UV animation of the unknown material \"" + a.material + "\"";
      ZwResourcesFreeResEntry(entry);
      return false;
    }
    const std::uint32_t record = static_cast<std::uint32_t>(desc.records.size());
    desc.records[firstMaterial + k].pointers.push_back({kMaterialUVAnims + 4 * a.slot, record});
    desc.records.push_back(UVAnimationRecord(a));
    animations.push_back(record);
  }
  if (!animations.empty()) {
    MeshImageRecordDesc dictionary{kRecordUVDictionary,
                                   std::vector<std::uint8_t>(kDictionaryAnimations + 4 * animations.size()), {}};
    // After the count comes one pointer for each animation, in the order of model.uvAnims: three
    // animations take 12 bytes past kDictionaryAnimations.
    Put32(&dictionary.fields, kDictionaryCount, static_cast<std::uint32_t>(animations.size()));
    for (std::size_t k = 0; k < animations.size(); ++k)
      dictionary.pointers.push_back({kDictionaryAnimations + 4 * static_cast<std::uint32_t>(k), animations[k]});
    desc.dictionary = static_cast<std::int32_t>(desc.records.size());
    desc.records.push_back(std::move(dictionary));
  }
  // The model's textures, their texels as the chip lays them out.
  for (const ZwTexture* t : model.textures) {
    // No pointer is made to a texture record: materials and shaders hold the hash of the name
    // instead, so these records may come after them.
    MeshImageRecordDesc r;
    if (!TextureRecord(t, &r)) {
      *error = std::string("the texture \"") + t->name + "\" has no texels of the display driver";
      ZwResourcesFreeResEntry(entry);
      return false;
    }
    desc.records.push_back(std::move(r));
  }
  // The clump's tables.
  std::int64_t tintRecord = -1, swapRecord = -1;
  // The index of a table is kept, with -1 for none, because the clump that points at it is built
  // last.
  if (!model.tints.empty()) {
    tintRecord = static_cast<std::int64_t>(desc.records.size());
    desc.records.push_back(TableRecord(kRecordTintTable, model.tints, [](const ModelTint& t, std::uint8_t* e) {
      std::memcpy(e, t.colour.data(), 4);
    }));
  }
  if (!model.swaps.empty()) {
    swapRecord = static_cast<std::int64_t>(desc.records.size());
    desc.records.push_back(TableRecord(kRecordSwapTable, model.swaps, [](const ModelSwap& t, std::uint8_t* e) {
      KZ::Endian::big_put(e, MeshImageTextureHash(t.texture.c_str()), 4);
    }));
  }
  // The chip data: each array, then each display list, on 32 bytes.
  const ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  const auto* header = g->mesh;
  const auto* meshes = reinterpret_cast<const ZpMesh*>(reinterpret_cast<const std::uint8_t*>(header) +
                                                       header->firstMeshOffset);
  MeshImageRecordDesc chip{kRecordChipData, {}, {}};
  std::vector<std::uint32_t> arrayAt, arrayBytes, listAt, listBytes;
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k) {
    // The array holds one element a vertex: 100 vertices of stride 12 take 1200 bytes, and when
    // that array starts at 0 the next one starts at 1216.
    const std::size_t bytes = static_cast<std::size_t>(g->numVertices) * attrs[k].stride;
    arrayAt.push_back(static_cast<std::uint32_t>(chip.fields.size()));
    arrayBytes.push_back(static_cast<std::uint32_t>(bytes));
    const auto* data = static_cast<const std::uint8_t*>(attrs[k].array);
    // Copies the bytes out of the entry, so the record stays valid once the entry is freed. The
    // resize after it fills the gap up to the next multiple of 32 with zeros.
    chip.fields.insert(chip.fields.end(), data, data + bytes);
    chip.fields.resize(Align32(chip.fields.size()));
  }
  for (std::uint32_t m = 0; m < header->numMeshes; ++m) {
    listAt.push_back(static_cast<std::uint32_t>(chip.fields.size()));
    // The recorded size is the rounded one, while the copy takes just the real bytes: a list of 70
    // bytes is recorded as 96, the last 26 of them zero.
    listBytes.push_back(Align32(lists[m].size));
    const auto* data = static_cast<const std::uint8_t*>(lists[m].displayList);
    chip.fields.insert(chip.fields.end(), data, data + lists[m].size);
    chip.fields.resize(Align32(chip.fields.size()));
  }
  const std::uint32_t chipRecord = static_cast<std::uint32_t>(desc.records.size());
  desc.records.push_back(std::move(chip));
  // The geometry.
  MeshImageRecordDesc geo{kRecordGeometry,
                          std::vector<std::uint8_t>(kGeometryEntries + kAttrBytes * vb->numAttrArrays +
                                                    kMeshBytes * header->numMeshes),
                          {}};
  // Clears the native flag bits except kGeometryVertexLighting, which stays as the geometry has
  // it; flags outside the native mask pass unchanged.
  Put32(&geo.fields, kGeometryFlags, g->flags & ~(zpGEOMETRYNATIVEFLAGSMASK & ~kGeometryVertexLighting));
  Put32(&geo.fields, kGeometryVertices, static_cast<std::uint32_t>(g->numVertices));
  Put32(&geo.fields, kGeometryTexCoordSets, static_cast<std::uint32_t>(g->numTexCoordSets));
  const ZwSphere& s = g->morphTarget[0].boundingSphere;
  const float sphere[4] = {s.center.x, s.center.y, s.center.z, s.radius};
  for (int k = 0; k < 4; ++k) PutFloat(&geo.fields, kGeometrySphere + 4 * k, sphere[k]);
  const ZpGameCubeVtxFmt* fmt = _zpDlGeometryGetVtxFmt(g);
  // A geometry without a vertex format of its own gets the driver's default, so the format fields
  // are filled either way.
  if (fmt == nullptr) fmt = _zpGameCubeVtxFmtGetDefault();
  const std::uint8_t format[8] = {fmt->pos, fmt->posFrac, fmt->norm, fmt->nbt, fmt->preLight, 0, 0, 0};
  std::memcpy(geo.fields.data() + kGeometryFormat, format, 8);
  std::memcpy(geo.fields.data() + kGeometryTexCoordTypes, fmt->texCoord, 8);
  std::memcpy(geo.fields.data() + kGeometryTexCoordFracs, fmt->texCoordFrac, 8);
  // Without the mesh plug-in the geometry carries the record as constructed:
  // a zero layer would put every atomic of the image on the sky layer.
  TULM::Framework::MeshPluginGeometryData constructed{};
  TULM::Framework::MeshPlugin_ConstructGeometryData(constructed);
  const TULM::Framework::MeshPluginGeometryData* data =
      TULM::Framework::giMeshPluginGeometryDataOffset > 0
          ? _zwPluginData<TULM::Framework::MeshPluginGeometryData>(g, TULM::Framework::giMeshPluginGeometryDataOffset)
          : &constructed;
  // The model's flags are added to those of the geometry and cut to 16 bits before the shift.
  // Flags 0x0001 and 0x0004 with layer 2 give 0x00050200.
  Put32(&geo.fields, kGeometryPluginFlags,
        std::uint32_t{static_cast<std::uint16_t>(data->uiFlags | model.meshFlags)} << 16 | std::uint32_t{data->uiLayer} << 8);
  Put32(&geo.fields, kGeometryPriority, data->uiPriority);
  geo.pointers.push_back({kGeometryChipData, chipRecord});
  // The skin and morph records are optional and get no pointer when absent. They are pushed before
  // the geometry, whose own index is taken only after them.
  if (!skinChunk.empty()) {
    geo.pointers.push_back({kGeometrySkin, static_cast<std::uint32_t>(desc.records.size())});
    desc.records.push_back(MeshImageRecordDesc{kRecordSkin, std::move(skinChunk), {}});
  }
  const TULM::Framework::SerializedMorphDataPtr* morph = TULM::Framework::MorphTargetDataPlugin_GetData(g);
  if (morph != nullptr && morph->pSerializedMorphData != nullptr) {
    const std::vector<std::uint8_t> payload = TULM::Framework::WriteMorphTargetData(*morph, 0);
    // The payload is padded with zeros to a multiple of four and its true length is stored apart:
    // 10 bytes take 12, and the length field says 10.
    MeshImageRecordDesc r{kRecordMorph, std::vector<std::uint8_t>(kMorphPayload + (payload.size() + 3) / 4 * 4), {}};
    Put32(&r.fields, kMorphPayloadBytes, static_cast<std::uint32_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), r.fields.begin() + kMorphPayload);
    geo.pointers.push_back({kGeometryMorph, static_cast<std::uint32_t>(desc.records.size())});
    desc.records.push_back(std::move(r));
  }
  Put32(&geo.fields, kGeometryBufferFlags, vb->flags);
  Put32(&geo.fields, kGeometryAttrCount, vb->numAttrArrays);
  Put32(&geo.fields, kGeometryMeshCount, header->numMeshes);
  Put32(&geo.fields, kGeometryMeshFlags, header->flags);
  // One cursor runs through the attribute entries and straight on into the mesh entries. With 3
  // arrays the first mesh entry lies at kGeometryEntries + 3 * kAttrBytes, so the first loop must
  // advance it even if its body changes.
  std::uint32_t at = kGeometryEntries;
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k, at += kAttrBytes) {
    // Array and list offsets count from the start of the chip record's bytes, not from the
    // geometry record.
    Put32(&geo.fields, at + kAttrOffset, arrayAt[k]);
    Put32(&geo.fields, at + kAttrSize, arrayBytes[k]);
    geo.fields[at + kAttrNumber] = attrs[k].attr;
    geo.fields[at + kAttrStride] = attrs[k].stride;
    geo.fields[at + kAttrIndexType] = attrs[k].indexType;
  }
  for (std::uint32_t m = 0; m < header->numMeshes; ++m, at += kMeshBytes) {
    // A mesh refers to its material by address; the search turns that address into the number of
    // the material's record.
    for (std::int32_t k = 0; k < g->matList.numMaterials; ++k)
      if (g->matList.materials[k] == meshes[m].material)
        geo.pointers.push_back({at + kMeshMaterial, firstMaterial + static_cast<std::uint32_t>(k)});
    Put32(&geo.fields, at + kMeshIndices, meshes[m].numIndices);
    Put32(&geo.fields, at + kMeshListOffset, listAt[m]);
    Put32(&geo.fields, at + kMeshListSize, listBytes[m]);
  }
  // vb, attrs and lists all point into this entry, so it can be freed only after the two loops
  // above have read them.
  ZwResourcesFreeResEntry(entry);
  const std::uint32_t geometryRecord = static_cast<std::uint32_t>(desc.records.size());
  desc.records.push_back(std::move(geo));
  MeshImageRecordDesc atomic{kRecordAtomic, std::vector<std::uint8_t>(kAtomicBytes), {}};
  atomic.pointers = {{kAtomicFrame, 0}, {kAtomicGeometry, geometryRecord}};
  Put32(&atomic.fields, kAtomicFlags, zpATOMICCOLLISIONTEST | zpATOMICRENDER);
  const std::uint32_t atomicRecord = static_cast<std::uint32_t>(desc.records.size());
  desc.records.push_back(std::move(atomic));
  // Sized for the fixed part and a single atomic pointer. A second atomic would need four more
  // bytes here as well as a larger count below.
  MeshImageRecordDesc clump{kRecordClump, std::vector<std::uint8_t>(kClumpAtomics + 4), {}};
  clump.pointers = {{kClumpFrame, 0}, {kClumpAtomics, atomicRecord}};
  AddHierarchy(model, &desc);
  // A table's pointer is added only when the table was pushed, so the index -1 never reaches the
  // image.
  if (tintRecord >= 0) clump.pointers.push_back({kClumpTintTable, static_cast<std::uint32_t>(tintRecord)});
  if (swapRecord >= 0) clump.pointers.push_back({kClumpSwapTable, static_cast<std::uint32_t>(swapRecord)});
  Put32(&clump.fields, kClumpAtomicCount, 1);
  desc.clump = static_cast<std::int32_t>(desc.records.size());
  desc.records.push_back(std::move(clump));
  *out = WriteMeshImage(desc);
  return true;
}

}  // namespace writers
