// qmtool module: "build DESC BANK TABLE" writes an audio module bank and its
// interface table from a module description (tools/writers/module_bank_writer.h),
// "dump BANK" validates a bank and prints its head, modules, programs and
// fix-ups, "play BANK TABLE SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none]"
// installs the sound provider on the virtual clock, subscribes the table,
// adds the bank and runs a timed script of registry requests: "MS create
// CLASS" (instances numbered from 1, their member data zero), "MS release
// N", "MS set GLOBAL VALUE", "MS data N VALUE..." (instance N's member data,
// in its class's order), "MS end"; each tick the sound's voice and pitch are logged when they
// change. "seeds DIR" writes the module bank fuzz target's seeds.
// qmtool ulbo: "dump TABLE" validates an interface table and prints its
// declarations; "seeds DIR" writes the interface table fuzz target's seeds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/sound_provider.h"
#include "audio/ulbo.h"
#include "audio/ulbo_format.h"
#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "qmtool/command.h"
#include "sound/module_bank.h"
#include "sound/module_bank_format.h"
#include "sound/snd_internal.h"
#include "writers/module_bank_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = snd_module;
namespace U = ulbo_table;
// Turns module descriptions into big-endian bank and table images, prints such images, and runs
// them against the sound provider from a timed script. Build, Dump, Play and UlboDump pass an
// image through its validator before they walk its offsets, which they then follow without bounds
// checks of their own. Play first turns the whole script into events, then alternates between
// running the events that are due and advancing the sound system by one frame. Run and RunUlbo
// pick the handler from the first argument, and nearly all the handlers share the byte readers or
// the writers' description types.
constexpr const char* kCmd = "module";
constexpr const char* kUlboCmd = "ulbo";

// Each byte is widened to 32 unsigned bits before its shift, so a first byte of 0x80 or more does
// not run into an int's sign bit. The bytes 00 01 02 03 give 0x00010203 on a host of either byte
// order.
std::uint32_t BE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t BE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Dump indexes this by the routine number read from a program, so the order has to follow that
// numbering. A name too many fails to compile, but a missing one leaves a null pointer at the end
// of the array.
const char* const kRoutineNames[M::kNumRoutines] = {
    "classdestructor", "classdata", "globalvariable", "create", "destroy", "callfunction", "counter", "random",
    "randomshuffle", "randomweighted", "rangetrig", "delaytrig", "stategen", "merge", "envelope", "table",
    "delayline", "mux", "demux", "min", "max", "scale", "add", "subtract", "multiply", "divide", "modulo", "player",
    "oscillator", "ramp", "addmax", "subtractmin", "multiplymax", "min2", "max2", "scale2", "add2", "function",
    "controlclass", "setglobalvariable",
};

int Build(int argc, char** argv) {
  if (argc != 5) return qmtool::Fail(kCmd, "usage: module build DESC BANK TABLE");
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, argv[2], &text)) return 1;
  std::vector<std::uint8_t> bank, table;
  std::string error;
  // The description's own directory goes along with its text. For a DESC given as a bare file name
  // it is the empty string.
  if (!W::BuildModuleBank(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                          std::filesystem::path(argv[2]).parent_path().string(), &bank, &table, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], error.c_str());
  // Both finished images go through the same checks that Play applies, and before either file is
  // written, so a refused description leaves the earlier output files as they were.
  char message[200] = {};
  if (!SNDOVRS_validatemodulebank(bank.data(), static_cast<std::uint32_t>(bank.size()), message, sizeof message))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
  if (!Ulbo::System::Validate(table.data(), static_cast<std::uint32_t>(table.size()), message, sizeof message))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
  if (!qmtool::WriteFile(kCmd, argv[3], bank.data(), bank.size())) return 1;
  if (!qmtool::WriteFile(kCmd, argv[4], table.data(), table.size())) return 1;
  std::printf("%s: %u modules, %zu bytes\n%s: %zu bytes\n", argv[3], BE16(bank.data() + M::kNumModulesOffset),
              bank.size(), argv[4], table.size());
  return 0;
}

