#pragma once
// Writer of world indices ("WGI"), from a description in memory or in text,
// and of the zone and folder streams an index names: their records for a
// table of contents (each stream's dependencies as its parents, one section
// of the stream's content size) and stream files of that size. The layout
// constants come from modules/worldgraph/world_index.h, which the reader
// shares; every value is big-endian.
//
// Text description: blank-separated words, "quoted text", '#' comments,
// numbers decimal or 0x hexadecimal (description_words.h).
//
//   root "city"             the table's root folder; the streams' ids are
//                           made from "root\name" unless a line gives one
//   folder "NAME" size BYTES [id ID] [guid W0 W1 W2 W3] [dep "FOLDER"]...
//                           a shared folder stream (guid: the 128-bit GUID,
//                           words 0 and 1 summing to the id; default {id, 0, 0, 0})
//   zone "NAME" sphere X Y Z R size BYTES [kind K] [bias B] [bonus] [id ID]
//        [dep "FOLDER"]...  a zone stream; bonus sets flag 0x2
//   ring "ZONE" "ZONE"...   a sibling ring, in that order (zones in no ring
//                           are their own ring)
//
// Dependencies must be named before they are used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/world_stream_writer.h"

namespace quillmoor::writers {

struct WorldIndexFolderDesc {
  std::string name;
  std::uint32_t guid[4] = {0, 0, 0, 0};
  std::uint32_t contentSize = 0;
  std::vector<std::uint32_t> deps;  // indices of folders
  std::uint32_t Guid32() const { return guid[0] + guid[1]; }
};

struct WorldIndexZoneDesc {
  std::string name;
  std::uint32_t guid32 = 0;
  float sphere[4] = {0, 0, 0, 0};
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  float radiusBias = 0.0f;
  std::uint32_t contentSize = 0;
  std::vector<std::uint32_t> deps;  // indices of folders
  std::optional<std::uint32_t> nextSibling;  // index of a zone; none: the zone itself
};

struct WorldIndexDesc {
  std::string root;
  std::vector<WorldIndexFolderDesc> folders;
  std::vector<WorldIndexZoneDesc> zones;
  // Header words written in place of the computed ones (damaged fixtures).
  std::optional<std::uint32_t> magic;
  std::optional<std::uint32_t> version;
};

// The index image: header, folder records, zone records, then the pointer
// table (each folder's dependencies, then each zone's). Indices that name
// no record are written as offset 0.
StreamBytes BuildWorldIndex(const WorldIndexDesc& desc);

// Table records of every folder and zone (folders first): file name, id, the
// dependencies as parents, one section of the content size with that policy index.
std::vector<StreamRecordDesc> WorldIndexTocRecords(const WorldIndexDesc& desc, std::uint8_t policyIndex = 0);

// A stream file whose one stored section (a version record) asks for
// `contentSize` bytes of section memory.
StreamFileDesc WorldIndexStreamFile(std::uint32_t contentSize, std::uint32_t memPolicyID = 0);

// The id a stream of the index gets from its name.
std::uint32_t WorldIndexStreamId(const std::string& root, const std::string& name);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseWorldIndexDescription(std::string_view text, WorldIndexDesc* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadWorldIndexDescriptionFile(const std::string& path, WorldIndexDesc* out, std::string* error);

}  // namespace quillmoor::writers
