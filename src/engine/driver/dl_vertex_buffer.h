#pragma once
// The instanced data of an atomic's geometry or a world sector: an engine
// resource entry followed by the vertex-buffer header, one attribute entry
// per indexed array, and one display-list entry per mesh. Also the record
// handed to every callback of the all-in-one pipelines.
#include <cstdint>

struct ZwResEntry;
struct ZpMeshHeader;

struct ZxGameCubeVertexAttr {
  void* array;
  std::uint8_t attr;       // the chip's attribute number
  std::uint8_t stride;     // bytes per element
  std::uint8_t indexType;  // the chip's attribute type: 1 direct, 2 8-bit index, 3 16-bit index
  std::uint8_t pad;
  std::uint32_t count;     // elements the array holds
};

struct ZxGameCubeDisplayList {
  void* displayList;
  std::uint32_t size;
};

// Bit 0 of `flags`: the pre-lit colours carry alpha. Bit 1 (the host's):
// the arrays hold conditioned, de-duplicated values rather than one per vertex.
inline constexpr std::uint32_t zxGCVBPRELITALPHA = 0x1;
inline constexpr std::uint32_t zxGCVBCONDITIONED = 0x2;

// The attribute entries follow the header, then the display-list entries.
struct alignas(alignof(ZxGameCubeVertexAttr)) ZxGameCubeVertexBuffer {
  std::uint16_t token;         // draw-sync token of the last frame that drew it
  std::uint16_t serialNumber;  // the mesh header's serial at instancing
  std::uint32_t flags;
  std::uint32_t numAttrArrays;
};

inline ZxGameCubeVertexAttr* ZxGameCubeVertexBufferAttrs(ZxGameCubeVertexBuffer* vb) {
  return reinterpret_cast<ZxGameCubeVertexAttr*>(vb + 1);
}
inline const ZxGameCubeVertexAttr* ZxGameCubeVertexBufferAttrs(const ZxGameCubeVertexBuffer* vb) {
  return ZxGameCubeVertexBufferAttrs(const_cast<ZxGameCubeVertexBuffer*>(vb));
}
// The display-list entries, after the attribute entries.
inline ZxGameCubeDisplayList* ZxGameCubeVertexBufferDisplayLists(ZxGameCubeVertexBuffer* vb) {
  return reinterpret_cast<ZxGameCubeDisplayList*>(ZxGameCubeVertexBufferAttrs(vb) + vb->numAttrArrays);
}
inline const ZxGameCubeDisplayList* ZxGameCubeVertexBufferDisplayLists(const ZxGameCubeVertexBuffer* vb) {
  return ZxGameCubeVertexBufferDisplayLists(const_cast<ZxGameCubeVertexBuffer*>(vb));
}

// The vertex buffer of an instanced-data entry.
ZxGameCubeVertexBuffer* _zxGCResEntryVertexBuffer(ZwResEntry* entry);

// Built by the all-in-one node for each object and handed to every callback.
struct ZxGameCubePipeData {
  ZwResEntry* resEntry;
  ZpMeshHeader* meshHeader;
  std::int32_t flags;  // geometry flags (atomic) or world flags (sector)
  float ambientLightColor[4];
  std::int32_t ambientLight;
  std::uint32_t lightMask;
  std::int32_t numLights;
  void* nodeData;
};
