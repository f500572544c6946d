#pragma once
// Runs tool-made movies on the real player over a recording platform table:
// loads complete at once from the movies added, every platform call the
// player makes (draws, matrices, colour transforms, sounds, commands,
// traces, loads) is written to a log, and the display lists can be printed.
// One instance at a time (the player and its table are process-wide).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "uimovie/uimovie_writer.h"

namespace quillmoor::writers {

class UiMoviePlayer {
 public:
  UiMoviePlayer();
  ~UiMoviePlayer();
  UiMoviePlayer(const UiMoviePlayer&) = delete;
  UiMoviePlayer& operator=(const UiMoviePlayer&) = delete;

  // The movie that loads of `name` get (the blobs are copied).
  void AddMovie(const std::string& name, const UiMovieBlobs& blobs);
  // Assembles a description and adds it; false with the error.
  bool AddDescription(const std::string& name, std::string_view description, std::string* error);
  // Loads answer later, by CompletePending, instead of at once.
  void SetDeferLoads(bool defer) { mbDefer = defer; }
  int CompletePending();

  void Load(const char* movie, const char* target);
  void Update(unsigned ms);
  void Render();
  void Input(int type, int state, int controller);

  // The calls recorded since the last TakeLog.
  std::string TakeLog();
  // Every level and its children, one instance a line.
  std::string DisplayList() const;
  // The movie frame duration of level 0, 0 without one.
  unsigned FrameMilliseconds() const;
  int LoadRequests() const { return mnLoadRequests; }
  // Platform blocks not yet given back (0 once the player is down).
  static long LiveBlocks();
  int FreedAnimations() const { return mnFreed; }

  // Recording hooks (the table's slots call these).
  void Log(const std::string& line) { mLog += line + "\n"; }
  void Requested(const char* name, void* file);
  void Freed() { ++mnFreed; }
  int UnitMovie(const void* userData) const;

 private:
  struct Movie {
    UiMovieBlobs blobs;
  };
  std::map<std::string, Movie> mMovies;
  std::vector<std::pair<std::string, void*>> mPending;  // name, shared file copy
  std::string mLog;
  bool mbDefer = false;
  int mnLoadRequests = 0;
  int mnFreed = 0;
};

// The text form of a "--input" script line: FRAME press|release TYPE
// [CONTROLLER]; false for a line that is none.
struct UiMovieInputEvent {
  int frame = 0;
  int type = 0;
  int state = 0;
  int controller = 2;
};
bool ParseUiMovieInput(std::string_view script, std::vector<UiMovieInputEvent>* out, std::string* error);

// `qmtool uimovie play`: the movies (file i into "_level<i>", each also
// available to loads by its file name's stem), N frame steps with the
// scripted input, and per step the log and the display list.
bool PlayUiMovies(const std::vector<std::string>& files, int frames, std::string_view inputScript, bool trace,
                  std::string* out, std::string* error);

}  // namespace quillmoor::writers
