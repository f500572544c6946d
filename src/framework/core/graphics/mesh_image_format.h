#pragma once
// Layout of mesh images (resources of type "TULM_MESH"), shared by the
// loader and the writer of tools/ (docs/formats/mesh_image.md): a 16-byte
// big-endian header, the body of records, and the patch table that lists
// the body's pointer words.
#include <cstdint>

namespace TULM::MeshImage {

inline constexpr std::uint32_t kSignature = 0xE9B66DEC;
inline constexpr std::uint32_t kHeaderBytes = 16;
inline constexpr std::uint32_t kSignatureAt = 0;
inline constexpr std::uint32_t kPatchTableAt = 4;  // from the image start
inline constexpr std::uint32_t kDictionaryAt = 8;  // from the body start, kNone for none
inline constexpr std::uint32_t kClumpAt = 12;      // from the body start, kNone for none
inline constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Patch-table entries by their first byte b: 0-239 a delta of b; 240-251 a
// delta of 240 (b - 239) plus the next byte; 252, 253 and 254 a delta in the
// next 2, 3 or 4 bytes, little-endian; 255 ends the table.
inline constexpr std::uint8_t kDeltaByteMax = 239;
inline constexpr std::uint8_t kDeltaPairFirst = 240;
inline constexpr std::uint8_t kDeltaPairLast = 251;
inline constexpr std::uint32_t kDeltaPairStep = 240;
inline constexpr std::uint8_t kDelta16 = 252;
inline constexpr std::uint8_t kDelta24 = 253;
inline constexpr std::uint8_t kDelta32 = 254;
inline constexpr std::uint8_t kEnd = 255;

// The body: records one after another, each on a 4-byte boundary, each a
// big-endian kind and byte size (the eight header bytes included, a
// multiple of 4) followed by its fields. Pointers are body offsets of
// records, in words the patch table lists.
inline constexpr std::uint32_t kRecordHeaderBytes = 8;
enum RecordKind : std::uint32_t {
  kRecordClump = 1,
  kRecordFrame = 2,
  kRecordAtomic = 3,
  kRecordGeometry = 4,
  kRecordMaterial = 5,
  kRecordShader = 6,
  kRecordSkin = 7,
  kRecordMorph = 8,
  kRecordChipData = 9,  // display lists and vertex arrays, on 32-byte body offsets
  kRecordUVDictionary = 10,
  kRecordUVAnimation = 11,
  kRecordTintTable = 12,
  kRecordSwapTable = 13,
  kRecordTexture = 14,  // a texture with its texels in the chip's layout, fields on a 32-byte body offset
  kRecordHierarchy = 15,  // an animation hierarchy over bone frames
  kRecordKinds = 16,  // kinds are below this
};
inline constexpr std::uint32_t kChipDataAlignment = 32;
// Records whose fields the chip reads where they lie start them on a
// 32-byte body offset; the writer grows the record before them.
constexpr bool FieldsOn32Bytes(std::uint32_t kind) { return kind == kRecordChipData || kind == kRecordTexture; }

// Field offsets of the records the loader builds, from the end of the record
// header. Pointers are marked (P); counts decide the size of each record.

// Clump: the root frame (P), the atomic count, the mesh-plug-in clump flags,
// the tint table (P, null for none), the swap table (P, null for none), then
// one atomic pointer (P) per atomic.
inline constexpr std::uint32_t kClumpFrame = 0;
inline constexpr std::uint32_t kClumpAtomicCount = 4;
inline constexpr std::uint32_t kClumpFlags = 8;
inline constexpr std::uint32_t kClumpTintTable = 12;
inline constexpr std::uint32_t kClumpSwapTable = 16;
inline constexpr std::uint32_t kClumpAtomics = 20;
// The clump flags an image stores: forced sorted alpha (0x02) and an
// explicitly set tint (0x10); the table flags follow the table pointers.
inline constexpr std::uint32_t kClumpFlagsStored = 0x12;

// Frame: the parent frame (P, null for the root; a parent comes before its
// children), the modelling matrix as 12 floats: right, up, at, pos, then the
// frame's name (32 bytes, zero-ended; empty for none), which a bone's frame
// carries for the animation views.
inline constexpr std::uint32_t kFrameParent = 0;
inline constexpr std::uint32_t kFrameMatrix = 4;
inline constexpr std::uint32_t kFrameName = 52;
inline constexpr std::uint32_t kFrameNameBytes = 32;
inline constexpr std::uint32_t kFrameBytes = 84;

// Atomic: its frame (P), its geometry (P), the atomic's object flags.
inline constexpr std::uint32_t kAtomicFrame = 0;
inline constexpr std::uint32_t kAtomicGeometry = 4;
inline constexpr std::uint32_t kAtomicFlags = 8;
inline constexpr std::uint32_t kAtomicBytes = 12;

// Geometry: format flags (the native bits clear), vertex count, texture
// coordinate sets, the bounding sphere (4 floats), the vertex format (8
// bytes: position type and fraction, normal type, normal-binormal-tangent,
// pre-light format, 3 zero bytes; then 8 coordinate types and 8 fractions),
// the mesh-plug-in flags (high half) and layer (bits 8-15), the mesh-plug-in
// priority, the chip data (P), the vertex buffer's flags, the attribute count
// A, the mesh count M, the mesh header's flags, the skin (P, null for none)
// and the morph data (P, null for none); then A attribute entries and M mesh
// entries.
inline constexpr std::uint32_t kGeometryFlags = 0;
// The one native flag a geometry record keeps: an instance's baked colours
// replace its pre-lit ones (the material dispatch's vertex lighting).
inline constexpr std::uint32_t kGeometryVertexLighting = 0x04000000;
inline constexpr std::uint32_t kGeometryVertices = 4;
inline constexpr std::uint32_t kGeometryTexCoordSets = 8;
inline constexpr std::uint32_t kGeometrySphere = 12;
inline constexpr std::uint32_t kGeometryFormat = 28;
inline constexpr std::uint32_t kGeometryTexCoordTypes = 36;
inline constexpr std::uint32_t kGeometryTexCoordFracs = 44;
inline constexpr std::uint32_t kGeometryPluginFlags = 52;
inline constexpr std::uint32_t kGeometryPriority = 56;
inline constexpr std::uint32_t kGeometryChipData = 60;
inline constexpr std::uint32_t kGeometryBufferFlags = 64;
inline constexpr std::uint32_t kGeometryAttrCount = 68;
inline constexpr std::uint32_t kGeometryMeshCount = 72;
inline constexpr std::uint32_t kGeometryMeshFlags = 76;
inline constexpr std::uint32_t kGeometrySkin = 80;   // (P), null for none
inline constexpr std::uint32_t kGeometryMorph = 84;  // (P), null for none
inline constexpr std::uint32_t kGeometryEntries = 88;
// An attribute entry: the array's byte offset in the chip data (a multiple
// of 32) and byte size, then the chip's attribute number, stride and index
// type, and a zero byte.
inline constexpr std::uint32_t kAttrOffset = 0;
inline constexpr std::uint32_t kAttrSize = 4;
inline constexpr std::uint32_t kAttrNumber = 8;
inline constexpr std::uint32_t kAttrStride = 9;
inline constexpr std::uint32_t kAttrIndexType = 10;
inline constexpr std::uint32_t kAttrBytes = 12;
// A mesh entry: its material (P, null for none), its index count, its
// display list's byte offset in the chip data and byte size (multiples of 32).
inline constexpr std::uint32_t kMeshMaterial = 0;
inline constexpr std::uint32_t kMeshIndices = 4;
inline constexpr std::uint32_t kMeshListOffset = 8;
inline constexpr std::uint32_t kMeshListSize = 12;
inline constexpr std::uint32_t kMeshBytes = 16;
// Attribute counts the chip can take.
inline constexpr std::uint32_t kMaxAttrs = 21;

// Material: colour bytes r, g, b, a; ambient, specular and diffuse floats;
// the texture's name hash (0 for none); the game material data: flags (high
// half), alpha reference (bits 8-15) and culling mode (low byte), the part
// hash and the id; the shader (P, null for none); the UV animations of the
// eight interpolator slots (P each, null for an unused slot).
inline constexpr std::uint32_t kMaterialColour = 0;
inline constexpr std::uint32_t kMaterialAmbient = 4;
inline constexpr std::uint32_t kMaterialSpecular = 8;
inline constexpr std::uint32_t kMaterialDiffuse = 12;
inline constexpr std::uint32_t kMaterialTexture = 16;
inline constexpr std::uint32_t kMaterialGameFlags = 20;
inline constexpr std::uint32_t kMaterialPartHash = 24;
inline constexpr std::uint32_t kMaterialId = 28;
inline constexpr std::uint32_t kMaterialShader = 32;
inline constexpr std::uint32_t kMaterialUVAnims = 36;
inline constexpr std::uint32_t kMaterialUVSlots = 8;
inline constexpr std::uint32_t kMaterialBytes = 68;

// Shader: a zero word, the 4-character kind code, then the kind's fields.
// Texture slots hold the textures' name hashes. An unknown code (any size
// of at least 8 bytes) gives the material no shader.
inline constexpr std::uint32_t kShaderReserved = 0;
inline constexpr std::uint32_t kShaderKind = 4;
inline constexpr std::uint32_t kShaderVersion = 8;  // u16 in every kind
// 'DFLT': version u16, flags u8, blend mode u8, texture hash, unused.
inline constexpr std::uint32_t kShaderDefaultFlags = 10;
inline constexpr std::uint32_t kShaderDefaultBlend = 11;
inline constexpr std::uint32_t kShaderDefaultTexture = 12;
inline constexpr std::uint32_t kShaderDefaultUnused = 16;
inline constexpr std::uint32_t kShaderDefaultRecordBytes = 20;
// 'MULP': version u16, final blend mode u8, pass count u8 (1 to 4), then per
// pass flags, blend mode, alpha and coordinate set (u8 each), texture hash,
// scale U and V (floats), unused.
inline constexpr std::uint32_t kShaderMultipassFinalBlend = 10;
inline constexpr std::uint32_t kShaderMultipassPassCount = 11;
inline constexpr std::uint32_t kShaderMultipassPasses = 12;
inline constexpr std::uint32_t kShaderMultipassPassBytes = 20;
inline constexpr std::uint32_t kPassFlags = 0, kPassBlend = 1, kPassAlpha = 2, kPassCoordSet = 3, kPassTexture = 4,
                               kPassScaleU = 8, kPassScaleV = 12, kPassUnused = 16;
// 'WATR': version u16, a zero u16, two passes of flags, alpha (float),
// texture hash, scale U and V (floats), then the ten bump floats.
inline constexpr std::uint32_t kShaderWaterPassesAt = 12;
inline constexpr std::uint32_t kShaderWaterPassBytes = 20;
inline constexpr std::uint32_t kWaterPassFlags = 0, kWaterPassAlpha = 4, kWaterPassTexture = 8,
                               kWaterPassScaleU = 12, kWaterPassScaleV = 16;
inline constexpr std::uint32_t kShaderWaterBump = 52;
inline constexpr std::uint32_t kShaderWaterRecordBytes = 92;
// 'REFL': version u16, flags u8, pass count u8 (0 to 3), three passes of
// flags, alpha (float) and texture hash, the scroll texture hash and the
// scroll speed scale (float).
inline constexpr std::uint32_t kShaderReflectionFlags = 10;
inline constexpr std::uint32_t kShaderReflectionPassCount = 11;
inline constexpr std::uint32_t kShaderReflectionPassesAt = 12;
inline constexpr std::uint32_t kShaderReflectionPassBytes = 12;
inline constexpr std::uint32_t kReflPassFlags = 0, kReflPassAlpha = 4, kReflPassTexture = 8;
inline constexpr std::uint32_t kShaderReflectionScroll = 48;
inline constexpr std::uint32_t kShaderReflectionSpeed = 52;
inline constexpr std::uint32_t kShaderReflectionRecordBytes = 56;

// Skin: the driver's native skin chunk as its writer streams it (a struct
// chunk, little-endian: its 12-byte header, then the layout of
// engine/driver/dl_skin_native.h), read by the driver's native skin reader.
// The count word's third byte is the skin's weights a vertex: up to 1, and
// the chip skins the geometry, its display lists giving every vertex a
// direct matrix-index byte (0 to 27) before its other attributes.
inline constexpr std::uint32_t kSkinWeightsAt = 18;  // chunk header, platform id, two count bytes
inline constexpr std::uint8_t kSkinMaxMatrixIndex = 27;

// Morph data: the payload's byte count, then the morph-target data chunk's
// payload (0xC392, little-endian: its 8-byte record, then the serialized
// data) as its writer streams it for a payload starting at stream position 0,
// padded with zero bytes to whole words; read by the morph-target data reader
// against the geometry's vertex count.
inline constexpr std::uint32_t kMorphPayloadBytes = 0;
inline constexpr std::uint32_t kMorphPayload = 4;

// Texture: its name and mask name (32 bytes each, zero-ended), the filter
// and addressing word, the raster's width, height and depth, its format byte
// (the low byte of the word: pixel format, mipmap and palette bits), then
// the driver's raster extension in its stored layout (ZwDlRasterExtImage,
// engine/driver/dl_raster.h), whose texel and palette words are byte offsets
// from the start of the record's fields: the texels of every level in the
// chip's tiled layout from kTextureTexels, the palette right after them.
inline constexpr std::uint32_t kTextureName = 0;
inline constexpr std::uint32_t kTextureMask = 32;
inline constexpr std::uint32_t kTextureNameBytes = 32;
inline constexpr std::uint32_t kTextureFilter = 64;
inline constexpr std::uint32_t kTextureWidth = 68;
inline constexpr std::uint32_t kTextureHeight = 72;
inline constexpr std::uint32_t kTextureDepth = 76;
inline constexpr std::uint32_t kTextureFormat = 80;
inline constexpr std::uint32_t kTextureRasterExt = 84;  // 52 bytes
inline constexpr std::uint32_t kTextureTexels = 160;    // the first multiple of 32 after the extension
inline constexpr std::uint32_t kTextureMaxSide = 1024;

// Hierarchy: the hierarchy's flags, the frame that owns it (P), the node
// count N (1 to 255), then N nodes in the hierarchy's order: the node's
// frame (P), its node id and its node flags. Node frames are distinct.
inline constexpr std::uint32_t kHierarchyFlags = 0;
inline constexpr std::uint32_t kHierarchyOwner = 4;
inline constexpr std::uint32_t kHierarchyNodeCount = 8;
inline constexpr std::uint32_t kHierarchyNodes = 12;
inline constexpr std::uint32_t kNodeFrame = 0, kNodeId = 4, kNodeFlags = 8;
inline constexpr std::uint32_t kNodeBytes = 12;
inline constexpr std::uint32_t kHierarchyMaxNodes = 255;

// Tint table and swap table: the entry counts of the three groups (a byte
// each) and a zero byte, then 8-byte entries, group 0's first: a key (name
// hash), then the colour bytes r, g, b, a (tints) or the texture's name hash
// (swaps).
inline constexpr std::uint32_t kTableCounts = 0;
inline constexpr std::uint32_t kTableEntries = 4;
inline constexpr std::uint32_t kTableEntryBytes = 8;
inline constexpr std::uint32_t kTableGroups = 3;

// UV-animation dictionary: the animation count N, then N animations (P each).
inline constexpr std::uint32_t kDictionaryCount = 0;
inline constexpr std::uint32_t kDictionaryAnimations = 4;
// UV animation: the interpolator type id, the name (32 bytes, zero-ended),
// the node count (1 to 8), the key-frame count K, the duration (float), the
// UV transform (0 or 1) each of the 8 nodes drives (a byte each), then K key
// frames: the index of the node's previous key frame (kNone for a node's
// first, always below the frame's own index), the time (float) and six
// floats (linear: right.x, right.y, up.x, up.y, pos.x, pos.y; parametrised:
// theta, scale u, scale v, skew, x, y).
inline constexpr std::uint32_t kUVAnimLinear = 0x1C0;
inline constexpr std::uint32_t kUVAnimParam = 0x1C1;
inline constexpr std::uint32_t kUVAnimType = 0;
inline constexpr std::uint32_t kUVAnimName = 4;
inline constexpr std::uint32_t kUVAnimNameBytes = 32;
inline constexpr std::uint32_t kUVAnimNodes = 36;
inline constexpr std::uint32_t kUVAnimFrames = 40;
inline constexpr std::uint32_t kUVAnimDuration = 44;
inline constexpr std::uint32_t kUVAnimChannels = 48;
inline constexpr std::uint32_t kUVAnimKeyFrames = 56;
inline constexpr std::uint32_t kUVAnimMaxNodes = 8;
inline constexpr std::uint32_t kKeyFramePrev = 0, kKeyFrameTime = 4, kKeyFrameData = 8;
inline constexpr std::uint32_t kKeyFrameBytes = 32;

}  // namespace TULM::MeshImage
