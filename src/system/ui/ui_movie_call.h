#pragma once
// The one road by which the game's screens call movie functions. Each call
// goes to the movie player; a recorder installed by tests sees it first.
#include <initializer_list>

namespace TULM::UI {

// Sees every call: the function, the screen path and the text arguments.
using MovieCallRecorder = void (*)(const char* function, const char* path, int argumentCount,
                                   const char* const* arguments);
void SetMovieCallRecorder(MovieCallRecorder recorder);

// Calls `function` at `path` with up to four text arguments (more are dropped).
void CallMovieFunction(const char* function, const char* path, std::initializer_list<const char*> arguments = {});

}  // namespace TULM::UI
