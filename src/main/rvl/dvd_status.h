#pragma once
// Disc error handling: checked at the head of every main-loop poll and by the
// file system when a read fails. While the drive reports an error the game
// stands paused and the error screen is drawn frame by frame; a no-disc or
// wrong-disc error ends only after two good probe reads 500 ms apart.
#include <cstdint>

namespace KZ::DVD_Status {

// One message of a table: console language id, language name, text. A table
// ends with the entry whose id is kEndOfTable.
struct ErrorMessageText {
  std::uint32_t languageId;
  const char* languageName;
  const char* text;
};
inline constexpr std::uint32_t kEndOfTable = 0xFFFFFFFFu;

extern const ErrorMessageText kInsertDiscMessages[];
extern const ErrorMessageText kCannotReadMessages[];
extern const ErrorMessageText kFatalErrorMessages[];

// The disc must be readable at this path for a no-disc or wrong-disc error to end.
inline constexpr const char* kProbeFile = "/quillmoor_v4/quillmoor.str";
inline constexpr std::uint32_t kProbeBytes = 32;
inline constexpr std::int64_t kProbeIntervalMs = 500;
inline constexpr std::int32_t kVerificationsNeeded = 2;
// CheckDiskStatus: a shutdown was requested while the probe ran.
inline constexpr std::int32_t kProbeShutdown = -200;

// Loop kinds recorded when an error begins.
enum LoopType : std::int32_t { kLoopNone = 0, kLoopFrontEnd = 1, kLoopGame = 2 };

void OneTimeInit();
// True when an error was met and has been overcome; false when there was
// none (or a shutdown was already requested). `bHandleMovies`: a playing
// movie is paused and resumed with the game.
bool ValidateDriveStatus(bool bHandleMovies);
void CheckForDeviceErrors();
// The probe read: 0 when it succeeded, 4 when the probe file cannot be
// opened, a failing drive state, 10 when cancelled, kProbeShutdown.
std::int32_t CheckDiskStatus();
// The table's text for the current language, else its first entry's.
const char* GetErrorMessage(const ErrorMessageText* table);
// One frame of the error screen for a drive state.
void ReportDvdError(int state);
void RepErrPauseGame(bool bHandleMovies);
void RepErrRestartGame(bool bHandleMovies);
void DetermineGameLoop();
bool CheckBatteryStatus();
void SetBatteryStatus(bool allowed);

// What the error handling did, for tests and the run log.
std::int32_t GetLoopType();
std::int32_t GetLastDriveStatus();
// The text the error screen showed last (null before any).
const char* GetLastShownMessage();
// Frames of the error screen drawn so far.
std::uint32_t GetErrorFramesDrawn();
void ResetForTest();

}  // namespace KZ::DVD_Status
