#pragma once
// System configuration of the console: the settings the player chose in the
// console's menus. On the host they come from, weakest first: the defaults
// (4:3, English, NTSC, interlaced, stereo, sensor bar below the screen),
// <flash>/console.conf, the CONSOLE_* environment variables, then the
// command line (see console::host::ConsoleSettings).
#include "console/types.h"

inline constexpr u8 SC_ASPECT_RATIO_4x3 = 0;
inline constexpr u8 SC_ASPECT_RATIO_16x9 = 1;

inline constexpr u8 SC_LANG_JAPANESE = 0;
inline constexpr u8 SC_LANG_ENGLISH = 1;
inline constexpr u8 SC_LANG_GERMAN = 2;
inline constexpr u8 SC_LANG_FRENCH = 3;
inline constexpr u8 SC_LANG_SPANISH = 4;
inline constexpr u8 SC_LANG_ITALIAN = 5;
inline constexpr u8 SC_LANG_DUTCH = 6;
inline constexpr u8 SC_LANG_SIMP_CHINESE = 7;
inline constexpr u8 SC_LANG_TRAD_CHINESE = 8;
inline constexpr u8 SC_LANG_KOREAN = 9;

inline constexpr u8 SC_SENSOR_BAR_BOTTOM = 0;
inline constexpr u8 SC_SENSOR_BAR_TOP = 1;

u8 SCGetAspectRatio();
u8 SCGetLanguage();
u8 SCGetSensorBarPosition();
