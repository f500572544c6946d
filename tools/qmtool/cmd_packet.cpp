// qmtool packet: prints an attribute packet image (either form): its instance
// id, the class to create, attached resources, and each section or block with
// its commands; with --names, each command of a class that has command names
// (attribute_packet_writer.h) also shows its name.
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "platform/debug/debug_channel.h"
#include "qmtool/command.h"
#include "writers/attribute_packet_writer.h"
#include "writers/camera_packet_writer.h"
#include "writers/car_packet_writer.h"
#include "writers/vehicle_brain_packet_writer.h"
#include "writers/chase_packet_writer.h"
#include "writers/traffic_packet_writer.h"
#include "writers/grey_glove_notify_writer.h"
#include "writers/hostage_options_writer.h"
#include "writers/target_lock_notify_writer.h"
#include "writers/sentient_script_entity_writer.h"
#include "writers/hud_screen_packet_writer.h"
#include "writers/checkpoint_writer.h"
#include "writers/player_design_control_writer.h"
#include "writers/tutorial_pip_writer.h"

namespace {

namespace F = PXD::AttributePacketFormat;
using PXD::CAttachResourceIterator;
using PXD::CAttributeCommand;
using PXD::CAttributeCommandIterator;
using PXD::CAttributePacket;
using TULM::Common::guid128_t;

// The name is kept in one place because the failure messages, the file reader and the command's
// registration at the end all use it.
constexpr const char* kCmd = "packet";
// Run sets this before it prints anything, and NameOf reads it. The dump functions therefore need
// no parameter for the option.
bool g_names = false;

// The command's name in the class, with its separator, when names are asked for.
std::string NameOf(std::uint32_t classId, std::uint32_t command) {
  // The lookup is skipped when names are off. A null result means either that or a command without
  // a name, and both give an empty string, so callers can append the result with %s without
  // testing it.
  const char* name = g_names ? quillmoor::writers::CommandNameOf(classId, command) : nullptr;
  return name != nullptr ? std::string("  ") + name : std::string();
}

// Prints the reader's reports to stderr.
class StderrReports : public KZ::Core::Debug::Formatter, public KZ::Core::Debug::Device {
 public:
  // The object registers itself on the reader's report channel and the destructor takes it off
  // again, so its scope decides which reports reach stderr. The base receives only the address and
  // size of m_buffer here, which is valid although the member is initialised after the bases.
  StderrReports() : Device(this, m_buffer, sizeof m_buffer) { CAttributePacket::ReportChannel().AddDevice(this); }
  ~StderrReports() override { CAttributePacket::ReportChannel().RemoveDevice(this); }
  bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format, va_list args) override {
    // vsnprintf returns the length the full text would have had, so a report cut off at the
    // buffer's end still counts as formatted. Only empty text or an encoding error gives false.
    return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) > 0;
  }

 protected:
  // The precision limits the print to length characters, so the text needs no terminator of its
  // own.
  void Output(const char* text, int length) override { std::fprintf(stderr, "%.*s", length, text); }

 private:
  char m_buffer[512];
};

