/*
 * Builds attribute packets as big-endian byte images in two layouts, and translates between
 * command ids and readable names for a given class. The chunked writer appends to its image on
 * every call, so call order is the order in the packet and a command belongs to the section opened
 * before it. The compact writer only collects settings, resources and blocks, and lays out the
 * whole image in its Finish, where offsets can be computed. The second half holds constant and
 * generated name tables, one list per class, which the lookup functions at the end search together
 * with lists supplied by other writers. The writers never consult those tables, so a wrong id or
 * value kind is written as given.
 */
#include "attribute_packet_writer.h"

#include <bit>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet_format.h"
#include "modules/npc/decision_making/npc_decision_making.h"

namespace quillmoor::writers {

namespace {

namespace F = PXD::AttributePacketFormat;

// Overwrites four bytes in place, high byte first, and does not grow the vector. The caller must
// already have made room up to at + 4, as Chunk and Append32 do by resizing first.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  KZ::Endian::big_put(out.data() + at, value, 4);
}

// Grows the vector first and then fills the new tail, because Put32 needs existing bytes. It adds
// no padding, so the word is aligned only if the vector's size was already a multiple of four.
void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  Put32(out, out.size() - 4, value);
}

// Writes the id's words in array order, each big-endian. The result is 16 bytes, which leaves a
// four-byte alignment unchanged; the compact pool relies on this.
void AppendGuid(std::vector<std::uint8_t>& out, const guid128_t& id) {
  for (std::uint32_t w : id.m_data) Append32(out, w);
}

// Pads with zero bytes up to the next multiple of four. A size of 13 becomes 16, and a size of 16
// stays as it is, so a repeated call does no harm.
void Align4(std::vector<std::uint8_t>& out) { out.resize(F::RoundUp4(static_cast<std::uint32_t>(out.size()))); }

// Makes the zero-filled header that both layouts start from, with the flags byte as the one field
// set here. The chunked writer passes 0 and the compact writer adds the compact flag, which tells
// the two apart.
std::vector<std::uint8_t> Head(std::uint8_t flags) {
  std::vector<std::uint8_t> head(F::kFirstChunkOffset, 0);
  head[F::kFlagsOffset] = flags;
  return head;
}

}  // namespace

// --- chunked form ---

ChunkedPacketWriter::ChunkedPacketWriter(std::string_view className) : m_bytes(Head(0)) {
  // A string_view need not end in a zero byte, so the name is copied into a std::string whose
  // c_str() does. The copy length includes that terminator while ClassChunkSize is given the bare
  // length, so its result has to leave room for the extra byte.
  const std::string name(className);
  Chunk(F::kChunkCreateClass, name.c_str(), name.size() + 1, F::ClassChunkSize(static_cast<std::uint32_t>(name.size())));
}

// Appends one chunk: its size, its type, then the payload, with zeros after the payload up to
// size. Here size counts the whole chunk including the header, while length counts the payload
// alone. The caller must pass a size of at least kChunkHeaderSize + length, since the copy is not
// checked against it. The data must not point into m_bytes, because the resize can move that
// storage.
void ChunkedPacketWriter::Chunk(std::uint32_t type, const void* data, std::size_t length, std::uint32_t size) {
  const std::size_t at = m_bytes.size();
  // Growing with zeros gives the padding after a short payload a fixed value, so equal calls
  // produce equal bytes.
  m_bytes.resize(at + size, 0);
  Put32(m_bytes, at, size);
  Put32(m_bytes, at + 4, type);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes. Words with an empty list gets here with length 0 and yields a chunk without payload.
  if (length != 0) std::memcpy(m_bytes.data() + at + F::kChunkHeaderSize, data, length);
}

// The id chunk has a fixed size and its own chunk type, so it opens no section and leaves
// m_inSystemSection unchanged.
ChunkedPacketWriter& ChunkedPacketWriter::InstanceId(const guid128_t& id) {
  std::vector<std::uint8_t> data;
  AppendGuid(data, id);
  Chunk(F::kChunkInstanceId, data.data(), data.size(), F::kInstanceIdChunkSize);
  return *this;
}

// Opens a section by class name. Commands written afterwards carry an id but no class, so this
// chunk is what gives their ids a meaning until the next Section call.
ChunkedPacketWriter& ChunkedPacketWriter::Section(std::string_view className) {
  const std::string name(className);
  Chunk(F::kChunkClassSection, name.c_str(), name.size() + 1, F::ClassChunkSize(static_cast<std::uint32_t>(name.size())));
  // Remembers whether the latest section is the system one, so that Resource can tell if it must
  // open it. This has to be updated on every Section call, or a resource would land among another
  // class's commands.
  m_inSystemSection = name == F::kSystemCommandsName;
  return *this;
}

// The common end point of all command calls: the command id takes the place of the chunk type, and
// the chunk size is derived from the payload length. Text, Words and everything built on Words
// pass through here.
ChunkedPacketWriter& ChunkedPacketWriter::Bytes(std::uint32_t commandId, const void* data, std::size_t length) {
  Chunk(commandId, data, length, F::CommandChunkSize(static_cast<std::uint32_t>(length)));
  return *this;
}

// Converts the values to big-endian bytes before handing them on, since Bytes copies its payload
// unchanged. Passing the vector's own memory would write the words in the host's byte order.
ChunkedPacketWriter& ChunkedPacketWriter::Words(std::uint32_t commandId, const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t w : words) Append32(data, w);
  return Bytes(commandId, data.data(), data.size());
}

ChunkedPacketWriter& ChunkedPacketWriter::Word(std::uint32_t commandId, std::uint32_t value) {
  return Words(commandId, {value});
}

// Stores the float's bit pattern, not its value converted to an integer. For 1.0f the word is
// 0x3F800000, written as the bytes 3F 80 00 00, whereas Word(commandId, 1) would write 00 00 00
// 01.
ChunkedPacketWriter& ChunkedPacketWriter::Float(std::uint32_t commandId, float value) {
  return Word(commandId, std::bit_cast<std::uint32_t>(value));
}

// Writes all values into one command's payload, one word each and in order, so three floats give a
// 12-byte payload. No count is stored apart from what the chunk size implies.
ChunkedPacketWriter& ChunkedPacketWriter::Floats(std::uint32_t commandId, const std::vector<float>& values) {
  std::vector<std::uint32_t> words;
  for (float v : values) words.push_back(std::bit_cast<std::uint32_t>(v));
  return Words(commandId, words);
}

// The terminating zero is part of the payload: "door" is written as five bytes, and an empty text
// still has a payload of one zero byte. The local copy is needed because the view may not be
// terminated.
ChunkedPacketWriter& ChunkedPacketWriter::Text(std::uint32_t commandId, std::string_view text) {
  std::string s(text);
  return Bytes(commandId, s.c_str(), s.size() + 1);
}

// Passes the four id words in the order AppendGuid uses, so an id has the same 16 bytes as a
// command payload and in an instance id chunk.
ChunkedPacketWriter& ChunkedPacketWriter::Guid(std::uint32_t commandId, const guid128_t& id) {
  return Words(commandId, {id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]});
}

// Writes command 0 of the system section, opening that section first unless it is already the
// current one, so resources added in a row share one section. The system section stays open
// afterwards: a command meant for a class needs a new Section call, or it would be taken as a
// system command.
ChunkedPacketWriter& ChunkedPacketWriter::Resource(const guid128_t& id) {
  if (!m_inSystemSection) Section(F::kSystemCommandsName);
  return Guid(0, id);
}

// Appends the bytes exactly as given, with no chunk header and no padding. The caller must supply
// whole, correctly sized chunks if more are to follow, and m_inSystemSection is not updated from
// what the bytes contain.
ChunkedPacketWriter& ChunkedPacketWriter::Raw(const std::vector<std::uint8_t>& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// Copies the image and ends it with a zero word, which stands where the next chunk's size would
// be. The writer itself is not changed, so more chunks can be added and Finish called again
// without a terminator being left in the middle.
std::vector<std::uint8_t> ChunkedPacketWriter::Finish() const {
  std::vector<std::uint8_t> image = m_bytes;
  Append32(image, 0);
  return image;
}

// Gives the same bytes as Finish without the closing zero word, for a caller that needs an image
// with no end mark.
std::vector<std::uint8_t> ChunkedPacketWriter::FinishUnterminated() const { return m_bytes; }

// --- compact form ---

CompactAttribute CompactAttribute::Word(std::uint32_t value) {
  CompactAttribute a;
  // A word attribute is stored directly in the block. This holds for the value 0 too: it takes a
  // full word, whereas a kZero attribute takes just its bit in the zero map.
  a.kind = Kind::kWord;
  a.word = value;
  return a;
}

// A float is a word attribute holding its bit pattern, so it also sits directly in the block.
// Float(0.0f) is still of kind kWord and does not turn into a kZero attribute.
CompactAttribute CompactAttribute::Float(float value) { return Word(std::bit_cast<std::uint32_t>(value)); }

// Keeps its own copy of the text, because the image is built later, in
// CompactPacketWriter::Finish, when the caller's view may no longer be valid. The terminating zero
// is added there.
CompactAttribute CompactAttribute::Text(std::string_view text) {
  CompactAttribute a;
  a.kind = Kind::kText;
  a.text = std::string(text);
  return a;
}

// Takes the list by value and moves it in, so a caller passing a temporary pays for no copy. The
// words go to the pool with an offset in the block, even when the list holds a single word; use
// Word for a value to be stored directly.
CompactAttribute CompactAttribute::Words(std::vector<std::uint32_t> words) {
  CompactAttribute a;
  a.kind = Kind::kWords;
  a.words = std::move(words);
  return a;
}

// An id is a four-word list and is therefore reached through an offset in the block instead of
// being stored there.
CompactAttribute CompactAttribute::Guid(const guid128_t& id) {
  return Words({id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]});
}

// Converts each float to its bit pattern and stores the result as a word list, so the pool needs
// no separate case for floats.
CompactAttribute CompactAttribute::Floats(const std::vector<float>& values) {
  std::vector<std::uint32_t> words;
  for (float v : values) words.push_back(std::bit_cast<std::uint32_t>(v));
  return Words(std::move(words));
}

// Just stores the class id; no bytes are produced until Finish, so the setters below can be called
// in any order.
CompactPacketWriter::CompactPacketWriter(std::uint32_t classIdToCreate) : m_classId(classIdToCreate) {}

