/*
 * Turns each port's pad input into events and answers queries about them. On every running or
 * paused tick, UpdatePort reduces the sticks to direction codes, extends a ring of timed input
 * records and matches it against the configuration on top of that port's stack, leaving one bit
 * per event in eventMask. The mask of the previous frame is kept per stack level, which is how a
 * newly started event is told from a continuing one. PushConfiguration and PopConfiguration change
 * the active configuration, choosing among those that ControllerDataManager registers as resources
 * load and withdraws as they unload.
 */
#include "framework/toolkits/controller_manager.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/hash.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

constexpr float kPi = 3.14159265358979f;
// The resource type id of configurations: the name hash of "CEC".
constexpr std::uint32_t kCecTypeId = Common::HashString_SDBM("CEC");
constexpr float kRadToDeg = 180.0f / kPi;

KZ::Core::Debug::Channel& ReportChannel() {
  static KZ::Core::Debug::Channel channel("ControllerManager");
  return channel;
}

// Button bits of the input records per eButtonType.
constexpr std::uint16_t gButtonMap[ControllerManager::BUTTON_TYPE_COUNT] = {
    0x1000, 0x2000, 0x0200, 0x0100, 0x0800, 0x0400, 0x0004, 0x0008,
    0x0001, 0x0002, 0x0040, 0x0080, 0x0010, 0x0020, 0x4000, 0x8000,
};

// Position of c on the clockwise arc from m to M of one ring of eight codes
// starting at `first`; all three must lie in that ring.
bool OnArc(int m, int M, int c, int first) {
  // Distances are counted clockwise from m, modulo 8, so an arc may pass the ring's end: from 7 to
  // 2 spans 3 steps, code 8 lies 1 step in and fits, code 3 lies 4 steps in and does not.
  auto inRing = [first](int v) { return v >= first && v < first + 8; };
  if (!inRing(m) || !inRing(M) || !inRing(c)) return false;
  return ((c - m + 8) % 8) <= ((M - m + 8) % 8);
}

bool IsWeak(int c) { return c >= 1 && c <= 8; }
bool IsStrong(int c) { return c >= 9 && c <= 16; }

// Whether the accepted code c fits the pattern's codes m and M.
bool StickFits(int m, int M, int c) {
  // Here m alone decides. Up to 16 it must match exactly; 17 to 24 accept the weak code or centre,
  // so 19 takes 3 or 0; 25 to 32 accept weak or strong, so 27 takes 3 or 11.
  if (M == ControllerManager::DIR_ANYTHING || M == m) {
    if (m <= 16) return c == m;
    if (m <= 24) return c == m - 16 || c == 0;
    if (m <= 32) return c == m - 24 || c == m - 16;
    if (m == ControllerManager::DIR_ANYTHING) return true;
    if (m == ControllerManager::DIR_ANY_BUT_CENTRED) return c != 0;
    return false;
  }
  if (m == 0 || M == 0 || m == ControllerManager::DIR_ANY_BUT_CENTRED) return false;
  auto cls = [](int v) { return v >= 17 && v <= 24 ? 1 : (v >= 25 && v <= 32 ? 2 : 0); };
  if (cls(m) != cls(M)) return false;
  switch (cls(m)) {
    case 2:
      if (IsWeak(c)) return OnArc(m - 24, M - 24, c, 1);
      if (IsStrong(c)) return OnArc(m - 16, M - 16, c, 9);
      return false;
    case 1:
      if (c == 0) return true;
      if (IsStrong(c)) return false;
      return OnArc(m - 16, M - 16, c, 1);
    // Plain codes keep their strength, since OnArc wants all three in one ring: 9 to 11 takes a
    // strong 10 but not a weak 2.
    default:
      if (IsWeak(c)) return OnArc(m, M, c, 1);
      if (IsStrong(c)) return OnArc(m, M, c, 9);
      return false;
  }
}

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

// --- Bitmask ---

Bitmask::~Bitmask() { Release(); }

bool Bitmask::Init(KZ::Allocator::IAllocator* allocator, std::uint32_t bits) {
  const auto bytes = static_cast<std::uint16_t>((bits + 7) / 8);
  // A large enough buffer from the same allocator is reused. Just m_Size changes; m_numBytes stays
  // the allocated size, which Release must hand back to Free.
  if (m_Bits != nullptr && bytes <= m_numBytes && allocator == m_pAllocator) {
    m_Size = bits;
    ClearAll();
    return true;
  }
  Release();
  if (allocator == nullptr) return false;
  if (bytes != 0) {
    static constexpr KZ::TagValuePair kNoTags{};
    m_Bits = static_cast<std::uint8_t*>(allocator->Alloc(bytes, kNoTags));
    if (m_Bits == nullptr) return false;
  }
  m_pAllocator = allocator;
  m_Size = bits;
  m_numBytes = bytes;
  ClearAll();
  return true;
}

