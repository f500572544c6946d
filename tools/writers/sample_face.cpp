/*
 * Makes up a small but complete face creation set: the skin's texture rules, the sliders, the
 * swappable parts and materials, the database that packs them, the head model as text and the
 * textures it draws with. The pieces are tied together by names and by positions in lists, so a
 * renamed texture, object or morph has to change in each function that uses it. SamplePndb
 * serialises the four descriptions and packs them for one model guid. SamplePndbReachingIntoParts
 * starts from that database and gives the materials one more pointer, aimed into the parts.
 */
#include "writers/sample_face.h"

#include <cstdio>

#include "foundation/hash.h"
#include "writers/pntx_writer.h"

namespace writers {

// Records refer to one another by tag: the blend "base" names the texture record "skin", and the
// scar slider's rule names "scar". The source names src_skin and src_scar are textures made by
// SampleFaceTextures.
writers::TxrFileDesc SampleSkinTxr() {
  using writers::TxrRecordDesc;
  writers::TxrFileDesc d;
  d.name = "h_faceskin";
  TxrRecordDesc skin;
  skin.kind = TxrRecordDesc::kTexture;
  skin.texture.tag = "skin";
  skin.texture.entries = {{"base", "src_skin", 1, {}}, {"none", "EMPTY", 1, {}}};
  d.records.push_back(skin);
  TxrRecordDesc scar;
  scar.kind = TxrRecordDesc::kTexture;
  scar.texture.tag = "scar";
  scar.texture.entries = {{"cheek", "src_scar", 1, {{"hair", "long"}}}};
  d.records.push_back(scar);
  TxrRecordDesc base;
  base.kind = TxrRecordDesc::kBlend;
  base.blend.tag = "base";
  base.blend.params = {{1.0f, 0, 0, 1, 1, "skin"}};
  d.records.push_back(base);
  TxrRecordDesc scarSlider;
  scarSlider.kind = TxrRecordDesc::kSlider;
  scarSlider.slider.tag = "scarblend";
  scarSlider.slider.slider = "blendfcscarleftchk";
  // The position's percent doubles as the first number of the scar's parameter, so "off" brings
  // the scar in at 0 and "on" at 1, while "CURRENT" stays at 1 in both.
  for (float p : {0.0f, 1.0f}) {
    writers::TxrSliderPositionDesc pos;
    pos.percent = p;
    pos.name = p == 0.0f ? "off" : "on";
    writers::TxrBlendRuleDesc b;
    b.tag = "scar";
    b.mode = 3;
    // Measured on the 64 x 64 src_skin, the rectangle runs from 8 to 24 across and from 32 to 48
    // down: 16 x 16 texels, just the size of src_scar.
    b.destU0 = 0.125f;
    b.destV0 = 0.5f;
    b.destU1 = 0.375f;
    b.destV1 = 0.75f;
    b.params = {{1.0f, 0, 0, 1, 1, "CURRENT"}, {p, 0, 0, 1, 1, "scar"}};
    pos.blends.push_back(b);
    scarSlider.slider.positions.push_back(pos);
  }
  d.records.push_back(scarSlider);
  TxrRecordDesc tone;
  tone.kind = TxrRecordDesc::kSlider;
  tone.slider.tag = "tone";
  tone.slider.slider = "tintSkinColor";
  for (float p : {0.0f, 1.0f}) {
    writers::TxrSliderPositionDesc pos;
    pos.percent = p;
    pos.name = p == 0.0f ? "light" : "dark";
    writers::TxrTintRuleDesc t;
    t.mode = 2;
    t.texName = "CURRENT";
    // Light leaves red at 1 and gives 1, 0.9, 0.8; dark scales the same ratio by 0.55 to 0.55,
    // 0.495, 0.44.
    const float c = p == 0.0f ? 1.0f : 0.55f;
    t.params = {c, c * 0.9f, c * 0.8f, 0, 0, 0, 0, 0, 0};
    pos.tints.push_back(t);
    tone.slider.positions.push_back(pos);
  }
  d.records.push_back(tone);
  return d;
}


// The blends name their shape by its position in blendShapes: 0 is jaw_wide for the jaw and 1 is
// brow_up for the brow. Both names must match the morphs that SampleHeadModel writes.
SliderSetDesc SampleSliderSet() {
  SliderSetDesc d;
  d.bones = {"head"};
  d.blendShapes = {"jaw_wide", "brow_up"};
  FaceSliderDesc jaw;
  jaw.name = "JawWidth";
  jaw.minValue = 0.25f;
  jaw.maxValue = 1.0f;
  jaw.paired = 1;
  jaw.pairedMaxAmount = 1.5f;
  jaw.blends = {{0.0f, 1.0f, {{0, 0.0f, 1.0f}}}};
  FaceSliderDesc brow;
  brow.name = "BrowHeight";
  brow.maxValue = 1.0f;
  brow.paired = 0;
  brow.pairedMaxAmount = 1.5f;
  brow.raises = {{0, 0.5f, 1.0f, 0.25f}};
  brow.blends = {{0.0f, 1.0f, {{1, 0.0f, 1.0f}}}};
  d.sliders = {jaw, brow};
  return d;
}

// States name objects by position in d.objects, with one inner list per object list of the part.
// Short is {0} and {3}: hair_short on a bare head, hair_under_cap under a hat. Bald keeps two
// empty lists, so the count still agrees with objectListCount.
SwappablePartsDesc SampleParts() {
  SwappablePartsDesc d;
  d.objects = {"hair_short", "hair_long", "hat_cap", "hair_under_cap"};
  PartDesc hair;
  hair.name = "HeadHair";
  hair.objectListCount = 2;  // list 0 bare head, list 1 under a hat
  hair.states = {{"Short", {{0}, {3}}, {}}, {"Long", {{1}, {3}}, {}}, {"Bald", {{}, {}}, {}}};
  PartDesc hat;
  hat.name = "Hat";
  hat.objectListCount = 1;
  // None carries {0, 0} and Cap {0, 1}, in step with the hair's list 0 for a bare head and list 1
  // under a hat.
  hat.states = {{"None", {{}}, {{0, 0}}}, {"Cap", {{2}}, {{0, 1}}}};
  d.parts = {hair, hat};
  return d;
}

// The sets use positions in materialNames, so that order is fixed: Skin takes 6 and 7, the two ear
// textures, Hair 1 and 3, Brows 2 and 4. A name inserted in the middle would shift them all.
SwappableMaterialsDesc SampleMaterials() {
  SwappableMaterialsDesc d;
  // The skin set swaps the ears' texture: the face's own skin is the composite.
  d.materialNames = {"h_faceskin", "h_hair_a", "h_brow_a", "h_hair_b", "h_brow_b", "h_faceskin_dark",
                     "h_faceears", "h_faceears_dark"};
  // Eleven hair colours from black to platinum (low byte red).
  const std::uint32_t hair[11][3] = {{20, 16, 14},   {60, 40, 25},   {90, 60, 35},   {120, 80, 45},
                                     {150, 100, 55}, {175, 120, 60}, {200, 150, 80}, {220, 180, 110},
                                     {235, 205, 150}, {245, 225, 185}, {250, 245, 235}};
  for (std::uint16_t i = 0; i < 11; ++i) {
    // Red lands in the low byte: the first colour, 20, 16, 14, becomes 0x000E1014.
    d.colours.push_back(hair[i][0] | (hair[i][1] << 8) | (hair[i][2] << 16));
    d.tints.push_back({0, {i, i, i}});
  }
  // Added after the loop so that tint i and colour i keep the same index from 0 to 10; white has
  // no tint of its own.
  d.colours.push_back(0x00FFFFFFu);  // white, index 11
  std::vector<std::uint32_t> all;
  for (std::uint32_t i = 0; i < 11; ++i) all.push_back(i);
  d.sets = {
      {"Skin", {{"Light", 0, {6}, {}, 0}, {"Dark", 0x40 | 0x80, {7}, {}, 0}}},
      {"Hair", {{"StyleA", 0, {1}, all, 0}, {"StyleB", 0x80, {3}, all, 0}}},
      {"Brows", {{"Thin", 0, {2}, all, 0}, {"Thick", 0, {4}, all, 0}}},
  };
  return d;
}

// Each description is turned into its own binary first, and WritePndb then packs the finished
// blocks. Only the guid comes from the caller; the rest is the same on each call.
PndbDesc SamplePndb(const std::array<std::uint32_t, 4>& modelGuid) {
  PndbDesc d;
  d.modelGuid = modelGuid;
  d.materials = WriteSwappableMaterialsBinary(SampleMaterials());
  d.parts = WriteSwappablePartsBinary(SampleParts());
  d.sliders = WriteSliderSetBinary(SampleSliderSet());
  d.txrs = {WriteTxrFile(SampleSkinTxr())};
  d.centerU = {0.5f};
  return d;
}

std::vector<std::uint8_t> SamplePndbReachingIntoParts(const std::array<std::uint32_t, 4>& modelGuid) {
  PndbDesc d = SamplePndb(modelGuid);
  // Reads four bytes, highest first, without a bounds check, so at + 3 must lie inside the block.
  // For the parts, bytes 4 and 5 hold a count n and the word read is at 8 + 4 * n + 8; with n = 3
  // that is 28.
  const auto be32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
  };
  // The parts object's offset, from the binary's object table.
  const std::uint32_t partsObject = be32(d.parts, 8 + 4 * ((d.parts[4] << 8) | d.parts[5]) + 8);
  // One more pointer entry leaves the database's layout the same whatever it names.
  FaceBinaryOptions o;
  // The first pass writes 0 only to claim the pointer's space. The database laid out from it then
  // has its final offsets, which the real value needs.
  o.extraPointer = 0;
  d.materials = WriteSwappableMaterialsBinary(SampleMaterials(), o);
  const std::vector<std::uint8_t> laidOut = WritePndb(d);
  // The words at 24 and 28 serve as the starts of the materials and the parts, and the pointer
  // counts from the materials' start. With starts of 100 and 400 and the object at 64, it becomes
  // 364, which lands on the parts' object.
  o.extraPointer = be32(laidOut, 28) - be32(laidOut, 24) + partsObject;
  d.materials = WriteSwappableMaterialsBinary(SampleMaterials(), o);
  return WritePndb(d);
}

