// Vertex assembly: immediate values, indexed values read from the vertex
// arrays, and display lists parsed from memory, all decoded in the
// attributes' formats (big-endian, as the chip reads them).
#include <bit>
#include <cstdio>
#include <cstring>

#include "gp.h"

namespace console::gx {
namespace {

// Built byte by byte, so `p` needs no alignment and the host's byte order doesn't matter.
u32 Be16(const u8* p) { return (u32{p[0]} << 8) | p[1]; }
u32 Be32(const u8* p) { return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]; }

// An unknown type counts as 0 bytes, and Component answers 0.0f for it without reading memory, so
// the two switches must list the same types.
u32 ComponentBytes(u32 type) {
  switch (type) {
    case GX_U8:
    case GX_S8: return 1;
    case GX_U16:
    case GX_S16: return 2;
    case GX_F32: return 4;
    default: return 0;
  }
}

// The bytes are joined before the sign is applied: an S16 of FF 00 is 0xFF00, then -256, and a
// scale of 1/256 makes it -1.0. Floats ignore `scale`.
float Component(const u8* p, u32 type, float scale) {
  switch (type) {
    case GX_U8: return static_cast<float>(p[0]) * scale;
    case GX_S8: return static_cast<float>(static_cast<s8>(p[0])) * scale;
    case GX_U16: return static_cast<float>(Be16(p)) * scale;
    case GX_S16: return static_cast<float>(static_cast<s16>(Be16(p))) * scale;
    case GX_F32: return std::bit_cast<float>(Be32(p));
    default: return 0.0f;
  }
}

// These sizes set how far a list's read position moves, so they must match what DecodeColour
// consumes. GX_RGBX8 takes four bytes although its last one is ignored.
u32 ColourBytes(u32 format) {
  switch (format) {
    case GX_RGB565:
    case GX_RGBA4: return 2;
    case GX_RGB8:
    case GX_RGBA6: return 3;
    case GX_RGBX8:
    case GX_RGBA8: return 4;
    default: return 0;
  }
}

// 5 or 6 bits to 8, repeating the high bits.
u8 Expand(u32 value, u32 bits) {
  // Callers shift a field down without clearing the fields above it; the mask drops those.
  const u32 v = value & ((1u << bits) - 1);
  // With 5 bits, 16 becomes 128 | 4 = 132 and 31 becomes 255, so full intensity stays full. The
  // right shift suits widths of 4 to 8 bits.
  return static_cast<u8>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

// Times 17 repeats the nibble: 0xA becomes 0xAA.
u8 Expand4(u32 value) { return static_cast<u8>((value & 15) * 17); }

// Any format but GX_RGBA4 is taken as 5-6-5 with opaque alpha: 0xF800 gives 255, 0, 0, 255.
void Unpack16(u32 w, u32 format, u8 out[4]) {
  if (format == GX_RGBA4) {
    out[0] = Expand4(w >> 12);
    out[1] = Expand4(w >> 8);
    out[2] = Expand4(w >> 4);
    out[3] = Expand4(w);
    return;
  }
  out[0] = Expand(w >> 11, 5);
  out[1] = Expand(w >> 5, 6);
  out[2] = Expand(w, 5);
  out[3] = 255;
}

void DecodeColour(const u8* p, u32 format, u8 out[4]) {
  switch (format) {
    case GX_RGB565:
    case GX_RGBA4: Unpack16(Be16(p), format, out); return;
    case GX_RGB8:
    case GX_RGBX8:
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out[3] = 255;
      return;
    case GX_RGBA6: {
      // Four 6-bit fields fill the 24 bits with red on top, so the shifts run 18, 12, 6, 0.
      const u32 v = (u32{p[0]} << 16) | (u32{p[1]} << 8) | p[2];
      for (int k = 0; k < 4; ++k) out[k] = Expand(v >> (18 - 6 * k), 6);
      return;
    }
    case GX_RGBA8: std::memcpy(out, p, 4); return;
    // An unknown format has a size of 0, so `p` is not read and the colour becomes all zero, alpha
    // included.
    default: std::memset(out, 0, 4); return;
  }
}

// Normals have a fixed point of their own: 6 fraction bits in 8 bits, 14 in 16.
float NormalScale(u32 type) { return ComponentBytes(type) == 1 ? 1.0f / 64 : 1.0f / 16384; }

// Depends on primitiveFormat, so BeginPrimitive must have run before sizes or elements are worked
// out for a new primitive.
const VtxAttrFmt& Format(const GpState& gp, u32 attr) { return gp.vat[gp.primitiveFormat][attr]; }

// Bytes of one element of an attribute (a whole normal-binormal-tangent
// element for normals so declared).
u32 ElementBytes(const GpState& gp, u32 attr) {
  // Anything past the normal and colour tests is sized as a texture coordinate, so callers handle
  // matrix indices, which are one byte each, before coming here.
  const VtxAttrFmt& f = Format(gp, attr);
  if (attr == GX_VA_POS) return ComponentBytes(f.type) * (f.count == GX_POS_XY ? 2 : 3);
  if (attr == GX_VA_NRM) return ComponentBytes(f.type) * (f.count == GX_NRM_XYZ ? 3 : 9);
  if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) return ColourBytes(f.type);
  return ComponentBytes(f.type) * (f.count == GX_TEX_S ? 1 : 2);
}

bool ThreeNormalIndices(const GpState& gp) { return Format(gp, GX_VA_NRM).count == GX_NRM_NBT3; }

// Decodes one element of `attr` at `p` into the current vertex. Of a
// normal-binormal-tangent element only the normal is kept: the binormal and
// tangent serve bump mapping, which this chip does not do.
void DecodeElement(GpState& gp, u32 attr, const u8* p) {
  const VtxAttrFmt& f = Format(gp, attr);
  Vertex& v = gp.current;
  const u32 size = ComponentBytes(f.type);
  if (attr == GX_VA_POS) {
    const float scale = FixedScale(f.frac);
    v.pos[0] = Component(p, f.type, scale);
    v.pos[1] = Component(p + size, f.type, scale);
    // A two-component position has no third value in memory; reading one would run into the next
    // element.
    v.pos[2] = f.count == GX_POS_XY ? 0.0f : Component(p + 2 * size, f.type, scale);
  } else if (attr == GX_VA_NRM) {
    const float scale = NormalScale(f.type);
    for (u32 i = 0; i < 3; ++i) v.normal[i] = Component(p + i * size, f.type, scale);
  } else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1) {
    DecodeColour(p, f.type, v.colour[attr - GX_VA_CLR0]);
  } else {
    const float scale = FixedScale(f.frac);
    float* t = v.tex[attr - GX_VA_TEX0];
    t[0] = Component(p, f.type, scale);
    t[1] = f.count == GX_TEX_S ? 0.0f : Component(p + size, f.type, scale);
  }
}