void Bitmask::Release() {
  if (m_Bits != nullptr && m_pAllocator != nullptr) m_pAllocator->Free(m_Bits, m_numBytes);
  m_Bits = nullptr;
  m_Size = 0;
  m_numBytes = 0;
  m_pAllocator = nullptr;
}

void Bitmask::ClearAll() {
  if (m_Bits != nullptr) std::memset(m_Bits, 0, m_numBytes);
}

void Bitmask::Set(const Bitmask* other) {
  if (other == nullptr || m_Bits == nullptr) return;
  // Masks may differ in size; the bytes both have are copied, and a longer target keeps the rest
  // of its own.
  const std::uint16_t n = m_numBytes < other->m_numBytes ? m_numBytes : other->m_numBytes;
  if (other->m_Bits != nullptr) std::memcpy(m_Bits, other->m_Bits, n);
}

// --- the manager ---

ControllerManager::ControllerManager(KZ::Allocator::IAllocator* allocator, const ControllerTuneVars& tuneVars,
                                     std::uint32_t eventsPerConfig)
    : m_pAllocator(allocator), m_tuneVars(tuneVars), m_eventsPerConfig(eventsPerConfig) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  for (ControllerManagerInfo& info : m_info) {
    info.eventMask.Init(m_pAllocator, m_eventsPerConfig);
    ResetHistory(info);
  }
  LinkMsg(PXD::iMsgRunningTick, kTickPriority);
  LinkMsg(PXD::iMsgPausedTick, kTickPriority);
  if (auto* input = Framework::InputDeviceManager::GetSingletonPtr()) {
    input->SetButtonSpeedSensitivity(static_cast<std::uint8_t>(m_tuneVars.iAnalogStickSpeedSensitivityLeft),
                                     Framework::CTRL_BUTTON_INDEX_LEFT_TOP);
    input->SetButtonSpeedSensitivity(static_cast<std::uint8_t>(m_tuneVars.iAnalogStickSpeedSensitivityRight),
                                     Framework::CTRL_BUTTON_INDEX_RIGHT_TOP);
  }
}

ControllerManager::~ControllerManager() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  // Popping goes first because it still uses the masks and lowers the configurations' reference
  // counts; the masks are freed after it and the allocator is let go last.
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    while (m_info[port].ctrlEventConfigStack.m_top != 0) PopConfiguration(port);
    m_info[port].eventMask.Release();
    for (Bitmask& mask : m_info[port].lastFrameEventMaskStack.m_arr) mask.Release();
  }
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void ControllerManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick) || msg.IsMsg(PXD::iMsgPausedTick)) Tick();
}

void ControllerManager::Tick() {
  auto* input = Framework::InputDeviceManager::GetSingletonPtr();
  for (std::uint32_t port = 0; port < kNumPorts; ++port)
    UpdatePort(port, input != nullptr ? input->GetControllerInfo(port) : nullptr, Time::g_simFrameTimeMSec);
}

void ControllerManager::ResetHistory(ControllerManagerInfo& info) {
  for (ControllerManagerRecord& r : info.arrayOfRecords) r = ControllerManagerRecord{};
  info.lastRecordToUse = 0;
}

void ControllerManager::ResetSticks(std::uint32_t port) {
  for (int s = 0; s < 2; ++s) {
    m_StickMag[port][s] = 0.0f;
    m_StickHeading[port][s] = 0.0f;
    m_RemappedStickMag[port][s] = 0.0f;
    m_RemappedStickHeading[port][s] = 0.0f;
  }
}