namespace {

// %g keeps six significant digits and drops trailing zeros, so 1.0f prints as 1 and the grid's
// second column as -0.693333. The longest result is far shorter than the 32 bytes.
std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

// " N" after the text (appended piece by piece: GCC 12 warns wrongly about
// the concatenation's copies at -O3).
void AppendIndex(std::string& d, int v) {
  d += ' ';
  d += std::to_string(v);
}

// A quad of its own four vertices (after `first` earlier ones), as one mesh.
struct Quad {
  float x0, y0, x1, y1, z;
};

// Bit 0 of k picks the right side and bit 1 the top, so the corners come as bottom left, bottom
// right, top left, top right. v runs against y: the top corners get 0 and the bottom ones 1.
std::string QuadVertices(const Quad& q) {
  std::string d;
  for (int k = 0; k < 4; ++k) {
    const float x = (k & 1) != 0 ? q.x1 : q.x0, y = (k & 2) != 0 ? q.y1 : q.y0;
    d += "vertex " + Num(x) + " " + Num(y) + " " + Num(q.z) + " normal 0 0 -1 uv " + ((k & 1) != 0 ? "1" : "0") + " " +
         ((k & 2) != 0 ? "0" : "1") + " bones 0 1\n";
  }
  return d;
}

// One strip: bottom left, top left, bottom right, top right.
std::string QuadMesh(const char* material, int first) {
  std::string d = "mesh \"";
  d += material;
  d += '"';
  // Swaps the middle two of QuadVertices' corners to get strip order; a quad starting at 256 lists
  // 256 258 257 259. In plain order the two triangles would not tile the rectangle.
  for (int v : {first, first + 2, first + 1, first + 3}) AppendIndex(d, v);
  d += '\n';
  return d;
}

// The callback is asked for channels 0 to 2 only, as channel 3 is filled with 255 here. That is
// why the callers' colour tables need just three values.
std::vector<std::uint8_t> Pntx32(int w, int h, std::uint8_t (*pixel)(int x, int y, int channel)) {
  PntxDesc d;
  d.format = 1;
  d.width = static_cast<std::uint32_t>(w);
  d.height = static_cast<std::uint32_t>(h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) d.pixels.push_back(c == 3 ? 255 : pixel(x, y, c));
  return WritePntx(d);
}

// Keeps the top five bits of each channel and sets the highest bit in every entry. Channels must
// lie in 0 to 255, or they spill into their neighbour. 24, 18, 12 gives 0x8C41.
std::uint16_t Entry1555(int r, int g, int b) {
  return static_cast<std::uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// P8 strands: a dark palette ramp, indexed by a pattern of the pixel.
std::vector<std::uint8_t> PntxP8(int w, int h, int base, int (*pattern)(int x, int y)) {
  PntxDesc d;
  d.format = 2;
  d.width = static_cast<std::uint32_t>(w);
  d.height = static_cast<std::uint32_t>(h);
  for (int i = 0; i < 256; ++i) {
    // The ramp climbs by 63 over the 256 entries, so base must not exceed 192; the highest one
    // used, 48, ends at 111.
    const int v = base + i / 4;
    d.palette.push_back(Entry1555(v, v * 3 / 4, v / 2));
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.pixels.push_back(static_cast<std::uint8_t>(pattern(x, y) & 0xFF));
  return WritePntx(d);
}

// DXT1 in 32-byte tiles of 2 x 2 blocks: each tile one colour (c0 = c1,
// indices 0), lighter towards the top rows.
std::vector<std::uint8_t> PntxDxt1Skin(int w, int h) {
  PntxDesc d;
  d.format = 4;
  d.width = static_cast<std::uint32_t>(w);
  d.height = static_cast<std::uint32_t>(h);
  // One tile covers 8 x 8 pixels, so w and h must be multiples of 8; a remainder would be dropped
  // and leave too little data. 64 x 64 gives 64 tiles of 32 bytes, 2048 in all.
  for (int ty = 0; ty < h / 8; ++ty)
    for (int tx = 0; tx < w / 8; ++tx) {
      const int r = 236 - ty * 3, g = 188 - ty * 4, b = 160 - ty * 4;
      // Packs five, six and five bits. The top row's 236, 188, 160 becomes 0xEDF4, stored below
      // with its high byte first, once for each end colour.
      const auto c = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      for (int block = 0; block < 4; ++block) {
        for (int k = 0; k < 2; ++k) {
          d.pixels.push_back(static_cast<std::uint8_t>(c >> 8));
          d.pixels.push_back(static_cast<std::uint8_t>(c & 0xFF));
        }
        // Index 0 picks the first colour for each texel. With equal end colours DXT1 uses its
        // three-colour mode, where index 3 would be transparent.
        for (int k = 0; k < 4; ++k) d.pixels.push_back(0);
      }
    }
  return WritePntx(d);
}

}  // namespace

// Meshes and morphs address vertices by their running number, so the order of writing matters: the
// 256 grid vertices of the skin come first, then four for each quad.
std::string SampleHeadModel() {
  std::string d = R"(# The sample head of face creation (writers/sample_face.cpp).
flags strip normals light modulate
format position 3 12
format normal 1
format uv 1 3 11
bone 0 0 0
light ambient 1 1 1
texture "h_faceskin" 8 226 182 150 210 166 134
texture "h_faceears" 8 226 182 150 210 166 134
texture "h_hair_a" 8 90 60 30 70 40 20
texture "h_brow_a" 8 60 40 20 50 30 10
material "skin" 255 255 255 255 ambient 1 texture "h_faceskin"
material "ears" 255 255 255 255 ambient 1 texture "h_faceears"
material "brow" 255 255 255 255 ambient 1 texture "h_brow_a"
material "hair_short" 255 255 255 255 ambient 1 texture "h_hair_a"
material "hair_long" 255 255 255 255 ambient 1 texture "h_hair_a"
material "hat_cap" 255 255 255 255 ambient 1 texture "h_brow_a"
material "hair_under_cap" 255 255 255 255 ambient 1 texture "h_hair_a"
matdata "skin" 0 0 shader default
matdata "ears" 0 0 shader default
matdata "brow" 0 0 shader default
)";
  // These four names are the objects of SampleParts, and each one's matdata line carries the SDBM
  // hash of its name, where skin, ears and brow have 0.
  for (const char* part : {"hair_short", "hair_long", "hat_cap", "hair_under_cap"})
    d += std::string("matdata \"") + part + "\" 0 " + std::to_string(TULM::Common::HashString_SDBM(part)) +
         " shader default\n";
  constexpr int kGrid = 16;
  // Spreads columns 0 to 15 over x from -0.8 to 0.8; gy does the same for rows, from -1.0 at the
  // bottom to 0.8 at the top.
  auto gx = [](int c) { return -0.8f + 1.6f * static_cast<float>(c) / (kGrid - 1); };
  auto gy = [](int r) { return -1.0f + 1.8f * static_cast<float>(r) / (kGrid - 1); };
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c)
      d += "vertex " + Num(gx(c)) + " " + Num(gy(r)) + " 0 normal 0 0 -1 uv " + Num(static_cast<float>(c) / (kGrid - 1)) +
           " " + Num(1.0f - static_cast<float>(r) / (kGrid - 1)) + " bones 0 1\n";
  // The order must match meshes[] below, and the brows must stay third and fourth, since the brow
  // morph finds them by number. Smaller z is nearer the viewer, with the face itself at 0.
  const Quad quads[] = {
      {-0.95f, -0.15f, -0.8f, 0.3f, 0.01f},   // ears
      {0.8f, -0.15f, 0.95f, 0.3f, 0.01f},
      {-0.55f, 0.3f, -0.15f, 0.4f, -0.02f},   // brows
      {0.15f, 0.3f, 0.55f, 0.4f, -0.02f},
      {-0.85f, 0.55f, 0.85f, 0.95f, -0.03f},  // short hair
      {-1.1f, -0.7f, 1.1f, 1.05f, 0.05f},     // long hair, behind the face
      {-0.95f, 0.7f, 0.95f, 1.25f, -0.06f},   // cap
      {-0.85f, 0.5f, 0.85f, 0.7f, -0.03f},    // hair under the cap
  };
  for (const Quad& q : quads) d += QuadVertices(q);
  // The skin's rows as one strip, joined by repeated vertices.
  d += "mesh \"skin\"";
  // Row 0 writes 0 16 1 17 up to 15 31, then 31 once more, and row 1 opens with an extra 16. The
  // repeats make triangles without area, and as there are two per joint, the winding stays the
  // same from row to row.
  for (int r = 0; r + 1 < kGrid; ++r) {
    if (r != 0) AppendIndex(d, r * kGrid);
    for (int c = 0; c < kGrid; ++c) {
      AppendIndex(d, r * kGrid + c);
      AppendIndex(d, (r + 1) * kGrid + c);
    }
    AppendIndex(d, (r + 1) * kGrid + kGrid - 1);
  }
  d += "\n";
  const int first = kGrid * kGrid;
  const char* const meshes[] = {"ears", "ears", "brow", "brow", "hair_short", "hair_long", "hat_cap", "hair_under_cap"};
  for (int q = 0; q < 8; ++q) d += QuadMesh(meshes[q], first + 4 * q);
  // The jaw widens below the mouth; the brows rise.
  d += "morph \"jaw_wide\" 1\n";
  // Moves the five lowest rows outward in proportion to x, most at the chin: the left edge shifts
  // by -0.32 in row 0 and by -0.064 in row 4.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < kGrid; ++c)
      if (c != kGrid / 2) {
        d += "delta";
        AppendIndex(d, r * kGrid + c);
        d += ' ';
        d += Num(gx(c) * 0.08f * static_cast<float>(5 - r));
        d += " 0 0\n";
      }
  d += "morph \"brow_up\" 1\n";
  // Vertices 264 to 271 are quads 2 and 3, the two brows; each one rises by 0.15.
  for (int v = first + 8; v < first + 16; ++v) {
    d += "delta";
    AppendIndex(d, v);
    d += " 0 0.15 0\n";
  }
  d += "morphable\n";
  return d;
}