// Element `index` of the attribute's array. Of three normal indices only
// the first, the normal's, is read.
void ReadIndexed(GpState& gp, u32 attr, u32 index, u32 part) {
  const VtxArray& a = gp.arrays[attr];
  // A skipped read leaves the attribute as it stands in the current vertex, which may be the value
  // of the vertex before.
  if (part != 0 || a.base == nullptr) return;
  DecodeElement(gp, attr, a.base + std::size_t{index} * a.stride);
}

// Stores a copy of the current vertex without resetting it, so an attribute that gets no new value
// carries over to the next vertex. The vertex that reaches primitiveCount draws the primitive and
// closes it; primitive 0 means none is open.
void CompleteVertex(GpState& gp) {
  gp.cursor = -1;
  gp.normalParts = 0;
  gp.vertices.push_back(gp.current);
  if (gp.vertices.size() == gp.primitiveCount) {
    DrawPrimitive(gp);
    gp.vertices.clear();
    gp.primitive = 0;
  }
}

// Counts an attribute received for the current vertex.
void Received(GpState& gp, s32 attr) {
  if (attr < 0 || gp.primitive == 0) return;
  gp.cursor = attr;
  // The highest declared attribute ends the vertex, whether or not the earlier ones arrived. With
  // position and TEX0 declared, the TEX0 value completes it.
  if (static_cast<u32>(attr) == gp.lastAttr) CompleteVertex(gp);
}

