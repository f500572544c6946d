#pragma once
// Debug print with named channels and output devices.
#include <cstdarg>

enum PRINTCHANNEL : int {
  PRINT_ALL = 0,
  PRINT_SARN = 1,
  PRINT_ALERT = 2,
  PRINT_DEBUG = 3,
  PRINT_STD = 4,
  PRINT_SYSTEM = 5,
  PRINT_CODEC = 6,
  PRINT_MATH = 7,
  PRINT_MEM = 8,
  PRINT_FILE = 9,
  PRINT_STREAM = 10,
  PRINT_INPUT = 11,
  PRINT_VOBRCORE = 12,
  PRINT_VOBRANIM = 13,
  PRINT_VOBRREND = 14,
  PRINT_USER_CHANNEL = 32,  // first channel number left to users
};

inline constexpr int PRINT_CHANNEL_COUNT = 64;
inline constexpr int PRINT_DEVICE_COUNT = 8;
inline constexpr int PRINT_BUFFER_SIZE = 2048;

struct PRINTCHANNELENTRY {
  const char* name;
  unsigned char enabled;
  unsigned char library_channel;
};

using PRINTDEVICEFN = void (*)(PRINTCHANNEL channel, const char* text);

struct PRINTDEVICE {
  const char* name;
  PRINTDEVICEFN func;
  unsigned char enabled;
};

// The channel and device tables in their start-up state: channels 0 and 2
// enabled, device 0 the console report.
extern PRINTCHANNELENTRY PRINTchannellist[PRINT_CHANNEL_COUNT];
extern PRINTDEVICE PRINTdevicelist[PRINT_DEVICE_COUNT];

// Formats into a 2048-byte buffer (longer text is cut) and hands it to every
// enabled device, in table order; nothing when the channel is disabled.
void PRINT_vstring(PRINTCHANNEL channel, const char* format, va_list args);
void PRINT_string(PRINTCHANNEL channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
// On PRINT_ALERT.
void PRINT_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The console device: the text goes to the OS debug report as it is.
void PRINT_console(PRINTCHANNEL channel, const char* text);