// Makes the textures that the model, the materials and the skin rules name. h_faceskin isn't among
// them, since it is the composite built from src_skin and src_scar.
std::vector<SampleFaceTexture> SampleFaceTextures() {
  std::vector<SampleFaceTexture> t;
  t.push_back({"h_faceears", Pntx32(16, 16, [](int, int y, int c) -> std::uint8_t {
                 const int v[3] = {226, 176, 146};
                 // Darkens by one step per row. The lowest value is 146 - 15 = 131, so the byte
                 // can't wrap.
                 return static_cast<std::uint8_t>(v[c] - y);
               })});
  t.push_back({"h_faceears_dark", Pntx32(16, 16, [](int, int y, int c) -> std::uint8_t {
                 const int v[3] = {140, 96, 70};
                 return static_cast<std::uint8_t>(v[c] - y);
               })});
  t.push_back({"h_hair_a", PntxP8(32, 32, 24, [](int x, int y) { return (x * 37 + y * 5) % 256; })});
  // Strands eight pixels wide in steps of 32, shifted by three every four rows: at x = 0 the index
  // is 0 in row 0 and 96 in row 4.
  t.push_back({"h_hair_b", PntxP8(32, 32, 40, [](int x, int y) { return ((x + (y / 4) * 3) % 8) * 32; })});
  t.push_back({"h_brow_a", PntxP8(16, 8, 48, [](int x, int y) { return (x * 16 + y * 8) % 256; })});
  t.push_back({"h_brow_b", PntxP8(16, 8, 40, [](int x, int) { return (x % 4) * 40; })});
  t.push_back({"src_skin", PntxDxt1Skin(64, 64)});
  t.push_back({"src_scar", Pntx32(16, 16, [](int x, int y, int c) -> std::uint8_t {
                 // The skin of the cheek the scar lies on, and a dark diagonal.
                 const int skin[3] = {224, 172, 140}, scar[3] = {120, 40, 40};
                 const int d = x - y;
                 // The band is three pixels wide and stays within columns 2 to 13, so the border
                 // keeps the skin colour and the stamp's edge hardly shows. The skin tiles beneath
                 // are close to it, at 224, 172, 144 and 221, 168, 140.
                 return static_cast<std::uint8_t>(d >= -1 && d <= 1 && x > 1 && x < 14 ? scar[c] : skin[c]);
               })});
  return t;
}

}  // namespace writers
