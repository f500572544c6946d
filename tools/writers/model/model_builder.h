#pragma once
// Models for tests, benchmarks and `qmtool model`: a description of meshes
// (positions, normals, pre-lit colours, up to two UV sets, bones and
// weights), materials with checker textures, a vertex format, lights and
// world sectors, made into engine objects by the engine's own calls. The
// text form is read by ParseModelDescription:
//
//   flags WORD...            strip prelit normals light modulate native
//                            (a geometry without vertex arrays: no vertices)
//                            optimise (the native-instance request)
//                            vertexlighting (an instance's baked colours
//                            replace the pre-lit ones)
//                            sortedalpha (the geometry draws in the sorted
//                            alpha layer, after the opaque ones: glass and
//                            other translucent materials)
//   format position TYPE FRAC | normal TYPE [nbt] | uv SET TYPE FRAC |
//          prelight FORMAT   the vertex format record (types and formats
//                            are the chip's numbers)
//   texture "NAME" SIZE R G B R G B      a SIZE x SIZE checker of two colours
//   material "NAME" R G B A [ambient F] [texture "NAME"]
//   vertex X Y Z [normal X Y Z] [colour R G B A] [uv U V] [uv2 U V]
//          [bones B0 W0 [B1 W1 [B2 W2 [B3 W3]]]]
//   mesh "MATERIAL" I0 I1 I2 ...          one mesh of the vertex indices
//   palette FIRST COUNT [FIRST COUNT...]  the bone palette of the mesh before
//                                         it: runs of COUNT bones from FIRST,
//                                         loaded into consecutive matrix slots
//                                         (up to 10 bones); with palettes on
//                                         every mesh the skin gets split data
//   bone X Y Z                            a bone at (X, Y, Z): its inverse
//                                         bind matrix, bones numbered from 0
//   pose BONE X Y Z ANGLE                 the bone's pose matrix: a rotation
//                                         of ANGLE degrees about the z axis
//                                         through its bind point, then a move
//   light directional|ambient|point|spot|softspot R G B [at X Y Z]
//         [towards X Y Z] [radius R] [cone DEGREES]
//   sector                                the vertices and meshes after it
//                                         (to the next "sector") form a world
//                                         sector instead of the geometry
//   camera X Y Z towards X Y Z
//   matdata "MATERIAL" FLAGS HASH [shader default|multipass|water|reflection]
//           [alpharef N] [cull N] [blend N]
//                                         the game material chunk of the
//                                         material (version 2), the shader's
//                                         texture by the material's texture
//                                         name (blend: the default shader's
//                                         blend mode)
//   tint GROUP KEY R G B A                an entry of the clump's tint table
//                                         (groups 0 to 2), for mesh images
//   swap GROUP KEY "TEXTURE"              an entry of the clump's swap table
//   uvanim "NAME" "MATERIAL" SLOT SECONDS U V
//                                         a linear UV animation in the mesh
//                                         image's dictionary, played in the
//                                         material's slot (0 to 7): the
//                                         texture moved by (U, V) over SECONDS
//   morph "NAME" WEIGHT                   a delta-morph target, weighed so on
//                                         the drawn atomic
//   delta VERTEX X Y Z [colour R G B A]   a delta of the target before it
//                                         (vertices in rising order)
//   frame "NAME" X Y Z [parent "PARENT"] a bone's frame at (X, Y, Z) from its
//                                         parent's (an earlier frame; none:
//                                         the root's), for mesh images: the
//                                         frames, named, under the root
//                                         frame with a hierarchy over them
//                                         (node k the k-th frame, id k); a
//                                         description of frames alone makes
//                                         a clump without atomics
//   morphable                             the targets are the morph-target
//                                         data (0xC392) that face creation
//                                         blends, keyed by their names'
//                                         hashes, one part per material,
//                                         rather than delta-morph targets
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ZpGeometry;
struct ZpMaterial;
struct ZpLight;
struct ZpAtomic;
struct ZpWorld;
struct ZpWorldSector;
struct ZwTexture;
struct ZwFrame;
struct ZpHAnimHierarchy;

namespace writers {

struct ModelVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{0, 0, 1};
  std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
  std::array<std::array<float, 2>, 2> uv{};
  std::array<std::uint8_t, 4> bones{};
  std::array<float, 4> weights{};
};

struct ModelMesh {
  std::string material;
  std::vector<std::uint16_t> indices;
  std::vector<std::array<std::uint8_t, 2>> palette;  // runs (first bone, count)
};

struct ModelTexture {
  std::string name;
  std::uint32_t size = 8;
  std::array<std::uint8_t, 3> a{255, 255, 255};
  std::array<std::uint8_t, 3> b{0, 0, 0};
};

struct ModelMaterial {
  std::string name;
  std::array<std::uint8_t, 4> colour{255, 255, 255, 255};
  float ambient = 1.0f;
  std::string texture;  // empty: none
};