void ControllerManager::UpdatePort(std::uint32_t port, const Framework::Controller_Info* record,
                                   std::uint32_t frameMs) {
  if (port >= kNumPorts) return;
  ControllerManagerInfo& info = m_info[port];
  // A port with no configuration or switched off forgets its input, so when it starts again no
  // pattern can be completed by old records.
  if (info.ctrlEventConfigStack.m_top == 0 || info.controllerEnabled == 0) {
    ResetSticks(port);
    ResetHistory(info);
    return;
  }
  const Framework::Controller_PositionInfo zero{0.0f, 0.0f};
  const Framework::Controller_PositionInfo sticks[2] = {record != nullptr ? record->leftStick : zero,
                                                        record != nullptr ? record->rightStick : zero};
  for (int s = 0; s < 2; ++s) {
    float x = sticks[s].X;
    float y = sticks[s].Y;
    float len = Length(x, y);
    m_StickMag[port][s] = len > 1.0f ? 1.0f : len;
    // Radians, zero along negative y: a stick at (0, -1) gives 0 and one at (1, 0) gives minus pi
    // / 2.
    m_StickHeading[port][s] = std::atan2(-x, -y);
    MapStickDir(x, y, m_tuneVars.fCtrlRemapSlope, m_tuneVars.fCtrlRemapExp);
    m_RemappedStickMag[port][s] = Length(x, y);
    m_RemappedStickHeading[port][s] = std::atan2(-x, -y);
  }
  m_bLostControllerReported = 0;

  ProcessOneStick(info.sd[0], sticks[0].X, sticks[0].Y);
  ProcessOneStick(info.sd[1], sticks[1].X, sticks[1].Y);
  ControllerManagerRecord::PadInput input{};
  input.stickDirMin[0] = info.sd[0].dirMin;
  input.stickDirMin[1] = info.sd[1].dirMin;
  input.stickDirMax[0] = info.sd[0].dirMax;
  input.stickDirMax[1] = info.sd[1].dirMax;
  // Masked buttons are taken out, 0x3000 with 0x1000 masked leaving 0x2000. A missing or disabled
  // controller counts as no buttons held.
  if (record != nullptr && record->controllerEnabled)
    input.buttonMask = static_cast<std::uint16_t>(record->digitalButtons & ~record->maskedDigitalButtons);
  ControllerManagerRecord& newest = info.arrayOfRecords[info.lastRecordToUse];
  // An unchanged input just lengthens its record. A change starts a new one over the oldest, so
  // the ring spans the last kHistory input states rather than a fixed time.
  if (newest.padInput == input) {
    newest.numberMs += frameMs;
  } else {
    info.lastRecordToUse = (info.lastRecordToUse + 1) % kHistory;
    info.arrayOfRecords[info.lastRecordToUse] = ControllerManagerRecord{input, frameMs};
  }
  MatchAllEvents(info, false);
}

void ControllerManager::ProcessOneStick(ControllerManagerStickData& sd, float x, float y) const {
  // The dead zone comes off before the clamp because rescaling pushes a raw length above 1 further
  // out.
  MapToLiveZone(x, y, m_tuneVars.iPadDeadZoneRange);
  float len = Length(x, y);
  if (len > 1.0f) {
    x /= len;
    y /= len;
    len = 1.0f;
  }
  sd.x = x;
  sd.y = y;
  sd.length = len;

  float angle;
  if (len <= FLT_MIN) {
    angle = 0.0f;
  } else if (std::fabs(y) < FLT_MIN) {
    angle = x > 0.0f ? 90.0f : 270.0f;
  } else {
    // Degrees clockwise from negative y: (1, 0) is 90, (0, 1) is 180.
    angle = std::atan2(x, -y) * kRadToDeg;
    if (angle < 0.0f) angle += 360.0f;
  }
  sd.angle = angle;

  std::uint8_t code = 0;
  if (len > 0.0f) {
    // h and g are half the widths of an axis sector and a diagonal sector and add up to 45. With
    // fPadMajorAxes at 50 they are 25 and 20: code 1 covers 335 to 25 through zero, code 2 runs
    // from 25 to 65 and code 3 follows. Testing downward from 360 lets each later branch check
    // just its lower bound.
    const float h = m_tuneVars.fPadMajorAxes / 2.0f;
    const float g = (90.0f - m_tuneVars.fPadMajorAxes) / 2.0f;
    if (angle > 360.0f - h || angle < h) {
      code = 1;
    } else if (angle > 315.0f - g) {
      code = 8;
    } else if (angle > 270.0f - h) {
      code = 7;
    } else if (angle > 225.0f - g) {
      code = 6;
    } else if (angle > 180.0f - h) {
      code = 5;
    } else if (angle > 135.0f - g) {
      code = 4;
    } else if (angle > 90.0f - h) {
      code = 3;
    } else {
      code = 2;
    }
    // The strong codes 9 to 16 repeat the weak directions in the same order, so 3 becomes 11.
    if (len >= m_tuneVars.fMinLengthPrimeDirection) code = static_cast<std::uint8_t>(code + 8);
  }

  // A new direction must hold before it is accepted. With a setting of 2, the frame of the change
  // sets the counter to 2, the next two frames bring it to 0, and the code is accepted on the
  // third; a setting of 0 accepts it at once.
  if (code == sd.lastFrameDir) {
    if (sd.validDirTicks > 0) --sd.validDirTicks;
    if (sd.validDirTicks > 126) sd.validDirTicks = 126;
  } else {
    const int ticks = sd.ignoreMinorVariants != 0 ? m_tuneVars.iMinTicksAcceptDirCharged
                                                  : m_tuneVars.iMinTicksAcceptDirQuick;
    sd.validDirTicks = static_cast<std::int8_t>(ticks < 0 ? 0 : (ticks > 126 ? 126 : ticks));
  }
  // Until then dirMin keeps the last accepted code, so a direction merely swept through does not
  // break up the history.
  if (sd.validDirTicks == 0) sd.dirMin = code;
  sd.lastFrameDir = code;
  sd.dirMax = DIR_ANYTHING;
}