// Gives the id as its four words in storage order, in the same spaced form for the instance id and
// for each resource.
std::string Id(const guid128_t& id) {
  // Four groups of eight hex digits and three spaces make 35 characters, 36 with the terminator,
  // so the text fits.
  char text[40];
  std::snprintf(text, sizeof text, "%08X %08X %08X %08X", id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
  return text;
}

// A value shown as a word, and as text when its bytes are a short printable string.
void PrintCommand(std::uint32_t classId, const CAttributeCommand& c) {
  std::size_t bytes = 0;
  const std::uint8_t* p = c.GetValueBytes(&bytes);
  // A zero attribute is reported as such and leaves early, before the word and text output below,
  // which is meant for commands that carry a value.
  if (c.IsZeroAttribute()) {
    std::printf("    %5u  zero%s\n", c.GetCommandId(), NameOf(classId, c.GetCommandId()).c_str());
    return;
  }
  std::printf("    %5u  word 0x%08X", c.GetCommandId(), c.GetAs_u32());
  if (!c.IsCompact()) std::printf("  (%zu data bytes)", bytes);
  // The scan stops at the value's end, after 64 characters, at a terminator or at the first
  // unprintable byte. The test against bytes comes first so that p[n] is not read past the value.
  std::size_t n = 0;
  while (n < bytes && n < 64 && p[n] != 0 && std::isprint(p[n])) ++n;
  // Text needs at least two printable characters and a terminator inside the value: "model" with
  // its terminator gives n = 5 and p[5] == 0, so it is shown. Sixty-five or more printable
  // characters are not shown, because the scan stops at 64 on a byte that is not zero. It is only
  // a hint, since a number can also happen to look like text.
  if (n >= 2 && n < bytes && p[n] == 0) std::printf("  \"%.*s\"", static_cast<int>(n), reinterpret_cast<const char*>(p));
  std::printf("%s\n", NameOf(classId, c.GetCommandId()).c_str());
}

// Walks the chunks directly instead of using the command iterator, so sections appear in packet
// order, a class that is opened twice is printed twice, and commands are seen without knowing
// their class beforehand.
void DumpChunked(const CAttributePacket& packet) {
  const std::uint8_t* image = packet.GetImage();
  const std::uint8_t* end = image + packet.GetImageSize();
  // Holds the class id of the section most recently opened, and is what gives the following
  // commands their names. It stays 0 until the first section chunk.
  std::uint32_t section = 0;
  // Bind validated every chunk, so the walk stays inside the image.
  for (const std::uint8_t* c = image + F::kFirstChunkOffset;; ) {
    // A chunk starts with two big-endian words, its size and its type, and the data follows. The
    // size counts the header too, which is why the header is subtracted below to get the number of
    // data bytes.
    const std::uint32_t size = KZ::Endian::big_get(c, 4);
    // A size of zero is the end mark. It must be tested before the advance below, because adding
    // zero would leave the walk on the same chunk.
    if (size == 0) break;
    const std::uint32_t type = KZ::Endian::big_get(c + 4, 4);
    // Points at the chunk's data whatever its type. It is a real name only in a section chunk; for
    // a command it serves as the start of the bytes tried as text.
    const char* name = reinterpret_cast<const char*>(c + F::kChunkHeaderSize);
    if (type == F::kChunkClassSection) {
      // A section stores its class by name only, so the id is computed here with the same hash
      // that the compact form's class ids use in WriteSamples.
      section = TULM::Common::HashString_SDBM(name);
      std::printf("  section \"%s\" (class 0x%08X)\n", name, section);
    } else if (type != F::kChunkCreateClass && type != F::kChunkInstanceId) {
      // For a command, the chunk type is the command id itself. The two types excluded above are
      // left out because Run has already printed the class and the instance id.
      std::printf("    %5u  %u data bytes", type, size - F::kChunkHeaderSize);
      // The first data word is shown only when the chunk has four data bytes or more, so a shorter
      // chunk does not take bytes from its neighbour.
      if (size >= F::kChunkHeaderSize + 4) std::printf("  word 0x%08X", KZ::Endian::big_get(c + 8, 4));
      // This is the same text test as in PrintCommand, applied to the raw chunk. The 32-bit value
      // of 10.0f, 0x41200000, is stored as 41 20 00 00, so it passes as the two characters "A "
      // and is printed both as a word and as text.
      std::size_t n = 0;
      const std::size_t bytes = size - F::kChunkHeaderSize;
      while (n < bytes && n < 64 && name[n] != 0 && std::isprint(static_cast<unsigned char>(name[n]))) ++n;
      if (n >= 2 && n < bytes && name[n] == 0) std::printf("  \"%.*s\"", static_cast<int>(n), name);
      std::printf("%s\n", NameOf(section, type).c_str());
    }
    c += size;
    // This covers a list whose last chunk ends exactly at the image's end with no end mark after
    // it; reading another size there would leave the image.
    if (c >= end) break;
  }
}

// A decision table's candidates as a grid: a line per stimulus (27 is the
// rows that need none), each of its three rows as action id and time limit.
void DumpDecisionGrid(const CAttributePacket& packet) {
  constexpr std::uint32_t kClass = 0x4CBD7AFF;  // "NPCDM_DecisionInfo"
  // The defaults of -1 are what the grid prints for a row whose commands are absent from the
  // packet.
  struct Cell {
    std::int32_t action = -1;
    float timeLimit = -1.0f;
  };
  // Each stimulus has 3 rows of 7 commands, so 21 ids. The 28 lines take 28 * 21 = 588 ids, which
  // is the range 19 to 606 accepted below.
  Cell grid[28][3];
  bool any = false;
  for (CAttributeCommandIterator it(packet, kClass); !it.IsFinished(); ++it) {
    const std::uint32_t c = it->GetCommandId();
    // The word is cleared for each command because a zero attribute passes the next test without
    // filling it, and then has to count as 0.
    std::uint32_t word = 0;
    // The id range must be checked before the indices are computed, since it alone keeps them
    // inside the grid. A command that is not a zero attribute and cannot supply one word is passed
    // over.
    if (c < 19 || c > 606 || !(it->IsZeroAttribute() || it->GetCommandWords(&word, 1))) continue;
    // This is set for any command in the range, including the columns the grid does not show, so a
    // table holding only those still prints, with its defaults.
    any = true;
    // The offset splits into stimulus, row and column. Command 593 gives k = 574: 574 / 21 is
    // stimulus 27, the remainder 7 gives row 1, and column 0 is the action. Command 20 gives k =
    // 1, which is stimulus 0, row 0, column 1, the time limit.
    const std::uint32_t k = c - 19;
    Cell& cell = grid[k / 21][(k % 21) / 7];
    // Actions are written plus 1, with 0 for no candidate. The unsigned subtraction turns 0 into
    // 0xFFFFFFFF, which becomes -1 and matches the default; a written 21 becomes action 20.
    if ((k % 21) % 7 == 0) cell.action = static_cast<std::int32_t>(word - 1u);
    // The word holds the float's bit pattern, so the bits are copied; a numeric conversion would
    // give a different value.
    if ((k % 21) % 7 == 1) std::memcpy(&cell.timeLimit, &word, 4);
  }
  // Packets without such a table, which are most uses of --names on other classes, print nothing
  // here.
  if (!any) return;
  std::printf("  decision table (action, time limit):\n");
  for (std::uint32_t s = 0; s < 28; ++s) {
    // The first command of each stimulus's group, id 19 + 21 * s, supplies the label for the whole
    // line.
    const char* name = quillmoor::writers::CommandNameOf(kClass, 19 + 21 * s);
    // The label runs from the tenth character of the command's name up to the first ']'. The fixed
    // 9 ties this line to the form of those names, so a change to their leading part must be made
    // here too. A missing name gives "?".
    const std::string role = name != nullptr ? std::string(name).substr(9, std::string(name).find(']') - 9) : "?";
    std::printf("    %2u %-24s", s, role.c_str());
    for (const Cell& cell : grid[s]) std::printf("  %3d %8.2f", cell.action, static_cast<double>(cell.timeLimit));
    std::printf("\n");
  }
}

// Reads the counts and the block table from the image, but leaves the decoding of each block's
// attributes to the command iterator, which is given the class id found in the block header.
void DumpCompact(const CAttributePacket& packet) {
  const std::uint8_t* image = packet.GetImage();
  // Both counts are single bytes, so neither can exceed 255 and no byte order is involved.
  const std::uint32_t numRes = image[F::kCompactNumResOffset];
  const std::uint32_t numBlocks = image[F::kCompactNumBlocksOffset];
  std::printf("spawn mask 0x%02X, %u blocks\n", packet.GetSpawnMask(), numBlocks);
  // The resource table comes first with four bytes for each resource, and the block table starts
  // right after it. With 2 resources it begins 8 bytes past the tables' offset.
  const std::uint8_t* table = image + F::kCompactTablesOffset + 4 * numRes;
  for (std::uint32_t i = 0; i < numBlocks; ++i, table += 4) {
    const std::uint32_t offset = KZ::Endian::big_get(table, 4);
    // A zero entry has no block and is skipped, but i still counts it, so the printed block
    // numbers are positions in the table.
    if (offset == 0) continue;
    // Validated by Bind: the block header lies inside the region.
    const std::uint8_t* block = table + static_cast<std::int32_t>(offset);
    // The block header holds the class id in its first four bytes and the attribute count as a
    // 16-bit number after it, both big-endian.
    const std::uint32_t classId = KZ::Endian::big_get(block, 4);
    std::printf("  block %u: class 0x%08X, %u attributes\n", i, classId, KZ::Endian::big_get(block + 4, 2));
    for (CAttributeCommandIterator it(packet, classId); !it.IsFinished(); ++it) PrintCommand(classId, *it);
  }
}

// A character's packet with every command of the Sentient section, each by
// its name and of its kind.
// The cheap-shot tuning object: every named command (seconds and
// percentages) and one command the reader skips.
std::vector<std::uint8_t> CheapShotTunableDataSample() {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("CheapShotTunableData");
  w.InstanceId(guid128_t(0xC5, 0, 0, 1));
  w.Section("CheapShotTunableData");
  for (const CommandName& c : quillmoor::writers::CommandNames("CheapShotTunableData")) {
    if (c.kind == CommandName::Kind::kWord) {
      // The arithmetic is unsigned, so an id below 5 would wrap round: 4 gives 40 - 50, stored as
      // 0xFFFFFFF6, which is -10 when read as signed.
      w.Word(c.id, 10u * c.id - 50u);
    } else {
      w.Float(c.id, 1.0f + 0.25f * static_cast<float>(c.id));
    }
  }
  w.Float(13, 99.0f);
  return w.Finish();
}

// The decision-making tables: every named command of the class, words and
// floats drawn from the id, and the first id past the last the reader skips.
std::vector<std::uint8_t> DecisionTableSample(const char* className, std::uint32_t skipped) {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w(className);
  // The class name's hash in the last word gives each of the tables its own instance id without a
  // number passed by the caller.
  w.InstanceId(guid128_t(0xDEC1, 0, 0, TULM::Common::HashString_SDBM(className)));
  w.Section(className);
  for (const CommandName& c : quillmoor::writers::CommandNames(className)) {
    if (c.kind == CommandName::Kind::kWord) {
      // Flags, and action ids written plus 1 (0 is no candidate, 14 is 13:
      // outside the action table).
      w.Word(c.id, c.id % 15u);
    } else {
      // The values run from -20 to 20 and repeat every 41 ids: id 40 gives 20, id 41 gives -20 and
      // id 61 gives 0. The cast to int comes before the subtraction so that the lower half goes
      // negative instead of wrapping.
      w.Float(c.id, static_cast<float>(static_cast<int>(c.id % 41u) - 20));
    }
  }
  // The caller passes the id because it differs by table; for NPCDM_DecisionInfo it is 607, one
  // past the 606 that DumpDecisionGrid accepts.
  w.Float(skipped, 99.0f);
  return w.Finish();
}

// All three tables in one packet, as the tables' fuzz target reads them.
std::vector<std::uint8_t> DecisionTablesSample() {
  quillmoor::writers::ChunkedPacketWriter w("NPCDM_DecisionInfo");
  w.Section("NPCDM_StimulusInfo").Float(0, 2.0f).Word(1, 1).Float(2, 12.0f).Float(7, -30.0f).Float(215, 5.0f);
  w.Section("NPCDM_ActionInfo").Word(30, 1).Float(31, -8.0f).Float(77, 40.0f);
  w.Section("NPCDM_DecisionInfo").Word(4, 0x1F).Float(5, 0.5f).Float(6, 2.0f);
  // In the grid, 586 and 593 are the actions of stimulus 27 in rows 0 and 1, shown as 5 and 20
  // once the added 1 is removed. Commands 19 and 20 give stimulus 0 action 0 with a time limit of
  // 3. The ids 588, 595 and 25 fall in columns the grid does not show.
  w.Word(586, 6).Float(588, 50.0f).Word(593, 21).Float(595, 80.0f).Word(19, 1).Float(20, 3.0f).Float(25, -90.0f);
  return w.Finish();
}

// An NPC: its model and placement, and every named command of its section,
// values by kind (the category and the enumerations in and past range).
std::vector<std::uint8_t> NPCSample() {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("Gangster");
  w.InstanceId(guid128_t(0x0E9C, 0, 0, 1));
  // The sixteen floats are a 4x4 matrix by rows. The first three rows are the axes, here unrotated
  // and unscaled, and the last row holds the position, here (4, 0, 30).
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 30, 1});
  w.Section("Entity").Guid(1, guid128_t(0x3D, 0, 0, 1));
  w.Section("NPC");
  for (const CommandName& c : quillmoor::writers::CommandNames("NPC")) {
    switch (c.kind) {
      case CommandName::Kind::kWord: w.Word(c.id, c.id == 12 ? 0x00004410u : c.id % 7u); break;
      case CommandName::Kind::kFloat: w.Float(c.id, 0.25f * static_cast<float>(c.id)); break;
      // Apart from id 20, each text is the command's own name, so a value seen in a dump or in the
      // reader tells which command it came from.
      case CommandName::Kind::kText: w.Text(c.id, c.id == 20 ? "corner" : c.name); break;
      case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x0E9C, 0, 1, c.id)); break;
    }
  }
  // These follow the full set in the same section, so an id the loop has already written occurs a
  // second time, later in the packet and with another value.
  w.Word(50, 5).Word(53, 2).Word(6, 33).Word(99, 1);
  return w.Finish();
}