struct ModelMaterialData {
  std::string material;
  std::uint16_t flags = 0;
  std::uint32_t hash = 0;
  std::string shader;  // empty: none
  std::uint8_t alphaTestRef = 0;
  std::uint8_t cullingMode = 0;
  std::uint8_t blendMode = 0;
};

// What mesh images carry beyond the engine objects: the clump's tint and
// swap tables and the UV animations of the dictionary.
struct ModelTint {
  std::uint32_t group = 0;
  std::uint32_t key = 0;
  std::array<std::uint8_t, 4> colour{};
};
struct ModelSwap {
  std::uint32_t group = 0;
  std::uint32_t key = 0;
  std::string texture;
};
struct ModelUVAnim {
  std::string name;
  std::string material;
  std::uint32_t slot = 0;
  float seconds = 1.0f;
  std::array<float, 2> move{};
};

struct ModelDelta {
  std::uint32_t vertex = 0;
  std::array<float, 3> position{};
  std::optional<std::array<std::uint8_t, 4>> colour;
};

struct ModelMorphTarget {
  std::string name;
  float weight = 0.0f;
  std::vector<ModelDelta> deltas;
};

struct ModelFormat {
  std::uint8_t pos = 4, posFrac = 0, norm = 4, nbt = 0, preLight = 5;
  std::array<std::uint8_t, 8> uv{4, 4, 4, 4, 4, 4, 4, 4};
  std::array<std::uint8_t, 8> uvFrac{};
};

struct ModelLight {
  std::int32_t type = 1;  // the engine's light types
  std::array<float, 3> colour{1, 1, 1};
  std::array<float, 3> at{0, 0, 0};
  std::array<float, 3> towards{0, 0, 1};
  float radius = 10.0f;
  float coneDegrees = 45.0f;
};

struct ModelBone {
  std::array<float, 3> at{};
  std::array<float, 3> move{};
  float degrees = 0.0f;
};

struct ModelFrame {
  std::string name;
  std::array<float, 3> at{};
  std::int32_t parent = -1;  // an earlier frame, -1 for the root frame
};

struct ModelSector {
  std::vector<ModelVertex> vertices;
  std::vector<ModelMesh> meshes;
};

struct ModelDesc {
  std::uint32_t flags = 0;       // geometry flags
  std::uint16_t meshFlags = 0;   // the mesh plug-in's geometry flags (MESHGEOM_*)
  std::optional<ModelFormat> format;
  std::vector<ModelTexture> textures;
  std::vector<ModelMaterial> materials;
  std::vector<ModelVertex> vertices;
  std::vector<ModelMesh> meshes;
  std::int32_t uvSets = 0;
  std::vector<ModelBone> bones;
  std::vector<ModelLight> lights;
  std::vector<ModelSector> sectors;
  std::vector<ModelMaterialData> materialData;
  std::vector<ModelMorphTarget> morphTargets;
  bool morphable = false;  // the targets as morph-target data
  std::vector<ModelFrame> skeleton;
  std::vector<ModelTint> tints;
  std::vector<ModelSwap> swaps;
  std::vector<ModelUVAnim> uvAnims;
  std::array<float, 3> camera{0, 0, -5};
  std::array<float, 3> cameraTowards{0, 0, 0};
};

// False with "line N: message" for a description that does not read.
bool ParseModelDescription(std::string_view text, ModelDesc* out, std::string* error);

// The engine objects of a model. Destroy frees them all.
struct ModelObjects {
  ZpGeometry* geometry = nullptr;
  std::vector<ZpMaterial*> materials;  // one reference each, beside the geometry's
  std::vector<ZwTexture*> textures;
  std::vector<ZpLight*> lights;
  std::vector<ZwFrame*> frames;
  ZpWorld* world = nullptr;
  std::vector<ZpWorldSector*> sectors;
  ZpHAnimHierarchy* hierarchy = nullptr;
  std::vector<void*> atomicTies;  // ties of atomics into the sectors
  std::vector<float> morphWeights;  // one per delta-morph target of the geometry
  // For mesh images: the description's tables and UV animations (materials
  // by index into `materials`).
  std::vector<ModelTint> tints;
  std::vector<ModelSwap> swaps;
  std::vector<ModelUVAnim> uvAnims;
  std::vector<std::string> materialNames;
  std::vector<ModelFrame> skeleton;
  std::uint16_t meshFlags = 0;  // joined to the geometry's mesh plug-in flags
  // Links an atomic into every sector (its local lights reach it so); the
  // ties go with Destroy, which must come before the atomic's.
  bool TieAtomic(ZpAtomic* atomic);  // the bones' pose matrices, when there are bones
  void Destroy();
};

// Builds the geometry (and its skin when bones are given, its delta-morph
// targets through the engine's chunk reader when targets are given),
// materials (with their game data through the material chunk reader),
// textures, lights and sectors; false with a message when the engine
// refuses any of them (then nothing is left behind).
bool BuildModel(const ModelDesc& desc, ModelObjects* out, std::string* error);

}  // namespace writers