void ControllerManager::MatchAllEvents(ControllerManagerInfo& info, bool fromPop) {
  const std::uint32_t top = info.ctrlEventConfigStack.m_top;
  if (top == 0) return;
  const ControllerEventConfig* config = info.ctrlEventConfigStack.m_arr[top - 1];
  LastFrameEventMaskStack& last = info.lastFrameEventMaskStack;
  // Must run before the mask is cleared: it saves the previous result for IsEventJustTriggered. A
  // pop skips it, since the level coming back still holds its own saved mask.
  if (!fromPop && last.m_top != 0) last.m_arr[last.m_top - 1].Set(&info.eventMask);
  info.eventMask.ClearAll();
  for (std::uint32_t i = 0; i < config->GetNumEvents(); ++i)
    if (MatchEvent(info, config->GetEvent(i))) info.eventMask.Set(i);
}

bool ControllerManager::MatchEvent(const ControllerManagerInfo& info,
                                   const ControllerEventConfig::CtrlEventDesc& desc) const {
  const int length = desc.sequenceLength;
  std::int8_t memo[kHistory][ControllerEventConfig::kMaxSequence];
  std::memset(memo, -1, sizeof memo);
  // Matching runs backwards, from the last pattern of the sequence at the newest record toward the
  // first pattern in older records.
  const bool pad = length >= 1 && length <= ControllerEventConfig::kMaxSequence &&
                   MatchPattern(info, desc, static_cast<int>(info.lastRecordToUse), length - 1, 0, memo);
  // One question to the gesture side per description and frame.
  const std::uint32_t hash = desc.eventHashID.get();
  const bool gesture = m_GestureCB != nullptr && hash != ControllerEventConfig::kNoGestureHash && m_GestureCB(hash);
  return pad || gesture;
}

bool ControllerManager::MatchPattern(const ControllerManagerInfo& info,
                                     const ControllerEventConfig::CtrlEventDesc& desc, int recordIdx, int patternIdx,
                                     std::uint32_t acc, std::int8_t (*memo)[ControllerEventConfig::kMaxSequence]) const {
  // Walks that restart with acc 0 at one record and pattern give one answer,
  // kept so that the three-way retries stay proportional to the history.
  const bool fresh = acc == 0;
  if (fresh && memo[recordIdx][patternIdx] >= 0) return memo[recordIdx][patternIdx] != 0;
  const int entryRecord = recordIdx;
  const int newest = static_cast<int>(info.lastRecordToUse);
  bool result = false;
  // The pattern stays fixed here while the walk steps to older records, adding up their time until
  // it fits the pattern's duration; a record whose input does not fit ends the walk.
  while (true) {
    const ControllerEventConfig::PadPattern& p = desc.sequence[patternIdx];
    const ControllerManagerRecord& r = info.arrayOfRecords[recordIdx];
    const int maxMs = p.maxDurationInMs.get();
    if (maxMs == 0) break;
    bool sticks = true;
    for (int s = 0; s < 2; ++s)
      if (!StickFits(p.sticksMin[s], p.sticksMax[s], r.padInput.stickDirMin[s])) sticks = false;
    if (!sticks) break;
    // Discarded buttons are ignored and the others must be exactly as required: held 0x1100 with
    // 0x0100 discarded meets a required 0x1000, but fails without the discard.
    if ((r.padInput.buttonMask & ~p.buttonDiscarded.get()) != p.buttonRequired.get()) break;
    acc += r.numberMs;
    const int prev = (recordIdx + static_cast<int>(kHistory) - 1) % static_cast<int>(kHistory);
    // Several records can share one hold: 40 ms and 80 ms together reach a minimum of 100, at 120.
    // Widening to 64 bits keeps a negative minimum from being compared as unsigned.
    const bool inWindow = static_cast<std::int64_t>(acc) >= p.minDurationInMs.get() &&
                          (maxMs < 0 || static_cast<std::int64_t>(acc) <= maxMs);
    if (inWindow) {
      if (patternIdx == 0) {
        result = true;
      } else if (prev != newest) {
        // The earlier pattern may end in the next older record, this pattern may be met again
        // starting from that record, or the same record may serve both patterns. Each call moves
        // to an older record or an earlier pattern, so the recursion ends.
        result = MatchPattern(info, desc, prev, patternIdx - 1, 0, memo) ||
                 MatchPattern(info, desc, prev, patternIdx, 0, memo) ||
                 MatchPattern(info, desc, recordIdx, patternIdx - 1, 0, memo);
      }
      break;
    }
    if (prev == newest) break;
    recordIdx = prev;
  }
  if (fresh) memo[entryRecord][patternIdx] = result ? 1 : 0;
  return result;
}

