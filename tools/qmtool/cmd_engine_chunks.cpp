// qmtool engine-chunks: walks an engine binary chunk stream and prints every
// chunk's id, size, version, build and stamp, nested where chunks nest; stops
// with a message at the first header that does not fit its container. The
// console's native skin chunk (the struct chunk of platform 6 inside a skin
// extension), the game material data with its shader's payload and the
// light-map flags, the mesh plug-in's records and the morph-target data are
// decoded field by field.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "engine/driver/dl_skin_native.h"
#include "framework/core/graphics/shader_format.h"
#include "framework/core/graphics/mesh_plugin_format.h"
#include "framework/core/graphics/morph_target.h"
#include "qmtool/command.h"

namespace {

constexpr const char* kCmd = "engine-chunks";
// A header is three little-endian words: id, payload size and stamp. The size leaves out these 12
// bytes, so a chunk of size 16 takes 28 bytes of the stream.
constexpr std::uint32_t kHeader = 12;
// Walk calls itself once for each level, so this bounds its stack. The top level is depth 0 and
// the deepest list walked is depth 63.
constexpr int kMaxDepth = 64;

using Bytes = std::vector<std::uint8_t>;

// Putting the value together byte by byte makes it independent of the host's byte order and of p's
// alignment. The caller must have checked that four bytes are there. Bytes 01 02 00 00 give
// 0x0201, or 513.
std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The name is for printing only: an id without one gives null, and Walk then leaves the brackets
// out. Which payloads are searched for nested chunks is decided in Walk, not here.
const char* KnownName(std::uint32_t type) {
  switch (type) {
    case zwID_STRUCT: return "struct";
    case zwID_EXTENSION: return "extension";
    case zwID_TEXTURENATIVE: return "native texture";
    case zwID_TEXDICTIONARY: return "texture dictionary";
    case 0x1B: return "animation";
    case 0x2B: return "UV animation dictionary";
    case 0x116: return "skin";
    case 0x11F: return "user data";
    case 0x122: return "delta morph";
    case 0x135: return "UV animation";
    case TULM::kTULMMaterialPluginID: return "game material data";
    case 0xC320: return "instanced marker";
    case 0xC32D: return "light-map flags";
    case 0xC316: return "mesh plug-in";
    case 0xC392: return "morph-target data";
    default: return nullptr;
  }
}

// True when [begin, end) is exactly a sequence of chunks with accepted versions.
bool TilesAsChunks(const Bytes& data, std::size_t begin, std::size_t end) {
  // An empty or very short payload counts as plain data. Without this test an empty range would
  // pass as a sequence of no chunks.
  if (end - begin < kHeader) return false;
  std::size_t at = begin;
  while (at < end) {
    if (end - at < kHeader) return false;
    const std::uint32_t length = LoadLE32(&data[at + 4]);
    std::uint32_t version, build;
    _zwStreamUnpackStamp(LoadLE32(&data[at + 8]), &version, &build);
    // The size is compared with the bytes left instead of being added to the offset, so a huge
    // value cannot wrap, and `at` can reach `end` but never pass it. A 40-byte payload tiles if
    // its first chunk has size 16 (28 bytes) and its second size 0 (12 bytes).
    if (!_zwStreamVersionAccepted(version) || length > end - at - kHeader) return false;
    at += kHeader + length;
  }
  return true;
}

std::uint32_t LoadLE16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8; }