// A pedestrian that leaves its family and score events to the defaults,
// on a graph that is not loaded, with its model and decision table.
std::vector<std::uint8_t> PedestrianSample() {
  quillmoor::writers::ChunkedPacketWriter w("Pedestrian");
  w.InstanceId(guid128_t(0x9ED0, 0, 0, 1));
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6, 0, 12, 1});
  w.Section("Entity").Guid(1, guid128_t(0x9ED0, 0, 1, 1));
  // The ids are looked up by name so that the sample follows the command tables. The results are
  // used at once, so both names must exist in their classes' tables, and renaming either command
  // means changing it here.
  w.Section("Sentient").Float(quillmoor::writers::FindCommandName("Sentient", "initialHealth")->id, 60.0f);
  w.Section("NPC").Guid(quillmoor::writers::FindCommandName("NPC", "decisionTableGUID")->id, guid128_t(0x9ED0, 0, 2, 1));
  return w.Finish();
}

// A gangster placed with its model, an out-of-range creation priority and
// every named command of its combat section; the officer's ledger section
// rides along.
std::vector<std::uint8_t> CombatNPCSample() {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("Gangster");
  w.InstanceId(guid128_t(0x0C0C, 0, 0, 1));
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 6, 1});
  w.Section("Entity").Guid(1, guid128_t(0x6A10, 0x11, 0x22, 0x33));
  w.Section("NPC").Word(0, 7);
  w.Section("CombatNPC");
  for (const CommandName& c : quillmoor::writers::CommandNames("CombatNPC")) {
    switch (c.kind) {
      // Words are stored high byte first, so 0x01000000 puts the 1 in the value's first byte,
      // where a reader of a single byte finds it. A plain 1 would leave that byte 0. The other ids
      // get 0, 1 or 2.
      case CommandName::Kind::kWord: w.Word(c.id, c.id == 5 || c.id == 10 || c.id == 11 ? 0x01000000u : c.id % 3u); break;
      case CommandName::Kind::kFloat: w.Float(c.id, 12.0f); break;
      case CommandName::Kind::kText: w.Text(c.id, c.name); break;
      case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x0C0C, 0, 1, c.id)); break;
    }
  }
  w.Section("LedgerItem").Word(0, 2).Word(1, 1).Word(3, 250);
  return w.Finish();
}