// --- configurations ---

bool ControllerManager::AddConfigResource(ControllerEventConfig* config) {
  if (config == nullptr) return false;
  if (GetConfig(config->m_ConfigNameHash.get()) != nullptr) {
    // One configuration a name: the first one loaded keeps it.
    ReportChannel().Print("ControllerManager: configuration \"%s\" not added; one of that name is already kept\n",
                          config->m_ConfigName);
    return false;
  }
  if (m_numConfigs == kMaxConfigs) {
    ReportChannel().Print("ControllerManager: configuration \"%s\" refused; all %u places are taken\n",
                          config->m_ConfigName, kMaxConfigs);
    return false;
  }
  // Just the pointer is kept; the image belongs to its resource and must be removed from here
  // before it goes.
  m_configs[m_numConfigs++] = config;
  return true;
}

bool ControllerManager::RemoveConfigResource(ControllerEventConfig* config) {
  for (std::uint32_t i = 0; i < m_numConfigs; ++i) {
    if (m_configs[i] != config) continue;
    // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves C, B.
    m_configs[i] = m_configs[--m_numConfigs];
    m_configs[m_numConfigs] = nullptr;
    return true;
  }
  return false;
}

void ControllerManager::ForgetConfiguration(const ControllerEventConfig* config) {
  for (std::uint32_t port = 0; port < kNumPorts; ++port) {
    auto& stack = m_info[port].ctrlEventConfigStack;
    for (std::uint32_t level = 0; level < stack.m_top; ++level) {
      // The lowest level holding the configuration decides, and whatever was pushed above it is
      // popped too. Levels below were already checked, so the scan can stop there.
      if (stack.m_arr[level] != config) continue;
      while (stack.m_top > level) PopConfiguration(port);
      break;
    }
  }
}

ControllerEventConfig* ControllerManager::GetConfig(std::uint32_t nameHash) const {
  for (std::uint32_t i = 0; i < m_numConfigs; ++i)
    if (m_configs[i]->m_ConfigNameHash.get() == nameHash) return m_configs[i];
  return nullptr;
}

const char* ControllerManager::GetConfigNameFromPXDGUID(const Common::guid128_t* id) const {
  const PXD::CResource* resource = PXD::CResourceManager::FindResourceById(id);
  if (resource == nullptr || resource->GetTypeID() != kCecTypeId) return nullptr;
  for (std::uint32_t i = 0; i < m_numConfigs; ++i)
    if (m_configs[i] == resource->m_pResData) return m_configs[i]->m_ConfigName;
  // A configuration left out because its name was taken goes by the one
  // kept under that name.
  const auto* config = static_cast<const ControllerEventConfig*>(resource->m_pResData);
  if (config != nullptr && GetConfig(config->m_ConfigNameHash.get()) != nullptr) return config->m_ConfigName;
  return nullptr;
}

