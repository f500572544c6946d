#pragma once
// `qmtool uimovie render FILE... --frames N [--input SCRIPT] --png DIR`: the
// UI containers (each with the dictionary FILE's stem + ".itxd" beside it
// when there is one) resident as the game's resources, the movie-player
// service started over them with the game's render, text and sound
// callbacks and the font "din_small", and a test screen showing the first
// movie other than "base" at "_level1". Each frame step the service ticks
// and the UI pass draws through the engine's 2-D device and the driver into
// the software graphics chip; the picture goes to DIR/frame_NNNNN.png. The
// script's lines "FRAME press|release EVENT" queue UI events (0 to 15) for
// the screen's listener, which hands each pressed one to the movie as key
// code 600 + EVENT, as the game's screens do. The exit code.
#include <string>
#include <string_view>
#include <vector>

namespace qmtool {

int RenderUiMovies(const char* command, const std::vector<std::string>& files, int frames, std::string_view input,
                   const char* pngDir);

}  // namespace qmtool