int Dump(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: module dump BANK");
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, argv[2], &bytes)) return 1;
  char message[200] = {};
  // This has to come first: everything below follows offsets and counts taken from the file, and
  // the routine number indexes a name array.
  if (!SNDOVRS_validatemodulebank(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
  const std::uint8_t* b = bytes.data();
  std::printf("bank: %u bytes, resident %u, %u modules at %u\n", BE32(b + M::kTotalSizeOffset),
              BE32(b + M::kResidentSizeOffset), BE16(b + M::kNumModulesOffset), BE32(b + M::kModuleOffsetOffset));
  std::printf("sound-effects bank: offset %u, room %u\n", BE32(b + M::kSfxBankOffset), BE32(b + M::kSfxBankSizeOffset));
  std::uint32_t at = BE32(b + M::kModuleOffsetOffset);
  for (std::uint32_t m = 0; m < BE16(b + M::kNumModulesOffset); ++m) {
    // Module records differ in length, so a record is found only by stepping over the one before
    // it. Each player and each control class adds one four-byte state offset: two players and one
    // control class make a record 12 bytes longer than kModuleBytes.
    const std::uint8_t* d = b + at;
    const std::uint32_t players = d[M::kModuleNumPlayers], controllers = d[M::kModuleNumControllers];
    // The instance limit is read as a signed halfword, so a stored 0xFFFF prints as -1 and not as
    // 65535.
    std::printf("module %u: id %u, max %d instances, %u globals, %u functions, %u players, %u control classes%s%s\n", m,
                BE32(d), static_cast<std::int16_t>(BE16(d + M::kModuleMaxInstances)), BE16(d + M::kModuleNumGlobals),
                BE16(d + M::kModuleNumFunctions), players, controllers,
                d[M::kModuleDestructorPresent] ? ", destructor" : "", d[M::kModuleDataPresent] ? ", class data" : "");
    std::printf("  template %u bytes at %u, destroy state at %u\n", BE32(d + M::kModuleDataSize),
                BE32(d + M::kModuleData), BE32(d + M::kModuleDestroyOffset));
    // The state offsets form one array with the players first, so k below the player count is a
    // player and the rest are control classes.
    for (std::uint32_t k = 0; k < players + controllers; ++k)
      std::printf("  %s state at %u\n", k < players ? "player" : "control-class", BE32(d + M::kModuleBytes + 4 * k));
    // The program is a run of fixed-size operations after a short head. No length is consulted:
    // the walk ends only at the kOpEnd halfword, which the validated bank must contain.
    for (const std::uint8_t* op = b + BE32(d + M::kModuleCode) + M::kProgramHeadBytes; BE16(op) != M::kOpEnd;
         op += M::kOpBytes) {
      // The routine number is split, its high half at byte 0 and its low half at byte 4, around
      // the operand at byte 2. Halfwords 0, 12, 5 give routine 5, printed as callfunction 12.
      const std::uint32_t routine = (std::uint32_t{BE16(op)} << 16) | BE16(op + 4);
      if (BE16(op + 6) == M::kNoResult)
        std::printf("  %-18s %u\n", kRoutineNames[routine], BE16(op + 2));
      else
        std::printf("  %-18s %u -> %u\n", kRoutineNames[routine], BE16(op + 2), BE16(op + 6));
    }
    at += M::kModuleBytes + 4 * (players + controllers);
  }
  // A zero offset means the bank has no such table. Without the test, the count would be read from
  // the first word of the bank's head.
  const std::uint32_t funcs = BE32(b + M::kFuncFixupOffset), statics = BE32(b + M::kStaticFixupOffset);
  std::printf("fix-ups: %u function, %u static-data\n", funcs ? BE32(b + funcs) : 0, statics ? BE32(b + statics) : 0);
  const std::uint32_t refs = BE32(b + M::kInterfaceFixupOffset);
  for (std::uint32_t i = 0; refs != 0 && i < BE32(b + refs); ++i) {
    // The list opens with a four-byte count, hence the 4 before the first record. Each record
    // holds the place to fix up, the offset of an interface id and a kind byte.
    const std::uint8_t* r = b + refs + 4 + M::kInterfaceReferenceBytes * i;
    // The id holds two halfword checksums, the table's and then the interface's, followed at byte
    // 4 by a zero-terminated name that is printed where it lies.
    const std::uint8_t* id = b + BE32(r + 4);
    const char* kind = r[8] == M::kInterfaceGlobal ? "global" : r[8] == M::kInterfaceClass ? "class" : "function";
    std::printf("interface: %s \"%s\" (table 0x%04X, interface 0x%04X) at %u\n", kind,
                reinterpret_cast<const char*>(id + 4), BE16(id), BE16(id + 2), BE32(r));
  }
  return 0;
}

// --- play ---------------------------------------------------------------------

struct Event {
  // Script time, compared with a clock that moves in 3 ms steps: an event at 4 ms runs on the tick
  // that stands at 6 ms.
  unsigned ms;
  // The name is the script's third word kept as text: a class for create, a global for set, a
  // decimal instance number for release and data, and empty for end.
  std::string what, name;
  std::int32_t value;
  std::vector<std::int32_t> values;  // a "data" event's member data
};

// Hands the provider memory from the C heap. The tags are ignored, and every block is aligned to
// 32 bytes.
class PlayHeap : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    // C's aligned_alloc wants a size that is a multiple of the alignment, so a request for 33
    // bytes becomes 64.
    return std::aligned_alloc(32, (size + 31) & ~std::size_t{31});
  }
  void Free(void* p, std::size_t) override { std::free(p); }
  // The one heap is a static object in Play that nobody may delete, so references are not counted
  // and the result never reaches zero.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// Takes a block by lowering the top of the MEM2 arena, which also keeps later arena users out of
