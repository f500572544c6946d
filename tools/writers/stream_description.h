#pragma once
// Text descriptions of world stream files, one file per stream, read into a
// StreamFileDesc for the world stream writer. Lines hold blank-separated
// words; "quoted text" keeps blanks (\" and \\ are escapes, any other
// backslash stays, so "maps\level" reads as written), '#' starts a comment,
// numbers are decimal or 0x hexadecimal, ids are written
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. Indentation is free; blocks end
// with "end".
//
//   name "testmap\level"        the stream's own record in its header (its
//                               file name below the disc root, no extension)
//   id 0x12345678               the stream's id (default: made from the name
//                               as the stream manager makes it)
//   platform 0
//   archive "QUILLMO1.VIV"      the disc builder stores the stream in this archive
//   section stored|compressed [policy ID]
//     version [N]               version record (chunk 0x7FF)
//     message "iMsgName"        named message sent once (chunk 0x712)
//     asset "TYPE" "name" file "path" | data "text" [id GUID] [compact]
//     asset "HKO"|"HKT"|"HKA" "name" physics "path" [id GUID] [compact]
//                               a physics resource built from the text
//                               description in the file (physics_description.h)
//     asset "RCB"|"BNK" "name" animation "path" [id GUID] [compact]
//                               the character record or motion bank built
//                               from the description of a character and its
//                               motions in the file (animation_description.h);
//                               the record's id is the character's name id
//     asset "WGI" "name" worldindex "path"
//                               a world index built from the text
//                               description in the file (world_index_writer.h)
//     asset "LightTOC" "name" lighttoc "path"
//                               a light table built from the text
//                               description in the file (light_table_writer.h)
//     asset "COVERNODETABLE" "name" covernodes "path"
//                               a cover node table built from the text
//                               description in the file (cover_node_table_writer.h)
//     asset "CHT" "name" chatter "path" [id GUID]
//                               a chatter asset built from the text
//                               description in the file (chatter_asset_writer.h)
//     asset "DLG" "name" dlg "path" [id GUID]
//                               a dialog tree built from the text graph in
//                               the file (dialog_tree_writer.h)
//     asset "GRT" "name" grt "path" [id GUID]
//                               a gender-recording table built from the text
//                               description in the file (gender_rec_table_writer.h)
//     asset "OCC" "name" occ "path"
//                               an occluder table built from the text
//                               description in the file (occluder_table_writer.h)
//     asset "GRAPH" "name" graph "path"
//                               a navigation graph built from the text
//                               description in the file (graph_writer.h)
//     asset "QUORL_SEQ_MASTER" "name" sequence "path"
//                               a cinematic sequence master built from the
//                               text timeline in the file (sequence_writer.h)
//     asset "VFX" "name" vfx "path"
//                               an effect sequence built from the text
//                               description in the file (vfx_sequence_writer.h)
//     asset "PanoResource" "name" pano "path"
//                               a panorama table built from the text
//                               description in the file (pano_resource_writer.h)
//     asset "AMX" "name" module "path"
//                               an audio module: the module bank and its
//                               interface table built from the module bank
//                               description in the file (module_bank_writer.h)
//     asset "MSX" "name" musicproject "path"
//                               a music project built from the music project
//                               description in the file
//                               (sound_bank_asset_description.h); the disc's
//                               "audiostreams" folder holds its music file
//     asset "SMB" "name" streambank "PATH"
//                               a stream bank built from the stream bank
//                               description in the file
//                               (sound_bank_asset_description.h); the disc's
//                               "audiostreams" folder holds its stream files
//     asset "AUC" "name" audioconfig
//                               an audio configuration without mix categories
//                               or bank configurations; once it is loaded the
//                               audio banks and modules that follow are handed
//                               to the audio layer as they load
//     asset "Streetmap" "name" streetmap "path"
//                               a street map built from the text description
//                               in the file (street_map_writer.h)
//     asset "Score" "name" score "path"
//                               a score document built from the text
//                               description in the file (score_document_writer.h)
//     asset "MetaModel" "name" metamodel "path"
//                               a metamodel built from the text description
//                               in the file (metamodel_writer.h)
//     asset "MM_InstanceLightingData" "name" instancelighting "path"
//                               a metamodel's instance lighting (baked vertex
//                               colours) built from the text description in
//                               the file (metamodel_writer.h)
//     asset "TULM_ITXD" "name" shadowtexture "TEX"
//                               an in-place dictionary with the blob shadows'
//                               soft dark disc called TEX (shadow_texture_writer.h)
//     asset "TULM_ITXD" "name" vfxtextures
//                               the effects' built-in textures
//                               (vfx_texture_writer.h)
//     asset "BSP" "name" zonetree MINX MINY MINZ MAXX MAXY MAXZ DEPTH [light GUID]... [atomics N] [id GUID]
//                               a zone tree over the box, halved along its
//                               longest edge down to DEPTH (0 to 10) levels;
//                               every leaf lists the world lights named and
//                               N world-atomic slots over the box
//     asset "PNDB" "name" sampleface HEAD-ID
//                               the sample face's database (sample_face.h)
//                               over the head mesh of that id
//     asset "PNTX" "name" samplefacetexture
//                               the sample face's source texture of that name
//     asset "TULM_MESH" "name" mesh "path"
//                               the mesh image of the model description in
//                               the file (writers/model/), made by the
//                               builder the tool running the engine sets
//     asset "UIX" "name" uimovie "path"
//                               a UI container built from the movie
//                               description in the file (uimovie/uimovie_writer.h:
//                               its title, else "name"), made by the builder the
//                               tool sets
//     asset "TULM_ITXD" "name" uimovietextures "path"
//                               the dictionary of that movie's textured fills
//                               ("%d_%s": texture id, title); list it before
//                               the container, whose load binds them
//     asset "UIE" "name" uie "path"
//                               a UI entity table built from the text
//                               description in the file (uie_writer.h)
//     asset "LH2" "name" strings "path"
//                               a one-language string table from the file:
//                               lines KEY "text" ('#' comments), each text's
//                               id the name hash of KEY (what "$KEY" finds),
//                               or KEY itself when it is 0x and 8 hex digits
//     asset "LHR" "name" textreference "path"
//                               a text reference from the file: lines
//                               LANGUAGE "STREAM" "ID", the stream each
//                               language's string tables come in
//     asset "FFN" "name" bitmapfont
//                               the tools' 5x7 bitmap font
//     asset "FFN" "name" buttonfont
//                               its glyphs under the game HUD's button codes
//                               (bitmap_font_writer.h); the HUD's button
//                               font is called "buttons"
//     asset "TULM_ITXD" "name" bitmapfonttexture "TEX" [white "TEX"]
//                               an in-place dictionary with the bitmap font's
//                               texture (and an 8x8 white one)
//     hud "name" [id GUID]      a "HUD" resource of one layout: a root group
//                               called "name" with these children in order
//       rect "name" X Y W H R G B A
//       meter "name" X Y W H AXIS MAX CUR R G B A
//       textbox "name" X Y W H "TEXT" font "FONT" R G B A [scale S]
//                               text in that colour, no background
//       group "name"            a group of the lines up to its own "end",
//                               shown and hidden with it (groups nest)
//       gamehud [font "FONT"]   the game HUD's elements after the block's own
//     end
//     toc "name" root "folder" [id GUID]
//       policy ID
//       record "file" [id ID] [flags N] [parent "file"]... [companion "file"]...
//              [section BYTES POLICY-INDEX]...
//       worldindex "path" [POLICY-INDEX]
//                               the records of the zone and folder streams
//                               of the world index described in the file
//                               (its root must be the table's)
//       unsorted                records keep their order instead of ascending ids
//     end
//     group ID dispatched|held
//       objects COUNT "Class"   COUNT objects of a class, without attributes
//       lights "path"           a placed "TULMLight" or "TULMBoxLight" for each
//                               record of the light-table description in the
//                               file, its id the record's (light_entity_writer.h)
//       object "Class" [id GUID]
//         attributes "Class"    starts one class's attribute section
//         word|float|text|guid COMMAND VALUE
//                               COMMAND: a number, or the name the class's
//                               command names give it (CommandNames in
//                               attribute_packet_writer.h) for its kind
//         words|floats COMMAND VALUE...
//         resource GUID
//       end
//     end
//   end
//
// Files named by "file" are read relative to the description's folder and
// must stay below it. Objects without an id get {stream id, group id, number
// in the group from 1, 0}; assets without one get {stream id, hash of the
// type, hash of the name, number in the stream from 1}.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writers/string_table_writer.h"
#include "writers/world_stream_writer.h"

