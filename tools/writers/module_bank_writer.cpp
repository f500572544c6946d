/*
 * Builds a big-endian audio module bank and its interface table as byte vectors, either from
 * descriptor structs or from a line-based text description. In the text path,
 * ParseModuleDescription turns rows into module descriptors and sample-group blobs,
 * BuildModuleBank adds the embedded sound bank, and the two Write functions serialise the result.
 * Bank and table are tied together by checksums of names, so both sides use InterfaceChecksum.
 * LayoutModule fixes where a module's states lie; the module factories and the bank writer both
 * call it, so program operands agree with the written template. Headers and descriptors are
 * written first and patched once the offsets of later sections are known.
 */
#include "writers/module_bank_writer.h"

#include "foundation/hash.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/ulbo_format.h"
#include "foundation/hash.h"
#include "sound/module_bank_format.h"
#include "writers/sound_description.h"

namespace quillmoor::writers {

namespace M = snd_module;
namespace U = ulbo_table;

// Writes over existing bytes or grows the vector with zeros to fit, so one helper serves both for
// patching a header field and for appending at the end.
void PutBe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  if (out.size() < at + 4) out.resize(at + 4);
  out[at] = static_cast<std::uint8_t>(value >> 24);
  out[at + 1] = static_cast<std::uint8_t>(value >> 16);
  out[at + 2] = static_cast<std::uint8_t>(value >> 8);
  out[at + 3] = static_cast<std::uint8_t>(value);
}

// Offset out.size() lies just past the end, so PutBe32 grows the vector by exactly four bytes.
void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t value) { PutBe32(out, out.size(), value); }

// The float's bit pattern is copied unchanged and then stored as a big-endian word: 1.0f becomes
// 3F 80 00 00.
void AppendBeFloat(std::vector<std::uint8_t>& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendBe32(out, bits);
}

namespace {

// Keeps only the low 16 bits of value, so counts and offsets passed here must fit in 16 bits:
// 0x12345 would be stored as 23 45.
void PutBe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  if (out.size() < at + 2) out.resize(at + 2);
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

// Pads with zeros up to the next multiple of `to`, counted from the start of the vector: size 5
// aligned to 4 gains three bytes. An aligned vector is left alone.
void Align(std::vector<std::uint8_t>& out, std::size_t to) {
  while (out.size() % to != 0) out.push_back(0);
}

std::uint32_t Size(const std::vector<std::uint8_t>& v) { return static_cast<std::uint32_t>(v.size()); }

}  // namespace

// Each step multiplies the hash by 65599 (64 + 65536 - 1) modulo 2^32 and adds the next byte; the
// low 15 bits remain. "a" gives 97; "ab" gives 97 x 65599 + 98 = 6363201, which is cut to 6209. An
// empty name gives 0. Names are read as unsigned bytes, so the result does not depend on whether
// char is signed.
std::int16_t InterfaceChecksum(const std::string& name) {
  std::uint32_t h = 0;
  for (unsigned char c : name) h = c + (h << 6) + (h << 16) - h;
  return static_cast<std::int16_t>(h & 0x7FFF);
}