// A combat designer class's packet: every named command of its section, the
// one-byte switches set, and one command beyond the table. With `zeros`
// every value is 0 (the divisors and selectors at their edge).
std::vector<std::uint8_t> NPCCombatSample(const char* className, std::uint32_t instance, bool zeros) {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w(className);
  // The caller's number is the only part of the id that varies, so each call needs its own.
  // CombatPerceptionSample uses the same leading word with 9, which the calls in WriteSamples
  // leave free.
  w.InstanceId(guid128_t(0x0C0B, 0, 0, instance));
  w.Section(className);
  for (const CommandName& c : quillmoor::writers::CommandNames(className)) {
    if (zeros) {
      // Zero is written as a plain word whatever the command's kind, so text and GUID commands
      // also carry just four zero bytes.
      w.Word(c.id, 0);
      continue;
    }
    switch (c.kind) {
      // Ids that are multiples of 3 get the set first byte, and the others get 1 or 2: 6 gives
      // 0x01000000, 7 gives 1 and 8 gives 2.
      case CommandName::Kind::kWord: w.Word(c.id, c.id % 3u == 0 ? 0x01000000u : c.id % 3u); break;
      case CommandName::Kind::kFloat: w.Float(c.id, 0.5f + 0.25f * static_cast<float>(c.id)); break;
      case CommandName::Kind::kText: w.Text(c.id, c.name); break;
      case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x0C0B, 0, 1, c.id)); break;
    }
  }
  w.Float(200, 1.0f);
  return w.Finish();
}

// A fighting NPC's packet with its combat perception section.
std::vector<std::uint8_t> CombatPerceptionSample() {
  quillmoor::writers::ChunkedPacketWriter w("CombatNPC");
  w.InstanceId(guid128_t(0x0C0B, 0, 0, 9));
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  w.Section("IPerception").Word(0, 0);
  w.Section("CombatPerception").Float(0, 25.0f).Float(1, 120.0f).Float(2, 270.0f).Float(3, 4.0f).Float(4, 2.0f).Float(5, 1.0f);
  return w.Finish();
}

// Writes a placement and then each Sentient command from the command table, choosing the writer
// call by the command's kind. A command added to that table appears in the sample with no change
// here.
std::vector<std::uint8_t> SentientSample() {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("CombatNPC");
  w.InstanceId(guid128_t(0x5E47, 0, 0, 1));
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 3, 1});
  w.Section("Sentient");
  for (const CommandName& c : quillmoor::writers::CommandNames("Sentient")) {
    switch (c.kind) {
      case CommandName::Kind::kWord: w.Word(c.id, c.id == 4 ? 0x01000000u : c.id); break;
      case CommandName::Kind::kFloat: w.Float(c.id, 0.5f + static_cast<float>(c.id)); break;
      // The command's name after a fixed prefix makes the messages of one packet differ from one
      // another and be recognisable in a dump.
      case CommandName::Kind::kText: w.Text(c.id, std::string("iMsgSample_") + c.name); break;
      case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x5E47, c.id, 0, 0)); break;
    }
  }
  return w.Finish();
}

// The player's packet: every command of the Sentient and Player sections,
// each by its name and of its kind, then the Player section again with the
// values that are refused (no slow-down, no transition time, negative
// seconds).
std::vector<std::uint8_t> PlayerSample() {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("Player");
  w.InstanceId(guid128_t(0x9A7E, 0, 0, 1));
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Both sections go through the same loop, so a text or GUID command with the same name or id in
  // both gets the same value in each.
  for (const char* section : {"Sentient", "Player"}) {
    w.Section(section);
    for (const CommandName& c : quillmoor::writers::CommandNames(section)) {
      switch (c.kind) {
        case CommandName::Kind::kWord: w.Word(c.id, c.id); break;
        case CommandName::Kind::kFloat: w.Float(c.id, 0.5f + static_cast<float>(c.id)); break;
        case CommandName::Kind::kText: w.Text(c.id, std::string("iMsgSample_") + c.name); break;
        case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x9A7E, c.id, 0, 0)); break;
      }
    }
  }
  // The refused values go in a second section of the same class, after the accepted ones, so a
  // reader that takes the packet in order has good values in place when it meets them.
  w.Section("Player").Float(55, 0.0f).Float(56, 0.0f).Float(24, -1.0f).Float(300, 1.0f);
  return w.Finish();
}

