/*
 * Packs a call's text arguments into a fixed array, shows it to the recorder if one is set, then
 * calls the movie player.
 */
#include "system/ui/ui_movie_call.h"

#include "uiplayer/vyx_player.h"

namespace TULM::UI {
namespace {
MovieCallRecorder s_recorder = nullptr;
constexpr int kMaxArguments = 4;
}  // namespace

void SetMovieCallRecorder(MovieCallRecorder recorder) { s_recorder = recorder; }

void CallMovieFunction(const char* function, const char* path, std::initializer_list<const char*> arguments) {
  const char* a[kMaxArguments] = {};
  int n = 0;
  for (const char* argument : arguments) {
    if (n == kMaxArguments) break;
    // A null argument reaches both recorder and player as an empty string.
    a[n++] = argument != nullptr ? argument : "";
  }
  if (s_recorder != nullptr) s_recorder(function, path, n, a);
  Vyx::VyxCallFunction(function, nullptr, 0, path, n, a[0], a[1], a[2], a[3]);
}

}  // namespace TULM::UI