// The attribute an incoming value of a kind fills: the first declared
// attribute of that kind after the ones already received for this vertex.
s32 NextAttr(const GpState& gp, u32 first, u32 last) {
  // With both colours declared, the first colour call finds CLR0 and the second, with the cursor
  // now there, finds CLR1. Once the cursor is past the range the answer is -1 and the value is
  // dropped.
  for (u32 a = first; a <= last; ++a)
    if (static_cast<s32>(a) > gp.cursor && gp.vtxDesc[a] != GX_NONE) return static_cast<s32>(a);
  return -1;
}

// A normal value: one call, or the third of three indices, completes it.
bool NormalDone(GpState& gp, bool indexed) {
  if (!indexed || !ThreeNormalIndices(gp)) return true;
  // Counts the part, so ReceiveIndex must read the element first, while normalParts still holds
  // this part's number.
  return ++gp.normalParts == 3;
}

// Bytes of one vertex in a display list with the current descriptor.
u32 ListVertexBytes(const GpState& gp) {
  // Must stay in step with how ListVertex advances. A matrix index, a 16-bit position index, three
  // 8-bit normal indices and a direct GX_RGBA8 colour make 1 + 2 + 3 + 4 = 10 bytes.
  u32 bytes = 0;
  for (u32 attr = 0; attr < GX_VA_MAX_ATTR; ++attr) {
    const u32 type = gp.vtxDesc[attr];
    if (type == GX_NONE) continue;
    if (attr < GX_VA_POS) {
      bytes += 1;
      continue;
    }
    const u32 copies = attr == GX_VA_NRM && ThreeNormalIndices(gp) && type != GX_DIRECT ? 3 : 1;
    if (type == GX_DIRECT) bytes += ElementBytes(gp, attr);
    else bytes += (type == GX_INDEX8 ? 1 : 2) * copies;
  }
  return bytes;
}

// Walks the attributes in numeric order without using the cursor, then completes the vertex
// itself. The caller has already checked that the whole vertex lies inside the list.
void ListVertex(GpState& gp, const u8* p) {
  for (u32 attr = 0; attr < GX_VA_MAX_ATTR; ++attr) {
    const u32 type = gp.vtxDesc[attr];
    if (type == GX_NONE) continue;
    if (attr < GX_VA_POS) {
      // Matrix indices count rows, three to a matrix: 27 selects matrix 9, while 30 is out of
      // range and keeps the current one. Texture matrix indices are stepped over unused.
      if (attr == GX_VA_PNMTXIDX && p[0] / 3 < 10) gp.current.matrix = p[0] / 3u;
      p += 1;
      continue;
    }
    if (type == GX_DIRECT) {
      DecodeElement(gp, attr, p);
      p += ElementBytes(gp, attr);
      continue;
    }
    const u32 width = type == GX_INDEX8 ? 1 : 2;
    const u32 copies = attr == GX_VA_NRM && ThreeNormalIndices(gp) ? 3 : 1;
    for (u32 part = 0; part < copies; ++part, p += width) ReadIndexed(gp, attr, width == 1 ? p[0] : Be16(p), part);
  }
  CompleteVertex(gp);
}

constexpr u32 kMaxListDepth = 8;
constexpr u32 kMaxStateWords = 20;  // the FIFO's largest command

void ReportBadList(const char* what, u32 at) {
  // One flag serves all lists, so just the first problem of the run is printed.
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "GX: display list %s at byte %u; the rest of the list is skipped\n", what, at);
}

