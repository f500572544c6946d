#pragma once
// Sound bank asset descriptions: the text form `qmtool audioasset build` and
// the sample disc's audio/ assets are written in.
//   bank PATH                     the sound bank description (.sndbank) whose
//                                 image the asset carries, relative to the file
//   id N                          the asset id
//   managed BYTES                 sound data bytes the bank needs (default: the image's size)
//   instruments                   starts an instrument bank
//   instrument ID ELEMENT...      an instrument of that bank, one tone per bank
//                                 element (patch number)
//   emitter NAME INSTRUMENT [priority N] [poly N] [voices N] [radius R]
//           [mix CHANNEL] [flags N]
//                                 an audio script; INSTRUMENT is an instrument
//                                 id or "none"; the script is found by the name
//                                 hash of NAME and by the id made from NAME
//   variation [DELAY:COMMAND[:ARG8[:ARG32]]]...
//                                 one variation of the last emitter's track
#include <string>
#include <string_view>

#include "writers/audio_asset_writer.h"
#include "writers/sound_bank_asset_writer.h"

namespace quillmoor::writers {

// Audio configuration descriptions (the "AUC" resource, version 7):
//   channel NAME GROUP UI        a mix channel: its name, group and UI group
//                                ("" for none)
//   bank NAME KIB QUANTITY       QUANTITY sound data regions of KIB kibibytes
bool ParseAudioConfigDescription(std::string_view text, AudioConfigContents* out, std::string* error);

// Audio mix descriptions (the "MIX" resource, version 9), one channel a line:
//   channel NAME [absolute L] [default L] [fxsend L] [multiplier M] [pitch P]
//           [attack S] [release S]
// Levels left out are written as -1 (not given); multiplier and pitch default to 1.
bool ParseAudioMixDescription(std::string_view text, AudioMixContents* out, std::string* error);

// Music project descriptions (the "MSX" resource):
//   map PATH                     the music map description (.musicmap) whose
//                                map and names file the project carries,
//                                relative to the file; the music stream is
//                                the map's file name with ".mus"
//   mix CHANNEL                  the mix channel of the music's volume
bool ParseMusicProjectDescription(std::string_view text, const std::string& baseDir, MusicProjectContents* out,
                                  std::string* error);

// Stream bank descriptions (the "SMB" resource), one stream a line:
//   stream ID NAME [flags N] [priority N] [mix CHANNEL] [fadein S] [fadeout S]
//                                ID is the stream asset's GUID, NAME the
//                                stream file's name below "audiostreams"
//                                (at most 40 characters), CHANNEL
//                                the mix channel the stream plays on; the
//                                streams are written sorted by id
bool ParseStreamBankDescription(std::string_view text, AudioStreamBankContents* out, std::string* error);

// Parses text; sound bank descriptions named by "bank" are read from baseDir.
bool ParseSoundBankAssetDescription(std::string_view text, const std::string& baseDir, SoundBankAssetDesc* out,
                                    std::string* error);

}  // namespace quillmoor::writers