// Layout: header, function descriptors, class descriptors, global descriptors, then the
// zero-terminated names the descriptors point to.
std::vector<std::uint8_t> WriteInterfaceTable(const InterfaceTableDesc& table) {
  std::vector<std::uint8_t> out(U::kHeaderBytes, 0);
  PutBe32(out, 0, table.id);
  out[4] = 1;
  PutBe16(out, U::kNumFunctionsOffset, static_cast<std::uint32_t>(table.functions.size()));
  PutBe16(out, U::kNumClassesOffset, static_cast<std::uint32_t>(table.classes.size()));
  PutBe16(out, U::kNumGlobalsOffset, static_cast<std::uint32_t>(table.globals.size()));
  PutBe16(out, U::kCrcOffset, static_cast<std::uint16_t>(InterfaceChecksum(table.name)));
  const std::size_t descriptors = U::kHeaderBytes + U::kFunctionDescBytes * (table.functions.size() + table.classes.size()) +
                                  U::kGlobalDescBytes * table.globals.size();
  // The whole descriptor area must exist before the first name is added, because names are
  // appended at the end and must start after the last descriptor.
  out.resize(descriptors, 0);
  std::size_t at = U::kHeaderBytes;
  // Stores the current end of the table in the descriptor's name field, then appends the text
  // there. The field must lie inside the area already allocated; otherwise writing it would move
  // the end after the offset was taken.
  auto name = [&](std::size_t field, const std::string& text) {
    PutBe32(out, field, Size(out));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  };
  // Functions and classes share one descriptor form and one running position, so class i is
  // descriptor functions.size() + i. The header's two counts are what separate them.
  for (const auto* list : {&table.functions, &table.classes}) {
    for (const std::string& n : *list) {
      PutBe16(out, at + U::kFunctionCrcOffset, static_cast<std::uint16_t>(InterfaceChecksum(n)));
      name(at + U::kFunctionNameOffset, n);
      at += U::kFunctionDescBytes;
    }
  }
  // `at` carries on from the last class descriptor, which is where the globals begin.
  for (const InterfaceTableDesc::Global& g : table.globals) {
    PutBe32(out, at + U::kGlobalValueOffset, static_cast<std::uint32_t>(g.initial));
    PutBe16(out, at + U::kGlobalCrcOffset, static_cast<std::uint16_t>(InterfaceChecksum(g.name)));
    name(at + U::kGlobalNameOffset, g.name);
    at += U::kGlobalDescBytes;
  }
  Align(out, 4);
  return out;
}

// Offsets count from the start of the instance record: head, destructor state, one state per
// global, class data, one state per function, then the components. Anything that adds a registry
// state moves the components, so the descriptor must have its globals, functions, destructor flag
// and class data count before this is called.
ModuleLayout LayoutModule(const ModuleDesc& m) {
  ModuleLayout l;
  std::uint32_t at = M::kInstanceHeadBytes;
  // Without a destructor its offset stays 0, which is the record's head and not a usable state;
  // the same holds for classDataState below. Test the descriptor's flag or count before using
  // either offset.
  if (m.destructorPresent) {
    l.destructorState = at;
    at += M::kDestructorStateBytes;
  }
  for (std::size_t g = 0; g < m.globals.size(); ++g, at += M::kGlobalStateBytes) l.globalStates.push_back(at);
  if (m.classDataOutputs > 0) {
    l.classDataState = at;
    at += M::kClassDataValues + 4u * m.classDataOutputs;
  }
  for (const ModuleDesc::Function& f : m.functions) {
    l.functionStates.push_back(at);
    at += M::kFunctionStateValues + 4u * f.parameters;
  }
  l.components = at;
  // Rounds the record up to whole words: components at 100 with 5 bytes end at 105, so datasize is
  // 108.
  l.datasize = (at + static_cast<std::uint32_t>(m.components.size()) + 3) & ~3u;
  return l;
}

// A count word followed by three words per patch. One patch 5 gives 16 bytes holding the words 1,
// 0, 5, 0; no patches give the single word 0.
std::vector<std::uint8_t> SampleGroup(const std::vector<std::int32_t>& patches) {
  std::vector<std::uint8_t> out;
  AppendBe32(out, static_cast<std::uint32_t>(patches.size()));
  for (std::int32_t p : patches) {
    AppendBe32(out, 0);  // type 0: a bank patch
    AppendBe32(out, static_cast<std::uint32_t>(p));
    AppendBe32(out, 0);
  }
  return out;
}