// `at` never passes `bytes`, so `bytes - at` cannot wrap; the length checks subtract for that
// reason instead of adding to `at`.
void ExecuteList(GpState& gp, const u8* list, u32 bytes) {
  u32 at = 0;
  while (at < bytes) {
    const u8 command = list[at];
    if (command == GX_NOP || command == GX_CMD_INVL_VC) {
      ++at;
      continue;
    }
    if (command == GX_CMD_HOST_STATE) {
      // One command byte and a 32-bit header: the command number in the high half, the count of
      // argument words in the low half.
      if (bytes - at < 5) {
        ReportBadList("state call cut short", at);
        return;
      }
      const u32 header = Be32(list + at + 1);
      const u32 n = header & 0xFFFF;
      // The first test keeps `args` from overflowing, the second keeps the reads inside the list.
      // Two words need 1 + 4 + 8 = 13 bytes in all.
      if (n > kMaxStateWords || u64{n} * 4 > bytes - at - 5) {
        ReportBadList("state call running past its end", at);
        return;
      }
      u32 args[kMaxStateWords];
      for (u32 i = 0; i < n; ++i) args[i] = Be32(list + at + 5 + 4 * i);
      at += 5 + 4 * n;
      ExecuteCommand(static_cast<u16>(header >> 16), args, n);
      continue;
    }
    // The high five bits name the primitive and the low three the vertex format: 0x91 is triangles
    // in format 1.
    const u32 primitive = command & 0xF8u;
    const bool known = primitive == GX_QUADS || primitive == GX_TRIANGLES || primitive == GX_TRIANGLESTRIP ||
                       primitive == GX_TRIANGLEFAN || primitive == GX_LINES || primitive == GX_LINESTRIP ||
                       primitive == GX_POINTS;
    // The length of an unknown command can't be told, so there is no place to resume from.
    if (!known) {
      ReportBadList("command it does not know", at);
      return;
    }
    if (bytes - at < 3) {
      ReportBadList("primitive header cut short", at);
      return;
    }
    const u32 count = Be16(list + at + 1);
    at += 3;
    BeginPrimitive(gp, primitive, command & 7u, count);
    // Worked out anew for each primitive and after BeginPrimitive, since the sizes depend on the
    // format just chosen.
    const u32 stride = ListVertexBytes(gp);
    if (static_cast<u64>(count) * stride > bytes - at) {
      // Closes the primitive just begun, so later immediate values are not gathered into it.
      gp.primitive = 0;
      ReportBadList("primitive running past its end", at - 3);
      return;
    }
    if (gp.primitive == 0) {  // nothing declared, or no vertices
      // The data is still there and must be stepped over. With a matrix index alone declared, the
      // stride is 1 and `count` bytes are skipped.
      at += count * stride;
      continue;
    }
    // The last of these calls brings the vertices up to primitiveCount, which draws the primitive.
    for (u32 i = 0; i < count; ++i, at += stride) ListVertex(gp, list + at);
  }
}

}  // namespace

// Discards the vertices of a primitive left unfinished and starts from a cleared vertex carrying
// the current matrix. A format out of range falls back to 0.
void BeginPrimitive(GpState& gp, u32 primitive, u32 format, u32 count) {
  gp.primitive = primitive;
  gp.primitiveFormat = format < GX_MAX_VTXFMT ? format : 0;
  gp.primitiveCount = count;
  gp.vertices.clear();
  gp.current = Vertex{};
  gp.current.matrix = gp.currentMtx;
  gp.cursor = -1;
  gp.normalParts = 0;
  // 0 can stand for "nothing declared" because the loop starts at the position, which lies above
  // the matrix indices. The loop ends holding the highest declared attribute.
  gp.lastAttr = 0;
  for (u32 attr = GX_VA_POS; attr < GX_VA_MAX_ATTR; ++attr)
    if (gp.vtxDesc[attr] != GX_NONE) gp.lastAttr = attr;
  if (gp.lastAttr == 0 || gp.primitiveCount == 0) gp.primitive = 0;
}

// An undeclared position is stored too, but it can't complete a vertex, since lastAttr is a
// declared attribute.
void ReceivePosition(GpState& gp, const float pos[3]) {
  std::memcpy(gp.current.pos, pos, sizeof gp.current.pos);
  Received(gp, GX_VA_POS);
}

