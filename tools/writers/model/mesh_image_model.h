#pragma once
// Mesh images of built models: the geometry instanced by the driver's own
// instancer and its display lists and vertex arrays laid into chip data, one
// root frame, one atomic, the materials with their textures' name hashes
// (docs/formats/mesh_image.md). Needs the engine open on the display device.
#include <cstdint>
#include <string>
#include <vector>

#include "writers/model/model_builder.h"

namespace writers {

// The name hash a mesh image stores for a texture of this name.
std::uint32_t MeshImageTextureHash(const char* name);

// False with a message when the model has no geometry, has a skin or morph
// targets, or the driver does not instance it into unconditioned arrays.
bool WriteModelMeshImage(const ModelObjects& model, std::vector<std::uint8_t>* out, std::string* error);

}  // namespace writers
