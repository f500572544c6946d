#pragma once
// Disc error handling: checked at the head of every main-loop poll and by the
// file system when a read fails.
namespace KZ::DVD_Status {

void OneTimeInit();
// True when an error was met and has been overcome; false when there was
// none (or a shutdown was already requested).
bool ValidateDriveStatus(bool bHandleMovies);
void CheckForDeviceErrors();
bool CheckBatteryStatus();
void SetBatteryStatus(bool allowed);

}  // namespace KZ::DVD_Status