// A packet of a HUD entity with every named command of its section, and an
// unknown command the entity skips.
std::vector<std::uint8_t> HudEntitySample(const char* className, std::uint32_t instance) {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w(className);
  w.InstanceId(guid128_t(0x4D0D, instance, 0, 0)).Section(className);
  for (const CommandName& c : quillmoor::writers::CommandNames(className)) {
    switch (c.kind) {
      // Id 2 gets a plain 1, while the other word commands get their 1 in the first stored byte,
      // for readers that look at one byte.
      case CommandName::Kind::kWord: w.Word(c.id, c.id == 2 ? 1u : 0x01000000u); break;
      case CommandName::Kind::kFloat: w.Float(c.id, 2.0f + static_cast<float>(c.id)); break;
      case CommandName::Kind::kText: w.Text(c.id, std::string("iMsgSample_") + c.name); break;
      // GUID commands are passed over; the case is listed so that the switch names each kind.
      case CommandName::Kind::kGuid: break;
    }
  }
  w.Word(99, 7);
  return w.Finish();
}

// A scripted voice-over: its play and stop messages and its stream (the
// stream behaviour's section), its priority class, offset and time-out, and
// an unknown command.
std::vector<std::uint8_t> PlayVoiceoverSample() {
  quillmoor::writers::ChunkedPacketWriter w("PlayVoiceover");
  w.InstanceId(guid128_t(0x5600, 1, 0, 0)).Section("PlayAudioStream");
  w.Text(0, "iMsgSample_play").Text(1, "iMsgSample_stop").Guid(2, guid128_t(0x5A0D, 0, 0, 0xB1));
  w.Section("PlayVoiceover").Word(0, 3).Word(1, 25).Float(2, 2.5f).Word(99, 7);
  return w.Finish();
}

// A neighbourhood's volume: its placement (scaled and turned a quarter about
// y), its neighbourhood and an unknown command.
std::vector<std::uint8_t> NeighborhoodVolumeSample() {
  quillmoor::writers::ChunkedPacketWriter w("NeighborhoodVolume");
  w.InstanceId(guid128_t(0x4E42, 1, 0, 0)).Section("CSystemCommands");
  // The first row sends x to -z with a length of 10, the third sends z to x with a length of 40,
  // and y is unchanged. The volume is therefore 40 units per step along world x and 10 along world
  // z, centred on (100, 0, 100).
  w.Floats(1, {0, 0, -10, 0, 0, 1, 0, 0, 40, 0, 0, 0, 100, 0, 100, 1});
  w.Section("NeighborhoodVolume").Word(0, 1).Word(99, 7);
  return w.Finish();
}

// A lesson against one character, for executions, with an unknown command.
std::vector<std::uint8_t> TutorialPiPTargetSample(const guid128_t& target) {
  // Starts from the shared sample description and changes three fields, so the rest of this packet
  // follows any change made to that sample.
  quillmoor::writers::TutorialPiPDesc d = quillmoor::writers::SampleTutorialPiP();
  d.target = target;
  d.gestureTestType = 12;
  d.userFlags = 0x2;
  std::vector<std::uint8_t> bytes = quillmoor::writers::TutorialPiPPacket(d);
  return bytes;
}

// The mission transition screen: an intro with every text, or a completion
// (stay-black value 1), of mission 0x1D or of none.
std::vector<std::uint8_t> MissionTransitionSample(bool intro, bool owned) {
  quillmoor::writers::MissionTransitionScreenDesc d;
  d.inputMessage = intro ? "iMsgSample_IntroIn" : "iMsgSample_CompleteIn";
  d.outputMessage = intro ? "iMsgSample_IntroOut" : "iMsgSample_CompleteOut";
  d.mission = guid128_t(0x1D, 0, 0, 1);
  // The mission id is filled in either way, and this flag alone tells the owned completion from
  // the unowned one.
  d.writeMission = owned;
  d.backgroundTexture = "mission_intro_sample";
  d.descriptionText = 0x10;
  d.imageTextA = intro ? 0x11u : 0u;
  d.imageTextB = intro ? 0x12u : 0u;
  d.screenKind = intro ? 0u : 1u;
  d.stayBlack = intro ? 0u : 1u;
  // The nested choice gives the intro 5, the owned completion 6 and the unowned one 7. For an
  // intro, owned has no effect on the id.
  return quillmoor::writers::MissionTransitionScreenPacket(d, guid128_t(0x4D0D, intro ? 5u : owned ? 6u : 7u, 0, 0));
}

// The four script entities' sections in one packet: each entity reads its
// own; the attribute test answers its failure with its own question.
std::vector<std::uint8_t> SentientScriptEntitiesSample() {
  quillmoor::writers::ChunkedPacketWriter w("SentientEnterVehicle");
  w.InstanceId(guid128_t(0x5C1, 9, 0, 0));
  w.Section("SentientEnterVehicle").Text(0, "iMsgSample_Script").Guid(1, guid128_t(0x5C1, 1, 0, 0));
  // Command 3 is written twice in this section, first with 2 and last with 77, so the entity's
  // handling of a repeated command is exercised as well.
  w.Guid(2, guid128_t(0x5C1, 2, 0, 0)).Word(3, 2).Word(4, 0x01000000).Word(5, 0x01000000).Word(3, 77);
  w.Section("SentientExitVehicle").Text(0, "iMsgSample_Script").Guid(1, guid128_t(0x5C1, 1, 0, 0)).Word(2, 0);
  w.Section("SentientSetTargetable").Text(0, "iMsgSample_Script").Guid(1, guid128_t(0x5C1, 1, 0, 0)).Word(2, 0);
  // Texts 0 and 2 are the same message, which makes the test's answer on that output equal to its
  // own input. The other sections listen to that message too.
  w.Section("TestSentientAttributes").Text(0, "iMsgSample_Script").Text(2, "iMsgSample_Script");
  w.Guid(3, guid128_t(0x5C1, 1, 0, 0)).Word(4, 5).Word(9, 1);
  return w.Finish();
}

