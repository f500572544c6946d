#pragma once
// Audio module banks (layout in src/sound/module_bank_format.h) and module
// interface tables (src/audio/ulbo_format.h). A module is a component
// program over an instance template: the writer lays out the registry states
// the module reads (class destructor, global variables, class data,
// functions), then the component states given as bytes, and writes the
// descriptor, the program, the fix-up tables and the embedded sound bank.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

// The checksum the tools give an interface or a table: 15 bits of the
// name's hash, so that a key word is never negative.
std::int16_t InterfaceChecksum(const std::string& name);

struct InterfaceTableDesc {
  std::uint32_t id = 0x554C424F;  // "ULBO"
  std::string name = "sample";    // the table's checksum comes from it
  std::vector<std::string> functions, classes;
  struct Global {
    std::string name;
    std::int32_t initial = 0;
  };
  std::vector<Global> globals;
};

std::vector<std::uint8_t> WriteInterfaceTable(const InterfaceTableDesc& table);

// One operation: call `routine` on the state at `state` (from the instance
// record start) and store the result at `result` (kNoResult: not stored).
struct ModuleOp {
  std::uint32_t routine;
  std::uint32_t state;
  std::uint32_t result = 0xFFFF;
};

struct ModuleDesc {
  std::uint32_t id = 0;
  std::string className;
  std::int16_t maxInstances = 8;
  bool destructorPresent = false;
  std::uint8_t classDataOutputs = 0;  // > 0: the module receives member data
  std::vector<std::string> globals;
  struct Function {
    std::string name;
    std::uint8_t parameters = 0;
  };
  std::vector<Function> functions;
  // Component states, big-endian, placed after the registry states.
  std::vector<std::uint8_t> components;
  // Offsets inside `components`.
  std::uint32_t destroyState = 0;
  std::vector<std::uint32_t> players;
  std::vector<std::uint32_t> controllers;
  // Registry handles inside the components (type 0 global, 1 class, 2 function).
  struct Handle {
    std::uint32_t at;
    std::uint8_t type;
    std::string name;
  };
  std::vector<Handle> handles;
  // Words inside the components that hold the bank offset of blob `blob`
  // (sample groups, tables).
  struct Address {
    std::uint32_t at;
    std::uint32_t blob;
  };
  std::vector<Address> addresses;
  std::vector<ModuleOp> program;
};

// Where the writer puts a module's states, from the instance record start.
struct ModuleLayout {
  std::uint32_t destructorState = 0;
  std::vector<std::uint32_t> globalStates;
  std::uint32_t classDataState = 0;
  std::vector<std::uint32_t> functionStates;
  std::uint32_t components = 0;
  std::uint32_t datasize = 0;
};
ModuleLayout LayoutModule(const ModuleDesc& module);

struct ModuleBankDesc {
  std::uint32_t id = 0x4F565253;  // "OVRS"
  std::string tableName = "sample";  // the interface table the bank binds to
  std::vector<ModuleDesc> modules;
  std::vector<std::vector<std::uint8_t>> blobs;  // 4-byte aligned in the resident part
  std::vector<std::uint8_t> sfxBank;             // an embedded BANKVER5 bank, or none
  // Code areas written as they are instead of component programs (console
  // code, for the refusal).
  bool machineCode = false;
};

std::vector<std::uint8_t> WriteModuleBank(const ModuleBankDesc& bank);

// A sample group of bank patches (type 0 entries).
std::vector<std::uint8_t> SampleGroup(const std::vector<std::int32_t>& patches);

// Big-endian helpers for building component states.
void PutBe32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value);
void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendBeFloat(std::vector<std::uint8_t>& out, float value);

}  // namespace quillmoor::writers

namespace quillmoor::writers {

// A module of class `className` whose player plays the sample group in blob
// `sampleGroup` from the embedded bank while an instance lives, at the pitch
// multiplier `scale` x the registry global `global` (4096 = 1.0), re-pitched
// as the global changes; the class instance's release ends it.
ModuleDesc FollowerModule(const std::string& className, const std::string& global, std::uint32_t sampleGroup,
                          float scale, std::int16_t maxInstances);

// A car engine's module of class `className`, whose class data are the seven
// values of the game's engine parameter object in their order (startStop,
// autoType, speed in mph, load, skidEnergy, rollDelta, vol; see
// kCarEngineValues): the player plays the sample group in blob `sampleGroup`
// while startStop is 1 and stops it at 0, at the pitch multiplier
// `idlePitch` + `pitchPerMph` x speed (4096 = 1.0), and at the level
// vol x (32767 + load) / 65534, so the engine is loudest at full load and
// half as loud coasting; the class instance's release ends it.
inline constexpr std::uint8_t kCarEngineValues = 7;
ModuleDesc CarEngineModule(const std::string& className, std::uint32_t sampleGroup, float idlePitch,
                           float pitchPerMph, std::int16_t maxInstances);

// Module bank descriptions, the text form `qmtool module build` and the
// sample disc's audio/NAME.module files are written in:
//   table NAME                   the interface table's name
//   function NAME | class NAME | global NAME [INITIAL]
//                                declarations of the interface table
//   sfxbank PATH                 the embedded bank, a sound bank description
//                                (sound_description.h) beside this file
//   mix CHANNEL                  the mix channel the module plays in (kept
//                                in the module asset's header)
//   follower CLASS GLOBAL PATCH SCALE [max N]
//                                a FollowerModule; its sample group is added
//   engine CLASS PATCH IDLE PERMPH [max N]
//                                a CarEngineModule; its sample group is added
struct ModuleDescription {
  InterfaceTableDesc table;
  ModuleBankDesc bank;
  std::string sfxBankPath;  // as written; the caller reads and builds it
  // The mix channel the module plays in (`mix CHANNEL`: its name's hash, as
  // the mixer keys its channels), 0 when the description names none.
  std::uint32_t mixCategory = 0;
};

bool ParseModuleDescription(std::string_view text, ModuleDescription* out, std::string* error);
// Parses a description, builds its embedded bank from the description file
// it names below `dir`, and writes the bank and its interface table.
// mixCategory, when given, receives the description's mix channel.
bool BuildModuleBank(std::string_view text, const std::string& dir, std::vector<std::uint8_t>* bank,
                     std::vector<std::uint8_t>* table, std::string* error, std::uint32_t* mixCategory = nullptr);

}  // namespace quillmoor::writers
