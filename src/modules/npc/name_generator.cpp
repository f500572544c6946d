/*
 * Builds a display name by choosing a first-name and a last-name list, taking the next entry of
 * each and joining the localised texts. GetName asks ChooseParts for the lists, then GetPart for
 * each text.
 */
#include "modules/npc/name_generator.h"

#include <cstdio>

#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/rand_float.h"
#include "foundation/string.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

NameGenerator::NameGenerator() {
  // The cast truncates: for 80 entries a draw of 0.5 gives 79 * 0.5 = 39.5, so index 39.
  for (int i = 0; i < NUM_NAME_COMPONENTS; ++i)
    m_auIndices[i] = static_cast<std::uint8_t>(static_cast<float>(s_auPartNums[i] - 1) * RandFloat());
}

void NameGenerator::ChooseParts(FamilyType family, bool bFemale, NamePart& first, NamePart& last) const {
  bool irish;
  // A range test: it relies on the order of the FamilyType values.
  if (family >= FAMILY_TYPE_VANTORRE && family <= FAMILY_TYPE_RUBECCA)
    irish = false;
  else if (family == FAMILY_TYPE_LAW)
    irish = true;
  else
    irish = RandFloat() >= 0.5f;
  if (irish) {
    first = bFemale ? IRISH_FEMALE : IRISH_MALE;
    last = IRISH_LAST;
  } else {
    first = bFemale ? ITALIAN_FEMALE : ITALIAN_MALE;
    last = ITALIAN_LAST;
  }
}

std::uint8_t NameGenerator::IndexPlusPlus(std::uint8_t& index, std::uint8_t count) {
  if (count == 0) {
    index = 0;
    return 0;
  }
  const std::uint8_t old = index;
  // The sum is an int, so it cannot wrap before the test: 79 of 80 returns 79 and stores 0.
  index = static_cast<std::uint8_t>(index + 1 >= count ? 0 : index + 1);
  return old;
}

void NameGenerator::GetPart(NamePart part, String& out) {
  out.clear();
  if (part < 0 || part >= NUM_NAME_COMPONENTS || s_auPartNums[part] == 0) return;
  // Positions count from 0 but keys from 1: position 0 of IRISH_MALE reads
  // "lw_irish_firstname_m_1".
  const unsigned n = IndexPlusPlus(m_auIndices[part], s_auPartNums[part]) + 1u;
  char key[40];
  std::snprintf(key, sizeof key, "%s%u", s_apPrefixes[part], n);
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->GetLocalizedText(Common::HashString_SDBM(key), out);
}

void NameGenerator::GetName(FamilyType family, bool bFemale, String& out) {
  NamePart first = IRISH_MALE, last = IRISH_LAST;
  ChooseParts(family, bFemale, first, last);
  String firstName, lastName;
  GetPart(first, firstName);
  GetPart(last, lastName);
  out = firstName;
  out.append(" ");
  out.append(lastName);
}

}  // namespace TULM::Modules