// it. Rounding down aligns the start and can only enlarge the block: a top of 4096 and a size of
// 100 give 3996, then 3968.
void* ArenaTop(std::size_t size) {
  auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  hi = (hi - size) & ~std::uintptr_t{31};
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
  return reinterpret_cast<void*>(hi);
}

// Passed to AddModuleBank as its placement callback. Returning the block unchanged keeps the bank
// data in the arena copy that Play made.
void* InPlace(void* block, std::int32_t, std::int32_t) { return block; }

// Reads one event per line and stops at the first malformed one. Events keep the order of the file
// and are not sorted, so an event with an earlier time written below a later one waits for that
// later one.
bool ParseScript(const std::string& text, std::vector<Event>* out, std::string* error) {
  int line = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text. The step past the newline then
    // puts the position beyond the size, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    at = end + 1;
    // Blank and comment lines are counted too, so the number in an error message matches the file.
    ++line;
    if (const std::size_t hash = row.find('#'); hash != std::string::npos) row.resize(hash);
    char what[32] = {}, name[64] = {};
    unsigned ms = 0;
    int value = 0;
    // The widths 31 and 63 leave room for the terminating zero in each buffer. The result tells
    // how many fields were present: a blank or comment-only row yields EOF, which is negative, and
    // is passed over.
    const int n = std::sscanf(row.c_str(), "%u %31s %63s %d", &ms, what, name, &value);
    if (n <= 0) continue;
    const std::string w = what;
    std::vector<std::int32_t> values;
    if (w == "data" && n == 4) {
      // MS data N V1 ... Vk: the instance's member data, in class order.
      std::istringstream words(row);
      std::string skip;
      // The three skipped words are the time, the word data and the instance number, so reading
      // starts at the first value.
      words >> skip >> skip >> skip;
      long long v = 0;
      while (values.size() < 255 && words >> v) values.push_back(static_cast<std::int32_t>(v));
      // Not having reached the end of the row means that something other than a number, or a value
      // past the 255th, was left over. A row such as "0 data 1 5 oops" is emptied here and so
      // refused below.
      if (!words.eof() || values.empty()) values.clear();
    }
    // The field count must match exactly, so "10 release 1 7", with four fields, is refused.
    const bool ok = (w == "end" && n == 2) || (w == "create" && n == 3) || (w == "release" && n == 3) ||
                    (w == "set" && n == 4) || (w == "data" && !values.empty());
    if (!ok) {
      *error = "line " + std::to_string(line) +
               ": MS create CLASS | MS release N | MS set GLOBAL VALUE | MS data N VALUE... | MS end";
      return false;
    }
    out->push_back({ms, w, name, value, std::move(values)});
  }
  return true;
}

