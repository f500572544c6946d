#pragma once
// The names the HUD shows for NPCs: a first and a last name from the
// language tables' name lists, chosen by family and gender. Each list is
// walked in turn from a random start, so successive NPCs get different
// names; every name drawn advances its list, whoever asked.
#include <cstdint>

#include "foundation/singleton.h"

class String;

namespace TULM::Modules {

enum FamilyType : std::int32_t;

class NameGenerator : public Singleton<NameGenerator> {
 public:
  enum NamePart : std::int32_t {
    IRISH_MALE = 0,
    IRISH_FEMALE = 1,
    IRISH_LAST = 2,
    ITALIAN_MALE = 3,
    ITALIAN_FEMALE = 4,
    ITALIAN_LAST = 5,
    NUM_NAME_COMPONENTS = 6,
  };
  // Entries in each list; an entry's text key is the list's prefix followed
  // by its number, 1 to the count, in decimal.
  static constexpr std::uint8_t s_auPartNums[NUM_NAME_COMPONENTS] = {80, 80, 50, 80, 80, 50};
  static constexpr const char* s_apPrefixes[NUM_NAME_COMPONENTS] = {
      "lw_irish_firstname_m_", "lw_irish_firstname_f_", "lw_irish_lastname_mf_",
      "lw_ital_firstname_m_",  "lw_ital_firstname_f_",  "lw_ital_lastname_mf_"};

  // Picks each list's starting position at random.
  NameGenerator();
  ~NameGenerator() override = default;

  // out = first name, a blank, last name.
  void GetName(FamilyType family, bool bFemale, String& out);
  // The crime families take Italian names, the law Irish ones; anyone else
  // draws one of the two.
  void ChooseParts(FamilyType family, bool bFemale, NamePart& first, NamePart& last) const;
  // The next entry of the list, localised; empty for a part outside the
  // lists or a text the language lacks.
  void GetPart(NamePart part, String& out);
  // Returns index and advances it, wrapping to 0 at count; a count of 0
  // leaves it at 0.
  static std::uint8_t IndexPlusPlus(std::uint8_t& index, std::uint8_t count);

  std::uint8_t m_auIndices[NUM_NAME_COMPONENTS] = {};
};

}  // namespace TULM::Modules