bool ControllerManager::PushConfiguration(std::uint32_t port, const char* name, bool keepLastFrame) {
  if (name == nullptr || port >= kNumPorts) return false;
  ControllerEventConfig* config = GetConfig(Common::HashString_SDBM(name));
  if (config == nullptr) return false;
  ControllerManagerInfo& info = m_info[port];
  LastFrameEventMaskStack& last = info.lastFrameEventMaskStack;
  if (info.ctrlEventConfigStack.m_top == kStackDepth) {
    ReportChannel().Print("ControllerManager: push of \"%s\" refused; port %u holds %u configurations\n", name, port,
                          kStackDepth);
    return false;
  }
  // Masks are sized for the configuration, whatever the construction size.
  const std::uint32_t events = config->GetNumEvents();
  const std::uint32_t bits = events > m_eventsPerConfig ? events : m_eventsPerConfig;
  // eventMask is shared by all levels of the port while each level has its own last-frame mask.
  // Init also zeroes them, so nothing left in a reused slot counts as seen last frame. The stack
  // and the reference count change once both calls have succeeded.
  if (!info.eventMask.Init(m_pAllocator, bits) || !last.m_arr[last.m_top].Init(m_pAllocator, bits)) {
    ReportChannel().Print("ControllerManager: no memory for the masks of \"%s\"\n", name);
    return false;
  }
  ++config->m_ReferenceCount;
  // Input made under the configuration below must not complete a sequence of the new one.
  ResetHistory(info);
  info.sd[0].ignoreMinorVariants = 0;
  info.sd[1].ignoreMinorVariants = 0;
  info.ctrlEventConfigStack.m_arr[info.ctrlEventConfigStack.m_top++] = config;
  info.eventMask.ClearAll();
  // The bit belongs to the level being covered, not the new one: with one level in use it is bit
  // 0. PopConfiguration reads it when that level comes back.
  if (keepLastFrame && last.m_top != 0) last.m_persistFlag |= 1u << (last.m_top - 1);
  ++last.m_top;
  return true;
}

bool ControllerManager::PopConfiguration(std::uint32_t port) {
  if (port >= kNumPorts) return false;
  ControllerManagerInfo& info = m_info[port];
  if (info.ctrlEventConfigStack.m_top == 0) return false;
  ControllerEventConfig*& top = info.ctrlEventConfigStack.m_arr[--info.ctrlEventConfigStack.m_top];
  --top->m_ReferenceCount;
  top = nullptr;
  LastFrameEventMaskStack& last = info.lastFrameEventMaskStack;
  if (last.m_top != 0) --last.m_top;
  if (last.m_top != 0) {
    const std::uint32_t level = last.m_top - 1;
    // Both stacks are pushed and popped together, so a level left in one means a configuration
    // left in the other.
    const ControllerEventConfig* restored = info.ctrlEventConfigStack.m_arr[info.ctrlEventConfigStack.m_top - 1];
    // With the flag set, the level resumes at once: events are matched against the current history
    // and compared with the mask saved before the push, so one held throughout is not reported as
    // just triggered.
    if ((last.m_persistFlag & (1u << level)) != 0) {
      last.m_persistFlag &= ~(1u << level);
      const std::uint32_t events = restored->GetNumEvents();
      info.eventMask.Init(m_pAllocator, events > m_eventsPerConfig ? events : m_eventsPerConfig);
      MatchAllEvents(info, true);
      return false;
    }
    last.m_arr[level].ClearAll();
  }
  ResetHistory(info);
  info.eventMask.ClearAll();
  return false;
}

// --- queries ---

template <typename Test>
bool ControllerManager::ForPorts(std::uint32_t port, Test test) const {
  // A real port is tested alone. The three special values count the ports that pass, kTwoPorts
  // needing exactly two; any other value gives false.
  if (port < kNumPorts) return test(port);
  if (port != kAllPorts && port != kAnyPort && port != kTwoPorts) return false;
  std::uint32_t count = 0;
  for (std::uint32_t p = 0; p < kNumPorts; ++p)
    if (test(p)) ++count;
  if (port == kAllPorts) return count == kNumPorts;
  if (port == kAnyPort) return count >= 1;
  return count == 2;
}

bool ControllerManager::PortEventTest(std::uint32_t port, std::uint32_t hash, bool justTriggered) const {
  const ControllerManagerInfo& info = m_info[port];
  const std::uint32_t top = info.ctrlEventConfigStack.m_top;
  if (top == 0) return false;
  const ControllerEventConfig* config = info.ctrlEventConfigStack.m_arr[top - 1];
  const int first = config->FindFirstEvent(hash);
  if (first < 0) return false;
  const LastFrameEventMaskStack& last = info.lastFrameEventMaskStack;
  const Bitmask* previous = last.m_top != 0 ? &last.m_arr[last.m_top - 1] : nullptr;
  // Descriptions are sorted by hash, so those sharing one stand side by side and any of them can
  // answer. Newness is judged per description: if the first was set last frame and the second is
  // set just now, the event counts as just triggered.
  for (auto i = static_cast<std::uint32_t>(first); i < config->GetNumEvents() && config->GetEvent(i).eventHashID.get() == hash;
       ++i) {
    if (!info.eventMask.IsSet(i)) continue;
    if (!justTriggered || previous == nullptr || !previous->IsSet(i)) return true;
  }
  return false;
}