int Play(int argc, char** argv) {
  if (argc < 5) return qmtool::Fail(kCmd, "usage: module play BANK TABLE SCRIPT [--audio sdl|wav:OUT|wav4:OUT|none]");
  std::string sink = "none";
  for (int i = 5; i < argc; ++i) {
    if (std::strcmp(argv[i], "--audio") == 0 && i + 1 < argc) sink = argv[++i];
    else return qmtool::Fail(kCmd, "unknown option %s", argv[i]);
  }
  std::vector<std::uint8_t> bank, table, script;
  if (!qmtool::ReadFile(kCmd, argv[2], &bank) || !qmtool::ReadFile(kCmd, argv[3], &table) ||
      !qmtool::ReadFile(kCmd, argv[4], &script))
    return 1;
  std::vector<Event> events;
  std::string error;
  if (!ParseScript(std::string(script.begin(), script.end()), &events, &error))
    return qmtool::Fail(kCmd, "%s: %s", argv[4], error.c_str());
  char message[200] = {};
  // The script, bank and table are all checked before the sound library starts, so a bad file ends
  // the command with nothing to shut down.
  if (!SNDOVRS_validatemodulebank(bank.data(), static_cast<std::uint32_t>(bank.size()), message, sizeof message))
    return qmtool::Fail(kCmd, "%s: %s", argv[2], message);
  if (!Ulbo::System::Validate(table.data(), static_cast<std::uint32_t>(table.size()), message, sizeof message))
    return qmtool::Fail(kCmd, "%s: %s", argv[3], message);
  if (!console::host::SetAudioSink(sink.c_str())) return qmtool::Fail(kCmd, "unknown audio sink %s", sink.c_str());
  // Only the sdl sink selects the real clock. The wav, wav4 and none sinks all run on the virtual
  // one.
  console::host::SetClockMode(sink == "sdl" ? console::host::ClockMode::Real : console::host::ClockMode::Virtual);

  static PlayHeap heap;
  TULM::Audio::SystemOpts options;
  auto* provider = new TULM::Audio::SoundProviderSND9();
  if (!provider->Init(&heap, options)) return qmtool::Fail(kCmd, "the sound library did not start");
  // The table is subscribed before the bank is added, as the bank's interface references name what
  // the table declares. Unsubscribe later gets the same pointer, so the vector must not be resized
  // in between.
  if (Ulbo::System::Subscribe(table.data()) != 0) return qmtool::Fail(kCmd, "%s: not subscribed", argv[3]);
  void* image = ArenaTop(bank.size());
  // The provider works on this copy in the arena, while the vector keeps the file's bytes for the
  // module count printed below.
  std::memcpy(image, bank.data(), bank.size());
  const int handle = provider->AddModuleBank(image, nullptr, 0, InPlace);
  if (handle < 1) return qmtool::Fail(kCmd, "%s: not added (%d)", argv[2], handle);
  std::printf("%6u ms: bank %d added, %d modules\n", 0u, handle, BE16(bank.data() + M::kNumModulesOffset));
  const std::int16_t systemCrc = static_cast<std::int16_t>(BE16(table.data() + U::kCrcOffset));

  // Slot n - 1 belongs to instance n. Slots are never erased, only set to null, so the numbers
  // used in the script stay valid after a release.
  std::vector<Ulbo::Class*> instances;
  // Handles are looked up once per name and then reused. A map's entries keep their addresses as
  // others are added, so a handle whose address was given to the library does not move.
  std::map<std::string, Ulbo::GlobalVariableHandle> globals;
  std::map<std::string, Ulbo::ClassHandle> classes;
  std::int32_t lastVoice = -1, lastPitch = -1;
  std::uint64_t frame = 0;
  auto nowMs = [&] { return static_cast<unsigned>(frame * 3); };
  for (std::size_t e = 0; e < events.size();) {
    // Runs everything that is due before the tick, so events with the same time take effect
    // together, in script order.
    while (e < events.size() && events[e].ms <= nowMs()) {
      const Event& ev = events[e++];
      // The id borrows the name's characters from the event, which stays put because the event
      // list does not change during the run.
      const Ulbo::InterfaceId id{ev.name.c_str(), systemCrc, W::InterfaceChecksum(ev.name)};
      if (ev.what == "end") {
        // Moving past the last event drops whatever follows in the script and makes the check
        // after this loop leave the run. That check also ends a script whose events have run out,
        // so the time of "end" decides how long the sound plays: create at 0 and end at 300 gives
        // 100 ticks.
        e = events.size();
        break;
      }
      if (ev.what == "create") {
        Ulbo::ClassHandle& h = classes[ev.name];
        Ulbo::Class* instance = nullptr;
        // A negative key marks a handle that is not yet resolved. A failed lookup skips the
        // creation, and its code is what gets logged.
        const int r = h.mKey < 0 ? h.Set(&id) : 0;
        // A new instance's member data start at zero.
        static Ulbo::Parameter zeros[255] = {};
        const int c = r == 0 ? Ulbo::Class::CreateInstance(&h, zeros, &instance) : r;
        // A failed creation takes a slot as well, so the third create in a script is instance 3
        // whatever became of the second.
        instances.push_back(instance);
        std::printf("%6u ms: create %s -> instance %zu (%d), %d module instances\n", nowMs(), ev.name.c_str(),
                    instances.size(), c, SNDOVRS_numinstances());
      } else if (ev.what == "release") {
        const auto n = static_cast<std::size_t>(std::atoi(ev.name.c_str()));
        // Text that is not a number becomes 0 and fails the first test, and a negative number
        // turns into a huge unsigned one and fails the second.
        if (n >= 1 && n <= instances.size() && instances[n - 1] != nullptr) {
          instances[n - 1]->Release();
          // The null keeps the cleanup at the end from releasing the instance twice, and makes
          // later release or data events for it do nothing.
          instances[n - 1] = nullptr;
          std::printf("%6u ms: release instance %zu\n", nowMs(), n);
        }
      } else if (ev.what == "data") {
        const auto n = static_cast<std::size_t>(std::atoi(ev.name.c_str()));
        if (n >= 1 && n <= instances.size() && instances[n - 1] != nullptr) {
          std::vector<Ulbo::Parameter> params;
          std::string shown;
          for (std::int32_t v : ev.values) {
            params.push_back(Ulbo::FromInt(v));
            shown += " " + std::to_string(v);
          }
          const int r = instances[n - 1]->SetMemberData(params.data());
          std::printf("%6u ms: data instance %zu:%s (%d)\n", nowMs(), n, shown.c_str(), r);
        }
      } else {
        Ulbo::GlobalVariableHandle& h = globals[ev.name];
        // Lookup and store happen under one hold of the lock, which the handler takes itself
        // around the Fast calls.
        Ulbo::System::Lock();
        if (h.mKey < 0) h.SetFast(&id);
        Ulbo::Parameter p = Ulbo::FromInt(ev.value);
        const int r = Ulbo::GlobalVariable::SetFast(&h, &p);
        Ulbo::System::Unlock();
        std::printf("%6u ms: set %s %d (%d)\n", nowMs(), ev.name.c_str(), ev.value, r);
      }
    }
    if (e >= events.size()) break;
    provider->Update();
    console::host::AdvanceClock(AX_FRAME_TICKS);
    // The frame is counted before the voice is logged, so the effect of an event at 0 ms is
    // reported at 3 ms.
    ++frame;
    std::int32_t voice = -1, pitch = -1;
    // The channel table is read inside the critical section and the two values are copied out, so
    // the printing happens after it is left. Only the lowest-numbered voice in use is reported,
    // even when several sound.
    SNDSYS_entercritical();
    for (std::int32_t v = 0; v < sndgs.voicestotal; ++v) {
      if (sndgs.chan[v].status == 0 || sndgs.chan[v].handle < 0) continue;
      voice = v;
      pitch = sndgs.chan[v].finalpitch;
      break;
    }
    SNDSYS_leavecritical();
    // Both values start at -1, so silence at the start of a run prints nothing, and a steady tone
    // prints one line.
    if (voice != lastVoice || pitch != lastPitch) {
      if (voice < 0) std::printf("%6u ms: silent\n", nowMs());
      else std::printf("%6u ms: voice %d at pitch %d\n", nowMs(), voice, pitch);
      lastVoice = voice;
      lastPitch = pitch;
    }
  }
  // Teardown reverses the set-up: instances go before the bank that holds their modules, the bank
  // before the table it refers to, and the provider last.
  for (Ulbo::Class* instance : instances)
    if (instance != nullptr) instance->Release();
  provider->RemoveModuleBank(handle);
  Ulbo::System::Unsubscribe(table.data());
  provider->Shutdown();
  delete provider;
  std::printf("%6u ms: removed, shut down\n", nowMs());
  return 0;
}