// Replaces any earlier mask; the last call before Finish counts.
CompactPacketWriter& CompactPacketWriter::SpawnMask(std::uint8_t mask) {
  m_spawnMask = mask;
  return *this;
}

// Replaces the whole flags byte instead of adding to it. The compact flag need not be included, as
// Finish sets it in any case.
CompactPacketWriter& CompactPacketWriter::Flags(std::uint8_t flags) {
  m_flags = flags;
  return *this;
}

// m_hasId records that an id was given, whatever its value. Without this call Finish writes no id
// and the header's offset field stays 0.
CompactPacketWriter& CompactPacketWriter::InstanceId(const guid128_t& id) {
  m_hasId = true;
  m_id = id;
  return *this;
}

// Resources keep their call order, and the same id given twice gets two table entries and two
// copies in the pool. The limit of 255 is checked in Finish, not here.
CompactPacketWriter& CompactPacketWriter::Resource(const guid128_t& id) {
  m_resources.push_back(id);
  return *this;
}

// Attributes have no ids in the compact layout: an attribute is identified by its position in this
// list. One to be skipped needs a kZero entry, otherwise all later attributes would move down by
// one. Two calls with the same class id make two separate blocks.
CompactPacketWriter& CompactPacketWriter::Block(std::uint32_t classId, std::vector<CompactAttribute> attributes) {
  m_blocks.push_back(BlockData{classId, std::move(attributes)});
  return *this;
}

// Builds the image in one pass: header, offset tables, blocks, then the pool of larger values. All
// limits are checked before anything is written, so on failure the image is empty and the error,
// if wanted, says why. On success the error string is left untouched. The image pointer must not
// be null, and the writer's state is not changed, so the call can be repeated.
bool CompactPacketWriter::Finish(std::vector<std::uint8_t>* image, std::string* error) const {
  image->clear();
  // Each of the two counts is stored in a single byte of the header, so 256 entries would be
  // written as 0.
  if (m_resources.size() > 255 || m_blocks.size() > 255) {
    if (error != nullptr) *error = "a compact packet holds at most 255 resources and 255 blocks";
    return false;
  }
  for (const BlockData& b : m_blocks) {
    // A block's attribute count is stored in two bytes, which makes 65535 the largest number that
    // can be written.
    if (b.attributes.size() > 0xFFFF) {
      if (error != nullptr) *error = "a compact block holds at most 65535 attributes";
      return false;
    }
  }
  std::vector<std::uint8_t>& out = *image;
  // The compact flag is added here so that it is present whatever was passed to Flags.
  out = Head(static_cast<std::uint8_t>(m_flags | F::kFlagCompact));
  // Reserves the two offset tables, resources first and then blocks, at four bytes per entry. Two
  // resources and three blocks take 20 bytes. They must exist before the first block is appended,
  // because link fills their entries in place.
  out.resize(F::kCompactTablesOffset + 4 * (m_resources.size() + m_blocks.size()), 0);
  out[F::kCompactSpawnMaskOffset] = m_spawnMask;
  out[F::kCompactNumResOffset] = static_cast<std::uint8_t>(m_resources.size());
  out[F::kCompactNumBlocksOffset] = static_cast<std::uint8_t>(m_blocks.size());
  Put32(out, F::kCompactBehaviorIdOffset, m_classId);

  // Self-relative offset stored at field to target.
  auto link = [&out](std::size_t field, std::size_t target) {
    // The stored value is the distance from the field itself, so a field at 40 that refers to data
    // at 100 holds 60. Every target here lies behind its field, which keeps the distance positive
    // and leaves 0 to mean that nothing was linked.
    Put32(out, field, static_cast<std::uint32_t>(target - field));
  };

  // Blocks; large values are placed in the pool after all blocks.
  struct Pending {
    // Position of the placeholder word in the image. It is an offset and not a pointer because
    // appending to the image can move its storage.
    std::size_t word;
    // Points into m_blocks, which this const method never alters, so it stays valid until the pool
    // is written.
    const CompactAttribute* attribute;
  };
  std::vector<Pending> pending;
  // The block table starts right behind the resource table, so with two resources its first entry
  // is eight bytes after kCompactTablesOffset.
  const std::size_t blockTable = F::kCompactTablesOffset + 4 * m_resources.size();
  for (std::size_t i = 0; i < m_blocks.size(); ++i) {
    const BlockData& b = m_blocks[i];
    // Aligning must come before linking: the link records the current end of the image as the
    // block's start, and padding added later would fall inside the block.
    Align4(out);
    link(blockTable + 4 * i, out.size());
    const std::uint32_t n = static_cast<std::uint32_t>(b.attributes.size());
    Append32(out, b.classId);
    // The count is written high byte first like the words: 300 attributes give 01 2C. The cast
    // drops the upper bits, which is lossless because the count was limited to 65535 above.
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    // Remembers where the zero map begins. It follows the count directly without alignment, and
    // its bytes start at 0, meaning that no attribute is marked as zero.
    const std::size_t bits = out.size();
    out.resize(bits + F::ZeroBitBytes(n), 0);
    for (std::uint32_t a = 0; a < n; ++a) {
      // Uses one bit per attribute, lowest bit first. Attribute 10 is in byte 10 / 8 = 1 with the
      // mask 1 << 2 = 0x04.
      if (b.attributes[a].kind == CompactAttribute::Kind::kZero) out[bits + a / 8] |= std::uint8_t(1u << (a % 8));
    }
    // The class id and count take six bytes and the map a varying number, so padding is needed to
    // bring the attribute words to a multiple of four. With one map byte, seven bytes become
    // eight.
    Align4(out);
    for (const CompactAttribute& a : b.attributes) {
      // A zero attribute has its bit and no word, so a word's position depends on how many earlier
      // attributes are not zero. For word 5, zero, word 7 the map byte is 0x02 and only the words
      // 5 and 7 follow.
      if (a.kind == CompactAttribute::Kind::kZero) continue;
      if (a.kind == CompactAttribute::Kind::kWord) {
        Append32(out, a.word);
      } else {
        // The position is taken before the placeholder is appended, so it is that of the
        // placeholder itself. The offset cannot be filled in yet, since the pool's place is known
        // only after all blocks are written.
        pending.push_back({out.size(), &a});
        Append32(out, 0);
      }
    }
  }

  // The pool.
  Align4(out);
  // The instance id comes first in the pool. Its 16 bytes keep the image aligned, so the resource
  // ids after it need no padding either.
  if (m_hasId) {
    link(F::kCompactGuidOffset, out.size());
    AppendGuid(out, m_id);
  }
  for (std::size_t i = 0; i < m_resources.size(); ++i) {
    // Table entry i belongs to resource i, in the order of the Resource calls.
    link(F::kCompactTablesOffset + 4 * i, out.size());
    AppendGuid(out, m_resources[i]);
  }
  // Fills the placeholders in the order they were met, so pool values follow block order and then
  // attribute order. Every value gets its own copy; equal texts are not shared.
  for (const Pending& p : pending) {
    link(p.word, out.size());
    if (p.attribute->kind == CompactAttribute::Kind::kText) {
      // The characters are inserted without a terminator and the zero byte is added separately, so
      // "cat" takes exactly four bytes and "door" takes five before padding.
      out.insert(out.end(), p.attribute->text.begin(), p.attribute->text.end());
      out.push_back(0);
    } else {
      // A list's length is not stored in the image. An empty list writes nothing, and its offset
      // then refers to whatever comes next or to the end of the image.
      for (std::uint32_t w : p.attribute->words) Append32(out, w);
    }
    // Texts can end at any byte, so the padding keeps the next value on a multiple of four. It
    // also makes the finished image's size a multiple of four.
    Align4(out);
  }
  return true;
}

// For callers that do not need the reason for a failure. An empty result means a limit was
// exceeded, since a successful image contains at least the header.
std::vector<std::uint8_t> CompactPacketWriter::Finish() const {
  std::vector<std::uint8_t> image;
  if (!Finish(&image, nullptr)) image.clear();
  return image;
}

}  // namespace quillmoor::writers

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// The Sentient section: every command with the field it sets.
constexpr CommandName kSentientCommands[] = {
    {0, "proxyFlag", K::kWord},
    {1, "property0", K::kWord},
    {2, "property1", K::kWord},
    {3, "family", K::kWord},
    {4, "targetable", K::kWord},
    {5, "physicsResource", K::kGuid},
    {6, "chatter1", K::kGuid},
    {7, "chatter2", K::kGuid},
    {8, "chatterPitchMin", K::kFloat},
    {9, "chatterPitchMax", K::kFloat},
    {10, "proxyStandingHeight", K::kFloat},
    {11, "proxyStandingRadius", K::kFloat},
    {12, "proxyProneHeight", K::kFloat},
    {13, "proxyProneRadius", K::kFloat},
    {14, "proxyKneelingHeight", K::kFloat},
    {15, "proxyKneelingRadius", K::kFloat},
    {16, "proxyCrouchingHeight", K::kFloat},
    {17, "proxyCrouchingRadius", K::kFloat},
    {18, "weaponRadius", K::kFloat},
    {19, "maxH2HDist", K::kFloat},
    {20, "maxH2HFacingAngle", K::kFloat},
    {21, "maxGrabDist", K::kFloat},
    {22, "maxGrabAngle", K::kFloat},
    {23, "grabTime", K::kFloat},
    {24, "grabBreakThreshold", K::kFloat},
    {25, "strangleBreakThreshold", K::kFloat},
    {26, "grabResistanceTimeLength", K::kFloat},
    {27, "lightPunchDamage", K::kFloat},
    {28, "mediumPunchDamage", K::kFloat},
    {29, "hardPunchDamage", K::kFloat},
    {30, "regHealthPerSec", K::kFloat},
    {31, "initialHealth", K::kFloat},
    {32, "painThreshold", K::kFloat},
    {33, "stunThreshold", K::kFloat},
    {34, "kneelPercentage", K::kFloat},
    {35, "knockOutPercentage", K::kFloat},
    {36, "windowDamage", K::kFloat},
    {37, "slamDamage", K::kFloat},
    {38, "fallDamage", K::kFloat},
    {39, "fallTerminalHeight", K::kFloat},
    {40, "punchBlockDamage0", K::kFloat},
    {41, "punchBlockDamage1", K::kFloat},
    {42, "punchBlockDamage2", K::kFloat},
    {43, "punchBlockDamage3", K::kFloat},
    {44, "punchBlockDamage4", K::kFloat},
    {45, "punchBlockDamage5", K::kFloat},
    {46, "minHeadtrackRecalcTime", K::kFloat},
    {47, "maxHeadtrackRecalcTime", K::kFloat},
    {48, "backBendAngle", K::kFloat},
    {49, "backBendTime", K::kFloat},
    {50, "targetBendVelocity", K::kFloat},
    {51, "deathTarget", K::kText},
    {52, "stunTarget", K::kText},
    {53, "grabbedTarget", K::kText},
    {54, "fallToKneesTarget", K::kText},
    {55, "hitSomeoneTarget", K::kText},
    {56, "killedTargetTarget", K::kText},
    {57, "stopHeadtrackingMsg", K::kText},
    {58, "startHeadtrackingMsg", K::kText},
    {59, "lockHeadtrackingHeadMsg", K::kText},
    {60, "lockHeadtrackingTorsoMsg", K::kText},
    {61, "unlockHeadtrackingHeadMsg", K::kText},
    {62, "unlockHeadtrackingTorsoMsg", K::kText},
    {63, "deathScoreEvent", K::kWord},
    {64, "stunScoreEvent", K::kWord},
    {65, "burnDamage", K::kFloat},
    {66, "burnProximity", K::kFloat},
    {67, "burnVFX", K::kGuid},
    {68, "fireLiteDamage", K::kFloat},
    {69, "fireLiteProximity", K::kFloat},
    {70, "fireLiteVFX", K::kGuid},
    {71, "electrocutionDamage", K::kFloat},
    {72, "bruiseLightPerc", K::kFloat},
    {73, "bruiseHeavyPerc", K::kFloat},
    {74, "bruiseRegenPerc", K::kFloat},
    {75, "gameplayFlags", K::kWord},
};