// Section order: head, descriptors, instance templates, programs, blobs, the end of the resident
// part, fix-up tables, interface ids, embedded sound bank. Two kinds of offset are in use: those
// from the start of the bank, and those from the start of an instance record, such as the player,
// controller and destroy offsets.
std::vector<std::uint8_t> WriteModuleBank(const ModuleBankDesc& bank) {
  const std::int16_t systemCrc = InterfaceChecksum(bank.tableName);
  std::vector<std::uint8_t> out(M::kHeadBytes, 0);
  PutBe32(out, 0, bank.id);
  out[4] = 1;
  PutBe16(out, M::kNumModulesOffset, static_cast<std::uint32_t>(bank.modules.size()));
  PutBe32(out, M::kModuleOffsetOffset, M::kHeadBytes);
  PutBe32(out, M::kSfxHandleOffset, 0xFFFFFFFF);
  PutBe32(out, M::kMidiHandleOffset, 0xFFFFFFFF);

  struct Reference {
    std::uint32_t handle;
    std::uint8_t type;
    std::string name;
  };
  // Each entry is the bank offset of a handle word and the name it stands for. They are collected
  // while the sections are laid out and written near the end, when no handle can move any more.
  std::vector<Reference> references;
  std::vector<std::uint32_t> funcFixups, staticFixups;
  std::vector<std::size_t> descriptors;
  std::vector<ModuleLayout> layouts;
  // Descriptors.
  for (const ModuleDesc& m : bank.modules) {
    // Kept as an index rather than a pointer, since the vector reallocates as it grows; the
    // template and program passes patch this descriptor later.
    descriptors.push_back(out.size());
    layouts.push_back(LayoutModule(m));
    const std::size_t d = out.size();
    // The descriptor's length varies: one word for each player and then for each controller
    // follows the fixed part, and the next descriptor starts straight after.
    out.resize(d + M::kModuleBytes + 4 * (m.players.size() + m.controllers.size()), 0);
    PutBe32(out, d, m.id);
    PutBe16(out, d + M::kModuleMaxInstances, static_cast<std::uint16_t>(m.maxInstances));
    PutBe16(out, d + M::kModuleNumGlobals, static_cast<std::uint32_t>(m.globals.size()));
    PutBe16(out, d + M::kModuleNumFunctions, static_cast<std::uint32_t>(m.functions.size()));
    out[d + M::kModuleNumPlayers] = static_cast<std::uint8_t>(m.players.size());
    out[d + M::kModuleDestructorPresent] = m.destructorPresent ? 1 : 0;
    out[d + M::kModuleDataPresent] = m.classDataOutputs > 0 ? 1 : 0;
    out[d + M::kModuleNumControllers] = static_cast<std::uint8_t>(m.controllers.size());
    PutBe32(out, d + M::kModuleDataSize, layouts.back().datasize);
    PutBe32(out, d + M::kModuleDestroyOffset, layouts.back().components + m.destroyState);
    std::size_t k = d + M::kModuleBytes;
    // Writes at the old k and leaves k on the next word, so the controllers' loop continues where
    // the players' ended.
    for (std::uint32_t p : m.players) PutBe32(out, (k += 4) - 4, layouts.back().components + p);
    for (std::uint32_t c : m.controllers) PutBe32(out, (k += 4) - 4, layouts.back().components + c);
    references.push_back({static_cast<std::uint32_t>(d + M::kModuleClassHandle), M::kInterfaceClass, m.className});
  }
  // Instance templates.
  for (std::size_t i = 0; i < bank.modules.size(); ++i) {
    const ModuleDesc& m = bank.modules[i];
    const ModuleLayout& l = layouts[i];
    Align(out, 4);
    const std::size_t t = out.size();
    PutBe32(out, descriptors[i] + M::kModuleData, static_cast<std::uint32_t>(t));
    // Zero-filled to the full datasize, so state fields not set below, and the padding after the
    // components, are 0 in the template.
    out.resize(t + l.datasize, 0);
    for (std::size_t g = 0; g < m.globals.size(); ++g)
      references.push_back({static_cast<std::uint32_t>(t + l.globalStates[g]), M::kInterfaceGlobal, m.globals[g]});
    // The guard matters: with no class data classDataState is 0, and this write would land in the
    // record's head.
    if (m.classDataOutputs > 0) out[t + l.classDataState + M::kClassDataCount] = m.classDataOutputs;
    for (std::size_t f = 0; f < m.functions.size(); ++f) {
      out[t + l.functionStates[f] + M::kFunctionStateCount] = m.functions[f].parameters;
      references.push_back({static_cast<std::uint32_t>(t + l.functionStates[f]), M::kInterfaceFunction,
                            m.functions[f].name});
    }
    std::memcpy(out.data() + t + l.components, m.components.data(), m.components.size());
    for (const ModuleDesc::Handle& h : m.handles)
      references.push_back({static_cast<std::uint32_t>(t + l.components + h.at), h.type, h.name});
    // Only the word's place is known here, as the blobs are not laid out yet. Its value is filled
    // in after them, by a loop that relies on this push order.
    for (const ModuleDesc::Address& a : m.addresses) staticFixups.push_back(static_cast<std::uint32_t>(t + l.components + a.at));
  }
  // Programs.
  for (std::size_t i = 0; i < bank.modules.size(); ++i) {
    Align(out, 4);
    PutBe32(out, descriptors[i] + M::kModuleCode, Size(out));
    // Machine code gets neither the program tag nor function fix-ups; the module's descriptor,
    // template and references are written as usual.
    if (bank.machineCode) {
      AppendBe32(out, 0x9421FFF0);  // a function prologue of the console's processor
      AppendBe32(out, 0x4E800020);
      continue;
    }
    AppendBe32(out, M::kProgramTag);
    AppendBe32(out, 0);
    // An operation takes eight bytes, with the routine number split around the state offset.
    // Routine 0x00120034 on state 0x40 with no result is stored as 0012 0040 0034 FFFF. The fix-up
    // list gets the offset of each operation, but not of the tag before them or the closing words
    // after them.
    for (const ModuleOp& op : bank.modules[i].program) {
      const std::size_t at = out.size();
      funcFixups.push_back(static_cast<std::uint32_t>(at));
      PutBe16(out, at, op.routine >> 16);
      PutBe16(out, at + 2, op.state);
      PutBe16(out, at + 4, op.routine & 0xFFFF);
      PutBe16(out, at + 6, op.result);
    }
    AppendBe32(out, 0xFFFF0000);
    AppendBe32(out, 0);
  }
  // Blobs, and the address words naming them.
  std::vector<std::uint32_t> blobAt;
  for (const std::vector<std::uint8_t>& b : bank.blobs) {
    Align(out, 4);
    blobAt.push_back(Size(out));
    out.insert(out.end(), b.begin(), b.end());
  }
  // Walks modules and addresses in the same order as the template pass, so s picks the matching
  // entry of staticFixups. Adding static fix-ups from another source, or reordering either loop,
  // would put blob offsets into the wrong words. A blob index past the list stores 0.
  for (std::size_t i = 0, s = 0; i < bank.modules.size(); ++i) {
    for (const ModuleDesc::Address& a : bank.modules[i].addresses) {
      PutBe32(out, staticFixups[s++], a.blob < blobAt.size() ? blobAt[a.blob] : 0);
    }
  }
  Align(out, 4);
  // Taken before the fix-up tables are added, so the resident size covers everything up to and
  // including the blobs and nothing after them.
  PutBe32(out, M::kResidentSizeOffset, Size(out));
  // Fix-up tables, then the interface ids.
  auto table = [&](std::uint32_t field, const std::vector<std::uint32_t>& entries) {
    PutBe32(out, field, Size(out));
    AppendBe32(out, static_cast<std::uint32_t>(entries.size()));
    for (std::uint32_t e : entries) AppendBe32(out, e);
  };
  table(M::kFuncFixupOffset, funcFixups);
  table(M::kStaticFixupOffset, staticFixups);
  PutBe32(out, M::kInterfaceFixupOffset, Size(out));
  AppendBe32(out, static_cast<std::uint32_t>(references.size()));
  const std::size_t refs = out.size();
  // Room for all the records is made first, so the ids, whose lengths vary, collect behind them
  // while each record is filled in.
  out.resize(refs + M::kInterfaceReferenceBytes * references.size(), 0);
  for (std::size_t i = 0; i < references.size(); ++i) {
    const std::size_t r = refs + M::kInterfaceReferenceBytes * i;
    PutBe32(out, r, references[i].handle);
    // The id is appended next, so the present end of the bank is its offset. This must be taken
    // before the writes at `id` extend the vector.
    PutBe32(out, r + 4, Size(out));
    out[r + 8] = references[i].type;
    const std::size_t id = out.size();
    // An id is the table's checksum, the name's checksum and the zero-terminated name, padded to a
    // word. A name referenced twice gets two ids. The first checksum equals the one in the
    // interface table only when both were made from the same table name.
    PutBe16(out, id, static_cast<std::uint16_t>(systemCrc));
    PutBe16(out, id + 2, static_cast<std::uint16_t>(InterfaceChecksum(references[i].name)));
    out.insert(out.end(), references[i].name.begin(), references[i].name.end());
    out.push_back(0);
    Align(out, 4);
  }
  // The embedded bank starts and ends on a multiple of 32, and the recorded size includes the
  // padding: 100 bytes are recorded as 128. With no embedded bank both header fields stay 0.
  if (!bank.sfxBank.empty()) {
    Align(out, 32);
    PutBe32(out, M::kSfxBankOffset, Size(out));
    PutBe32(out, M::kSfxBankSizeOffset, (Size(bank.sfxBank) + 31) & ~31u);
    out.insert(out.end(), bank.sfxBank.begin(), bank.sfxBank.end());
    Align(out, 32);
  }
  PutBe32(out, M::kTotalSizeOffset, Size(out));
  return out;
}

}  // namespace quillmoor::writers