// --- seeds --------------------------------------------------------------------

W::InterfaceTableDesc SeedTable() {
  // These names are the ones Seeds uses for its modules, so the table seed and the bank seeds
  // describe the same interface.
  W::InterfaceTableDesc t;
  t.functions = {"honk"};
  t.classes = {"engine", "siren"};
  t.globals = {{"rpm", 2048}, {"speed", 0}};
  return t;
}

int Seeds(int argc, char** argv) {
  if (argc != 3) return qmtool::Fail(kCmd, "usage: module seeds DIR");
  W::SoundTimbreDesc t;
  t.channels = {std::vector<std::int16_t>(64, 1000)};
  t.rendermode = 0x0004;
  W::SoundBankDesc sfx;
  sfx.patches = {{{t}}};
  W::ModuleBankDesc follower;
  follower.modules = {W::FollowerModule("engine", "rpm", 0, 2.0f, 4)};
  follower.blobs = {W::SampleGroup({0})};
  follower.sfxBank = W::WriteSoundBank(sfx);
  // Starts as a copy of the follower and then drops the embedded sound-effects bank, so this seed
  // covers a bank without one, along with a second module, a function and class data.
  W::ModuleBankDesc two = follower;
  two.sfxBank.clear();
  two.modules.push_back(W::FollowerModule("siren", "speed", 0, 1.0f, 1));
  two.modules.back().functions = {{"honk", 2}};
  two.modules.back().classDataOutputs = 3;
  // An embedded bank whose head leaves its samples behind (refused).
  W::ModuleBankDesc headOnly = follower;
  std::memset(headOnly.sfxBank.data() + 12, 0, 4);
  // A car engine reading its seven parameters as class data.
  W::ModuleBankDesc carEngine = follower;
  carEngine.modules = {W::CarEngineModule("engine", 0, 0.8f, 0.03f, 4)};
  const std::vector<qmtool::Seed> seeds = {{"follower.amb", W::WriteModuleBank(follower)},
                                           {"car_engine.amb", W::WriteModuleBank(carEngine)},
                                           {"two.amb", W::WriteModuleBank(two)},
                                           {"embedded_head_only.amb", W::WriteModuleBank(headOnly)}};
  return qmtool::WriteSeeds(kCmd, argv[2], seeds);
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) return Dump(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "play") == 0) return Play(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argc, argv);
  return qmtool::Fail(kCmd, "usage: module build DESC BANK TABLE | dump BANK | play BANK TABLE SCRIPT [--audio ...] | seeds DIR");
}