// A kind tells which writer call fits the command: kText goes with Text, kWord with Word, kFloat
// with Float or Floats, and kGuid with Guid. The writers do not check this, so the caller must
// choose the call by the kind.
constexpr CommandName kHudControlCommands[] = {
    {0, "hideMessage", K::kText},
    {1, "showMessage", K::kText},
    {2, "controlType", K::kWord},
};

// The trigger base's section and the filtering volumes' own.
constexpr CommandName kTriggerBaseCommands[] = {
    {0, "toggle", K::kText},   {1, "activate", K::kText},      {2, "deactivate", K::kText},
    {3, "primitive", K::kWord}, {4, "target", K::kText},       {5, "delay", K::kFloat},
    {6, "count", K::kWord},    {7, "reverseTarget", K::kText}, {8, "options", K::kWord},
    {9, "fireOnExit", K::kWord}, {10, "wait", K::kFloat},      {11, "speed", K::kFloat},
};
// Ids start again at 0 in this section: id 0 is "toggle" under TriggerBase but "filterFlags" here.
// An id can therefore be named only together with its class.
constexpr CommandName kTriggerFilterCommands[] = {
    {0, "filterFlags", K::kWord},
    {1, "entity", K::kGuid},
    {2, "triggerFlags", K::kWord},
};
// Missions, checkpoint missions and their checkpoints.
constexpr CommandName kMissionCommands[] = {
    {0, "missionType", K::kWord},     {1, "designerFlags", K::kWord},   {2, "debugTitle", K::kText},
    {3, "title", K::kWord},           {4, "folder", K::kGuid},          {5, "unlockEvent", K::kText},
    {6, "lockEvent", K::kText},       {7, "targetEvent", K::kText},     {8, "setSucceedEvent", K::kText},
    {9, "setFailEvent", K::kText},    {10, "setUnloadEvent", K::kText}, {11, "succeedEvent", K::kText},
    {12, "failEvent", K::kText},      {13, "succeedScoreEvent", K::kWord}, {14, "failScoreEvent", K::kWord},
    {15, "loadedEvent", K::kText},    {16, "unloadedEvent", K::kText},  {17, "quitEvent", K::kText},
    {18, "unlockRequestEvent", K::kText}, {19, "lockRequestEvent", K::kText},
};
// The failure string is given by a word here, not by a text, although its name ends in "Key" like
// text commands elsewhere.
constexpr CommandName kQualifiedFailureCommands[] = {{0, "targetName", K::kText}, {1, "failureStringKey", K::kWord}};
constexpr CommandName kTestActiveMissionCommands[] = {
    {0, "inputTargetName", K::kText}, {1, "successOutputTargetName", K::kText},
    {2, "failOutputTargetName", K::kText}, {3, "missionToTest", K::kGuid}, {4, "missionTests", K::kWord},
};
// The three commands ending in "Text" are words, so they must not be written with Text. The texts
// in this section are the four events at ids 5 to 8.
constexpr CommandName kFavorMissionCommands[] = {
    {0, "titleText", K::kWord},  {1, "descriptionText", K::kWord}, {2, "giverNameText", K::kWord},
    {3, "rewardCash", K::kWord}, {4, "rewardRespect", K::kWord},   {5, "begin", K::kText},
    {6, "completed", K::kText},  {7, "completeAccepted", K::kText}, {8, "completeDenied", K::kText},
};
// Here titleKey, bonusConditionKey and descriptionKey are texts, unlike the word key of
// QualifiedFailure, so a kind cannot be concluded from a similar name in another table.
constexpr CommandName kHitMissionCommands[] = {
    {0, "initialWeapon", K::kGuid},   {1, "target", K::kGuid},         {2, "targetRank", K::kWord},
    {3, "targetFamily", K::kWord},    {4, "killStyle", K::kWord},      {5, "titleKey", K::kText},
    {6, "bonusConditionKey", K::kText}, {7, "descriptionKey", K::kText}, {8, "begin", K::kText},
    {9, "initd", K::kText},           {10, "completion", K::kText},    {11, "optimalCompletion", K::kText},
    {12, "killConfirmed", K::kText},  {13, "retryHit", K::kText},      {14, "abortHit", K::kText},
    {15, "rewardClothing", K::kText}, {16, "rewardWeapon", K::kGuid},  {17, "rewardCash", K::kWord},
    {18, "bonusCash", K::kWord},      {19, "rewardRespect", K::kWord}, {20, "bonusRespect", K::kWord},
    {21, "normalVendetta", K::kWord}, {22, "bonusVendetta", K::kWord},
};
// The kind of worldPosition says that its payload is made of floats, but the entry does not say
// how many. A caller has to know the count itself.
constexpr CommandName kSafeHouseCommands[] = {
    {0, "index", K::kWord},          {1, "worldPosition", K::kFloat}, {2, "alwaysUnlocked", K::kWord},
    {3, "unlockMessage", K::kText},  {4, "startsForSale", K::kWord},  {5, "price", K::kWord},
    {6, "forSaleMessage", K::kText}, {7, "venue", K::kWord},          {8, "ownedByPlayerEvent", K::kText},
};
constexpr CommandName kCSAPhoneCommands[] = {
    {0, "activateEvent", K::kText}, {1, "deactivateEvent", K::kText}, {2, "activated", K::kWord},
    {3, "receiver", K::kGuid},      {4, "ringDistance", K::kFloat},   {5, "maxYDelta", K::kFloat},
};
// The three CSA tables agree on ids 0 and 1 and then part: "activated" is id 2 for the phone but
// id 5 here. Ids must not be copied from one to the other.
constexpr CommandName kCSAPlantCommands[] = {
    {0, "activateEvent", K::kText}, {1, "deactivateEvent", K::kText}, {2, "armEvent", K::kText},
    {3, "successEvent", K::kText},  {4, "failureEvent", K::kText},    {5, "activated", K::kWord},
    {6, "plantType", K::kWord},     {7, "plantTimer", K::kFloat},     {8, "plantDistance", K::kFloat},
    {9, "plantAngle", K::kFloat},   {10, "vfx", K::kGuid},
};
constexpr CommandName kGenericCSACommands[] = {
    {0, "activateEvent", K::kText}, {1, "deactivateEvent", K::kText}, {2, "activation", K::kWord},
    {3, "target", K::kText},        {4, "promptKey", K::kText},       {5, "actionableDistance", K::kFloat},
    {6, "actionableAngle", K::kFloat},
};
// Numbered independently of the Mission table: id 1 is cheatScoreEvent here and designerFlags
// there, so a packet that sets both needs both sections.
constexpr CommandName kCheckpointMissionCommands[] = {
    {0, "checkpointReturnName", K::kText},
    {1, "cheatScoreEvent", K::kWord},
    {2, "numMissionMoneyBags", K::kWord},
};
// The order is a float even where it is a whole number. An order of 2 has to be written as
// 0x40000000; as a plain word it would be 0x00000002, which read as a float is almost zero.
constexpr CommandName kCheckpointCommands[] = {
    {0, "targetName", K::kText},      {1, "mission", K::kGuid}, {2, "streamSet", K::kGuid},
    {3, "order", K::kFloat},          {4, "checkpointFlags", K::kWord}, {5, "target", K::kText},
    {6, "returnTarget", K::kText},
};

// Id 4 has no entry, so the position in the array differs from the id from showDigits on. Looking
// up id 4 gives null.
constexpr CommandName kMissionTimerCommands[] = {
    {0, "startMessage", K::kText},       {1, "interruptMessage", K::kText},
    {2, "labelTextHash", K::kWord},      {3, "displayTime", K::kFloat},
    {5, "showDigits", K::kWord},         {6, "showOnHud", K::kWord},
    {7, "expiryMessage", K::kText},      {8, "interruptOutputMessage", K::kText},
    {9, "startTime", K::kFloat},         {10, "pauseMessage", K::kText},
    {11, "resumeMessage", K::kText},     {12, "plainHudTimer", K::kWord},
};

// The marker is tied to what it follows by a guid, while its type and floor are plain words.
constexpr CommandName kMinimapMarkerCommands[] = {
    {0, "enableMessage", K::kText}, {1, "disableMessage", K::kText}, {2, "blinkTime", K::kFloat},
    {3, "followGuid", K::kGuid},    {4, "markerTypeNumber", K::kWord}, {5, "floor", K::kWord},
};

