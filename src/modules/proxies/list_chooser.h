#pragma once
// List choosers: placed lists of spawn ids with a rule that picks one entry
// from a family and a business. An entry may be another chooser, which then
// decides in turn.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "modules/sentient/sentient.h"
#include "modules/traffic/entity_list.h"

namespace TULM::Modules {

struct ListChoiceInfo {
  FamilyType m_Family = FAMILY_TYPE_NONE;
  Common::guid32_t m_GuidBuilding{0};
};

class GenericListChooser : public EntityList {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("GenericListChooser");
  // How many choosers a chain may pass through before it is refused.
  static constexpr int kMaxChainDepth = 8;

  explicit GenericListChooser(const PXD::CAttributePacket& packet) : EntityList(packet) {}
  ~GenericListChooser() override = default;

  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // This chooser's entry, followed down the chain.
  virtual const Common::guid128_t* ChooseEntry(const ListChoiceInfo* pInfo) const;
  // The rule: this list's own entry.
  virtual const Common::guid128_t* SelectListEntry(const ListChoiceInfo*) const { return nullptr; }

  static bool IsAListChooserClass(std::uint32_t classId);
  // The spawn id a chain starting at the id leads to: the id itself when it
  // names no chooser; null when a list has no such entry or the chain is
  // longer than kMaxChainDepth.
  static const Common::guid128_t* ChooseEntry(const ListChoiceInfo* pInfo, const Common::guid128_t* pStartingListGUID,
                                              unsigned int stream);

 protected:
  // Reads the framework base's attributes and the section of the class id,
  // each command's id at the index the command id and offset give.
  void ReadEntries(const PXD::CAttributePacket& packet, std::uint32_t sectionId, int offset);

 private:
  static inline int s_depth = 0;
};

// Picks by the asked family (command c fills index c + 1).
class FamilyListChooser : public GenericListChooser {
 public:
  static constexpr std::uint32_t kClassId = 0x7DAD8979;  // "FamilyListChooser"
  static constexpr int kSize = 11;
  explicit FamilyListChooser(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  const Common::guid128_t* SelectListEntry(const ListChoiceInfo* pInfo) const override;
};

// Picks by the strength opposition level of the asked family.
class FamilystrengthListChooser : public GenericListChooser {
 public:
  static constexpr std::uint32_t kClassId = 0x09CF9B98;  // "FamilystrengthListChooser"
  static constexpr int kSize = 5;
  explicit FamilystrengthListChooser(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  const Common::guid128_t* SelectListEntry(const ListChoiceInfo* pInfo) const override;
};

// Picks by the vendetta opposition level of the asked family.
class VendettaListChooser : public GenericListChooser {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("VendettaListChooser");
  static constexpr int kSize = 5;
  explicit VendettaListChooser(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  const Common::guid128_t* SelectListEntry(const ListChoiceInfo* pInfo) const override;
};

// Picks by the local player's rank.
class PlayerRankListChooser : public GenericListChooser {
 public:
  static constexpr std::uint32_t kClassId = 0x602B23F0;  // "PlayerRankListChooser"
  static constexpr int kSize = 6;
  // The character property that holds the rank.
  static constexpr int kRankProperty = 1;
  explicit PlayerRankListChooser(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  const Common::guid128_t* SelectListEntry(const ListChoiceInfo* pInfo) const override;
};

// Picks by the difficulty of the asked business.
class VenueListChooser : public GenericListChooser {
 public:
  static constexpr std::uint32_t kClassId = 0x6CF47A0E;  // "VenueListChooser"
  static constexpr int kSize = 5;
  explicit VenueListChooser(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  const Common::guid128_t* SelectListEntry(const ListChoiceInfo* pInfo) const override;
};

}  // namespace TULM::Modules