void ReceiveNormal(GpState& gp, const float normal[3]) {
  if (gp.vtxDesc[GX_VA_NRM] == GX_NONE) return;
  std::memcpy(gp.current.normal, normal, sizeof gp.current.normal);
  Received(gp, GX_VA_NRM);
}

void ReceiveColour(GpState& gp, const u8 rgba[4]) {
  const s32 attr = NextAttr(gp, GX_VA_CLR0, GX_VA_CLR1);
  if (attr >= 0) std::memcpy(gp.current.colour[attr - GX_VA_CLR0], rgba, 4);
  Received(gp, attr);
}

void ReceivePackedColour(GpState& gp, u32 packed16) {
  const s32 attr = NextAttr(gp, GX_VA_CLR0, GX_VA_CLR1);
  // The packed value is read in the format declared for the slot it fills, so the slot must be
  // found first.
  if (attr >= 0) Unpack16(packed16, Format(gp, static_cast<u32>(attr)).type, gp.current.colour[attr - GX_VA_CLR0]);
  Received(gp, attr);
}

void ReceiveTexCoord(GpState& gp, const float st[2], bool fixed) {
  const s32 attr = NextAttr(gp, GX_VA_TEX0, GX_VA_TEX7);
  if (attr >= 0) {
    // Fixed values arrive as unscaled numbers and take the scale of the slot's own format; others
    // pass unchanged.
    const float scale = fixed ? FixedScale(Format(gp, static_cast<u32>(attr)).frac) : 1.0f;
    float* t = gp.current.tex[attr - GX_VA_TEX0];
    t[0] = st[0] * scale;
    t[1] = st[1] * scale;
  }
  Received(gp, attr);
}

void ReceiveMatrixIndex(GpState& gp, u32 index) {
  const s32 attr = NextAttr(gp, GX_VA_PNMTXIDX, GX_VA_TEX7MTXIDX);
  // Indices past the tenth matrix leave the selection alone, yet still count as received, so the
  // next index goes to the next declared slot.
  if (attr == GX_VA_PNMTXIDX && index / 3 < 10) gp.current.matrix = index / 3;
  Received(gp, attr);
}

// Position and normal are picked by kind alone, not by the cursor, so three normal indices in a
// row all reach the normal. The cursor moves on at the third.
void ReceiveIndex(GpState& gp, u32 kind, u32 index) {
  s32 attr = -1;
  switch (kind) {
    case kIndexPos: attr = gp.vtxDesc[GX_VA_POS] != GX_NONE ? static_cast<s32>(GX_VA_POS) : -1; break;
    case kIndexNormal: attr = gp.vtxDesc[GX_VA_NRM] != GX_NONE ? static_cast<s32>(GX_VA_NRM) : -1; break;
    case kIndexColour: attr = NextAttr(gp, GX_VA_CLR0, GX_VA_CLR1); break;
    default: attr = NextAttr(gp, GX_VA_TEX0, GX_VA_TEX7); break;
  }
  if (attr < 0 || gp.primitive == 0) return;
  if (attr == GX_VA_NRM) {
    ReadIndexed(gp, GX_VA_NRM, index, gp.normalParts);
    if (!NormalDone(gp, true)) return;
  } else {
    ReadIndexed(gp, static_cast<u32>(attr), index, 0);
  }
  Received(gp, attr);
}

void CallDisplayList(GpState& gp, const u8* list, u32 bytes) {
  if (list == nullptr) return;
  // Lists that call lists (recorded GXCallDisplayList) nest only so deep.
  static thread_local u32 depth = 0;
  if (depth >= kMaxListDepth) {
    ReportBadList("call nested too deep", 0);
    return;
  }
  // Counts nesting per thread: a list that calls itself is refused at the ninth level, and the
  // lists around it carry on.
  ++depth;
  ExecuteList(gp, list, bytes);
  --depth;
}

}  // namespace console::gx