// Flags and the marker type are bytes in the first byte of their word.
constexpr CommandName kObjectiveCommands[] = {
    {0, "inputMessage", K::kText},     {1, "missionId", K::kGuid},
    {2, "textId", K::kWord},           {3, "completeMessage", K::kText},
    {4, "failMessage", K::kText},      {5, "missionObjective", K::kWord},
    {6, "announce", K::kWord},         {7, "announceComplete", K::kWord},
    {8, "markerType", K::kWord},
};

// The messages are texts, but the title and body to be shown are given as words through titleId
// and textId.
constexpr CommandName kTutorialTextCommands[] = {
    {0, "inputMessage", K::kText},  {1, "outputMessage", K::kText}, {2, "unsupportedPlatformMessage", K::kText},
    {3, "supportedPlatforms", K::kWord}, {4, "titleId", K::kWord}, {5, "textId", K::kWord},
    {6, "superTutorial", K::kWord},
};

// The cinematic screen effects and the meter tutorials. The fade's colour
// word holds red, green, blue and alpha from the high byte down.
constexpr CommandName kFadeScreenFxCommands[] = {
    {0, "activateMessage", K::kText}, {1, "fadeIn", K::kWord}, {2, "duration", K::kFloat},
    {3, "color", K::kWord},           {4, "options", K::kWord},
};

// Duration is id 1 here and id 2 in the fade effect, so the two effects cannot share ids.
constexpr CommandName kLetterBoxFxCommands[] = {
    {0, "hide", K::kWord},
    {1, "duration", K::kFloat},
};

constexpr CommandName kPressureMeterTutorialCommands[] = {
    {0, "activateMessage", K::kText}, {1, "deactivateMessage", K::kText}, {2, "fillMessage", K::kText},
    {3, "lowPressure", K::kFloat},    {4, "highPressure", K::kFloat},     {5, "currentPressure", K::kFloat},
    {6, "fillAmount", K::kFloat},     {7, "fillRate", K::kFloat},         {8, "displayNameId", K::kWord},
};

// Ids 1 and 2 are the other way round from the pressure meter: here 1 is fillMessage and 2 is
// deactivateMessage, while there 1 deactivates and 2 fills. Both are texts, so a mix-up would not
// show in the payload's form.
constexpr CommandName kBribeMeterTutorialCommands[] = {
    {0, "activateMessage", K::kText}, {1, "fillMessage", K::kText}, {2, "deactivateMessage", K::kText},
    {3, "startingValue", K::kFloat},  {4, "endingValue", K::kFloat}, {5, "fillDuration", K::kFloat},
};

// The platform commands exist in TutorialText too, but with other ids: supportedPlatforms is 3
// there and 5 here.
constexpr CommandName kUITutorialPiPCommands[] = {
    {0, "activateMessage", K::kText},      {1, "deactivateMessage", K::kText},
    {2, "oneTestCompletedMessage", K::kText}, {3, "allTestsCompletedMessage", K::kText},
    {4, "unsupportedPlatformMessage", K::kText}, {5, "supportedPlatforms", K::kWord},
    {6, "bodyTextId", K::kWord},           {7, "tutorialAnimName", K::kText},
    {8, "gestureTestType", K::kWord},      {9, "targetNPC", K::kGuid},
    {10, "numTests", K::kWord},            {11, "userFlags", K::kWord},
};

// The background texture is named by a text, the mission by a guid, and the description and image
// texts by hash words, so this one screen needs three different writer calls for its references.
constexpr CommandName kMissionTransitionScreenCommands[] = {
    {0, "inputMessage", K::kText},  {1, "outputMessage", K::kText},    {2, "missionGuid", K::kGuid},
    {3, "backgroundTexture", K::kText}, {4, "descriptionTextHash", K::kWord}, {5, "imageTextHashA", K::kWord},
    {6, "imageTextHashB", K::kWord}, {7, "screenKind", K::kWord},      {8, "stayBlack", K::kWord},
};

constexpr CommandName kDebugHUDAttrsCommands[] = {
    {0, "crosshairVFXGuid", K::kGuid},
};

// The cheap-shot window's tuning: seconds, and three chances as whole
// percentages.
constexpr CommandName kCheapShotTunableDataCommands[] = {
    {0, "timeClosedBaseSec", K::kFloat},
    {1, "timeClosedRandomSec", K::kFloat},
    {2, "timeAvailableBaseSec", K::kFloat},
    {3, "timeAvailableRandomSec", K::kFloat},
    {4, "timeOccupiedBaseSec", K::kFloat},
    {5, "timeOccupiedRandomSec", K::kFloat},
    {6, "timeOccupiedIncreaseGrabSec", K::kFloat},
    {7, "timeOccupiedIncreaseStrangleSec", K::kFloat},
    {8, "startChanceBasePercent", K::kWord},
    {9, "startChanceIncreaseGrabPercent", K::kWord},
    {10, "startChanceIncreaseStranglePercent", K::kWord},
    {11, "timeScalerGrab", K::kFloat},
    {12, "timeScalerStrangle", K::kFloat},
};

constexpr CommandName kGreyGloveNotifyCommands[] = {
    {0, "activateEvent", K::kText}, {1, "deactivateEvent", K::kText}, {2, "targetNPC", K::kGuid},
    {3, "outputEvent", K::kText},   {4, "flags", K::kWord},           {5, "moveType", K::kWord},
};

// The far limits come before the near one: farTargetDist is id 9 and nearTargetDist id 10. This is
// the reverse of the low-then-high order used for ranges in the combat behaviour table.
constexpr CommandName kHostageOptionsCommands[] = {
    {0, "targetName", K::kText},        {1, "releaseHostageName", K::kText}, {2, "startMsg", K::kText},
    {3, "shotBreakMsg", K::kText},      {4, "killMsg", K::kText},            {5, "shieldTarget", K::kGuid},
    {6, "targetTarget", K::kGuid},      {7, "maxHostageHoldTimeSec", K::kFloat}, {8, "loseShieldProb", K::kFloat},
    {9, "farTargetDist", K::kFloat},    {10, "nearTargetDist", K::kFloat},   {11, "hostageFarTimeSec", K::kFloat},
    {12, "shotTimeSec", K::kFloat},     {13, "backawayDistance", K::kFloat},
};

// The first three ids match GreyGloveNotify, but the tables then differ: id 3 is a float here and
// a text there, and flags is 6 instead of 4. The range is named as a square, so a distance of 5
// would be given as 25.
constexpr CommandName kTargetLockNotifyCommands[] = {
    {0, "activateEvent", K::kText}, {1, "deactivateEvent", K::kText}, {2, "targetNPC", K::kGuid},
    {3, "rangeSq", K::kFloat},      {4, "lockedEvent", K::kText},     {5, "unlockedEvent", K::kText},
    {6, "flags", K::kWord},
};

// Name lookup compares case exactly, so "SeatPreference" must be asked for with its capital letter
// although its neighbours start in lower case.
constexpr CommandName kSentientEnterVehicleCommands[] = {
    {0, "targetName", K::kText},     {1, "hCharacter", K::kGuid},         {2, "hVehicle", K::kGuid},
    {3, "SeatPreference", K::kWord}, {4, "scriptedIntoVehicle", K::kWord}, {5, "railShooter", K::kWord},
};
// Ids 0 and 1 are the same in all three vehicle and targetable tables; id 2 is a word here and in
// SentientSetTargetable but a guid in SentientEnterVehicle.
constexpr CommandName kSentientExitVehicleCommands[] = {
    {0, "targetName", K::kText}, {1, "hCharacter", K::kGuid}, {2, "TeleportExit", K::kWord}};
constexpr CommandName kSentientSetTargetableCommands[] = {
    {0, "targetName", K::kText}, {1, "hCharacter", K::kGuid}, {2, "bTargetable", K::kWord}};
// The businesses' placed classes.
constexpr CommandName kBuildingCommands[] = {
    {1, "missionClosable", K::kWord},        {2, "interiorStream0", K::kGuid},     {3, "interiorStream1", K::kGuid},
    {4, "interiorStream2", K::kGuid},        {5, "interiorStream3", K::kGuid},     {10, "unlock", K::kText},
    {11, "setPlayerOwned", K::kText},        {12, "sendOnPlayerOwned", K::kText},  {13, "setExploded", K::kText},
    {14, "sendWhenOnFireBegins", K::kText},  {15, "sendWhenOnFireEnds", K::kText}, {16, "racketNodeSetRevealed", K::kText},
    {17, "scoreEventPlayerTakeover", K::kWord}, {18, "scoreEventPlayerIntimidate", K::kWord},
    {19, "ledgerAmount", K::kWord},
};
constexpr CommandName kBuildingWindowCommands[] = {{0, "buildingState", K::kWord}, {1, "windowFlags", K::kWord}};
// forceOnFire is a text, not a flag word, although its name reads like a switch; the flags are the
// separate id 2.
constexpr CommandName kInteractiveBuildingSignCommands[] = {
    {0, "building", K::kGuid}, {1, "venue", K::kWord}, {2, "flags", K::kWord}, {3, "forceOnFire", K::kText}};
// The venue number equals the id for 0 to 7, so venue5 is id 5, and the flags and the two messages
// follow behind.
constexpr CommandName kBuildingMissionOverrideCommands[] = {
    {0, "venue0", K::kWord}, {1, "venue1", K::kWord}, {2, "venue2", K::kWord},   {3, "venue3", K::kWord},
    {4, "venue4", K::kWord}, {5, "venue5", K::kWord}, {6, "venue6", K::kWord},   {7, "venue7", K::kWord},
    {8, "flags", K::kWord},  {9, "enable", K::kText}, {10, "disable", K::kText},
};
constexpr CommandName kTestBuildingOwnershipCommands[] = {
    {0, "building", K::kGuid},  {1, "venue", K::kWord},           {2, "storeType", K::kWord},
    {3, "family", K::kWord},    {4, "execute", K::kText},         {5, "sendIfOwnedByFamily", K::kText},
    {6, "sendIfNotOwnedByFamily", K::kText},
};
constexpr CommandName kBuildingManagerTunableDataCommands[] = {{0, "numHoursToRebuild", K::kWord}};
constexpr CommandName kDisplayCompoundObjectiveCommands[] = {{0, "neighborhood", K::kWord}, {1, "sendOnSuccess", K::kText}};