namespace quillmoor::writers {

// A destroy state's four words, then a player component: bank, sample
// group, handle -1, controls 0 0, two inputs, no outputs, idle (-1), entry
// 0, its control; input 0 the pitch, input 1 the volume, at their starts.
static void AppendDestroyAndPlayer(std::vector<std::uint8_t>& c, std::uint32_t control, std::uint32_t pitch,
                                   std::uint32_t volume) {
  // The sizes here fix the offsets both factories use: 4 words of destroy state put the player at
  // 16, and its 7 words plus two inputs of 3 words put the next component at 16 + 28 + 24 = 68.
  for (int i = 0; i < 4; ++i) AppendBe32(c, 0);
  for (std::uint32_t word : {0u, 0u, 0xFFFFFFFFu, 0x00000200u, 0xFF000000u, 0u, control}) AppendBe32(c, word);
  for (std::uint32_t word : {0u, 0u, pitch, 0x02000000u, 0u, volume}) AppendBe32(c, word);
}

ModuleDesc FollowerModule(const std::string& className, const std::string& global, std::uint32_t sampleGroup,
                          float scale, std::int16_t maxInstances) {
  // Byte offsets inside the components; they must follow the order and sizes of the appends below.
  constexpr std::uint32_t kDestroy = 0, kPlayer = 16, kScale = 68;
  ModuleDesc m;
  m.className = className;
  m.maxInstances = maxInstances;
  m.destructorPresent = true;
  m.globals = {global};
  std::vector<std::uint8_t>& c = m.components;
  AppendDestroyAndPlayer(c, 1, 4096, 32767);  // playing
  AppendBeFloat(c, scale);  // SCALE2 {scale, global, 1}
  AppendBe32(c, 0);
  AppendBe32(c, 1);
  m.destroyState = kDestroy;
  m.players = {kPlayer};
  m.addresses = {{kPlayer + M::kPlayerGroup, sampleGroup}};
  // Called after the destructor flag and the global are set, since both shift the component base
  // that the program's operands are built on.
  const ModuleLayout l = LayoutModule(m);
  const std::uint32_t k = l.components;
  // Each value is produced before the operation that uses it: the global goes into the scale's
  // second word, the product into the pitch input's third word, and then the player runs. Nothing
  // writes the volume input, so it keeps its starting 32767. The destroy operation comes last,
  // after the destructor's trigger has been stored.
  m.program = {
      {M::kUpdateClassDestructor, l.destructorState, k + kDestroy + M::kDestroyTriggered},
      {M::kUpdateGlobalVariable, l.globalStates[0], k + kScale + 4},
      {M::kScale2, k + kScale, k + kPlayer + M::kPlayerInputs + 8},
      {M::kPlayer, k + kPlayer},
      {M::kUpdateDestroy, k + kDestroy},
  };
  return m;
}

ModuleDesc CarEngineModule(const std::string& className, std::uint32_t sampleGroup, float idlePitch,
                           float pitchPerMph, std::int16_t maxInstances) {
  // SCALE2 takes three words and ADD2 two, so after the player at 16 the components lie at 68, 80,
  // 88 and 96, and end at 108. Inserting or resizing one means moving all those after it.
  constexpr std::uint32_t kDestroy = 0, kPlayer = 16, kSpeedPitch = 68, kPitch = 80, kLoadLevel = 88, kLevel = 96;
  constexpr std::uint32_t kStartStop = 0, kSpeed = 2, kLoad = 3, kVol = 6;  // class data values
  ModuleDesc m;
  m.className = className;
  m.maxInstances = maxInstances;
  m.destructorPresent = true;
  m.classDataOutputs = kCarEngineValues;
  std::vector<std::uint8_t>& c = m.components;
  // Pitch is in units where 4096 is normal speed. Idle 0.5 gives 2048; with 0.01 per mph the scale
  // is 40.96, so at 50 mph the sum is 2048 + 2048 = 4096, the recording's own pitch.
  const auto idle = static_cast<std::uint32_t>(std::lround(4096.0 * idlePitch));
  AppendDestroyAndPlayer(c, 0, idle, 0);  // startStop sets the control
  AppendBeFloat(c, 4096.0f * pitchPerMph);  // SCALE2 {4096 x per mph, speed, 1}
  AppendBe32(c, 0);
  AppendBe32(c, 1);
  AppendBe32(c, idle);  // ADD2 {idle, speed part}
  AppendBe32(c, 0);
  AppendBe32(c, 32767);  // ADD2 {32767, load}
  AppendBe32(c, 0);
  // Dividing by 65534 brings the product back to the volume range: vol 32767 with load 32767 gives
  // 32767, load 0 gives about 16383, and load -32767 gives silence.
  AppendBeFloat(c, 1.0f / 65534.0f);  // SCALE2 {1 / 65534, vol, 32767 + load}
  AppendBe32(c, 0);
  AppendBe32(c, 0);
  m.destroyState = kDestroy;
  m.players = {kPlayer};
  m.addresses = {{kPlayer + M::kPlayerGroup, sampleGroup}};
  const ModuleLayout l = LayoutModule(m);
  const std::uint32_t k = l.components;
  const auto value = [&](std::uint32_t i) { return l.classDataState + 4 * i; };
  // An input is three words with its value in the third, so the second input's value lies 12 bytes
  // after the first's.
  constexpr std::uint32_t kPitchInput = M::kPlayerInputs + 8, kVolumeInput = M::kPlayerInputs + 12 + 8;
  // Inputs are stored before the component that reads them: speed, scale, then add for the pitch;
  // load, add, vol, then scale for the level. The play control is stored just before the player
  // runs, so a start or stop acts with the pitch and level of the same pass.
  m.program = {
      {M::kUpdateClassDestructor, l.destructorState, k + kDestroy + M::kDestroyTriggered},
      // Each value is read by pointing the class-data routine at its word.
      {M::kUpdateClassData, value(kSpeed), k + kSpeedPitch + 4},
      {M::kScale2, k + kSpeedPitch, k + kPitch + 4},
      {M::kAdd2, k + kPitch, k + kPlayer + kPitchInput},
      {M::kUpdateClassData, value(kLoad), k + kLoadLevel + 4},
      {M::kAdd2, k + kLoadLevel, k + kLevel + 8},
      {M::kUpdateClassData, value(kVol), k + kLevel + 4},
      {M::kScale2, k + kLevel, k + kPlayer + kVolumeInput},
      {M::kUpdateClassData, value(kStartStop), k + kPlayer + M::kPlayerPlayControl},
      {M::kPlayer, k + kPlayer},
      {M::kUpdateDestroy, k + kDestroy},
  };
  return m;
}

// Reads the text row by row into `out`, which is cleared first and may be partly filled when the
// result is false. A known key with the wrong number of words matches no branch and is reported as
// an unknown line.
bool ParseModuleDescription(std::string_view text, ModuleDescription* out, std::string* error) {
  *out = ModuleDescription{};
  int line = 0;
  std::size_t at = 0;
  // The bound includes text.size(), so a last row without a newline is still read; empty text or a
  // trailing newline only yields an empty row, which is skipped.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string row(text.substr(at, end - at));
    at = end + 1;
    ++line;
    // Everything from '#' on is dropped, wherever it stands, so names and paths cannot contain
    // one. There is no quoting either: blanks always split words.
    if (const std::size_t hash = row.find('#'); hash != std::string::npos) row.resize(hash);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < row.size();) {
      while (i < row.size() && (row[i] == ' ' || row[i] == '\t' || row[i] == '\r')) ++i;
      std::size_t j = i;
      while (j < row.size() && row[j] != ' ' && row[j] != '\t' && row[j] != '\r') ++j;
      if (j > i) words.push_back(row.substr(i, j - i));
      i = j;
    }
    if (words.empty()) continue;
    auto fail = [&](const char* what) {
      *error = "line " + std::to_string(line) + ": " + what;
      return false;
    };
    // The whole word must be a number: "8x" leaves text behind the parsed part and fails.
    auto number = [](const std::string& s, double* v) {
      char* e = nullptr;
      *v = std::strtod(s.c_str(), &e);
      return e != s.c_str() && *e == 0;
    };
    const std::string& key = words[0];
    if (key == "table" && words.size() == 2) {
      // Sets both names together, so that the checksum in the bank's interface ids matches the one
      // in the table's header.
      out->table.name = out->bank.tableName = words[1];
    } else if (key == "function" && words.size() == 2) {
      out->table.functions.push_back(words[1]);
    } else if (key == "class" && words.size() == 2) {
      out->table.classes.push_back(words[1]);
    } else if (key == "global" && (words.size() == 2 || words.size() == 3)) {
      double v = 0;
      if (words.size() == 3 && !number(words[2], &v)) return fail("a global's initial value is a number");
      // Fractions are cut towards zero: 1.9 is stored as 1.
      out->table.globals.push_back({words[1], static_cast<std::int32_t>(v)});
    } else if (key == "sfxbank" && words.size() == 2) {
      out->sfxBankPath = words[1];
    } else if (key == "mix" && words.size() == 2) {
      out->mixCategory = TULM::Common::HashString_SDBM(words[1].c_str());
    } else if (key == "follower" && (words.size() == 5 || words.size() == 7)) {
      double patch = 0, scale = 0, max = 8;
      if (!number(words[3], &patch) || !number(words[4], &scale)) return fail("follower CLASS GLOBAL PATCH SCALE [max N]");
      if (words.size() == 7 && (words[5] != "max" || !number(words[6], &max) || max < 0 || max > 32767))
        return fail("follower ... max N (0-32767)");
      // The module is given the index its sample group will have, the present blob count, so
      // exactly that group must be the next blob pushed. The engine branch relies on the same
      // order.
      ModuleDesc m = FollowerModule(words[1], words[2], static_cast<std::uint32_t>(out->bank.blobs.size()),
                                    static_cast<float>(scale), static_cast<std::int16_t>(max));
      // Ids count from 1 in the order of the description, with followers and engines in one
      // sequence.
      m.id = static_cast<std::uint32_t>(out->bank.modules.size() + 1);
      out->bank.blobs.push_back(SampleGroup({static_cast<std::int32_t>(patch)}));
      out->bank.modules.push_back(std::move(m));
    } else if (key == "engine" && (words.size() == 5 || words.size() == 7)) {
      double patch = 0, idle = 0, perMph = 0, max = 8;
      if (!number(words[2], &patch) || !number(words[3], &idle) || !number(words[4], &perMph))
        return fail("engine CLASS PATCH IDLE PERMPH [max N]");
      if (words.size() == 7 && (words[5] != "max" || !number(words[6], &max) || max < 0 || max > 32767))
        return fail("engine ... max N (0-32767)");
      ModuleDesc m = CarEngineModule(words[1], static_cast<std::uint32_t>(out->bank.blobs.size()),
                                     static_cast<float>(idle), static_cast<float>(perMph),
                                     static_cast<std::int16_t>(max));
      m.id = static_cast<std::uint32_t>(out->bank.modules.size() + 1);
      out->bank.blobs.push_back(SampleGroup({static_cast<std::int32_t>(patch)}));
      out->bank.modules.push_back(std::move(m));
    } else {
      // The message is a temporary that lives until the call ends; fail copies it into *error
      // before then.
      return fail(("unknown line \"" + row + "\"").c_str());
    }
  }
  // A description with only table declarations is refused too, and this error carries no line
  // number.
  if (out->bank.modules.empty()) {
    *error = "no modules";
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers

namespace quillmoor::writers {

// *bank and *table are assigned only once every step has succeeded. *mixCategory is set right
// after parsing, so it may have changed even when the sound bank then fails.
bool BuildModuleBank(std::string_view text, const std::string& dir, std::vector<std::uint8_t>* bank,
                     std::vector<std::uint8_t>* table, std::string* error, std::uint32_t* mixCategory) {
  ModuleDescription desc;
  if (!ParseModuleDescription(text, &desc, error)) return false;
  if (mixCategory != nullptr) *mixCategory = desc.mixCategory;
  if (!desc.sfxBankPath.empty()) {
    const std::string path = dir + "/" + desc.sfxBankPath;
    std::ifstream in(path, std::ios::binary);
    const std::string bankText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches a file that did not open. Reading through the buffer iterators does not set the
    // stream's end flag, so a file that was read normally is still good() here; an empty one is
    // caught below.
    if (!in.good() && !in.eof()) {
      *error = "cannot read " + path;
      return false;
    }
    SoundBankDescription sfx;
    // An empty text is turned away before the parser runs, so *error holds no message yet and a
    // fixed one is used. Otherwise the parser's message is prefixed with the path, which tells its
    // line numbers apart from those of the module description.
    if (bankText.empty() || !ParseSoundBankDescription(bankText, &sfx, error)) {
      *error = path + ": " + (bankText.empty() ? std::string("cannot read it") : *error);
      return false;
    }
    desc.bank.sfxBank = WriteSoundBank(sfx.bank);
  }
  *bank = WriteModuleBank(desc.bank);
  *table = WriteInterfaceTable(desc.table);
  return true;
}

}  // namespace quillmoor::writers
