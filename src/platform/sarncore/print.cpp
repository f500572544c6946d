/*
 * Formats debug text for a channel and passes it to the enabled output devices. Both PRINT_string
 * forms lead into PRINT_vstring, which checks the channel table, formats once into a stack buffer
 * and walks the device table.
 */
#include "platform/sarncore/print.h"

#include <cstdio>

#include "console/os.h"

// The entries after the listed ones are zero-filled, so those channels start disabled and with a
// null name.
PRINTCHANNELENTRY PRINTchannellist[PRINT_CHANNEL_COUNT] = {
    {"print_ch_all", 1, 1},      {"print_ch_sarn", 0, 1},     {"print_ch_alert", 1, 1},
    {"print_ch_debug", 0, 1},    {"print_ch_std", 0, 1},      {"print_ch_system", 0, 1},
    {"print_ch_codec", 0, 1},    {"print_ch_math", 0, 1},     {"print_ch_memory", 0, 1},
    {"print_ch_file", 0, 1},     {"print_ch_stream", 0, 1},   {"print_ch_input", 0, 1},
    {"print_ch_vobrcore", 0, 1}, {"print_ch_vobranim", 0, 1}, {"print_ch_vobrrend", 0, 1},
};

PRINTDEVICE PRINTdevicelist[PRINT_DEVICE_COUNT] = {
    {"print_dev_console", PRINT_console, 1},
};

void PRINT_vstring(PRINTCHANNEL channel, const char* format, va_list args) {
  const int index = static_cast<int>(channel);
  // The range test comes first because the index is then used on the table.
  if (index < 0 || index >= PRINT_CHANNEL_COUNT || !PRINTchannellist[index].enabled) return;
  char buffer[PRINT_BUFFER_SIZE];
  if (format) std::vsnprintf(buffer, sizeof buffer, format, args);
  else buffer[0] = '\0';
  for (const PRINTDEVICE& device : PRINTdevicelist)
    if (device.enabled && device.func) device.func(channel, buffer);
}

void PRINT_string(PRINTCHANNEL channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vstring(channel, format, args);
  va_end(args);
}

void PRINT_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vstring(PRINT_ALERT, format, args);
  va_end(args);
}

// Printing through "%s" keeps percent signs in the finished text from being read as format
// directives.
void PRINT_console(PRINTCHANNEL, const char* text) { OSReport("%s", text); }