// The first three texts are the input and the two outcomes; the sentient to be tested is named by
// guid and the kind of test by a word.
constexpr CommandName kTestSentientAttributesCommands[] = {
    {0, "inputEvent", K::kText},        {1, "outputSuccessEvent", K::kText},  {2, "outputFailureEvent", K::kText},
    {3, "testSentientGUID", K::kGuid}, {4, "sentientAttrTestType", K::kWord},
};

// The decision-making tables' commands, named by role: a row of a table
// indexed by stimulus or action, then its field.
constexpr const auto& kStimulusRoles = TULM::Modules::NPCDecisionMaking::kStimulusNames;
// The position in this list is the action's number and decides its ids in ActionInfoNames: COMBAT
// at index 3 owns ids 18 to 23. Reordering the list would rename commands, and its length has to
// match the 13 rows generated there.
constexpr const char* kActionRoles[] = {"FLEE",   "SURRENDER",        "PEDESTRIAN",      "COMBAT", "GATHER",
                                        "IDLE",   "SHOW_REPUTATION",  "ACT_THREATENING", "AVOID",  "TAKE_COVER",
                                        "PATROL", "COMBAT_STUN",      "COMBAT_KILL"};
// The position picks the modifier record in DecisionInfoNames, so the order and the count of six
// must stay as they are. The spelling is part of the generated command names, which lookups
// compare exactly.
constexpr const char* kModifierRoles[] = {"REPUTATION",          "CRIMEWATCH",
                                          "NPC_VENDETTA",        "NEIGHBERHOOD_VENDETTA",
                                          "NPC_FAMILY_STRENGTH", "NEIGHBERHOOD_FAMILY_STRENGTH"};

// A generated list of names: the texts stay where the entries point.
struct GeneratedNames {
  // A deque leaves its existing strings where they are when one is added at the end. In a vector,
  // growth would move them and the pointers kept in names, above all those to short strings, would
  // dangle.
  std::deque<std::string> texts;
  // Each entry's name points into texts, so the two must live and move together. A plain copy of
  // this struct would still point into the original's strings.
  std::vector<CommandName> names;
  void Add(std::uint32_t id, std::string name, K kind) {
    // The string is stored first and the pointer is taken from the stored string. Taking it from
    // the parameter would leave an entry pointing at a string that ends with this call.
    texts.push_back(std::move(name));
    names.push_back({id, texts.back().c_str(), kind});
  }
};

// Makes the name of one motive slot, such as "motiveModifiers[2]". All three generators use it, so
// the slots have the same names in each table.
std::string Motive(int k) { return "motiveModifiers[" + std::to_string(k) + "]"; }

// Names eight commands for each of 27 stimuli, 216 in all, with ids 0 to 215. Row s starts at id 8
// * s: row 2 has its time at 16, its update flag at 17, its distance at 18 and its five motives at
// 19 to 23.
const GeneratedNames& StimulusInfoNames() {
  // A function-local static is built once, at the first call, and then lives on to the end of the
  // program. The class table keeps pointers into it, so a list built anew per call would not do.
  static const GeneratedNames names = [] {
    GeneratedNames g;
    for (std::uint32_t s = 0; s < 27; ++s) {
      const std::string row = std::string("stimulus[") + kStimulusRoles[s] + "].";
      g.Add(8 * s, row + "timeForStimulus", K::kFloat);
      g.Add(8 * s + 1, row + "alwaysUpdateMotivesWhenReported", K::kWord);
      g.Add(8 * s + 2, row + "maxDistanceForDetection", K::kFloat);
      for (int k = 0; k < 5; ++k) g.Add(8 * s + 3 + static_cast<std::uint32_t>(k), row + Motive(k), K::kFloat);
    }
    return g;
  }();
  return names;
}

// Names six commands for each of 13 actions, with ids 0 to 77: one flag and then five motive
// values. Action 3 has its flag at id 18 and its motives at 19 to 23.
const GeneratedNames& ActionInfoNames() {
  static const GeneratedNames names = [] {
    GeneratedNames g;
    for (std::uint32_t a = 0; a < 13; ++a) {
      const std::string row = std::string("action[") + kActionRoles[a] + "].";
      g.Add(6 * a, row + "updateAtCompletionOnly", K::kWord);
      for (int k = 0; k < 5; ++k) g.Add(6 * a + 1 + static_cast<std::uint32_t>(k), row + Motive(k), K::kFloat);
    }
    return g;
  }();
  return names;
}

// A decision table: six modifier records, then 28 x 3 candidate rows (the
// action id is written plus 1, so 0 is no candidate).
const GeneratedNames& DecisionInfoNames() {
  // Modifier records take ids 1 to 18 and the decision rows ids 19 to 606; id 0 has no name here.
  // Both parts go into one list because they belong to one class.
  static const GeneratedNames names = [] {
    GeneratedNames g;
    // Ids start at 1, three per record: record 0 has 1, 2 and 3, and record 5 has 16, 17 and 18,
    // directly before the first decision row.
    for (std::uint32_t m = 0; m < 6; ++m) {
      const std::string record = std::string("motiveModifier[") + kModifierRoles[m] + "].";
      g.Add(1 + 3 * m, record + "motiveFlags", K::kWord);
      g.Add(2 + 3 * m, record + "minModifier", K::kFloat);
      g.Add(3 + 3 * m, record + "maxModifier", K::kFloat);
    }
    // This loop has 28 rows, one more than the stimulus info table, so kStimulusRoles must provide
    // at least 28 names.
    for (std::uint32_t s = 0; s < 28; ++s) {
      for (std::uint32_t r = 0; r < 3; ++r) {
        // A stimulus has three rows of seven commands, hence the steps of 21 and 7. For s = 2 and
        // r = 1 the row starts at 19 + 42 + 7 = 68: the action is 68, the time limit 69 and the
        // motives 70 to 74. The last row starts at 600 and ends at 606.
        const std::uint32_t first = 19 + 21 * s + 7 * r;
        const std::string row = std::string("decision[") + kStimulusRoles[s] + "][" + std::to_string(r) + "].";
        g.Add(first, row + "actionID", K::kWord);
        g.Add(first + 1, row + "timeLimit", K::kFloat);
        for (int k = 0; k < 5; ++k) g.Add(first + 2 + static_cast<std::uint32_t>(k), row + Motive(k), K::kFloat);
      }
    }
    return g;
  }();
  return names;
}

// The NPC section: the NPC's own table and its overrideable rows.
// The fighting NPC's own section ("CombatNPC"); gangsters read it too, and a
// law officer reads its "LedgerItem" section beside it.
constexpr CommandName kCombatNPCCommands[] = {
    {0, "aiType", K::kWord},
    {1, "combatNPCFlags", K::kWord},
    {2, "combatRangedBehavior", K::kGuid},
    {3, "initialWeapon", K::kGuid},
    {4, "secondaryWeapon", K::kGuid},
    {5, "concealWeapon", K::kWord},
    {6, "stunPlayerInsteadOfKill", K::kWord},
    {7, "matchSetting", K::kWord},
    {8, "guardObject", K::kGuid},
    {9, "guardRange", K::kFloat},
    {10, "guard", K::kWord},
    {11, "hardTetherEdge", K::kWord},
    {12, "ambushOrDisturbances", K::kWord},
    {13, "waitNode", K::kGuid},
};

// A law officer's entry for the money ledger ("LedgerItem", beside his
// "CombatNPC" section): its type and category (low bytes), its name's hash
// and its amount (the officer's cost on the payroll).
constexpr CommandName kLedgerItemCommands[] = {
    {0, "itemType", K::kWord},
    {1, "category", K::kWord},
    {2, "hashedItemName", K::kWord},
    {3, "amount", K::kWord},
};

// A combat behaviour profile: attack odds, melee time ranges (low, high),
// health fractions, block, counter and evade, drops and pick-ups.
constexpr CommandName kCombatBehaviorCommands[] = {
    {0, "idleOdds", K::kFloat},
    {1, "quickAttackOdds", K::kFloat},
    {2, "powerAttackOdds", K::kFloat},
    {3, "combo2Odds", K::kFloat},
    {4, "combo3Odds", K::kFloat},
    {5, "finishOdds", K::kFloat},
    {6, "grabOdds", K::kFloat},
    {7, "pattern1Odds", K::kFloat},
    {8, "pattern1GUID", K::kGuid},
    {9, "pattern2Odds", K::kFloat},
    {10, "pattern2GUID", K::kGuid},
    {11, "timeBetweenAttacksLow", K::kFloat},
    {12, "timeBetweenAttacksHigh", K::kFloat},
    {13, "highHealthPercentage", K::kFloat},
    {14, "grabEscapeHighHealthLow", K::kFloat},
    {15, "grabEscapeHighHealthHigh", K::kFloat},
    {16, "mediumHealthPercentage", K::kFloat},
    {17, "grabEscapeMediumHealthLow", K::kFloat},
    {18, "grabEscapeMediumHealthHigh", K::kFloat},
    {19, "grabEscapeLowHealthLow", K::kFloat},
    {20, "grabEscapeLowHealthHigh", K::kFloat},
    {21, "executionHealthPercentage", K::kFloat},
    {22, "healthPercentage3", K::kFloat},
    {23, "strangleEscapeLow", K::kFloat},
    {24, "strangleEscapeHigh", K::kFloat},
    {25, "stunTimeLow", K::kFloat},
    {26, "stunTimeHigh", K::kFloat},
    {27, "koTimeLow", K::kFloat},
    {28, "koTimeHigh", K::kFloat},
    {29, "kneelTimeLow", K::kFloat},
    {30, "kneelTimeHigh", K::kFloat},
    {31, "kneesShotOffTimeLow", K::kFloat},
    {32, "kneesShotOffTimeHigh", K::kFloat},
    {33, "disarmTimeLow", K::kFloat},
    {34, "disarmTimeHigh", K::kFloat},
    {35, "combatIdleTimeLow", K::kFloat},
    {36, "combatIdleTimeHigh", K::kFloat},
    {37, "blockProbability", K::kFloat},
    {38, "evadeProbability", K::kFloat},
    {39, "maxQuickAttacksBeforeBlock", K::kWord},
    {40, "blockHoldTime", K::kFloat},
    {41, "counterPatternGUID", K::kGuid},
    {42, "quickPatternRecognitionLimit", K::kWord},
    {43, "chargedPatternRecognitionLimit", K::kWord},
    {44, "counterProbability", K::kFloat},
    {45, "mercyProbability[0]", K::kFloat},
    {46, "mercyProbability[1]", K::kFloat},
    {47, "mercyProbability[2]", K::kFloat},
    {48, "firearmDropOnDeathProbability", K::kFloat},
    {49, "firearmMinimumAmmoPercentageOnDeath", K::kFloat},
    {50, "firearmMaximumAmmoPercentageOnDeath", K::kFloat},
    {51, "firearmDropOnDisarmProbability", K::kFloat},
    {52, "firearmMinimumAmmoPercentageOnDisarm", K::kFloat},
    {53, "firearmMaximumAmmoPercentageOnDisarm", K::kFloat},
    {54, "meleeDropOnDeathPercentage", K::kFloat},
    {55, "meleeDropOnDisarmPercentage", K::kFloat},
    {56, "weaponPickupDelaySec", K::kFloat},
    {57, "weaponPickupRadius", K::kFloat},
};

