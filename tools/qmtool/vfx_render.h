#pragma once
// `qmtool vfx render DESCRIPTION OUT.png [FRAMES]`: the effect sequence of a
// text description spawned at the origin with the effects library's random
// source seeded, simulated FRAMES steps of 1/30 s (30 without), and drawn
// by its effects' own render operations through a camera looking at it from
// 8 units in front and 2 above, then the glow and post passes; its textures
// come from a built-in dictionary ("spot", "flame" of four frames across,
// "streak", "drop", "lut_warm"). With MESH and FILE, the mesh image FILE is
// loaded as the mesh resource named MESH for mesh particles, with the
// framework's model plug-ins and the material pipeline open. The exit code.
namespace qmtool {

int RenderEffectSequence(const char* command, const char* description, const char* png, int frames,
                         const char* meshName = nullptr, const char* meshFile = nullptr);

}  // namespace qmtool