bool ControllerManager::IsEventHappening(std::uint32_t port, std::uint32_t hash) const {
  return ForPorts(port, [&](std::uint32_t p) { return PortEventTest(p, hash, false); });
}

bool ControllerManager::IsEventJustTriggered(std::uint32_t port, std::uint32_t hash) const {
  return ForPorts(port, [&](std::uint32_t p) { return PortEventTest(p, hash, true); });
}

namespace {
bool CheckButton(std::uint32_t port, std::uint32_t type, int mode) {
  auto* input = Framework::InputDeviceManager::GetSingletonPtr();
  // type indexes gButtonMap, so its range is checked first. The mode is 1 for held, 2 for pressed
  // and 3 for released, as the callers below pass it.
  if (input == nullptr || type >= ControllerManager::BUTTON_TYPE_COUNT) return false;
  return input->CheckButtonsANY(port, gButtonMap[type], mode);
}
}  // namespace

bool ControllerManager::IsButtonPressed(std::uint32_t port, eButtonType type) const { return CheckButton(port, type, 2); }
bool ControllerManager::IsButtonHeld(std::uint32_t port, eButtonType type) const { return CheckButton(port, type, 1); }
bool ControllerManager::IsButtonReleased(std::uint32_t port, eButtonType type) const {
  return CheckButton(port, type, 3);
}

bool ControllerManager::IsStickPressed(std::uint32_t port, eStickIndex stick) const {
  return port < kNumPorts && stick < 2 && m_StickMag[port][stick] > m_tuneVars.iPadDeadZoneRange;
}

bool ControllerManager::IsStickCentered(std::uint32_t port, eStickIndex stick) const {
  // Not the plain opposite of IsStickPressed: an invalid port or stick gives false from both.
  return port < kNumPorts && stick < 2 && !(m_StickMag[port][stick] > m_tuneVars.iPadDeadZoneRange);
}

float ControllerManager::GetStickMag(std::uint32_t port, eStickIndex stick, bool remapped) const {
  if (port >= kNumPorts || stick >= 2) return 0.0f;
  return remapped ? m_RemappedStickMag[port][stick] : m_StickMag[port][stick];
}

float ControllerManager::GetStickHeading(std::uint32_t port, eStickIndex stick, bool remapped) const {
  if (port >= kNumPorts || stick >= 2) return 0.0f;
  return remapped ? m_RemappedStickHeading[port][stick] : m_StickHeading[port][stick];
}

void ControllerManager::GetRawStickDir(std::uint32_t port, eStickIndex stick, float& x, float& y) const {
  auto* input = Framework::InputDeviceManager::GetSingletonPtr();
  const Framework::Controller_Info* record = input != nullptr ? input->GetControllerInfo(port) : nullptr;
  // x and y are left as they were, which is why GetStickDir zeroes them before the call.
  if (record == nullptr) return;
  const Framework::Controller_PositionInfo& p =
      stick == STICK_LEFT ? record->leftStick : (stick == STICK_POINTER ? record->directPointingDevice : record->rightStick);
  x = p.X;
  y = p.Y;
}

void ControllerManager::GetStickDir(std::uint32_t port, eStickIndex stick, float& x, float& y, bool liveZone, bool remap,
                                    float deadZone, float slope, float exponent) const {
  x = 0.0f;
  y = 0.0f;
  GetRawStickDir(port, stick, x, y);
  // Remapping comes before the dead zone, so the radius applies to the remapped length. An
  // argument of -1 selects the tuned value.
  if (remap)
    MapStickDir(x, y, slope == -1.0f ? m_tuneVars.fCtrlRemapSlope : slope,
                exponent == -1.0f ? m_tuneVars.fCtrlRemapExp : exponent);
  if (liveZone) MapToLiveZone(x, y, deadZone == -1.0f ? m_tuneVars.iPadDeadZoneRange : deadZone);
}

void ControllerManager::IgnoreMinorVariants(std::uint32_t port, int value) {
  if (port >= kNumPorts) return;
  m_info[port].sd[0].ignoreMinorVariants = value;
  m_info[port].sd[1].ignoreMinorVariants = value;
}

