#pragma once
// Game database loading: the world stream files that start-up and the main
// loops load before a level or the front end can begin. Each file is loaded
// through the stream manager; every stream of the database (the files and
// the streams of their hierarchies) is awaited until the stream manager
// reports it all dispatched, and "iMsgGameDatabaseLoaded" is announced once
// when asked for and nothing is awaited any more. An awaited stream that is
// cancelled (it could not be read) is no longer awaited and is named as the
// database's failure; the announcement is then never made. Main thread only.
#include <cstdint>

#include "framework/core/event_id.h"

namespace PXD::StartUp {

// Registered by the database manager's constructor; no payload.
extern CEventId iMsgGameDatabaseLoaded;

// Creates the database manager (once).
void GameDatabaseCreate();
// Destroys it (shutdown and tests).
void GameDatabaseDestroy();
// Loads the file at the default stream priority and awaits its stream; true
// in every case (a file that cannot start loading is simply not awaited).
bool LoadGameDatabaseFile(char* fileName);
// Announces "iMsgGameDatabaseLoaded" at once when nothing is awaited,
// otherwise when the last awaited stream is all dispatched.
void GameDatabaseFileNotifyWhenComplete();
void UserNotSignedInFlag();

// State of the manager (0 and false without one).
std::uint32_t GameDatabaseNumAwaited();
bool GameDatabaseIsAwaiting(std::uint32_t handle);
bool GameDatabaseNotificationPending();
bool GameDatabaseUserNotSignedIn();
// The file name of the first awaited stream that was cancelled, or of a
// stream of the level that could not be read (GameDatabaseNoteFailedStream),
// or null; forgotten by GameDatabaseForgetFailure (a new level's load).
const char* GameDatabaseFailedStream();
void GameDatabaseNoteFailedStream(const char* fileName);
void GameDatabaseForgetFailure();

}  // namespace PXD::StartUp
