// Fuzz target for a movie on the running player: the input is a 4-byte
// big-endian image length, the image, then the constant table (as for
// ui_movie). The movie is loaded into "_level0" over the authoring tool's
// recording platform table and runs a few frame steps with keys and
// renders; every platform block must be back once the player is down.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uimovie/uimovie_play.h"
#include "uiplayer/vyx_movie_image.h"
#include "fuzz_check.h"

namespace {

namespace W = quillmoor::writers;

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t imageSize = TULM::Vyx::VyxRead32(data);
  if (imageSize > size - 4) return 0;
  W::UiMovieBlobs blobs;
  blobs.image.assign(data + 4, data + 4 + imageSize);
  blobs.table.assign(data + 4 + imageSize, data + size);
  {
    W::UiMoviePlayer player;
    player.AddMovie("m", blobs);
    player.Load("m", "_level0");
    player.Update(0);
    const int keys[] = {15, 14, 13, 302};
    for (int step = 0; step < 6; ++step) {
      player.Input(keys[step % 4], step % 2, 2);
      player.Update(33);
      player.Render();
      player.TakeLog();
    }
    player.Load("", "_level0");
    player.Update(33);
  }
  Check(W::UiMoviePlayer::LiveBlocks() == 0);
  return 0;
}
