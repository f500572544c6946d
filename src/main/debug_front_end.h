#pragma once
// A host stand-in for the menus, driven from the command line: "-launch MAP
// STREAMS" starts a level from the front end once it has loaded, as the
// front-end screen would (STREAMS names the map's streams, '*' between them),
// "-map MAP STREAMS" only names the map the front-end screen starts (a new
// game, a load, "play game"), "-map MAP STREAMS N" the one it starts once N
// levels have been played (the last one given whose levels have been played
// holds; up to sixteen maps), "-pause N M" pauses the game's logic after N
// frames of play for M frames, as the pause key would (the log gives the frames
// the simulation clock stood still and the game time it lost), and "-menuexit
// N" leaves the level for the front end after N frames of play, as the pause
// menu's quit would (the front end then goes on from its face-creation loading
// state to the title), "-loadgame" chooses the main menu's load entry when the
// main menu is up and a level has returned to the front end or the start-up
// check of the save data found a save (the sample menu shows no such entry),
// "-loadgame N" chooses it once N levels have been played, "-savespot N" uses
// the level's first save spot after N frames of play ("-savespot N L": N
// frames into the L-th level played, or a later one), as the player's action
// at it would, then polls the spot's
// clean-up on every frame the simulation runs, as the player's saving state
// would, until the save process has ended, and "-facecreation N" fades into the
// face-creation screen after N frames of play, as a dialogue's face-creation
// action would (the log follows the screen, its handler and the logic). Each
// happens once per run; "-savespot" may be given up to four times and
// "-loadgame" up to eight, for as many uses, in the order given. A map given to "-launch"
// is also the map the front-end screen launches later (after a load, or "play
// game"). The log gives each step of the road
// back into a level: the return to the front end, the load entry chosen, and
// the loaded save's play time and restore when the level starts again; where
// the player stands is given when a save spot is used and once the restored
// save has put him back.
#include <cstdint>

namespace TULM {
class MainLoopManager;
}

namespace TULM::Main {

class DebugFrontEnd {
 public:
  // Reads the options from the program's arguments.
  void Configure();
  // After each main-loop poll.
  void AfterPoll(MainLoopManager& manager);

 private:
  // "-launch" or "-map": a map folder, its streams and the levels to have
  // been played before it is the one the front-end screen launches.
  struct MapChoice {
    const char* folder;
    const char* streams;
    std::uint32_t afterLevels;
  };
  static constexpr int kMaxMaps = 16;
  MapChoice m_maps[kMaxMaps] = {};
  int m_mapCount = 0;
  int m_launchIndex = -1;  // the map "-launch" launches at once ("-map" only names one)
  std::uint32_t m_menuExitAfter = 0;  // 0: never
  static constexpr int kMaxSaveSpotUses = 4;
  std::uint32_t m_saveSpotAfter[kMaxSaveSpotUses] = {};  // in the order given; 0: never
  std::uint32_t m_saveSpotLevel[kMaxSaveSpotUses] = {};  // 0: frames of the whole run, else of that level
  int m_saveSpotUses = 0;                                 // uses asked for
  int m_saveSpotUsed = 0;                                 // uses made
  bool m_saving = false;                                  // a use whose process has not ended
  std::uint32_t m_faceCreationAfter = 0;  // 0: never
  bool m_faceCreationAsked = false;
  bool m_faceShown = false;
  bool m_faceHandler = false;
  bool m_logicRunning = true;
  std::uint32_t m_pauseAfter = 0;     // 0: never
  std::uint32_t m_pauseFrames = 0;
  std::uint32_t m_pausedFrames = 0;
  bool m_paused = false;
  std::uint32_t m_pauseLag = 0;  // game time less simulation time when the pause began
  bool m_resumed = false;        // running again, the held time not yet reported
  std::uint32_t m_heldFrames = 0;
  std::uint32_t m_lastSimTime = 0;
  std::uint32_t m_playedFrames = 0;
  std::uint32_t m_levelStartFrame = 0;  // m_playedFrames when the current level's play began
  bool m_launched = false;
  std::int64_t m_launchTime = 0;  // OS time of the map request
  bool m_exitAsked = false;
  // "-loadgame": the levels to have been played before each use, in the
  // order given (0: a save found at the start-up check will do).
  static constexpr int kMaxLoadUses = 8;
  std::uint32_t m_loadAfterLevels[kMaxLoadUses] = {};
  int m_loadUses = 0;  // uses asked for
  int m_loadUsed = 0;  // uses made
  const char* m_challenge = nullptr;    // "-challenge": the instance id of the challenge to run
  bool m_challengeChosen = false;       // it has been made the pending challenge
  bool m_loadChosen = false;            // the load entry has been chosen at least once
  std::uint32_t m_levelsPlayed = 0;     // levels whose play began
  bool m_levelPlaying = false;          // a level's play has begun and not left
  bool m_restoreReported = false;       // a loaded save's restore was reported
  bool m_placeReported = false;         // where the restore put the player was reported
  const void* m_namedScreen = nullptr;   // the front-end screen given the map
  const MapChoice* m_namedMap = nullptr;  // the map it was given
  // The pause menu's road (the pause loader, the menu, the unloader) is
  // reported as it goes, with the frames of play and the paused ticks; here
  // as last seen: loader, data in, menu shown, unloader.
  bool m_pauseLoading = false;
  bool m_pauseDataIn = false;
  bool m_pauseMenuShown = false;
  bool m_pauseUnloading = false;
  std::uint32_t m_pauseStartFrame = 0;

  void ReportPauseRoad();
  // The next "-savespot" use is due.
  bool SaveSpotDue() const;
  // The loaded save's play time, player and restore, when a level starts
  // after a return to the front end and when its restore has finished.
  void ReportLoadedSave(bool onRestore);
  // Once the player stands still after the restore's teleport.
  void ReportRestoredPlace();
  void ReportFaceCreation();
};

}  // namespace TULM::Main