// Id 1 has no entry, so from graphID on an entry's array position is one less than its id. Arrays
// are spread over consecutive ids: motives[k] is 55 + k, motiveWeights[k] is 60 + k and
// damageModifiers[k] is 45 + k.
constexpr CommandName kNPCCommands[] = {
    {0, "createPriority", K::kWord},
    {2, "graphID", K::kGuid},
    {3, "putInSubmissionZone", K::kText},
    {4, "submissionThresholdMin", K::kFloat},
    {5, "submissionThresholdMax", K::kFloat},
    {6, "faceToFaceCategory", K::kWord},
    {7, "reputationChatterProbability", K::kWord},
    {8, "dialogTreeStreamName", K::kText},
    {9, "dialogBroadcastRadius", K::kFloat},
    {10, "sellableItemGUID", K::kGuid},
    {11, "bribeAmountNeeded", K::kWord},
    {12, "PXDflags", K::kWord},
    {13, "cannotBeExecuted", K::kWord},
    {14, "maySpawnAlert", K::kWord},
    {15, "tetherRadius", K::kFloat},
    {16, "avoidProbability", K::kFloat},
    {17, "ogleProbability", K::kFloat},
    {18, "pairedAmbientAnimProbability", K::kFloat},
    {19, "combatBehaviorGUID", K::kGuid},
    {20, "groupName", K::kText},
    {21, "f2fPressureSettingsGUID", K::kGuid},
    {22, "pipTargetingParametersGUID", K::kGuid},
    {23, "initItemGUID", K::kGuid},
    {24, "rewardItemGUID", K::kGuid},
    {25, "livingWorldPropGUID", K::kGuid},
    {26, "deathVFXEffect", K::kGuid},
    {27, "buildingGUID", K::kGuid},
    {28, "hudStringID", K::kWord},
    {29, "cashItemGUID", K::kGuid},
    {30, "cashDropProbability", K::kFloat},
    {31, "cashMinDropAmount", K::kWord},
    {32, "cashMaxDropAmount", K::kWord},
    {33, "healthItemGUID", K::kGuid},
    {34, "healthDropProbability", K::kFloat},
    {35, "healthMinDropAmount", K::kWord},
    {36, "healthMaxDropAmount", K::kWord},
    {37, "surrenderTarget", K::kText},
    {38, "tauntTarget", K::kText},
    {39, "faceToFaceSuccessTarget", K::kText},
    {40, "faceToFaceFailureIntimidatedTarget", K::kText},
    {41, "faceToFaceFailureNegotiatedTarget", K::kText},
    {42, "abovePressureThresholdTarget", K::kText},
    {43, "faceToFaceInitiatedTarget", K::kText},
    {44, "faceToFaceCompleteTarget", K::kText},
    {45, "damageModifiers[0]", K::kFloat},
    {46, "damageModifiers[1]", K::kFloat},
    {47, "damageModifiers[2]", K::kFloat},
    {48, "damageModifiers[3]", K::kFloat},
    {49, "damageModifiers[4]", K::kFloat},
    {50, "graphTargetType", K::kWord},
    {51, "graphTargetEntity", K::kGuid},
    {52, "graphRandomTurnPercentage", K::kFloat},
    {53, "designerSwitch", K::kWord},
    {54, "decisionTableGUID", K::kGuid},
    {55, "motives[0]", K::kFloat},
    {56, "motives[1]", K::kFloat},
    {57, "motives[2]", K::kFloat},
    {58, "motives[3]", K::kFloat},
    {59, "motives[4]", K::kFloat},
    {60, "motiveWeights[0]", K::kFloat},
    {61, "motiveWeights[1]", K::kFloat},
    {62, "motiveWeights[2]", K::kFloat},
    {63, "motiveWeights[3]", K::kFloat},
    {64, "motiveWeights[4]", K::kFloat},
    {65, "gunfireReactTarget", K::kText},
    {66, "damageAnyReactTarget", K::kText},
    {67, "damageGunReactTarget", K::kText},
    {68, "damageNonGunReactTarget", K::kText},
    {69, "healthBelowFiftyPercent", K::kText},
    {70, "seePlayerFirstTime", K::kText},
    {71, "seeFightingStimuliTarget", K::kText},
    {72, "seeWeaponStimuliTarget", K::kText},
    {73, "firstTimeDamagedScoreEvent", K::kWord},
    {74, "hudIndicatorType", K::kWord},
    {75, "hostility", K::kWord},
};

// The Entity section: its flag byte and its model.
constexpr CommandName kEntityCommands[] = {
    {0, "flags", K::kWord},
    {1, "model", K::kGuid},
};

// The system commands: attached resources, the placement and the hidden start.
constexpr CommandName kSystemCommands[] = {
    {0, "resource", K::kGuid},
    {1, "matrix", K::kFloat},
    {4, "hidden", K::kWord},
};

// Level scripting: volumes, watchers, tests, relays, spawners, spawn
// points, proxies, list choosers and roadblocks.
constexpr CommandName kTriggerHurtCommands[] = {
    {0, "damageAmount", K::kFloat},
    {1, "damageType", K::kWord},
    {2, "damageLevel", K::kWord},
    {3, "triggerHurtFlags", K::kWord},
};
// Similar to TriggerBase but numbered differently: activate is 2 instead of 1, delay 6 instead of
// 5, and count 7 instead of 6. Only target at 4 and options at 8 have the same id in both.
constexpr CommandName kTriggerDistanceCommands[] = {
    {0, "target1Entity", K::kGuid}, {1, "target2Entity", K::kGuid}, {2, "activate", K::kText},
    {3, "deactivate", K::kText},    {4, "target", K::kText},        {5, "radius", K::kFloat},
    {6, "delay", K::kFloat},        {7, "count", K::kWord},         {8, "options", K::kWord},
    {9, "wait", K::kFloat},
};
// pressureChange is a text; the numeric amount is the separate float at id 2.
constexpr CommandName kTriggerF2FPressureCommands[] = {
    {0, "pressureChange", K::kText},
    {1, "pressureTarget", K::kText},
    {2, "pressureAmount", K::kFloat},
};
// The percentage is a float while the threshold is a word, so the two numbers need different
// writer calls.
constexpr CommandName kTestCrimeWatchCommands[] = {
    {0, "target", K::kText},
    {1, "neighborhood", K::kWord},
    {2, "spawnPercentage", K::kFloat},
    {3, "cwThreshold", K::kWord},
};
constexpr CommandName kTestEntityExistsCommands[] = {
    {0, "targetName", K::kText},
    {1, "queryEntity", K::kGuid},
    {2, "existTarget", K::kText},
    {3, "noExistTarget", K::kText},
};
constexpr CommandName kTestLastDamageCommands[] = {
    {0, "targetName", K::kText},     {1, "target", K::kText},     {2, "healthPercentage", K::kFloat},
    {3, "condition", K::kWord},      {4, "damageMask", K::kWord}, {5, "damageConstraint", K::kWord},
};
constexpr CommandName kTestPlayerInputCommands[] = {
    {0, "inputTargetName", K::kText},
    {1, "outputTargetName", K::kText},
    {2, "playerInputPattern", K::kWord},
    {3, "waitTime", K::kFloat},
};
// The sentient and the vehicle are named by guids at the end of the event fields, and eventMask
// and flags are two separate words.
constexpr CommandName kTestVehicleOccupancyCommands[] = {
    {0, "inputEvent", K::kText}, {1, "successEvent", K::kText}, {2, "failEvent", K::kText},
    {3, "eventMask", K::kWord},  {4, "sentient", K::kGuid},     {5, "vehicle", K::kGuid},
    {6, "flags", K::kWord},
};
// Here "target" is a guid, whereas in the trigger tables "target" is a text. The receiver is
// selected by group text or by guid in different commands, so the kind must be looked up per
// class.
constexpr CommandName kNPCActionMessageRelayCommands[] = {
    {0, "inputMessage", K::kText}, {1, "action", K::kWord},  {2, "actionTimer", K::kFloat},
    {3, "groupName", K::kText},    {4, "target", K::kGuid},  {5, "dataEntity", K::kGuid},
};
constexpr CommandName kNPCChangeGuardObjectCommands[] = {
    {0, "targetName", K::kText}, {1, "softTether", K::kWord}, {2, "combatNPC", K::kGuid},
    {3, "guardObject", K::kGuid}, {4, "radius", K::kFloat},
};
constexpr CommandName kSetInvulnerabilityCommands[] = {
    {0, "target", K::kGuid},
    {1, "invulnerableMessage", K::kText},
    {2, "vulnerableMessage", K::kText},
};
constexpr CommandName kPlayerSpawnCommands[] = {
    {0, "spawnType", K::kWord},
    {1, "target", K::kText},
    {2, "venueId", K::kWord},
};
constexpr CommandName kTriggerPlayerSpawnCommands[] = {
    {0, "targetName", K::kText},
    {1, "playerSpawnType", K::kWord},
};
constexpr CommandName kFuncSpawnCommands[] = {
    {0, "targetName", K::kText},
    {1, "entityCreated", K::kText},
    {2, "spawnTarget", K::kGuid},
    {3, "funcSpawnFlags", K::kWord},
};
// Ids 0 and 1 match FuncSpawn, but the single spawn target there becomes five here, one per rank,
// at ids 2 to 6. The radius is a word in this table, though TriggerDistance and
// NPCChangeGuardObject give theirs as a float.
constexpr CommandName kBuddySpawnCommands[] = {
    {0, "targetName", K::kText},          {1, "entityCreated", K::kText},   {2, "associateSpawnTarget", K::kGuid},
    {3, "soldierSpawnTarget", K::kGuid},  {4, "capoSpawnTarget", K::kGuid}, {5, "underbossSpawnTarget", K::kGuid},
    {6, "donSpawnTarget", K::kGuid},      {7, "zone", K::kWord},            {8, "radius", K::kWord},
    {9, "playersNeeded", K::kWord},       {10, "buddySpawnFlags", K::kWord},
};
constexpr CommandName kEntityProxyCommands[] = {
    {0, "spawnFromOwnPacket", K::kWord},
    {1, "deathRememberedPerVenue", K::kWord},
};
constexpr CommandName kBuildingGangsterProxyCommands[] = {
    {0, "building", K::kGuid},
    {1, "list", K::kGuid},
};
// Every command of a list chooser is one entry.
constexpr CommandName kListChooserCommands[] = {
    {0, "entry[0]", K::kGuid}, {1, "entry[1]", K::kGuid}, {2, "entry[2]", K::kGuid}, {3, "entry[3]", K::kGuid},
    {4, "entry[4]", K::kGuid}, {5, "entry[5]", K::kGuid}, {6, "entry[6]", K::kGuid}, {7, "entry[7]", K::kGuid},
    {8, "entry[8]", K::kGuid}, {9, "entry[9]", K::kGuid},
};
// Slot k of the vehicle spawners is id k and slot k of the NPC spawners is id 3 + k, so
// npcSpawner[2] is id 5.
constexpr CommandName kRoadblockCommands[] = {
    {0, "vehicleSpawner[0]", K::kGuid}, {1, "vehicleSpawner[1]", K::kGuid}, {2, "vehicleSpawner[2]", K::kGuid},
    {3, "npcSpawner[0]", K::kGuid},     {4, "npcSpawner[1]", K::kGuid},     {5, "npcSpawner[2]", K::kGuid},
    {6, "roadblockFlags", K::kWord},
};
constexpr CommandName kRoadblockConfigCommands[] = {
    {0, "longitudinalTolerance", K::kFloat}, {1, "lateralTolerance", K::kFloat}, {2, "minSpawnDistance", K::kFloat},
    {3, "maxSpawnDistance", K::kFloat},      {4, "minDespawnDistance", K::kFloat}, {5, "minDespawnTime", K::kFloat},
    {6, "mobsterCarOverride", K::kGuid},     {7, "mobsterNPCOverride", K::kGuid},
};

