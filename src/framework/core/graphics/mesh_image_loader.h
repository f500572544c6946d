#pragma once
// Building engine objects from a mesh image: every record the clump reaches
// is checked first (kinds, sizes, pointer fields listed and non-pointer
// fields not, chip data inside its record, display-list indices inside
// their arrays), then frames, materials, geometries, atomics and the clump
// are made through the engine's constructors. The geometries' display lists
// and vertex arrays are used where they lie in the image (or in the loader's
// placed copy of it), so the image must outlive the objects; destroying a
// geometry waits for the chip's last draw of it first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZpClump;
struct ZwTexture;
struct ZtDict;

namespace TULM {

// The texture of a material's name hash, or null.
using MeshImageTextureLookup = ZwTexture* (*)(std::uint32_t hash, void* context);

struct MeshImageObjects {
  ZpClump* clump = nullptr;
  std::uint32_t clumpId = 0;  // stable per loaded clump, never 0; the draw key's clump part
  // The UV-animation dictionary with the image's animations in its order;
  // null without one.
  ZtDict* dictionary = nullptr;
  // The image's own textures, their texels where they lie in the image.
  std::vector<ZwTexture*> textures;
  // The clump's tint and swap tables, owned here rather than by the clump.
  void* tintTable = nullptr;
  void* swapTable = nullptr;
  // The image the objects use: the one given, or the copy the loader placed
  // when the given one's body did not lie on a 32-byte address (then owned
  // here and freed by UnloadMeshImage).
  const std::uint8_t* image = nullptr;
  void* placement = nullptr;
};

// The chip reads the image's display lists, vertex arrays and texels where
// they lie, from 32-byte addresses: an image whose body (16 bytes past its
// start) lies on one is used in place, any other is first copied into a
// block the objects own. False with a message, and nothing left allocated,
// for an image the container reader or the record checks refuse or that the
// engine cannot build. Name hashes name the image's own textures first,
// then what the lookup finds; a null lookup leaves the others untextured and
// swap textures null; shader textures are found by the shaders' own hash
// look-up.
bool LoadMeshImage(const std::uint8_t* image, std::size_t size, MeshImageTextureLookup lookup, void* context,
                   MeshImageObjects* out, std::string* message);

struct MeshImageLayout;

// The record checks LoadMeshImage runs on an image the container reader
// accepted, without building anything: false with the loader's message.
bool CheckMeshImage(const MeshImageLayout& layout, std::string* message);

// Destroys the objects (each geometry's instanced data and each texture's
// raster wait for the chip first); the image may be freed afterwards.
void UnloadMeshImage(MeshImageObjects* objects);

}  // namespace TULM
