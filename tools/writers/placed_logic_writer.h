#pragma once
// Compact attribute packets of the placed logic classes (triggers, gates,
// relays, the multi manager and the visual-logic behaviours), one function
// per class from a description of its settings. Every command of a class's
// section is written, so what a description leaves alone gets the class's
// initial value rather than zero; message names left empty link nothing.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

using TULM::Common::guid128_t;

struct TriggerDesc {
  guid128_t id{TULM::Common::kClear};
  // Placement: scale along and position of the axes (no rotation); none
  // written when `placed` is false (the trigger then builds no volume).
  bool placed = true;
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float position[3] = {0.0f, 0.0f, 0.0f};
  std::string toggle, activate, deactivate;
  std::uint32_t primitive = 0;  // 0 box, 1 sphere
  std::string target;
  float delay = 0.0f;
  std::int32_t count = -1;
  std::string reverseTarget;
  std::uint32_t options = 0;
  bool fireOnExit = false;
  float wait = 0.0f;
  float speed = 0.0f;
};
// The packet creates `className` (a class derived from the trigger base).
std::vector<std::uint8_t> TriggerPacket(const TriggerDesc& d, const std::string& className = "TriggerBase");

struct TriggerAutoDesc {
  guid128_t id{TULM::Common::kClear};
  std::string target;
  float delay = 0.0f;
  std::uint32_t options = 0;
};
std::vector<std::uint8_t> TriggerAutoPacket(const TriggerAutoDesc& d);

struct TriggerRandomDesc {
  struct Output {
    float weight = 0.0f;
    std::string target;
    float delay = 0.0f;
  };
  guid128_t id{TULM::Common::kClear};
  std::string input;
  std::vector<Output> outputs;  // up to 8
};
std::vector<std::uint8_t> TriggerRandomPacket(const TriggerRandomDesc& d);

struct GateDesc {
  guid128_t id{TULM::Common::kClear};
  std::array<std::string, 4> inputs;
  std::string output;
  float delay = 0.0f;
  std::string reset;
  float ignoreTime = 0.0f;  // or-gate only
};
std::vector<std::uint8_t> AndEventGatePacket(const GateDesc& d);
std::vector<std::uint8_t> OrEventGatePacket(const GateDesc& d);

struct MessageRelayDesc {
  guid128_t id{TULM::Common::kClear};
  std::uint8_t flags = 0;  // 0x01 inactive handlers too, 0x02 reply to sender
  std::string input, output, group;
  guid128_t target{TULM::Common::kClear};
  guid128_t dataEntity{TULM::Common::kClear};
};
std::vector<std::uint8_t> MessageRelayPacket(const MessageRelayDesc& d);

struct MultiManagerDesc {
  struct Output {
    std::string target;
    float delay = 0.0f;
  };
  guid128_t id{TULM::Common::kClear};
  std::string input;
  std::int32_t responses = -1;
  std::uint32_t flags = 0;  // 0x01 sequential, 0x02 persistent, 0x04 survive a clear
  std::vector<Output> outputs;  // up to 8
};
std::vector<std::uint8_t> MultiManagerPacket(const MultiManagerDesc& d);

struct VariableOperatorDesc {
  guid128_t id{TULM::Common::kClear};
  std::string input, variable;
  std::int32_t op = 0;  // 0 add, 1 subtract, 2 set, 3 toggle
  std::int32_t operand = 1;
};
std::vector<std::uint8_t> VariableOperatorPacket(const VariableOperatorDesc& d);

struct VariableWatcherDesc {
  guid128_t id{TULM::Common::kClear};
  std::string activate, deactivate, target;
  float delay = 0.0f;
  std::string variable;
  std::uint32_t condition = 4;  // 1 less, 2 equal, 4 greater, combined
  std::int32_t threshold = 0;
  std::uint32_t options = 0;  // 0x01 armed at post-spawn
};
std::vector<std::uint8_t> VariableWatcherPacket(const VariableWatcherDesc& d);

struct VariableSwitchDesc {
  struct Output {
    std::int32_t value = 0;
    std::string target;
    float delay = 0.0f;
  };
  guid128_t id{TULM::Common::kClear};
  std::string input, variable, defaultTarget;
  float defaultDelay = 0.0f;
  std::vector<Output> outputs;  // up to 8; the others keep cases 1 to 8
};
std::vector<std::uint8_t> VariableSwitchPacket(const VariableSwitchDesc& d);

struct VariableCombinerDesc {
  guid128_t id{TULM::Common::kClear};
  std::string input, target;
  float delay = 0.0f;
  std::int32_t condition = 0;  // 0 all, 1 any
  std::vector<std::string> variables;  // up to 8
};
std::vector<std::uint8_t> VariableCombinerPacket(const VariableCombinerDesc& d);

struct MultiRemoveTargetDesc {
  guid128_t id{TULM::Common::kClear};
  std::string input;
  std::vector<guid128_t> targets;  // up to 8
  std::uint32_t options = 0;  // 0x01 recorded for saved games
};
std::vector<std::uint8_t> MultiRemoveTargetPacket(const MultiRemoveTargetDesc& d);

}  // namespace quillmoor::writers