// Face-to-face pressure settings: the weak spot, then the amounts each kind
// of intimidation adds (the squeezes in percent).
constexpr CommandName kF2FPressureSettingsCommands[] = {
    {0, "weakSpot", K::kWord},
    {1, "F2FPressureGreyGloveAttackHit", K::kFloat},
    {2, "F2FPressureUnarmedAttackChargeOverTime", K::kFloat},
    {3, "F2FPressure1HMeleeAttackChargeOverTime", K::kFloat},
    {4, "F2FPressure2HMeleeAttackChargeOverTime", K::kFloat},
    {5, "F2FPressureGrabAttackChargeOverTime", K::kFloat},
    {6, "F2FPressureGrabOverTime", K::kFloat},
    {7, "F2FPressureStrangleOverTime", K::kFloat},
    {8, "F2FPressureThrownIntoStumble", K::kFloat},
    {9, "F2FPressureHoldThrowLowActivate", K::kFloat},
    {10, "F2FPressureHoldThrowLowThrow", K::kFloat},
    {11, "F2FPressureHoldThrowHighActivate", K::kFloat},
    {12, "F2FPressureHoldThrowHighThrow", K::kFloat},
    {13, "F2FPressureHoldThrowLeanOverTime", K::kFloat},
    {14, "F2FPressureFallOverTime", K::kFloat},
    {15, "F2FPressureForwardSlam", K::kFloat},
    {16, "F2FPressureSideSlam", K::kFloat},
    {17, "F2FPressurePutInStun", K::kFloat},
    {18, "F2FPressurePutInKneel", K::kFloat},
    {19, "F2FPressurePutInCrawl", K::kFloat},
    {20, "F2FPressureDestroyPropertyItem", K::kFloat},
    {21, "F2FPressureKillInView", K::kFloat},
    {22, "F2FPressureBeatenInView", K::kFloat},
    {23, "F2FPressureFirstF2F", K::kFloat},
    {24, "F2FPressure1HFirearmWieldOverTime", K::kFloat},
    {25, "F2FPressure2HFirearmWieldOverTime", K::kFloat},
    {26, "F2FPressure1HMeleeWieldOverTime", K::kFloat},
    {27, "F2FPressure2HMeleeWieldOverTime", K::kFloat},
    {28, "F2FPressureUnarmedTargetLockOverTime", K::kFloat},
    {29, "F2FPressure1HFirearmTargetLockOverTime", K::kFloat},
    {30, "F2FPressure2HFirearmTargetLockOverTime", K::kFloat},
    {31, "F2FPressure1HMeleeTargetLockOverTime", K::kFloat},
    {32, "F2FPressure2HMeleeTargetLockOverTime", K::kFloat},
    {33, "F2FPressurePropertyTargetLockOverTime", K::kFloat},
    {34, "F2FPressureAllyTargetLockOverTime", K::kFloat},
    {35, "F2FPressureShotHead", K::kFloat},
    {36, "F2FPressureShotGroin", K::kFloat},
    {37, "F2FPressureShotKnees", K::kFloat},
    {38, "F2FPressureShotArms", K::kFloat},
    {39, "F2FPressureShotTorso", K::kFloat},
    {40, "F2FPressureAttackCharge2HMeleeExclusionTime", K::kFloat},
    {41, "F2FPressureGrabExclusionTime", K::kFloat},
    {42, "F2FPressureGrabAttackChargeExclusionTime", K::kFloat},
    {43, "F2FPressureTargetLock1HFirearmExclusionTime", K::kFloat},
    {44, "F2FPressureTargetLock2HFirearmExclusionTime", K::kFloat},
    {45, "F2FPressureLeanOverEdgeExclusionTime", K::kFloat},
    {46, "F2FPressureDestructibleExclusionTime", K::kFloat},
    {47, "F2FNegativePressureEnterEnemyVenue", K::kFloat},
    {48, "F2FSqueezeLowPercent", K::kFloat},
    {49, "F2FSqueezeHighPercent", K::kFloat},
    {50, "F2FMaxRewardMultiplier", K::kFloat},
    {51, "F2FBaseRewardMultiplier", K::kFloat},
    {52, "F2FPressureHitByDestructible", K::kFloat},
    {53, "F2FPressureCrewNearby", K::kFloat},
};

// A placed pressure change: its message, the NPC, the zone and the pressure.
constexpr CommandName kChangePressureCommands[] = {
    {0, "targetName", K::kText}, {1, "targetNPC", K::kGuid}, {2, "subMin", K::kFloat},
    {3, "subMax", K::kFloat},    {4, "pressure", K::kFloat},
};

// What a face-to-face seller sells; the upgrade level is given one higher.
constexpr CommandName kSellItemCommands[] = {
    {0, "itemType", K::kWord},     {1, "price", K::kFloat},         {2, "ammoPrice", K::kFloat},
    {3, "upgradeLevelPlusOne", K::kWord}, {4, "spawnItemGUID", K::kGuid},
};