// A placed interesting object, its filter and a scripted sequence in one
// packet, every command of their schemas written (the object asking for
// more users than it keeps, the sequence a move type past the word).
std::vector<std::uint8_t> PlacedNPCObjectsSample() {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("NPCDM_InterestingObject");
  w.InstanceId(guid128_t(0x1D0B, 0, 0, 1));
  // The rows turn the object a quarter about y without scaling: x goes to z and z goes to -x. The
  // position is (3, 0, 4).
  w.Section("CSystemCommands").Floats(1, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, 0, 4, 1});
  for (const char* className :
       {"NPCDM_InterestingObject", "NPCDM_InterestingObjectAdvertisementFilter", "ScriptedSequence"}) {
    w.Section(className);
    for (const CommandName& c : quillmoor::writers::CommandNames(className)) {
      switch (c.kind) {
        // The ids are tested without regard to the class, so 40 goes to a word command 0 or 9 in
        // each of the three sections. The others stay between 0 and 3.
        case CommandName::Kind::kWord: w.Word(c.id, c.id == 0 || c.id == 9 ? 40u : c.id % 4u); break;
        case CommandName::Kind::kFloat: w.Float(c.id, 0.5f * static_cast<float>(c.id)); break;
        case CommandName::Kind::kText: w.Text(c.id, c.name); break;
        case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x1D0B, 0, 1, c.id)); break;
      }
    }
  }
  return w.Finish();
}

// The level scripting classes' sections in one packet, every command of
// their schemas written, with the character sections a proxy reads; `odd`
// gives the floats NaN and the placement a zero scale.
std::vector<std::uint8_t> LevelScriptingSample(bool odd) {
  using quillmoor::writers::CommandName;
  quillmoor::writers::ChunkedPacketWriter w("TriggerHurt");
  w.InstanceId(guid128_t(0x5C7, odd ? 2u : 1u, 0, 1));
  // The vectors are spelled out because a braced list cannot be an operand of the conditional
  // operator. The odd matrix has all three axes zero, so it cannot be inverted, but it keeps the
  // position (3, 0, 4) of the normal one, which is scaled by 4, 3 and 4.
  w.Section("CSystemCommands").Floats(1, odd ? std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 1}
                                             : std::vector<float>{4, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 3, 0, 4, 1});
  w.Section("Sentient").Text(51, "iMsgSample_OwnerDied");
  w.Section("NPC").Guid(27, guid128_t(0x5C7, 0, 0, 27));
  for (const char* className :
       {"TriggerBase", "TriggerFilter", "TriggerHurt", "TriggerDistance", "TriggerF2FPressure", "TestCrimeWatch",
        "TestEntityExists", "TestLastDamage", "TestPlayerInput", "TestVehicleOccupancy", "NPCActionMessageRelay",
        "NPCChangeGuardObject", "SetInvulnerability", "PlayerSpawn", "TriggerPlayerSpawn", "FuncSpawn", "BuddySpawn",
        "EntityProxy", "BuildingGangsterProxy", "FamilyListChooser", "Roadblock", "RoadblockConfig"}) {
    w.Section(className);
    for (const CommandName& c : quillmoor::writers::CommandNames(className)) {
      switch (c.kind) {
        // With all bits set, the value is the largest unsigned number, -1 as a signed one and a
        // nonzero byte at each position, so it lies outside small ranges however it is read.
        case CommandName::Kind::kWord: w.Word(c.id, odd ? 0xFFFFFFFFu : c.id % 4u); break;
        case CommandName::Kind::kFloat:
          // NaN makes every ordered comparison false, so a range check written as a rejection lets
          // it through while one written as an acceptance does not; the sample reaches both.
          w.Float(c.id, odd ? std::numeric_limits<float>::quiet_NaN() : 0.5f * static_cast<float>(c.id));
          break;
        case CommandName::Kind::kText: w.Text(c.id, c.name); break;
        case CommandName::Kind::kGuid: w.Guid(c.id, guid128_t(0x5C7, 0, 1, c.id)); break;
      }
    }
  }
  return w.Finish();
}

