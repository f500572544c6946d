// Disc error handling. The error screen and its drive checks are not built
// yet: the drive is taken as ready.
#include "main/rvl/dvd_status.h"

#include "console/dvd.h"

namespace KZ::DVD_Status {
namespace {
bool checkBattery = true;
}

void OneTimeInit() { DVDSetAutoFatalMessaging(TRUE); }

bool ValidateDriveStatus(bool) { return false; }

void CheckForDeviceErrors() { ValidateDriveStatus(false); }

bool CheckBatteryStatus() { return checkBattery; }

void SetBatteryStatus(bool allowed) { checkBattery = allowed; }

}  // namespace KZ::DVD_Status
