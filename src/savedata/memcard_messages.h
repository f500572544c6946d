#pragma once
// The memcard handler's side of the save library's messages: the table of
// 67 localised UTF-16 texts the library asks for by id, and the save banner
// (title, icon frames and banner image from the disc folder "save/").
#include <cstdint>

#include "savedata/sarnmc_types.h"

namespace TULM::Persist {

// The text name behind each message id; null for ids without one (they get
// the text of "-").
const char* MessageTextName(std::uint32_t id);

// Fills all 67 entries with texts from the global heap: the localised text
// of the name's hash (empty when missing); a text beginning "0x" is followed
// by " (=", the name and ")". FreeMessageTexts gives them back.
void BuildMessageTexts(std::uint16_t* table[67]);
void FreeMessageTexts(std::uint16_t* table[67]);

// Texts equal up to their terminator (the same pointer counts as equal; a
// null text equals only null).
bool SameMessageText(const std::uint16_t* a, const std::uint16_t* b);

// The save banner handed to the library once: comment lines `title` and
// empty, up to eight icon frames "save/icon1.raw" to "save/icon8.raw" (8
// frames when the first was read, else 0) and "save/banner.raw" (zeros when
// missing). A file shorter than its image (0x1200 bytes an icon, 0x6000 the
// banner) is refused with a message and counts as missing. The images stay
// for the run; null without memory.
const SarnmcIface::REVSaveBanner* LoadSaveBanner(const std::uint16_t* title);
// Gives the banner's images back (tests; the program keeps them).
void FreeSaveBanner();

// Reads a whole disc file "folder + name" at priority 2 into a 32-byte
// aligned buffer of its length rounded up to 32 (*size; the file's own
// length in *fileLength when asked), polling the drive; null when it cannot
// be opened or read.
void* ReadDiscFile(const char* folder, const char* name, std::uint32_t* size, std::uint32_t* fileLength = nullptr);

}  // namespace TULM::Persist