namespace quillmoor::writers {

struct StreamDescription {
  StreamFileDesc file;
  std::string name;  // empty: no record of its own in the header
  std::uint32_t id = 0;
  std::string archive;  // empty: a loose file on the disc
  std::uint32_t objects = 0;  // objects of all groups, for reports
  std::uint32_t assets = 0;
};

struct StreamDescriptionOptions {
  std::string baseDir = ".";  // where "file" paths start
  std::string defaultName;    // the name when the description has no "name" line
};

// Makes the mesh image of a model description's text; false with a message.
using MeshImageBuilder = bool (*)(std::string_view modelText, std::vector<std::uint8_t>* image, std::string* error);
// The builder of "mesh" assets (none by default: such assets are refused).
void SetMeshImageBuilder(MeshImageBuilder builder);

// Makes a UI container (textures false) or the texture dictionary of its
// textured fills (true) from a movie description; `name` is the title when
// the description gives none. False with a message.
using UiMovieBuilder = bool (*)(std::string_view description, const std::string& name, bool textures,
                                std::vector<std::uint8_t>* data, std::string* error);
// The builder of "uimovie" and "uimovietextures" assets (none by default).
void SetUiMovieBuilder(UiMovieBuilder builder);

// The text of "strings" assets (lines KEY "text", '#' comments) as the
// contents of a one-language string table; false with "line N: message".
bool ParseStringsDescription(std::string_view text, StringTableContents* out, std::string* error);

// The stream id the stream manager gives a stream that no table of contents
// lists: made from the name with ".str", its separators normalised.
std::uint32_t StreamIdFromName(std::string_view name);

// Reads a description. False with "line N: message" in `error` for the first
// fault (unknown words, bad numbers, blocks left open, unreadable files,
// records that name no record, ...).
bool ParseStreamDescription(std::string_view text, const StreamDescriptionOptions& options, StreamDescription* out,
                            std::string* error);

// Reads the file at `path` (its folder is the base folder); errors read
// "PATH:N: message".
bool ReadStreamDescriptionFile(const std::string& path, const std::string& defaultName, StreamDescription* out,
                               std::string* error);

}  // namespace quillmoor::writers