using ClassNames = CommandNameList;
// Stores pointers into g and copies nothing, so g must outlive the class table and must not grow
// afterwards. The three generators meet this by returning references to finished static lists.
ClassNames Generated(const char* className, const GeneratedNames& g) {
  return {className, g.names.data(), g.names.data() + g.names.size()};
}
// Connects each class name with the half-open range of its commands; a new table has no effect
// until it is listed here or returned by a lister. Several choosers share one entry table and cut
// it short: begin + 5 exposes entry[0] to entry[4], begin + 6 adds entry[5], and FamilyListChooser
// gets all ten.
const ClassNames kClasses[] = {
    {"Sentient", std::begin(kSentientCommands), std::end(kSentientCommands)},
    {"NPC", std::begin(kNPCCommands), std::end(kNPCCommands)},
    {"CombatBehavior", std::begin(kCombatBehaviorCommands), std::end(kCombatBehaviorCommands)},
    {"CombatNPC", std::begin(kCombatNPCCommands), std::end(kCombatNPCCommands)},
    {"LedgerItem", std::begin(kLedgerItemCommands), std::end(kLedgerItemCommands)},
    {"F2FPressureSettings", std::begin(kF2FPressureSettingsCommands), std::end(kF2FPressureSettingsCommands)},
    {"ChangePressure", std::begin(kChangePressureCommands), std::end(kChangePressureCommands)},
    {"SellItem", std::begin(kSellItemCommands), std::end(kSellItemCommands)},
    {"Entity", std::begin(kEntityCommands), std::end(kEntityCommands)},
    {"CSystemCommands", std::begin(kSystemCommands), std::end(kSystemCommands)},
    {"Player", std::begin(kPlayerCommands), std::end(kPlayerCommands)},
    {"HudControl", std::begin(kHudControlCommands), std::end(kHudControlCommands)},
    {"MissionTimer", std::begin(kMissionTimerCommands), std::end(kMissionTimerCommands)},
    {"TriggerBase", std::begin(kTriggerBaseCommands), std::end(kTriggerBaseCommands)},
    {"TriggerFilter", std::begin(kTriggerFilterCommands), std::end(kTriggerFilterCommands)},
    {"Mission", std::begin(kMissionCommands), std::end(kMissionCommands)},
    {"CheckpointMission", std::begin(kCheckpointMissionCommands), std::end(kCheckpointMissionCommands)},
    {"Checkpoint", std::begin(kCheckpointCommands), std::end(kCheckpointCommands)},
    {"QualifiedFailure", std::begin(kQualifiedFailureCommands), std::end(kQualifiedFailureCommands)},
    {"TestActiveMission", std::begin(kTestActiveMissionCommands), std::end(kTestActiveMissionCommands)},
    {"FavorMission", std::begin(kFavorMissionCommands), std::end(kFavorMissionCommands)},
    {"HitMission", std::begin(kHitMissionCommands), std::end(kHitMissionCommands)},
    {"SafeHouse", std::begin(kSafeHouseCommands), std::end(kSafeHouseCommands)},
    {"CSAPhone", std::begin(kCSAPhoneCommands), std::end(kCSAPhoneCommands)},
    {"CSAPlant", std::begin(kCSAPlantCommands), std::end(kCSAPlantCommands)},
    {"GenericCSA", std::begin(kGenericCSACommands), std::end(kGenericCSACommands)},
    {"MinimapMarker", std::begin(kMinimapMarkerCommands), std::end(kMinimapMarkerCommands)},
    {"Objective", std::begin(kObjectiveCommands), std::end(kObjectiveCommands)},
    {"TutorialText", std::begin(kTutorialTextCommands), std::end(kTutorialTextCommands)},
    {"FadeScreenFx", std::begin(kFadeScreenFxCommands), std::end(kFadeScreenFxCommands)},
    {"LetterBoxFx", std::begin(kLetterBoxFxCommands), std::end(kLetterBoxFxCommands)},
    {"PressureMeterTutorial", std::begin(kPressureMeterTutorialCommands), std::end(kPressureMeterTutorialCommands)},
    {"BribeMeterTutorial", std::begin(kBribeMeterTutorialCommands), std::end(kBribeMeterTutorialCommands)},
    {"UITutorialPiP", std::begin(kUITutorialPiPCommands), std::end(kUITutorialPiPCommands)},
    {"MissionTransitionScreen", std::begin(kMissionTransitionScreenCommands),
     std::end(kMissionTransitionScreenCommands)},
    {"DebugHUDAttrs", std::begin(kDebugHUDAttrsCommands), std::end(kDebugHUDAttrsCommands)},
    {"CheapShotTunableData", std::begin(kCheapShotTunableDataCommands), std::end(kCheapShotTunableDataCommands)},
    {"GreyGloveNotify", std::begin(kGreyGloveNotifyCommands), std::end(kGreyGloveNotifyCommands)},
    {"TargetLockNotify", std::begin(kTargetLockNotifyCommands), std::end(kTargetLockNotifyCommands)},
    {"HostageOptions", std::begin(kHostageOptionsCommands), std::end(kHostageOptionsCommands)},
    {"SentientEnterVehicle", std::begin(kSentientEnterVehicleCommands), std::end(kSentientEnterVehicleCommands)},
    {"SentientExitVehicle", std::begin(kSentientExitVehicleCommands), std::end(kSentientExitVehicleCommands)},
    {"SentientSetTargetable", std::begin(kSentientSetTargetableCommands), std::end(kSentientSetTargetableCommands)},
    {"TestSentientAttributes", std::begin(kTestSentientAttributesCommands),
     std::end(kTestSentientAttributesCommands)},
    {"TriggerHurt", std::begin(kTriggerHurtCommands), std::end(kTriggerHurtCommands)},
    {"TriggerDistance", std::begin(kTriggerDistanceCommands), std::end(kTriggerDistanceCommands)},
    {"TriggerF2FPressure", std::begin(kTriggerF2FPressureCommands), std::end(kTriggerF2FPressureCommands)},
    {"TestCrimeWatch", std::begin(kTestCrimeWatchCommands), std::end(kTestCrimeWatchCommands)},
    {"TestEntityExists", std::begin(kTestEntityExistsCommands), std::end(kTestEntityExistsCommands)},
    {"TestLastDamage", std::begin(kTestLastDamageCommands), std::end(kTestLastDamageCommands)},
    {"TestPlayerInput", std::begin(kTestPlayerInputCommands), std::end(kTestPlayerInputCommands)},
    {"TestVehicleOccupancy", std::begin(kTestVehicleOccupancyCommands), std::end(kTestVehicleOccupancyCommands)},
    {"NPCActionMessageRelay", std::begin(kNPCActionMessageRelayCommands), std::end(kNPCActionMessageRelayCommands)},
    {"NPCChangeGuardObject", std::begin(kNPCChangeGuardObjectCommands), std::end(kNPCChangeGuardObjectCommands)},
    {"SetInvulnerability", std::begin(kSetInvulnerabilityCommands), std::end(kSetInvulnerabilityCommands)},
    {"PlayerSpawn", std::begin(kPlayerSpawnCommands), std::end(kPlayerSpawnCommands)},
    {"TriggerPlayerSpawn", std::begin(kTriggerPlayerSpawnCommands), std::end(kTriggerPlayerSpawnCommands)},
    {"FuncSpawn", std::begin(kFuncSpawnCommands), std::end(kFuncSpawnCommands)},
    {"BuddySpawn", std::begin(kBuddySpawnCommands), std::end(kBuddySpawnCommands)},
    {"EntityProxy", std::begin(kEntityProxyCommands), std::end(kEntityProxyCommands)},
    {"BuildingGangsterProxy", std::begin(kBuildingGangsterProxyCommands), std::end(kBuildingGangsterProxyCommands)},
    {"FamilyListChooser", std::begin(kListChooserCommands), std::end(kListChooserCommands)},
    {"FamilystrengthListChooser", std::begin(kListChooserCommands), std::begin(kListChooserCommands) + 5},
    {"VendettaListChooser", std::begin(kListChooserCommands), std::begin(kListChooserCommands) + 5},
    {"PlayerRankListChooser", std::begin(kListChooserCommands), std::begin(kListChooserCommands) + 6},
    {"VenueListChooser", std::begin(kListChooserCommands), std::begin(kListChooserCommands) + 5},
    {"Roadblock", std::begin(kRoadblockCommands), std::end(kRoadblockCommands)},
    {"RoadblockConfig", std::begin(kRoadblockConfigCommands), std::end(kRoadblockConfigCommands)},
    {"Building", std::begin(kBuildingCommands), std::end(kBuildingCommands)},
    {"BuildingWindow", std::begin(kBuildingWindowCommands), std::end(kBuildingWindowCommands)},
    {"InteractiveBuildingSign", std::begin(kInteractiveBuildingSignCommands), std::end(kInteractiveBuildingSignCommands)},
    {"BuildingMissionOverride", std::begin(kBuildingMissionOverrideCommands), std::end(kBuildingMissionOverrideCommands)},
    {"TestBuildingOwnership", std::begin(kTestBuildingOwnershipCommands), std::end(kTestBuildingOwnershipCommands)},
    {"BuildingManagerTunableData", std::begin(kBuildingManagerTunableDataCommands),
     std::end(kBuildingManagerTunableDataCommands)},
    {"DisplayCompoundObjective", std::begin(kDisplayCompoundObjectiveCommands), std::end(kDisplayCompoundObjectiveCommands)},
    Generated("NPCDM_StimulusInfo", StimulusInfoNames()),
    Generated("NPCDM_ActionInfo", ActionInfoNames()),
    Generated("NPCDM_DecisionInfo", DecisionInfoNames()),
};

// The lists kept beside their writers.
constexpr const CommandNameList* (*kCommandListers[])(std::size_t*) = {
    &CameraCommandLists,  &NPCCombatCommandLists, &VehicleCommandLists, &WeaponCommandLists, &TrafficCommandLists,
    &ChaseCommandLists,   &RacketCommandLists,    &PropCommandLists,    &DialogCommandLists,  &TargetingCommandLists,
    &CinematicCommandLists};

// Compares names exactly, case included, and returns the first match. This table is searched
// before the listers, so it wins if a class name is in both. The result points into the list
// itself, so a lister must return storage that remains after its call. An unknown class gives
// null, which all callers below have to handle.
const ClassNames* Find(std::string_view className) {
  for (const ClassNames& c : kClasses)
    if (className == c.className) return &c;
  for (auto lister : kCommandListers) {
    // The lister returns the start of its array and reports the length through this variable.
    std::size_t count = 0;
    const CommandNameList* lists = lister(&count);
    for (std::size_t i = 0; i < count; ++i)
      if (className == lists[i].className) return &lists[i];
  }
  return nullptr;
}

}  // namespace

// Returns a copy of the entries in table order, which need not be free of id gaps. The name
// pointers in the copy still refer to the table's strings. An unknown class gives an empty vector
// instead of an error.
std::vector<CommandName> CommandNames(std::string_view className) {
  const ClassNames* c = Find(className);
  return c != nullptr ? std::vector<CommandName>(c->begin, c->end) : std::vector<CommandName>{};
}

// Goes from name to id and kind by a linear search within one class. Null covers both an unknown
// class and an unknown name; a caller that must tell them apart can check whether CommandNames is
// empty.
const CommandName* FindCommandName(std::string_view className, std::string_view name) {
  const ClassNames* c = Find(className);
  // With no class found, n starts as null and the test on c ends the loop before c->end is read.
  for (const CommandName* n = c != nullptr ? c->begin : nullptr; c != nullptr && n != c->end; ++n)
    if (name == n->name) return n;
  return nullptr;
}

// Serves callers that have a class only as a hash. A hash cannot be turned back into a name, so
// every known class name is hashed until one matches, and the lookup by name then finishes the
// work. The first match decides: if that class lacks the id, the result is null and the search
// does not go on.
const char* CommandNameOf(std::uint32_t classId, std::uint32_t id) {
  for (const ClassNames& c : kClasses)
    if (TULM::Common::HashString_SDBM(c.className) == classId) return CommandNameOf(c.className, id);
  // Follows the same order as Find, so lookup by hash and lookup by name prefer the same list when
  // a class appears twice.
  for (auto lister : kCommandListers) {
    std::size_t count = 0;
    const CommandNameList* lists = lister(&count);
    for (std::size_t i = 0; i < count; ++i)
      if (TULM::Common::HashString_SDBM(lists[i].className) == classId) return CommandNameOf(lists[i].className, id);
  }
  return nullptr;
}

// Compares the stored ids instead of using the id as an index, because some tables have gaps: NPC
// has no 1, MissionTimer no 4, and Building goes from 5 to 10. Null means that the class or the id
// is unknown.
const char* CommandNameOf(std::string_view className, std::uint32_t id) {
  const ClassNames* c = Find(className);
  for (const CommandName* n = c != nullptr ? c->begin : nullptr; c != nullptr && n != c->end; ++n)
    if (n->id == id) return n->name;
  return nullptr;
}

}  // namespace quillmoor::writers