bool ControllerManager::IsControllerEnabled(std::uint32_t port) const {
  return ForPorts(port == kAllPorts ? kAllPorts : (port < kNumPorts ? port : 0xFF),
                  [this](std::uint32_t p) { return m_info[p].controllerEnabled != 0; });
}

void ControllerManager::SetControllerEnabled(std::uint32_t port, bool enabled) {
  if (port < kNumPorts) m_info[port].controllerEnabled = enabled ? 1 : 0;
}

std::uint16_t ControllerManager::GetButtonMask(std::uint32_t type) {
  return type < BUTTON_TYPE_COUNT ? gButtonMap[type] : 0;
}

ControllerManager::GestureCallback ControllerManager::SetGestureCallback(GestureCallback cb) {
  GestureCallback previous = m_GestureCB;
  m_GestureCB = cb;
  return previous;
}

void ControllerManager::MapStickDir(float& x, float& y, float slope, float exponent) {
  float len = Length(x, y);
  if (len > 1.0f) len = 1.0f;
  const float a = std::atan2(y, x);
  // Blends a straight line with a power curve and keeps the direction. Slope 0.5 and exponent 2
  // turn length 0.5 into 0.25 + 0.125 = 0.375, while full length stays 1.
  const float mapped = slope * len + (1.0f - slope) * std::pow(len, exponent);
  x = mapped * std::cos(a);
  y = mapped * std::sin(a);
}

void ControllerManager::MapToLiveZone(float& x, float& y, float radius) {
  const float len = Length(x, y);
  if (len < radius || len <= 0.0f) {
    x = 0.0f;
    y = 0.0f;
    return;
  }
  // Stretches what lies outside the dead zone back over the full range: length 0.6 with radius 0.2
  // becomes 0.4 / 0.8 = 0.5. The radius must stay below 1.
  const float scaled = (len - radius) / (1.0f - radius);
  x = x / len * scaled;
  y = y / len * scaled;
}

float ControllerManager::MapToSingleLiveZone(float v, float radius) {
  // A dead zone of -1 asks for the manager's own.
  if (radius < 0.0f) {
    const ControllerManager* manager = GetSingletonPtr();
    radius = manager != nullptr ? manager->m_tuneVars.iPadDeadZoneRange : ControllerTuneVars{}.iPadDeadZoneRange;
  }
  // The same stretch for one axis, with the sign kept: -0.6 with radius 0.2 becomes -0.4 / 0.8 =
  // -0.5.
  if (v < -radius) return (v + radius) / (1.0f - radius);
  if (v > radius) return (v - radius) / (1.0f - radius);
  return 0.0f;
}

// --- the resource handler ---

ControllerDataManager::ControllerDataManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  AddHandledResourceType("CEC", 0, 0);
}

ControllerDataManager::~ControllerDataManager() { RemoveHandledResourceType("CEC"); }

void* ControllerDataManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, 16}, 0);
  const char* error = nullptr;
  ControllerEventConfig* config = ControllerEventConfig::Bind(data, info.m_dataSize, &error);
  if (config == nullptr) {
    ReportChannel().Print("ControllerDataManager: \"CEC\" resource rejected: %s\n", error != nullptr ? error : "no data");
    info.ReleaseResourceData();
    return nullptr;
  }
  // The result is not checked: a configuration whose name is taken, or that finds no place, still
  // loads as a resource and is just not registered.
  if (auto* manager = ControllerManager::GetSingletonPtr()) manager->AddConfigResource(config);
  return config;
}

void ControllerDataManager::UnloadResource(CResourceUnloadInfo& info) {
  auto* config = static_cast<ControllerEventConfig*>(info.m_pData);
  auto* manager = ControllerManager::GetSingletonPtr();
  if (config == nullptr || manager == nullptr) return;
  // The image goes with its resource: a port still holding it pops down to
  // below it rather than keep a freed configuration on its stack.
  if (config->m_ReferenceCount != 0) {
    ReportChannel().Print("ControllerDataManager: configuration \"%s\" unloaded while pushed\n", config->m_ConfigName);
    // Must come before the image is freed, because popping writes the reference count inside it.
    manager->ForgetConfiguration(config);
  }
  // Matched by pointer, so unloading a duplicate leaves the kept configuration of the same name
  // registered.
  manager->RemoveConfigResource(config);
}

}  // namespace TULM::Modules