int UlboDump(char** argv) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kUlboCmd, argv[2], &bytes)) return 1;
  char message[200] = {};
  if (!Ulbo::System::Validate(bytes.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message))
    return qmtool::Fail(kUlboCmd, "%s: %s", argv[2], message);
  const std::uint8_t* b = bytes.data();
  const std::uint32_t functions = BE16(b + U::kNumFunctionsOffset), classes = BE16(b + U::kNumClassesOffset),
                      globals = BE16(b + U::kNumGlobalsOffset);
  std::printf("table %.4s: checksum 0x%04X, %u functions, %u classes, %u globals\n", reinterpret_cast<const char*>(b),
              BE16(b + U::kCrcOffset), functions, classes, globals);
  // One pointer walks the whole table. Functions and classes share a descriptor size, and the
  // first loop leaves the pointer at the first global. For one function and two classes, that is
  // three descriptors past the header.
  const std::uint8_t* d = b + U::kHeaderBytes;
  for (std::uint32_t i = 0; i < functions + classes; ++i, d += U::kFunctionDescBytes)
    std::printf("%s \"%s\" 0x%04X\n", i < functions ? "function" : "class",
                reinterpret_cast<const char*>(b + BE32(d + U::kFunctionNameOffset)), BE16(d + U::kFunctionCrcOffset));
  for (std::uint32_t i = 0; i < globals; ++i, d += U::kGlobalDescBytes)
    std::printf("global \"%s\" 0x%04X = %d\n", reinterpret_cast<const char*>(b + BE32(d + U::kGlobalNameOffset)),
                BE16(d + U::kGlobalCrcOffset), static_cast<std::int32_t>(BE32(d + U::kGlobalValueOffset)));
  return 0;
}

int RunUlbo(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return UlboDump(argv);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) {
    // A default description declares nothing, which makes the smallest table the writer produces.
    W::InterfaceTableDesc empty;
    const std::vector<qmtool::Seed> seeds = {{"sample.ulbo", W::WriteInterfaceTable(SeedTable())},
                                             {"empty.ulbo", W::WriteInterfaceTable(empty)}};
    return qmtool::WriteSeeds(kUlboCmd, argv[2], seeds);
  }
  return qmtool::Fail(kUlboCmd, "usage: ulbo dump TABLE | seeds DIR");
}

}  // namespace

qmtool::Command module{"module", "build DESC BANK TABLE | dump BANK | play BANK TABLE SCRIPT [--audio ...] | seeds DIR",
                       "build, dump or play audio module banks", &Run};
qmtool::Command ulbo{"ulbo", "dump TABLE | seeds DIR", "dump module interface tables", &RunUlbo};
