// qmtool gesture: "build DESCRIPTION OUT" writes a gesture definition file
// from its text description (writers/gesture_description.h); "dump FILE"
// loads one through the gesture library's reader and prints every
// definition and primitive field; "run FILE [--machine NAME] CLIP..." runs
// the library over motion clips, clip k on channel k with the named machine
// (the file's first when none is named), and
// prints each completed sequence with its callback and sample number;
// "clip ..." makes and prints the clips themselves.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/motion_clip.h"
#include "foundation/endian.h"
#include "gesture/condition_primitives.h"
#include "gesture/definitions.h"
#include "gesture/gesture.h"
#include "gesture/gesture_callbacks.h"
#include "gesture/gesture_factory.h"
#include "gesture/motion_primitives.h"
#include "qmtool/cmd_gesture_clip.h"
#include "qmtool/command.h"
#include "writers/gesture_definition_writer.h"
#include "writers/gesture_description.h"

namespace {

constexpr const char* kCmd = "gesture";
namespace T = KZ::Tarvo;

// The library's platform for the tool: host memory and files, and the
// reader's first fault kept for the tool's message. (The reader asks for the
// size rounded up to 32 bytes and reports the shorter read of nearly every
// file, which is no fault.)
class ToolPlatform : public T::IPlatform {
 public:
  // Keeps the first fault and ignores later ones, so the message shown is the earliest. The
  // short-read report is recognised by its exact text and would be kept as a fault if the
  // library's wording changed. The text is copied, so the library's string need not last.
  void PlatformAssert(bool condition, const char* message) override {
    if (condition || message == nullptr || !m_firstReport.empty()) return;
    if (std::strcmp(message, "Could not read expected bytes!") != 0) m_firstReport = message;
  }
  // malloc(0) may return null, which a caller could take for a lack of memory, so a request for 0
  // bytes asks for 1.
  void* Alloc(unsigned long size) override { return std::malloc(size != 0 ? size : 1); }
  void Free(void* p) override { std::free(p); }
  // One file can be open at a time and its handle is 0, which is why the other calls ignore the
  // handle they are given. A second open before the close is refused with -1. The mode is ignored
  // too: files are opened for reading in binary.
  int fopen(const char* path, T::OpenMode) override {
    if (m_file != nullptr || path == nullptr) return -1;
    m_file = std::fopen(path, "rb");
    return m_file != nullptr ? 0 : -1;
  }
  // Finds the size by seeking to the end, then rewinds so that the next read starts at the first
  // byte. A missing file, a failed seek and a failed ftell (-1) all give 0.
  unsigned long fsize(int) override {
    if (m_file == nullptr || std::fseek(m_file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(m_file);
    std::rewind(m_file);
    return size > 0 ? static_cast<unsigned long>(size) : 0;
  }
  // The element size is 1, so the result is the number of bytes read: a 100-byte file asked for
  // 128 gives 100.
  unsigned long fread(int, void* buffer, unsigned long size) override {
    return m_file != nullptr ? std::fread(buffer, 1, size, m_file) : 0;
  }
  // Clearing the pointer is what lets the next fopen succeed, and it makes a second close do
  // nothing.
  int fclose(int) override {
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    return 0;
  }
  // Writing through the library is not supported: 0 bytes are reported as written. Build makes its
  // files with the writers instead.
  unsigned long fwrite(int, void*, unsigned long) override { return 0; }

  // Empty while no fault has been reported; Load uses this to choose between its two messages.
  std::string m_firstReport;

 private:
  // Null while no file is open, which every file call tests.
  std::FILE* m_file = nullptr;
};

// Loads the file into the library; false (reported with the reader's own
// message) when it does not load.
bool Load(ToolPlatform* platform, const char* path) {
  // The library must be started before it can load. It is given a pointer to the platform, so Dump
  // and Run keep theirs as a local that lasts until they return.
  if (T::Initialize(platform) == 0) {
    qmtool::Fail(kCmd, "the gesture library did not start");
    return false;
  }
  // Non-zero means loaded; the definitions are then found through the library's manager
  // singletons, so nothing is handed back here.
  if (T::LoadFromFiles(path) != 0) return true;
  // The reader can refuse a file without reporting a fault, and then the general message is
  // printed instead of an empty one.
  if (!platform->m_firstReport.empty()) {
    qmtool::Fail(kCmd, "%s: %s", path, platform->m_firstReport.c_str());
  } else {
    qmtool::Fail(kCmd, "%s: not a gesture definition file (no file, or a bad endian byte or version)", path);
  }
  return false;
}

// Text to description to bytes to disk. A parse error ends it before anything is written, so an
// existing output file is left alone.
int Build(const char* descriptionPath, const char* outPath) {
  std::vector<std::uint8_t> text;
  if (!qmtool::ReadFile(kCmd, descriptionPath, &text)) return 1;
  quillmoor::writers::GestureFileDesc desc;
  std::string error;
  if (!quillmoor::writers::ParseGestureDescription(
          std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc, &error))
    return qmtool::Fail(kCmd, "%s: %s", descriptionPath, error.c_str());
  // The file is built whole in memory by the writer; the gesture library takes no part in this and
  // need not be started.
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteGestureDefinitions(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu machines, %zu sequences, %zu bytes\n", outPath, desc.machines.size(),
              desc.sequences.size(), bytes.size());
  return 0;
}

// This and the next four print one field a line, indented by six spaces to sit below the
// transition's heading.
void PrintVector(const char* name, const T::Math::Coordinate3& v) {
  std::printf("      %s (%g, %g, %g)\n", name, v.x, v.y, v.z);
}
void PrintFloat(const char* name, float v) { std::printf("      %s %g\n", name, v); }
void PrintInt(const char* name, std::int32_t v) { std::printf("      %s %" PRId32 "\n", name, v); }
void PrintBool(const char* name, bool v) { std::printf("      %s %d\n", name, v ? 1 : 0); }
// Four digits is a minimum width: 0x8 prints as 0x0008, and a mask with higher bits is printed in
// full.
void PrintMask(const char* name, std::uint32_t v) { std::printf("      %s 0x%04" PRIX32 "\n", name, v); }

// The constraint fields shared by three of the primitives. The three flags are neighbouring bools,
// so the compiler would not notice two of them swapped in a call.
void PrintConstraint(bool gravity, bool toVector, bool toPlane, const T::Math::Coordinate3& constraint,
                     float magnitude) {
  PrintBool("mUseGravityIncludedSignals", gravity);
  PrintBool("mConstrainToVector", toVector);
  PrintBool("mConstrainToPlane", toPlane);
  PrintVector("mConstraintVector", constraint);
  PrintFloat("mConstraintVectorMagnitude", magnitude);
}

// Prints the heading for any type, then the fields of the types that have a case. The transition
// must not be null.
void PrintTransition(int index, const T::TransitionDefinition* t) {
  const T::FactoryType type = t->GetRunTimeType();
  const char* name = T::Factory::Name(type);
  // A type the factory has no name for is shown as "?" beside its number, since null must not
  // reach %s.
  std::printf("    transition %d: %s (type %d), %d descendants\n", index, name != nullptr ? name : "?",
              static_cast<int>(type), t->GetNumberOfTotalDescendants());
  // The casts below are unchecked: the run-time type is the only evidence of the object's class,
  // so each case must cast to the class that reports that type. A new primitive needs its own
  // case, or just its heading is printed.
  switch (type) {
    case T::FT_MAGNITUDEPEAK: {
      const auto* p = static_cast<const T::MagnitudePeak*>(t);
      PrintInt("mDeviceId", p->mDeviceId);
      PrintVector("mVector", p->mVector);
      PrintFloat("mVectorMagnitude", p->mVectorMagnitude);
      PrintFloat("mMinMagnitude", p->mMinMagnitude);
      PrintFloat("mMaxMagnitude", p->mMaxMagnitude);
      PrintFloat("mAngleTolerance", p->mAngleTolerance);
      PrintConstraint(p->mUseGravityIncludedSignals, p->mConstrainToVector, p->mConstrainToPlane,
                      p->mConstraintVector, p->mConstraintVectorMagnitude);
      break;
    }
    case T::FT_MAGNITUDETHRESHOLD: {
      const auto* p = static_cast<const T::MagnitudeThreshold*>(t);
      PrintInt("mDeviceId", p->mDeviceId);
      PrintVector("mVector", p->mVector);
      PrintFloat("mVectorMagnitude", p->mVectorMagnitude);
      PrintBool("mTriggerLeavingRegion", p->mTriggerLeavingRegion);
      PrintBool("mTriggerEverywhereInRegion", p->mTriggerEverywhereInRegion);
      PrintFloat("mMagnitudeThreshold", p->mMagnitudeThreshold);
      PrintFloat("mAngleAccept", p->mAngleAccept);
      PrintFloat("mAngleReject", p->mAngleReject);
      // These fields are printed in the middle of the list, before the ignore vector, through the
      // same helper as for the magnitude peak.
      PrintConstraint(p->mUseGravityIncludedSignals, p->mConstrainToVector, p->mConstrainToPlane,
                      p->mConstraintVector, p->mConstraintVectorMagnitude);
      PrintBool("mUseIgnoreVector", p->mUseIgnoreVector);
      PrintVector("mIgnoreVector", p->mIgnoreVector);
      break;
    }
    case T::FT_ACCELEROMETERATREST: {
      const auto* p = static_cast<const T::AccelerometerAtRest*>(t);
      PrintInt("mDeviceId", p->mDeviceId);
      PrintBool("mTriggerOnRest", p->mTriggerOnRest);
      PrintBool("mAcceptWhenTriggered", p->mAcceptWhenTriggered);
      PrintBool("mRejectWhenNotTriggered", p->mRejectWhenNotTriggered);
      break;
    }
    case T::FT_ACCELEROMETERORIENTATION: {
      const auto* p = static_cast<const T::AccelerometerOrientation*>(t);
      PrintInt("mDeviceId", p->mDeviceId);
      PrintVector("mVector", p->mVector);
      PrintFloat("mVectorMagnitude", p->mVectorMagnitude);
      PrintBool("mTriggerOnEnteringOrientation", p->mTriggerOnEnteringOrientation);
      PrintBool("mAcceptWhenTriggered", p->mAcceptWhenTriggered);
      PrintBool("mRejectWhenNotTriggered", p->mRejectWhenNotTriggered);
      PrintFloat("mMagnitudeThreshold", p->mMagnitudeThreshold);
      PrintFloat("mAngleTolerance", p->mAngleTolerance);
      break;
    }
    case T::FT_ATRESTRESETDELAY: {
      const auto* p = static_cast<const T::AtRestResetDelay*>(t);
      PrintBool("mRestoreToDefault", p->mRestoreToDefault);
      PrintInt("mDelay", p->mDelay);
      break;
    }
    case T::FT_DUALDEVICETRANSITION: {
      const auto* p = static_cast<const T::DualDeviceTransition*>(t);
      // The two inner transitions are shown by type number alone, with -1 for a missing one; their
      // own fields are not printed.
      PrintInt("mDevice1Transition type",
               p->mDevice1Transition != nullptr ? p->mDevice1Transition->GetRunTimeType() : -1);
      PrintInt("mDevice2Transition type",
               p->mDevice2Transition != nullptr ? p->mDevice2Transition->GetRunTimeType() : -1);
      PrintBool("mDevice1AllowRepeatedSuccesses", p->mDevice1AllowRepeatedSuccesses);
      PrintBool("mDevice2AllowRepeatedSuccesses", p->mDevice2AllowRepeatedSuccesses);
      break;
    }
    case T::FT_ATRESTSETCRITERIA: {
      const auto* p = static_cast<const T::AtRestSetCriteria*>(t);
      PrintInt("mDeviceId", p->mDeviceId);
      PrintBool("mRestoreToDefault", p->mRestoreToDefault);
      PrintFloat("mMagnitude", p->mMagnitude);
      PrintInt("mTicksAtOrBelowMagnitude", p->mTicksAtOrBelowMagnitude);
      break;
    }
    case T::FT_ACCELEROMETERATRESTINPAST: {
      const auto* p = static_cast<const T::AccelerometerAtRestInPast*>(t);
      PrintInt("mDeviceId", p->mDeviceId);
      PrintFloat("mMagnitudeThreshold", p->mMagnitudeThreshold);
      PrintBool("mTriggerOnRest", p->mTriggerOnRest);
      PrintBool("mAcceptWhenTriggered", p->mAcceptWhenTriggered);
      PrintBool("mRejectWhenNotTriggered", p->mRejectWhenNotTriggered);
      PrintInt("mMinTicks", p->mMinTicks);
      PrintInt("mMaxTicks", p->mMaxTicks);
      PrintInt("mStartTickDelta", p->mStartTickDelta);
      PrintInt("mEndTickDelta", p->mEndTickDelta);
      PrintConstraint(p->mUseGravityIncludedSignals, p->mConstrainToVector, p->mConstrainToPlane,
                      p->mConstraintVector, p->mConstraintVectorMagnitude);
      break;
    }
    case T::FT_BUTTONEDITOR: {
      const auto* p = static_cast<const T::ButtonEditorTransition*>(t);
      // Masks are printed in hexadecimal so that single buttons can be read off as bits.
      PrintMask("mButtonMask", p->mButtonMask);
      PrintMask("mButtonIgnoreMask", p->mButtonIgnoreMask);
      break;
    }
    default:
      break;
  }
}

// The file is read twice: once here, for the raw header bytes and the size, and once by the
// library through the platform, for the definitions.
int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  ToolPlatform platform;
  if (!Load(&platform, path)) return 1;
  // The managers are singletons that Load has filled, so they are fetched after it.
  const T::MachineDefinitionManager* machines = T::MachineDefinitionManager::GetInstance();
  const T::SequenceDefinitionManager* sequences = T::SequenceDefinitionManager::GetInstance();
  // The endian byte is at offset 0 and the four-byte version directly after it, at offset 1, so
  // the version is unaligned and is put together byte by byte: 00 00 00 03 reads as 3. These bytes
  // are looked at only once the reader has accepted the file.
  std::printf("gesture definitions \"%s\": endian %u, version %" PRIu32
              ", %d machines, %d sequences, %zu bytes\n",
              path, bytes[0], KZ::Endian::big_get(&bytes[1], 4), machines->GetNumberOfDefinitions(),
              sequences->GetNumberOfDefinitions(), bytes.size());
  for (int m = 0; m < machines->GetNumberOfDefinitions(); ++m) {
    const T::MachineDefinition* machine = machines->GetDefinition(m);
    std::printf("machine %d: \"%s\" (type %d), %u entries\n", m, machine->mName,
                static_cast<int>(T::FT_MACHINEDEFINITION), machine->mSequences.size());
    // An entry links a sequence to a callback by name, so both names are printed; the sequences
    // themselves are listed separately below.
    for (std::uint32_t e = 0; e < machine->mSequences.size(); ++e) {
      std::printf("  entry %u: sequence \"%s\" callback \"%s\"\n", e, machine->mSequences[e].mSequenceName,
                  machine->mSequences[e].mCallbackName);
    }
  }
  for (int s = 0; s < sequences->GetNumberOfDefinitions(); ++s) {
    const T::SequenceDefinition* sequence = sequences->GetDefinition(s);
    std::printf("sequence %d: \"%s\" (type %d), %d transitions\n", s, sequence->mName,
                static_cast<int>(T::FT_SEQUENCEDEFINITION), sequence->GetNumberOfTransitions());
    for (int t = 0; t < sequence->GetNumberOfTransitions(); ++t)
      PrintTransition(t, sequence->GetTransition(t));
  }
  return 0;
}

// What a completion callback prints: its name, the sequences that list it,
// and the clip running on each channel.
struct RunCallback {
  std::string name;
  // Quoted names joined with " or ", since a completion tells which callback ran but not which of
  // its sequences caused it.
  std::string sequences;
};
// Indexed by channel. It is a global because the callback's one user pointer is already taken by
// the RunCallback.
std::vector<std::string> g_clipOnChannel;

// Registered for every callback name of the machine; the user data tells the names apart.
void PrintCompletion(const T::TarvoOutput* output, void* userData) {
  const auto* callback = static_cast<const RunCallback*>(userData);
  if (output == nullptr) return;
  // A negative id turns into a huge index here, so the single upper-bound test below covers it as
  // well and prints "?" for the clip.
  const std::size_t channel = static_cast<std::size_t>(output->mControllerId);
  std::printf("clip %zu %s: sample %d: sequence %s callback \"%s\"\n", channel,
              channel < g_clipOnChannel.size() ? g_clipOnChannel[channel].c_str() : "?", output->mTicks,
              callback->sequences.c_str(), callback->name.c_str());
}

// The arguments start at the file: argv[0] is FILE, followed by the optional machine and the
// clips.
int Run(int argc, char** argv) {
  // Taken before the option is skipped, because argv[0] no longer points to the file afterwards.
  const char* path = argv[0];
  // "--machine NAME" picks the machine; the file's first one otherwise.
  const char* machineName = nullptr;
  if (argc >= 3 && std::strcmp(argv[1], "--machine") == 0) {
    machineName = argv[2];
    // Moves on by two so that the clips start at argv[1] with or without the option. FILE
    // --machine M a b has argc 5, which becomes 3: argv[0] is now M, and a and b are the two
    // clips.
    argv += 2;
    argc -= 2;
  }
  const int clips = argc - 1;
  // Each clip needs a channel of its own, so too many are refused before the library is started.
  if (clips > T::kNumChannels) return qmtool::Fail(kCmd, "at most %d clips, one a channel", T::kNumChannels);
  ToolPlatform platform;
  if (!Load(&platform, path)) return 1;
  const T::MachineDefinitionManager* definitions = T::MachineDefinitionManager::GetInstance();
  // With a name given this starts as null, so a name that matches nothing ends in the error below.
  // Without one, the loop does not run at all.
  const T::MachineDefinition* machine = machineName == nullptr ? definitions->GetDefinition(0) : nullptr;
  for (int m = 0; machineName != nullptr && m < definitions->GetNumberOfDefinitions(); ++m) {
    const T::MachineDefinition* d = definitions->GetDefinition(m);
    // The search does not stop at a match, so of two machines with the same name the later one is
    // used.
    if (d != nullptr && std::strcmp(d->mName, machineName) == 0) machine = d;
  }
  if (machine == nullptr)
    return qmtool::Fail(kCmd, "%s: no machine definition%s%s", path, machineName != nullptr ? " " : "",
                        machineName != nullptr ? machineName : "");
  // One callback a name, printing the sequences that list it.
  static std::vector<RunCallback> callbacks;
  // The vector is static so that the registered addresses stay valid after the function returns.
  callbacks.clear();
  // There are at most as many callbacks as entries, so the vector does not reallocate while it
  // grows, and found stays valid.
  callbacks.reserve(machine->mSequences.size());
  for (const T::SequenceEntry& entry : machine->mSequences) {
    RunCallback* found = nullptr;
    // Entries that share a callback name are merged, as the name is what gets registered. If
    // entries "A" and "B" both name callback X, there is one registration and its text reads "A"
    // or "B", each in quotes.
    for (RunCallback& c : callbacks) {
      if (c.name == entry.mCallbackName) found = &c;
    }
    if (found == nullptr) {
      callbacks.push_back(RunCallback{entry.mCallbackName, ""});
      found = &callbacks.back();
    }
    if (!found->sequences.empty()) found->sequences += " or ";
    found->sequences += std::string("\"") + entry.mSequenceName + "\"";
  }
  // Done once the list is complete, so that each text is whole and no element moves after its
  // address is handed out. The loop variable must be a reference: the address of a copy would be
  // dead after its turn.
  for (RunCallback& c : callbacks) {
    T::CallbackManager::GetInstance()->RegisterCallback(c.name.c_str(), &PrintCompletion, &c);
  }
  std::printf("%s: machine \"%s\" with %u entries\n", path, machine->mName, machine->mSequences.size());
  // Filled before the first sample is fed in, since a completion looks up its clip here. The range
  // starts after argv[0], so clip k lands at index k.
  g_clipOnChannel.assign(argv + 1, argv + argc);
  // The channels run one after another, not side by side: the whole of clip 0 is fed in before
  // clip 1 is opened. A clip that does not load ends the run, with the output of the earlier ones
  // already printed.
  for (int channel = 0; channel < clips; ++channel) {
    console::host::MotionClip clip;
    std::string error;
    if (!console::host::LoadMotionClipFile(argv[1 + channel], &clip, &error))
      return qmtool::Fail(kCmd, "%s: %s", argv[1 + channel], error.c_str());
    // Gives the channel its machine by name, which has to happen before the channel's first
    // Update.
    T::SetActiveConfig(channel, machine->mName);
    std::printf("clip %d %s: %zu samples\n", channel, argv[1 + channel], clip.samples.size());
    for (const console::host::MotionSample& sample : clip.samples) {
      // As the input device manager hands them over: the remote's counts
      // doubled, the nunchuk's as they are.
      T::Input input{};
      // The remote's axes go to slots 2 to 4 and the nunchuk's to 5 to 7. A remote count of 100 is
      // passed as 200; the product is an int and is cast back to the slot's 16 bits. The other
      // slots stay zero from the initialiser.
      for (int axis = 0; axis < 3; ++axis) {
        input.analog[2 + axis] = static_cast<std::int16_t>(sample.remote[axis] * 2);
        input.analog[5 + axis] = sample.nunchuk[axis];
      }
      // One update a sample, which is why the tick count of a completion can be printed as a
      // sample number.
      T::Update(channel, input);
    }
  }
  return 0;
}

// "clip" is tested first and takes any number of arguments, which its own handler sorts out; it
// gets the array from "clip" onwards as if that were the command. "run" needs at least one
// argument after FILE, and Run receives the array from FILE onwards.
int RunGesture(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "clip") == 0) return qmtool::RunGestureClip(argc - 1, argv + 1);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 4 && std::strcmp(argv[1], "run") == 0) return Run(argc - 2, argv + 2);
  return qmtool::Fail(kCmd,
                      "usage: gesture build DESCRIPTION OUT | gesture dump FILE | gesture run FILE [--machine NAME] CLIP... | "
                      "gesture clip synth KIND OUT | gesture clip dump FILE");
}

// The object cannot be named outside this unnamed namespace, so the tool finds RunGesture through
// what its construction does before main.
qmtool::Command gesture{"gesture", "build DESC OUT | dump FILE | run FILE [--machine NAME] CLIP... | clip ...",
                        "write, print or run gesture definitions; make or print motion clips", &RunGesture};

}  // namespace