// Sample packets of both forms, written by the project's writer (the fuzz
// seeds are made this way).
int WriteSamples(const std::string& folder) {
  using quillmoor::writers::ChunkedPacketWriter;
  using quillmoor::writers::CompactAttribute;
  using quillmoor::writers::CompactPacketWriter;
  // The compact writer takes class ids where the chunked writer takes names, so the names are
  // hashed here for its blocks.
  const std::uint32_t entity = TULM::Common::HashString_SDBM("Entity");
  const std::uint32_t base = TULM::Common::HashString_SDBM("Base");
  const guid128_t id(0x1234, 0x5678, 0x9ABC, 0xDEF0);
  struct Sample {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<float> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  // All packets are built in memory before any file is opened. The chunked samples give each
  // command its id, while the compact blocks list attributes without ids, so their order is what
  // tells them apart and the Zero() entries hold places. Inserting or removing one shifts those
  // after it.
  std::vector<Sample> samples = {
      {"chunked_minimal.pkt", ChunkedPacketWriter("Entity").Finish()},
      {"chunked_entity.pkt", ChunkedPacketWriter("Entity")
                                 .InstanceId(id)
                                 .Section("Base").Word(0, 1)
                                 .Section("Entity").Text(0, "model").Floats(1, {1, 2, 3}).Floats(2, matrix)
                                 .Section("Other").Word(0, 5)
                                 .Section("Entity").Guid(3, id).Float(4, 0.5f)
                                 .Resource(guid128_t(1, 2, 3, 4)).Resource(guid128_t(5, 6, 7, 8))
                                 .Finish()},
      {"compact_entity.pkt", CompactPacketWriter(entity)
                                 .InstanceId(id)
                                 .SpawnMask(3)
                                 .Resource(guid128_t(1, 2, 3, 4))
                                 .Block(base, {CompactAttribute::Word(1)})
                                 .Block(entity, {CompactAttribute::Text("model"), CompactAttribute::Zero(),
                                                 CompactAttribute::Floats({1, 2, 3}), CompactAttribute::Floats(matrix),
                                                 CompactAttribute::Zero(), CompactAttribute::Guid(id),
                                                 CompactAttribute::Float(0.5f), CompactAttribute::Word(7),
                                                 CompactAttribute::Zero(), CompactAttribute::Word(9)})
                                 .Finish()},
      {"compact_empty.pkt", CompactPacketWriter(base).Finish()},
      {"sentient_npc.pkt", SentientSample()},
      {"npc_entity.pkt", NPCSample()},
      {"pedestrian.pkt", PedestrianSample()},
      {"combat_npc.pkt", CombatNPCSample()},
      {"npc_combat_constants.pkt", NPCCombatSample("NPCCombatConstants", 1, false)},
      {"npc_combat_constants_zeros.pkt", NPCCombatSample("NPCCombatConstants", 2, true)},
      {"npc_combat_initializer.pkt", NPCCombatSample("NPCCombatInitializer", 3, false)},
      {"npc_combat_initializer_zeros.pkt", NPCCombatSample("NPCCombatInitializer", 4, true)},
      {"melee_pattern.pkt", NPCCombatSample("MeleePattern", 5, false)},
      {"combat_behavior.pkt", NPCCombatSample("CombatBehavior", 6, false)},
      {"combat_behavior_zeros.pkt", NPCCombatSample("CombatBehavior", 7, true)},
      {"f2f_pressure_settings.pkt", NPCCombatSample("F2FPressureSettings", 10, false)},
      {"f2f_pressure_settings_zeros.pkt", NPCCombatSample("F2FPressureSettings", 11, true)},
      {"change_pressure.pkt", NPCCombatSample("ChangePressure", 12, false)},
      {"sell_item.pkt", NPCCombatSample("SellItem", 13, false)},
      {"sell_item_zeros.pkt", NPCCombatSample("SellItem", 14, true)},
      {"gun.pkt", NPCCombatSample("Gun", 15, false)},
      {"gun_zeros.pkt", NPCCombatSample("Gun", 16, true)},
      {"combat_perception.pkt", CombatPerceptionSample()},
      {"cheap_shot_tunable_data.pkt", CheapShotTunableDataSample()},
      {"npcdm_stimulus_info.pkt", DecisionTableSample("NPCDM_StimulusInfo", 216)},
      {"npcdm_action_info.pkt", DecisionTableSample("NPCDM_ActionInfo", 78)},
      {"npcdm_decision_info.pkt", DecisionTableSample("NPCDM_DecisionInfo", 607)},
      {"npcdm_tables.pkt", DecisionTablesSample()},
      {"placed_npc_objects.pkt", PlacedNPCObjectsSample()},
      {"player.pkt", PlayerSample()},
      {"hud_control.pkt", HudEntitySample("HudControl", 1)},
      {"mission_timer.pkt", HudEntitySample("MissionTimer", 2)},
      {"minimap_marker.pkt", HudEntitySample("MinimapMarker", 3)},
      {"neighborhood_volume.pkt", NeighborhoodVolumeSample()},
      {"play_voiceover.pkt", PlayVoiceoverSample()},
      {"objective.pkt", HudEntitySample("Objective", 3)},
      {"tutorial_text.pkt", HudEntitySample("TutorialText", 4)},
      {"fade_screen_fx.pkt", HudEntitySample("FadeScreenFx", 5)},
      {"letter_box_fx.pkt", HudEntitySample("LetterBoxFx", 6)},
      {"pressure_meter_tutorial.pkt", HudEntitySample("PressureMeterTutorial", 7)},
      {"bribe_meter_tutorial.pkt", HudEntitySample("BribeMeterTutorial", 8)},
      {"mission_transition_intro.pkt", MissionTransitionSample(true, false)},
      {"mission_transition_completion.pkt", MissionTransitionSample(false, true)},
      {"mission_transition_unowned.pkt", MissionTransitionSample(false, false)},
      {"debug_hud_attrs.pkt", quillmoor::writers::DebugHUDAttrsPacket(guid128_t(0xC4055, 1, 2, 3), id)},
      {"grey_glove_notify.pkt",
       quillmoor::writers::GreyGloveNotifyPacket(
           {"iMsgSample_Activate", "iMsgSample_Deactivate", guid128_t(0xC4055, 4, 5, 6), "iMsgSample_Combo", 1, 3},
           id)},
      {"hostage_options.pkt",
       quillmoor::writers::HostageOptionsPacket(
           {{4.0f, 0.0f, 6.0f}, "iMsgSample_Start", "iMsgSample_Release", "iMsgSample_Started", "iMsgSample_Broke",
            "iMsgSample_Killed", guid128_t(0xC4055, 10, 11, 12), guid128_t(0xC4055, 13, 14, 15), 20.0f, 0.5f, 17.0f,
            8.0f, 5.0f, 3.0f, 20.0f},
           id)},
      {"target_lock_notify.pkt",
       quillmoor::writers::TargetLockNotifyPacket({"iMsgSample_Activate", "iMsgSample_Deactivate",
                                                   guid128_t(0xC4055, 7, 8, 9), 400.0f, "iMsgSample_Locked",
                                                   "iMsgSample_Unlocked", 1},
                                                  id)},
      {"checkpoint_mission.pkt", quillmoor::writers::CheckpointMissionPacket(quillmoor::writers::SampleCheckpointMission())},
      {"checkpoint.pkt", quillmoor::writers::CheckpointPacket(quillmoor::writers::SampleCheckpoint())},
      {"trigger_box.pkt", quillmoor::writers::TriggerVolumePacket(quillmoor::writers::SampleCheckpointTrigger())},
      {"trigger_box_exit.pkt", quillmoor::writers::TriggerVolumePacket(quillmoor::writers::SampleReturnTrigger())},
      {"sentient_enter_vehicle.pkt",
       quillmoor::writers::SentientEnterVehiclePacket(
           {"iMsgSample_Enter", guid128_t(0x5C1, 1, 0, 0), guid128_t(0x5C1, 2, 0, 0), 0, true, false}, id)},
      {"sentient_exit_vehicle.pkt",
       quillmoor::writers::SentientExitVehiclePacket({"iMsgSample_Exit", guid128_t(0x5C1, 1, 0, 0), 1}, id)},
      {"sentient_set_targetable.pkt",
       quillmoor::writers::SentientSetTargetablePacket({"iMsgSample_Targetable", guid128_t(0x5C1, 1, 0, 0), false},
                                                       id)},
      {"test_sentient_attributes.pkt",
       quillmoor::writers::TestSentientAttributesPacket(
           {"iMsgSample_Test", "iMsgSample_Female", "iMsgSample_NotFemale", guid128_t(0x5C1, 1, 0, 0), 0}, id)},
      {"sentient_script_entities.pkt", SentientScriptEntitiesSample()},
      {"player_design_control.pkt",
       quillmoor::writers::PlayerDesignControlPacket({"iMsgSample_DesignControl", 9, 1}, id)},
      {"ui_tutorial_pip.pkt", quillmoor::writers::TutorialPiPPacket(quillmoor::writers::SampleTutorialPiP())},
      {"ui_tutorial_pip_target.pkt", TutorialPiPTargetSample(id)},
      {"whitebox_car.pkt", quillmoor::writers::WhiteboxCarSamplePacket()},
      {"ai_car.pkt", quillmoor::writers::AICarSamplePacket()},
      {"vehicle_brain.pkt",
       quillmoor::writers::VehicleBrainPacket({guid128_t(0xB4A1, 1, 0, 0), guid128_t(0xB4A1, 2, 0, 0), 2,
                                               guid128_t(0xB4A1, 3, 0, 0), 45.0f, 0.5f, true, false})},
      {"driving_attributes.pkt",
       quillmoor::writers::DrivingAttributesPacket({guid128_t(0xB4A1, 2, 0, 0), 0.6f, 0.5f, 3.0f, 20.0f, true})},
      {"vehicle_scripted_sequence.pkt",
       quillmoor::writers::VehicleScriptedSequencePacket(
           {guid128_t(0xB4A1, 4, 0, 0), {10.0f, 0.5f, 40.0f}, guid128_t(0xB4A1, 5, 0, 0), 2, 2, "honk", 2, 15.0f, 0x6,
            0x1, 1, 2.4f})},
      {"traffic_light.pkt", quillmoor::writers::TrafficLightPacket(guid128_t(0x71, 0x1E, 0, 1), {4, 0, 8}, 1.5707964f)},
      {"car_audio.pkt", quillmoor::writers::CarAudioSamplePacket()},
      {"level_scripting.pkt", LevelScriptingSample(false)},
      {"level_scripting_odd.pkt", LevelScriptingSample(true)},
      {"complex_car_audio_library.pkt",
       quillmoor::writers::ComplexCarAudioLibrarySamplePacket(guid128_t(0x0CA7, 4, 0, 1))},
  };
  // The bytes are moved, not copied, but the name is kept as a bare pointer, so the characters it
  // points to must stay valid until the files are written below.
  for (quillmoor::writers::CameraSamplePacket& c : quillmoor::writers::CameraSamplePackets())
    samples.push_back({c.name, std::move(c.bytes)});
  for (quillmoor::writers::TrafficSamplePacket& t : quillmoor::writers::TrafficSamplePackets())
    samples.push_back({t.name, std::move(t.bytes)});
  for (quillmoor::writers::ChaseSamplePacket& c : quillmoor::writers::ChaseSamplePackets())
    samples.push_back({c.name, std::move(c.bytes)});
  for (const Sample& s : samples) {
    // The folder must already exist, since opening a file does not create it. An existing file of
    // the same name is replaced, so two samples with one name would leave only the later.
    const std::string path = folder + "/" + s.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The null test comes first so that fwrite is not given a missing file. A short count is
    // treated like a failed open.
    if (f == nullptr || std::fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()) {
      // The file may be open or not at this point, as both failures lead here. The run stops at
      // the first one, and the files written before it stay in the folder.
      if (f != nullptr) std::fclose(f);
      return qmtool::Fail(kCmd, "cannot write %s", path.c_str());
    }
    std::fclose(f);
    std::printf("%s (%zu bytes)\n", path.c_str(), s.bytes.size());
  }
  return 0;
}

int Run(int argc, char** argv) {
  // argv[0] is the command's own name, so an option and its operand make argc 3. This form is
  // handled first because it reads no packet.
  if (argc == 3 && std::string(argv[1]) == "--write-samples") return WriteSamples(argv[2]);
  g_names = argc == 3 && std::string(argv[1]) == "--names";
  if (g_names) {
    // Dropping the option moves the file name to argv[1], so the code below is the same with and
    // without --names.
    --argc;
    ++argv;
  }
  if (argc != 2) return qmtool::Fail(kCmd, "usage: packet [--names] FILE | --write-samples FOLDER");
  // Declared before the packet and so destroyed after it, which keeps the image's memory in place
  // for as long as the packet exists. It must not be resized once Bind has been given its address.
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, argv[1], &bytes)) return 1;

  CAttributePacket packet;
  {
    StderrReports reports;  // only for the validation; compact words are tried as offsets below
    // Nothing may be read from the packet before this succeeds. The dump functions follow the
    // sizes and offsets found in the image with few checks of their own, and depend on the
    // validation done here.
    if (!packet.Bind(bytes.data(), bytes.size())) {
      return qmtool::Fail(kCmd, "%s is not a valid attribute packet", argv[1]);
    }
  }
  std::printf("form        %s%s\n", packet.IsCompact() ? "compact" : "chunked", packet.IsDynamic() ? " (run-time)" : "");
  std::printf("instance id %s\n", Id(packet.GetInstanceId()).c_str());
  std::printf("class       0x%08X", packet.GetIdOfClassToCreate());
  if (!packet.IsCompact()) {
    // The first chunk's data is the name of the class to create, stored as terminated text. The
    // compact form has no such chunk, so only its class id can be printed.
    std::printf("  \"%s\"", reinterpret_cast<const char*>(packet.GetImage() + F::kFirstChunkOffset + F::kChunkHeaderSize));
  }
  std::printf("\n");
  for (CAttachResourceIterator it(packet); !it.IsFinished(); ++it) std::printf("resource    %s\n", Id(*it).c_str());
  if (packet.IsCompact()) {
    DumpCompact(packet);
  } else {
    DumpChunked(packet);
  }
  // The grid comes after the full listing and only with --names, since its line labels are cut
  // from the command names. It repeats values already listed above in a form that is easier to
  // read.
  if (g_names) DumpDecisionGrid(packet);
  return 0;
}

// The argument text here and the usage message in Run describe the same two forms, so a new option
// has to be added to both.
qmtool::Command packetCommand{kCmd, "[--names] FILE | --write-samples FOLDER", "print an attribute packet's instance id, class, sections and commands",
                              &Run};

}  // namespace
