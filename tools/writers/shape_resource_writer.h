#pragma once
// Writes shape resources (effects/shapes/shape_format.h): line strips from
// strips of points (each strip's nodes connected in order, normals +Y),
// waves, polar curves and skeletons of bone-name hashes.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

struct ShapePoint {
  float x, y, z;
};

std::vector<std::uint8_t> WriteLineStripShape(const std::string& name, const std::vector<std::vector<ShapePoint>>& strips);
std::vector<std::uint8_t> WriteWaveShape(const std::string& name, float start, float end, float period, float amplitude);
std::vector<std::uint8_t> WritePolarShape(const std::string& name, float period, float amplitude);
// Each strip: its bones' names (hashed as the library hashes bone names).
std::vector<std::uint8_t> WriteSkeletonShape(const std::string& name,
                                             const std::vector<std::vector<std::string>>& strips);

}  // namespace quillmoor::writers
