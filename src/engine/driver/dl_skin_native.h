#pragma once
// Layout of the console's native skin chunk inside a geometry's skin
// extension: a struct chunk holding the platform id, the counts, the used
// bones, per-vertex bone bytes and weight bytes (two or more weights only),
// the inverse bone matrices as big-endian floats, then the skin plug-in's
// split data. Integers are little-endian as in every engine stream.
#include <cstdint>

inline constexpr std::uint32_t zpSKINNATIVEPLATFORM = 6;
inline constexpr std::uint32_t zpSKINNATIVEVERSION = 0x37002;
inline constexpr std::uint32_t zpSKINNATIVEBUILD = 45;
inline constexpr std::uint32_t zpSKINNATIVEOLDESTVERSION = 0x35000;
// Platform id and the count word.
inline constexpr std::uint32_t zpSKINNATIVEHEADERBYTES = 8;
// Sixteen floats per bone: right, pad, up, pad, at, pad, position, pad.
inline constexpr std::uint32_t zpSKINNATIVEMATRIXBYTES = 64;
// Weight bytes of a vertex sum to this.
inline constexpr std::uint32_t zpSKINNATIVEWEIGHTONE = 128;
// Engine error of a chunk of another version.
inline constexpr std::uint32_t E_ZP_SKINBADVERSION = 0x80000004;
