#pragma once
// Writer of character dialog trees (resource type "DLG"): the 52-byte
// header, the node records, then each node's connection array and payload,
// the body-action matrix, its variation arrays and the body actions, the
// text tables and texts, the asset tables and assets, big-endian, each
// offset from the base its field names. The records come from
// modules/dialog/dialog_tree_format.h, which the loader shares. Also a text
// description of the graph:
//
//   version N                  the tree version (2 unless given)
//   refcount N                 the stored reference count
//   voiceprofile N
//   hud "TEXT"                 a HUD text; numbered from 0
//   subtitle "TEXT"            a subtitle; numbered from 0
//   audio|face|body GUID "NAME"   an asset of that table; numbered from 0
//   bodyaction ASSET [camera FLAGS] [blend SECONDS]   a body action; numbered from 0
//   bodytable ACTION... [history H]   a row of the body-action matrix
//   node NAME voiceover|input|terminal|TYPE   a node (TYPE a number); up to "end"
//     to NAME|none...          its connections in order
//   voice-over nodes:
//     speaker player|npc       who says the lines (npc unless given)
//     tracking PLAYER NPC      the head-tracking flags
//     history H                the stored shuffle history
//     line [SETTING VALUE]...  a voice-over: vo, text, audio, face, body,
//                              listenerface, listenerbody (indexes, -1 unless
//                              given), flags1, flags2, transition
//   user-input nodes (a record once any is given):
//     timer SECONDS            the countdown (-1 for none)
//     player FACE BODY | npc FACE BODY | camera FLAGS BLEND |
//     hudflags A B | tracking PLAYER NPC | prompts HUD1 HUD2
//   predicate nodes (a record once any is given; the node type decides its form):
//     var TYPE TABLE INDEX [const C]   TYPE bool|int|normal or a number; C an
//                                      integer, a float for normal variables
//     vars TYPE TABLE1 INDEX1 TABLE2 INDEX2
//     preds NAME [NAME]        the operand nodes
//     switch TYPE TABLE INDEX, then case CONSTANT OUTCOME..., default OUTCOME
//     list ID
//   end
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct DialogVoiceOverContents {
  std::int32_t voiceOver = 0;
  std::int32_t textString = -1;
  std::int32_t audioAsset = -1;
  std::int32_t faceAnimAsset = -1;
  std::int32_t bodyActionAsset = -1;
  std::int32_t faceAnimAssetNonSpeaker = -1;
  std::int32_t bodyActionAssetNonSpeaker = -1;
  std::uint32_t flags1 = 0;
  std::uint32_t flags2 = 0;
  float transition = 0.0f;
};

struct DialogUserInputContents {
  float countdown = -1.0f;
  std::int32_t faceAnimAssetPlayer = -1;
  std::int32_t bodyActionAssetPlayer = -1;
  std::int32_t faceAnimAssetNPC = -1;
  std::int32_t bodyActionAssetNPC = -1;
  std::uint32_t cameraFlags = 0;
  float cameraBlendTime = 0.0f;
  std::uint32_t hudFlags1 = 0;
  std::uint32_t hudFlags2 = 0;
  std::uint32_t playerTracking = 0;
  std::uint32_t npcTracking = 0;
  std::int32_t hudText[2] = {-1, -1};
};

struct DialogPredicateContents {
  std::int32_t varType = 0;
  std::int32_t table1 = 0;
  std::int32_t index1 = 0;
  std::int32_t table2 = 0;
  std::int32_t index2 = 0;
  std::uint32_t constant = 0;  // the constant's 32 bits
  std::vector<std::string> operands;  // node names
  std::vector<std::pair<std::int32_t, std::int32_t>> cases;  // constant, outcome
  std::int32_t defaultOutcome = 0;
  std::int32_t listId = 0;
};

struct DialogNodeContents {
  std::string name;
  std::int32_t type = 35;
  std::vector<std::string> connections;  // node names, "none" for a null connection
  // Voice-over nodes.
  std::int32_t character = 0;
  std::uint32_t playerTracking = 0;
  std::uint32_t npcTracking = 0;
  std::uint16_t history = 0;
  std::vector<DialogVoiceOverContents> lines;
  // User-input and predicate nodes: written only when given.
  bool hasRecord = false;
  DialogUserInputContents input;
  DialogPredicateContents predicate;
};

struct DialogNamedAsset {
  TULM::Common::guid128_t guid{TULM::Common::kClear};
  std::string name;
};

struct DialogBodyActionContents {
  std::int32_t asset = -1;
  std::uint32_t cameraFlags = 0;
  float blendTime = 0.0f;
};

struct DialogBodyTableContents {
  std::vector<std::int32_t> actions;
  std::uint16_t history = 0;
};

struct DialogTreeContents {
  std::int32_t version = 2;
  std::int32_t refCount = 0;
  std::uint32_t voiceProfile = 0;
  std::vector<std::string> hudTexts;
  std::vector<std::string> subtitles;
  std::vector<DialogNamedAsset> audioAssets;
  std::vector<DialogNamedAsset> faceAssets;
  std::vector<DialogNamedAsset> bodyAssets;
  std::vector<DialogBodyActionContents> bodyActions;
  std::vector<DialogBodyTableContents> bodyTables;
  std::vector<DialogNodeContents> nodes;
};

// A shopkeeper's tree with every node kind and predicate record form,
// texts, assets and a body-action matrix: node 0 is the entry, branching on
// whether the shopkeeper is bribed.
extern const char* const kSampleDialogTree;

// The image; false with a message when a connection or operand names no
// node.
bool WriteDialogTree(const DialogTreeContents& contents, std::vector<std::uint8_t>* out, std::string* error);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseDialogTreeDescription(std::string_view text, DialogTreeContents* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadDialogTreeDescriptionFile(const std::string& path, DialogTreeContents* out, std::string* error);

}  // namespace quillmoor::writers
