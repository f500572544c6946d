#pragma once
// Cover nodes placed on props through their metamodels: a part that owns
// one node, configured from the part's values and entered into the grid
// while the part is active; and a state that shows or hides parts by the
// prop's valid-cover variable.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/cover/cover_hint_node.h"

namespace TULM::Framework {
struct MM_Object;
struct MM_State;
}  // namespace TULM::Framework

namespace TULM::Modules {

class CoverHintNodePart : public Framework::MetaModelInstance::Part {
 public:
  static constexpr std::uint32_t kClassId = 0xA4AB3300;  // "CoverHintNode"
  // The part's values by name hash.
  static constexpr std::uint32_t kCoverAngle = 0x307766D9;
  static constexpr std::uint32_t kCoverPitchAngle = 0x6BC2C7E8;
  static constexpr std::uint32_t kMinRange = 0xB02940B2;
  static constexpr std::uint32_t kMaxRange = 0x64749AC4;
  static constexpr std::uint32_t kCoverType = 0xB5C7028F;
  static constexpr std::uint32_t kExposeOffset = 0xDC9F9B5F;
  static constexpr std::uint32_t kXform = 0x979E89FC;  // "xform"

  CoverHintNodePart(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);
  ~CoverHintNodePart() override;
  static void* Create(const Framework::MM_Object& object, Framework::MetaModelInstance& instance);

  void Activate() override;
  void Deactivate() override;

  CoverHintNode* m_pCoverHintNode = nullptr;
};

class CoverNodeState : public Framework::NS_MetaModel::State {
 public:
  static constexpr std::uint32_t CLASS_ID() { return 0x0EB3EC18; }
  static constexpr std::uint32_t kValidCover = 0xB284D27B;  // "ValidCover"
  static Framework::NS_MetaModel::State* Factory(const Framework::MM_State& state,
                                                 Framework::MetaModelInstance& instance);
  using Framework::NS_MetaModel::State::State;

  bool RequiresUpdates() const override { return true; }
  bool AcceptsStateVariables() const override { return true; }
  void SetVariable(std::uint32_t nameHash, std::uint8_t value) override;
  void Update(ZwCamera* camera) override;
  void Show() {}

  // Shows a part whose "ValidCover" value shares bit 0 with the state's,
  // hides one that does not, leaves parts without the value alone.
  struct PartUpdate : Framework::MetaModelInstance::Part::Task {
    explicit PartUpdate(bool valid) : m_bValidCover(valid) {}
    void Execute(Framework::MetaModelInstance::Part& part) override;
    bool m_bValidCover;
  };

  bool m_bValidCover = false;
};
static_assert(CoverNodeState::CLASS_ID() == Common::HashString_SDBM("CoverNodeState"));
static_assert(CoverNodeState::kValidCover == Common::HashString_SDBM("ValidCover"));
static_assert(CoverHintNodePart::kClassId == Common::HashString_SDBM("CoverHintNode"));

}  // namespace TULM::Modules