// The bits go through memcpy because reading the integer through a float pointer would break the
// language's aliasing rules.
float LoadLEFloat(const std::uint8_t* p) {
  const std::uint32_t bits = LoadLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The big-endian counterpart of LoadLEFloat, needed for the native skin's matrices: bytes 3F 80 00
// 00 give 1.0.
float LoadBE32Float(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                             static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Bytes of the split-data stream at `at`, or 0 when it does not fit [at, end).
std::size_t SplitBytes(const Bytes& data, std::size_t at, std::size_t end, std::uint32_t numBones) {
  // Zero can stand for "does not fit" because a split-data stream that fits has at least its
  // 12-byte header.
  if (end - at < 12) return 0;
  const std::uint32_t meshes = LoadLE32(&data[at + 4]), runs = LoadLE32(&data[at + 8]);
  // The sum is made in 64 bits so that large counts cannot wrap and seem to fit. With 20 bones, 2
  // meshes and 5 runs it is 12 + 20 + 4 + 10 = 46 bytes; with no meshes only the header counts,
  // whatever the number of runs.
  const std::uint64_t bytes = 12 + (meshes != 0 ? numBones + 2ull * meshes + 2ull * runs : 0);
  return bytes <= end - at ? static_cast<std::size_t>(bytes) : 0;
}

// Walk prints each header, goes into payloads that hold chunks and then hands known payloads to
// the decoders. A decoder gets the payload's range and a print depth, and returns false only
// through Fail, which ends the walk at every level above. The data are held by reference and must
// outlive the walker.
struct Walker {
  const Bytes& data;
  std::size_t chunks = 0;
  std::uint32_t owner = 0;  // the geometry (0x0F) or clump (0x10) chunk being walked

  // Walks the chunks of [begin, end); false at the first that does not fit.
  bool Walk(std::size_t begin, std::size_t end, int depth, std::uint32_t parent) {
    std::size_t at = begin;
    while (at < end) {
      if (end - at < kHeader) {
        std::printf("%*s0x%08zX  %zu trailing bytes, too few for a chunk header\n", depth * 2, "", at, end - at);
        return Fail("truncated chunk header at offset 0x%zX", at);
      }
      // Sizes, stamps and ids are read little-endian at this level; some payloads hold big-endian
      // fields, which their decoders handle themselves.
      const std::uint32_t type = LoadLE32(&data[at]);
      const std::uint32_t length = LoadLE32(&data[at + 4]);
      const std::uint32_t stamp = LoadLE32(&data[at + 8]);
      std::uint32_t version, build;
      _zwStreamUnpackStamp(stamp, &version, &build);
      const char* name = KnownName(type);
      std::printf("%*s0x%08zX  id 0x%08X%s%s%s  size %u  version 0x%05X  build 0x%04X  stamp 0x%08X%s\n",
                  depth * 2, "", at, type, name ? " (" : "", name ? name : "", name ? ")" : "", length, version,
                  build, stamp, _zwStreamVersionAccepted(version) ? "" : "  [version not accepted]");
      // Printing and counting come before the size check, so a chunk that overruns its container
      // is still listed and included in the total.
      ++chunks;
      const std::size_t payload = at + kHeader;
      // The header check above guarantees that payload is not past end, so the subtraction cannot
      // wrap. All later reads of this payload rely on this test.
      if (length > end - payload) {
        return Fail("chunk 0x%X at offset 0x%zX claims %u bytes, only %zu remain%s", type, at, length,
                    end - payload, depth > 0 ? " in its container" : "");
      }
      const std::size_t next = payload + length;
      // Struct and game material payloads are raw fields and are never tried as containers, since
      // their bytes might happen to tile. For other ids a payload nests if the id is known to be
      // complex, if it is an extension, or if its bytes divide exactly into chunks.
      const bool nests = type != zwID_STRUCT && type != TULM::kTULMMaterialPluginID &&
                         (ChunkIsComplex(type) || type == zwID_EXTENSION || TilesAsChunks(data, payload, next));
      if (nests && length > 0) {
        if (depth + 1 >= kMaxDepth) return Fail("chunks nest deeper than %d levels", kMaxDepth);
        // The enclosing owner is kept and put back after the nested walk, also when that walk
        // fails. A geometry inside a clump thus sets 0x0F for its own extension, and the clump's
        // later extension sees 0x10 again.
        const std::uint32_t outer = owner;
        if (type == 0x0F || type == 0x10) owner = type;
        const bool walked = Walk(payload, next, depth + 1, type);
        owner = outer;
        if (!walked) return false;
      }
      // Outside an extension the same id is listed but not decoded. The record's layout depends on
      // `owner`, so this must run while the owner of the enclosing chunks is still set.
      if (type == 0xC316 && parent == zwID_EXTENSION && !MeshPluginChunk(payload, next, depth + 1))
        return false;
      if (type == 0xC392 && parent == zwID_EXTENSION && !MorphTargetData(payload, next, depth + 1)) return false;
      // The length test must stand first: it covers the platform word read here and the count
      // bytes that NativeSkin reads without a check of its own. Structs of another platform are
      // only listed.
      if (type == zwID_STRUCT && parent == 0x116 && length >= zpSKINNATIVEHEADERBYTES &&
          LoadLE32(&data[payload]) == zpSKINNATIVEPLATFORM && !NativeSkin(payload, next, depth + 1))
        return false;
      if (type == TULM::kTULMMaterialPluginID && !MaterialData(payload, next, depth + 1)) return false;
      // The flags sit in a chunk nested in another of the same id, so only the inner one, with
      // exactly four bytes, is decoded: a 16-bit reserved word, then the 16-bit flags.
      if (type == 0xC32D && parent == 0xC32D && length == 4)
        std::printf("%*sreserved %u\n%*sflags 0x%04X\n", (depth + 1) * 2, "", LoadLE16(&data[payload]),
                    (depth + 1) * 2, "", LoadLE16(&data[payload + 2]));
      at = next;
    }
    return true;
  }

  // A texture reference: its hash and name marker, the name when marked.
  struct Texture {
    std::uint32_t hash;
    bool named;
  };

  // The game material chunk's header and its shader's payload.
  bool MaterialData(std::size_t at, std::size_t end, int depth) {
    const int d = depth * 2;
    if (end - at < TULM::kMaterialHeaderV1) {
      std::printf("%*s%zu bytes, shorter than a header: skipped by the reader\n", d, "", end - at);
      return true;
    }
    const std::uint32_t version = LoadLE16(&data[at]);
    std::printf("%*sversion %u\n", d, "", version);
    if (version != 1 && version != 2) return true;
    const std::size_t header = version == 1 ? TULM::kMaterialHeaderV1 : TULM::kMaterialHeaderV2;
    // The flag byte at offset 7 tells whether an extra block follows the header. The block's
    // contents are not printed, but its size must be added both to the length check and to the
    // start of the shader payload.
    const bool extra = end - at >= 8 && (data[at + 7] & TULM::kMaterialExtraBlock) != 0;
    if (end - at < header + (extra ? TULM::kMaterialExtraBlockBytes : 0)) {
      std::printf("%*sheader cut short: skipped by the reader\n", d, "");
      return true;
    }
    const std::uint32_t kind = LoadLE32(&data[at + 12]);
    std::printf("%*suiFlags 0x%04X\n%*suiAlphaTestRef %u\n%*suiCullingMode %u\n%*sextraFlags 0x%02X\n"
                "%*suiHashCode 0x%08X\n%*sshader 0x%08X\n",
                d, "", LoadLE16(&data[at + 2]), d, "", data[at + 4], d, "", data[at + 5], d, "", data[at + 7], d, "",
                LoadLE32(&data[at + 8]), d, "", kind);
    if (version == 2) std::printf("%*suiID %u\n", d, "", LoadLE32(&data[at + 16]));
    std::size_t p = at + header + (extra ? TULM::kMaterialExtraBlockBytes : 0);
    std::vector<Texture> textures;
    // p is captured by reference, so the test measures from wherever decoding has got to. Each
    // read must be preceded by it and p may only advance by what it granted; otherwise end - p
    // would wrap to a huge value.
    auto need = [&](std::size_t bytes) { return end - p >= bytes; };
    switch (kind) {
      case 0: return true;
      case TULM::kShaderKindDefault:
        if (!need(TULM::kShaderDefaultBytes)) return Fail("default shader: payload cut short");
        std::printf("%*sm_uiVersion %u\n%*sm_uiFlags 0x%02X\n%*sm_uiBlendMode %u\n", d, "", LoadLE16(&data[p]), d,
                    "", data[p + 2], d, "", data[p + 3]);
        // The fixed payload gives only a hash and a marker for each texture. They are collected
        // here because the names come after the whole fixed part, in the same order.
        textures.push_back({LoadLE32(&data[p + 8]), LoadLE32(&data[p + 4]) != 0});
        p += TULM::kShaderDefaultBytes;
        break;
      case TULM::kShaderKindMultipass: {
        if (!need(TULM::kShaderMultipassHeader)) return Fail("multipass shader: payload cut short");
        const std::uint32_t passes = data[p + 3];
        std::printf("%*sm_uiVersion %u\n%*sm_uiFinalBlendMode %u\n%*sm_uiPassCount %u\n", d, "", LoadLE16(&data[p]),
                    d, "", data[p + 2], d, "", passes);
        p += TULM::kShaderMultipassHeader;
        // The limit is tested before the loop, so a wrong count is refused as such and not as a
        // cut-short pass.
        if (passes > TULM::kShaderMultipassMaxPasses) return Fail("multipass shader: more than four passes");
        for (std::uint32_t i = 0; i < passes; ++i, p += TULM::kShaderMultipassPass) {
          if (!need(TULM::kShaderMultipassPass)) return Fail("multipass shader: pass %u cut short", i);
          std::printf("%*spass %u flags 0x%02X blend %u alpha %u coordSet %u scale %g %g\n", d, "", i, data[p],
                      data[p + 1], data[p + 2], data[p + 3], LoadLEFloat(&data[p + 12]), LoadLEFloat(&data[p + 16]));
          textures.push_back({LoadLE32(&data[p + 4]), LoadLE32(&data[p + 8]) != 0});
        }
        break;
      }
      case TULM::kShaderKindReflection:
        if (!need(TULM::kShaderReflectionBytes)) return Fail("reflection shader: payload cut short");
        std::printf("%*sm_version %u\n%*sm_flags 0x%02X\n%*sm_nPasses %u\n", d, "", LoadLE16(&data[p]), d, "",
                    data[p + 2], d, "", data[p + 3]);
        for (std::uint32_t i = 0; i < TULM::kShaderReflectionPasses; ++i) {
          // Passes are 16 bytes each after a 4-byte head, so pass 1 starts at byte 20: flags,
          // alpha, texture hash, name marker.
          const std::size_t q = p + 4 + 16 * i;
          std::printf("%*spass %u flags 0x%08X alpha %g\n", d, "", i, LoadLE32(&data[q]), LoadLEFloat(&data[q + 4]));
          textures.push_back({LoadLE32(&data[q + 8]), LoadLE32(&data[q + 12]) != 0});
        }
        // One more texture, belonging to no pass, is added last; its name, if marked, therefore
        // follows those of the passes.
        textures.push_back({LoadLE32(&data[p + 52]), LoadLE32(&data[p + 56]) != 0});
        std::printf("%*sm_scrollSpeedScale %g\n", d, "", LoadLEFloat(&data[p + 60]));
        p += TULM::kShaderReflectionBytes;
        break;
      case TULM::kShaderKindWater:
        if (!need(TULM::kShaderWaterBytes)) return Fail("water shader: payload cut short");
        std::printf("%*sm_uiVersion %u\n", d, "", LoadLE16(&data[p]));
        for (std::uint32_t i = 0; i < TULM::kShaderWaterPasses; ++i) {
          // Water passes take 24 bytes, since two scale floats follow the texture's hash and
          // marker; pass 1 starts at byte 28.
          const std::size_t q = p + 4 + 24 * i;
          std::printf("%*spass %u flags 0x%08X alpha %g scale %g %g\n", d, "", i, LoadLE32(&data[q]),
                      LoadLEFloat(&data[q + 4]), LoadLEFloat(&data[q + 16]), LoadLEFloat(&data[q + 20]));
          textures.push_back({LoadLE32(&data[q + 8]), LoadLE32(&data[q + 12]) != 0});
        }
        std::printf("%*sm_bump", d, "");
        for (std::uint32_t i = 0; i < TULM::kShaderWaterBumpFloats; ++i)
          std::printf(" %g", LoadLEFloat(&data[p + 52 + 4 * i]));
        std::printf("\n");
        p += TULM::kShaderWaterBytes;
        break;
      default:
        return Fail("game material data: unknown shader kind 0x%08X", kind);
    }
    // Only marked textures have a name field in the stream, so p moves for those alone. If
    // textures 0 and 2 of three are marked, two names follow and the second belongs to texture 2.
    for (std::size_t i = 0; i < textures.size(); ++i) {
      if (!textures[i].named) {
        std::printf("%*stexture %zu hash 0x%08X\n", d, "", i, textures[i].hash);
        continue;
      }
      if (!need(TULM::kShaderTextureName)) return Fail("shader: the name of texture %zu is cut short", i);
      // The buffer has one byte more than the field and starts zeroed, so a name that fills the
      // whole field still ends in a zero.
      char name[TULM::kShaderTextureName + 1] = {};
      std::memcpy(name, &data[p], TULM::kShaderTextureName);
      std::printf("%*stexture %zu name \"%s\"\n", d, "", i, name);
      p += TULM::kShaderTextureName;
    }
    // Leftover bytes are reported without failing, as Walk continues from the chunk's own end and
    // not from p.
    if (p != end) std::printf("%*s%zu bytes after the shader payload\n", d, "", end - p);
    return true;
  }

  // The mesh plug-in's geometry or clump record, by the chunk that holds it.
  bool MeshPluginChunk(std::size_t at, std::size_t end, int depth) {
    namespace mc = TULM::Framework::MeshChunk;
    const int d = depth * 2;
    const std::size_t n = end - at;
    // The same chunk id carries two layouts, told apart by the nearest enclosing geometry or
    // clump. With neither around it the payload is left undecoded.
    if (owner == 0x0F) {
      // A first word other than the current version marks the older record, which has no version
      // field: priority in byte 1 and big-endian flags in bytes 2 and 3, so 12 34 there prints as
      // 0x1234. The newer record's flags are little-endian.
      if (n >= 4 && LoadLE32(&data[at]) != mc::kGeometryVersion) {
        std::printf("%*solder record: priority %u flags 0x%04X\n", d, "", data[at + 1],
                    data[at + 3] + 256u * data[at + 2]);
        return true;
      }
      if (n < mc::kGeometryBytes) return Fail("mesh plug-in geometry record: %zu bytes, 12 needed", n);
      const std::uint8_t info = data[at + mc::kGeometryStreamInfoAt];
      std::printf("%*sversion 1 flags 0x%04X priority %u stream info 0x%02X\n", d, "",
                  data[at + mc::kGeometryFlagsAt] | data[at + mc::kGeometryFlagsAt + 1] << 8u,
                  data[at + mc::kGeometryPriorityAt], info);
      // The box is only checked for room; its values are not printed.
      if ((info & mc::kGeometryHasBox) != 0 && n < mc::kGeometryBytes + mc::kGeometryBoxBytes)
        return Fail("mesh plug-in geometry record: the box runs past the chunk");
      return true;
    }
    if (owner != 0x10) return true;
    if (n < mc::kClumpHeaderBytes) return Fail("mesh plug-in clump record: %zu bytes, 5 needed", n);
    const std::int32_t version = static_cast<std::int32_t>(LoadLE32(&data[at]));
    const std::uint8_t flags = data[at + 4];
    std::printf("%*sversion %d flags 0x%02X\n", d, "", version, flags);
    std::size_t p = at + mc::kClumpHeaderBytes;
    // The tables are optional and come in this order, tint before swap. A table whose flag is
    // clear takes no bytes, so p must stay where it is.
    for (const char* table : {"tint", "swap"}) {
      const bool tint = table[0] == 't';
      if ((flags & (tint ? mc::kClumpTintTable : mc::kClumpSwapTable)) == 0) continue;
      if (end - p < mc::kClumpCountsBytes)
        return Fail("mesh plug-in clump record: %s counts past the chunk", table);
      const std::uint8_t counts[3] = {data[p], data[p + 1], data[p + 2]};
      p += mc::kClumpCountsBytes;
      // The three counts come first and the entries of all groups follow without gaps. Counts 2,
      // 0, 1 mean three entries, for groups 0, 0 and 2. p advances with each entry across the
      // groups.
      for (int g = 0; g < 3; ++g)
        for (std::uint32_t i = 0; i < counts[g]; ++i, p += mc::kClumpEntryBytes) {
          if (end - p < mc::kClumpEntryBytes)
            return Fail("mesh plug-in clump record: %s entries past the chunk", table);
          if (tint)
            std::printf("%*stint group %d key 0x%08X rgba %u %u %u %u\n", d, "", g, LoadLE32(&data[p]),
                        data[p + 4], data[p + 5], data[p + 6], data[p + 7]);
          else
            std::printf("%*sswap group %d key 0x%08X texture 0x%08X\n", d, "", g, LoadLE32(&data[p]),
                        LoadLE32(&data[p + 4]));
        }
    }
    return true;
  }

  // The morph-target record and data, refused with the reader's message.
  bool MorphTargetData(std::size_t at, std::size_t end, int depth) {
    using namespace TULM::Framework;
    const int d = depth * 2;
    SerializedMorphDataPtr record;
    std::string message;
    // The reader's message is passed as an argument and not as the format, so a percent sign in it
    // is printed as it stands.
    if (!ReadMorphTargetData(&data[at], end - at, -1, &record, &message)) return Fail("%s", message.c_str());
    std::printf("%*sversion %d\n%*spresent %d\n", d, "", record.version, d, "",
                record.pSerializedMorphData != nullptr ? 1 : 0);
    const SerializedMorphData* m = record.pSerializedMorphData;
    if (m == nullptr) return true;
    std::printf("%*sm_numDMorphTargets %d\n%*sm_numVertices %d\n%*sm_numTexCoords %d\n%*sm_numParts %d\n"
                "%*sm_totalDMorphTargetGeometries %d\n%*sm_numXenonBinaries %d\n%*sm_padSize %d %d\n",
                d, "", m->m_numDMorphTargets, d, "", m->m_numVertices, d, "", m->m_numTexCoords, d, "",
                m->m_numParts, d, "", m->m_totalDMorphTargetGeometries, d, "", m->m_numXenonBinaries, d, "",
                m->m_padSize[0], m->m_padSize[1]);
    // A missing hash array makes the count zero, so the loop does not touch a null pointer. The
    // other optional arrays below are guarded in the same way.
    const std::int32_t targets = m->m_pMorphTargetHash != nullptr ? m->m_numDMorphTargets : 0;
    for (std::int32_t k = 0; k < targets; ++k)
      std::printf("%*smorph target %d key 0x%08X\n", d, "", k, m->m_pMorphTargetHash[k]);
    for (std::int32_t k = 0; m->m_ppPartInfo != nullptr && k < m->m_numParts; ++k) {
      const PartInfo* p = m->m_ppPartInfo[k];
      if (p == nullptr) {
        std::printf("%*spart %d none\n", d, "", k);
        continue;
      }
      std::printf("%*spart %d m_numVertices %u m_numMorphs %u m_state %u\n", d, "", k, p->m_numVertices,
                  p->m_numMorphs, p->m_state);
      for (std::uint32_t j = 0; p->m_pMorphIndices != nullptr && j < p->m_numMorphs; ++j)
        std::printf("%*s  morph index %u: %u\n", d, "", j, p->m_pMorphIndices[j]);
      for (std::uint32_t v = 0; p->m_pVertexIndices != nullptr && v < p->m_numVertices; ++v) {
        const std::uint32_t count = p->m_pVertexMorphsCount != nullptr ? p->m_pVertexMorphsCount[v] : 0;
        std::printf("%*s  vertex %u: geometry vertex %d, %u morph entries\n", d, "", v, p->m_pVertexIndices[v], count);
        for (std::uint32_t e = 0; p->m_ppVertexMorphsVertex != nullptr && e < count; ++e) {
          const MorphVertex& mv = p->m_ppVertexMorphsVertex[v][e];
          std::printf("%*s    entry %u: morphIndex %u vertexIndex %u vertex %g %g %g normal %g %g %g\n", d, "", e,
                      mv.morphIndex, mv.vertexIndex, mv.vertex[0], mv.vertex[1], mv.vertex[2], mv.normal[0],
                      mv.normal[1], mv.normal[2]);
        }
      }
    }
    // The base vertices are listed only when there is at least one morph target. Positions and
    // normals are flat arrays of three floats per vertex, so vertex 2 uses elements 6, 7 and 8.
    for (std::int32_t v = 0; v < m->m_numVertices && m->m_numDMorphTargets >= 1; ++v) {
      std::printf("%*svertex %d", d, "", v);
      if (m->m_pOriginalVertices != nullptr)
        std::printf(" position %g %g %g", m->m_pOriginalVertices[3 * v], m->m_pOriginalVertices[3 * v + 1],
                    m->m_pOriginalVertices[3 * v + 2]);
      if (m->m_pOriginalNormals != nullptr)
        std::printf(" normal %g %g %g", m->m_pOriginalNormals[3 * v], m->m_pOriginalNormals[3 * v + 1],
                    m->m_pOriginalNormals[3 * v + 2]);
      if (m->m_pRVLIndexMapping != nullptr) std::printf(" compressed index %d", m->m_pRVLIndexMapping[v]);
      std::printf("\n");
    }
    // The data handed back by the reader are released here, on the one path where they are not
    // null. A new return above this line would have to release them too.
    delete m;
    return true;
  }

  // The native skin's fields; the vertex count (the geometry's) is the one
  // the chunk's size leaves room for.
  bool NativeSkin(std::size_t at, std::size_t end, int depth) {
    const int d = depth * 2;
    const std::uint32_t bones = data[at + 4], used = data[at + 5], weights = data[at + 6];
    std::printf("%*splatform %u\n%*snumBones %u\n%*snumUsedBones %u\n%*smaxWeights %u\n", d, "",
                LoadLE32(&data[at]), d, "", bones, d, "", used, d, "", weights);
    std::size_t p = at + zpSKINNATIVEHEADERBYTES;
    const std::size_t fixed = used + std::size_t{zpSKINNATIVEMATRIXBYTES} * bones;
    if (end - p < fixed) return Fail("native skin: used bones and matrices run past the chunk");
    // Each vertex has one index byte and one weight byte per influence, so four weights make 8
    // bytes. With fewer than two weights no vertex data are stored.
    const std::size_t perVertex = weights >= 2 ? 2u * weights : 0;
    std::size_t vertices = 0;
    bool found = false;
    // Of the counts that fit, the largest: split data are short.
    for (std::size_t v = 0; p + fixed + v * perVertex <= end; ++v) {
      const std::size_t split = p + fixed + v * perVertex;
      const std::size_t bytes = SplitBytes(data, split, end, bones);
      if (bytes != 0 && split + bytes == end) {
        vertices = v;
        found = true;
      }
      // Without vertex data the offset never changes, so one try decides; going on would loop
      // forever.
      if (perVertex == 0) break;
    }
    if (!found) return Fail("native skin: the chunk's size fits no vertex count");
    for (std::uint32_t i = 0; i < used; ++i) std::printf("%*susedBone %u %u\n", d, "", i, data[p + i]);
    p += used;
    if (perVertex != 0) {
      std::printf("%*svertices %zu (from the chunk's size)\n", d, "", vertices);
      // Indices and weights are two separate blocks, not interleaved: with four weights, vertex 2
      // has bytes 8 to 11 of each.
      const std::size_t weightAt = p + vertices * weights;
      for (std::size_t v = 0; v < vertices; ++v) {
        std::printf("%*svertex %zu bones", d, "", v);
        for (std::uint32_t k = 0; k < weights; ++k) std::printf(" %u", data[p + v * weights + k]);
        std::printf(" weights");
        for (std::uint32_t k = 0; k < weights; ++k) std::printf(" %u", data[weightAt + v * weights + k]);
        std::printf("\n");
      }
      p += 2 * vertices * weights;
    }
    // The matrices are big-endian floats, while the split header that follows them is
    // little-endian.
    for (std::uint32_t b = 0; b < bones; ++b, p += zpSKINNATIVEMATRIXBYTES) {
      std::printf("%*sinvBoneToSkinMat %u", d, "", b);
      for (int i = 0; i < 16; ++i) std::printf(" %g", LoadBE32Float(&data[p + 4 * i]));
      std::printf("\n");
    }
    std::printf("%*sboneLimit %d\n%*snumMeshes %u\n%*snumRLE %u\n", d, "", static_cast<std::int32_t>(LoadLE32(&data[p])),
                d, "", LoadLE32(&data[p + 4]), d, "", LoadLE32(&data[p + 8]));
    // The search accepted only a split stream ending at `end`, so the rest of the chunk is its
    // data and can be printed byte by byte.
    for (std::size_t i = p + 12; i < end; ++i) std::printf("%*ssplit byte %zu %u\n", d, "", i - p - 12, data[i]);
    return true;
  }

  // The attribute lets the compiler check the arguments against the format; the format is
  // parameter 2 because the hidden `this` is the first. Standard output is flushed first so that
  // the listing up to the failure appears before the message.
  bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    std::fflush(stdout);
    char message[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    qmtool::Fail(kCmd, "%s", message);
    return false;
  }
};

int Run(int argc, char** argv) {
  if (argc != 2) return qmtool::Fail(kCmd, "usage: qmtool engine-chunks FILE");
  Bytes data;
  if (!qmtool::ReadFile(kCmd, argv[1], &data)) return 1;

  // The stream's top level has no container, so parent 0 is passed, which matches none of the
  // parent tests in Walk.
  Walker walker{data};
  const bool ok = walker.Walk(0, data.size(), 0, 0);
  // The total is printed after a failure too, and then counts the chunks reached, including the
  // one that failed.
  std::printf("%zu chunk%s in %zu bytes\n", walker.chunks, walker.chunks == 1 ? "" : "s", data.size());
  return ok ? 0 : 1;
}

const qmtool::Command command{kCmd, "FILE", "list the chunks of an engine binary stream", &Run};

}  // namespace
