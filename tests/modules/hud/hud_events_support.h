/*
 * Builds the fixture the HUD tests run in: an element tree, a small string table, and the managers
 * the HUD reads and reports to. EventsTree and EventTexts supply the data; EventsWorld loads both
 * on top of its base class, which provides the HUD itself. A test then calls the HUD or a manager,
 * lets Tick carry the queued work forward, and reads the outcome from the elements or from the
 * audio recording. The clocks, the element lookups and the recording are static, so the helpers
 * reach them without going through the fixture's members.
 */
#pragma once
// A HUD world for the numeric events, the fanfare queue and the mob-war
// display: the controller's tree with their elements, a string table, the
// score keeper, family and neighbourhood managers, both queues, and the
// audio recording to read the HUD sounds that played.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_recording.h"
#include "foundation/locale/locale_manager.h"
#include "framework/modules/hud/hud_model_element.h"
#include "hud_test_support.h"
#include "modules/families/family_manager.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/scoring/score_keeper.h"
#include "writers/string_table_writer.h"

#include "../../framework/modules/malloc_allocator.h"
#include "../../support/score_document_image.h"

namespace hudtest {

// The one name is used for both the element and its effect, so Effect and Requested find the
// element by the string passed here.
inline W::HudElementDesc Vfx(const std::string& name) {
  W::HudElementDesc e;
  e.kind = 2049;
  e.name = name;
  e.vfxName = name;
  return e;
}

// EventsTree turns each name into a sound element. The names carry no extension because Played
// adds ".wav" itself. The HUD plays nothing for a name that has no element, so a sound left out
// here would count as 0 in a test.
inline std::vector<std::string> EventSounds() {
  return {"fanfare_respect_lvl_up_l", "fanfare_respect_lvl_up_r", "fanfare_respect_l", "fanfare_respect_r",
          "fanfare_respect_high", "fanfare_respect_med", "money_pickup", "fanfare_crimewatch_lvl_up_l",
          "fanfare_crimewatch_lvl_up_r", "bribe_meter_turned_red_sfx", "bribe_meter_expired_sfx",
          "animation_swoosh", "fanfare_vendetta_mobwar_r", "fanfare_vendetta_mobwar_l", "fanfare_vendetta_lvl_up_l",
          "fanfare_vendetta_lvl_up_r", "fanfare_vendetta_l", "fanfare_vendetta_r", "fanfare_vendetta_high",
          "fanfare_vendetta_med"};
}

// The controller's tree with the elements of the events, badges, timers,
// neighbourhood texts, crests and the mob-war display.
inline W::HudElementDesc EventsTree() {
  W::HudElementDesc root = ControllerTree();
  // This refers to a vector deep inside root. Growing it is harmless, but adding to root.children
  // or to root.children[0].children while it is in use could move the nodes and leave the
  // reference dangling.
  std::vector<W::HudElementDesc>& normal = root.children[0].children[0].children;
  for (const char* name : {"respect_Description", "respect_Text", "crimewatch_Text", "cash_Text", "vendetta_Text",
                           "money_text", "Venue_Name", "notification_Text", "neighborhoodName", "neighborhoodFamily",
                           "pressureDelta_Text", "weakSpotFound_Text", "On_Street", "Cross_Street",
                           "accomplishment_title", "accomplishment_reward"})
    normal.push_back(Box(name));
  // Each crime watch level has a badge and two effects, one of them for the dimmed badge. The
  // vendetta meters merely share the count of five.
  for (int i = 1; i <= 5; ++i) {
    normal.push_back(Rect("CrimewatchLevel" + std::to_string(i)));
    normal.push_back(Vfx("CrimewatchLevel" + std::to_string(i) + "_vfx"));
    normal.push_back(Vfx("CrimewatchLevel" + std::to_string(i) + "_dim_vfx"));
    normal.push_back(Meter("mobWar_Vendetta_Meter_P_" + std::to_string(i), 200));
  }
  for (int i = 1; i <= 6; ++i) {
    normal.push_back(Box("mobwar_timer_" + std::to_string(i)));
    // Two of the numbers grow with i, so no two positions have the same rectangle: i = 3 gives
    // 0.15 and 0.043.
    W::HudElementDesc pos = W::HudRect("mobwar_crest_position_" + std::to_string(i), 0.05f * static_cast<float>(i),
                                       0.5f, 0.04f + 0.001f * static_cast<float>(i), 0.04f, {255, 255, 255, 255});
    normal.push_back(pos);
    normal.push_back(Vfx("mobwar_started_vfx_" + std::to_string(i)));
  }
  for (const char* name : {"mobwar_crest_maldessi", "mobwar_crest_ostarro", "mobwar_crest_pelizzo",
                           "mobwar_crest_rubecca", "mobwar_crest_zuzuzav", "mobwar_crest_criminal", "familyVantorre",
                           "familyMaldessi", "familyOstarro", "familyPelizzo", "familyRubecca", "familyZuzuzav",
                           "familyLaw", "pursuit_background", "accomplishment_bg_image"})
    normal.push_back(Rect(name));
  for (const char* name : {"EnteringLittleItaly", "EnteringTheBronx", "EnteringQueens", "cash_Model",
                           "mobWar_Personal_Vendetta_Container", "major_accomplishment_screen",
                           "accomplishment_continue_prompt", "targetFamily"})
    normal.push_back(W::HudGroup(name));
  normal.push_back(Meter("pursuit_meter", 60));
  normal.push_back(Meter("response_crew_meter", 60));
  for (const char* name : {"SkillPoints_vfx", "response_crew_vfx", "pursuit_vfx", "iced_vfx", "arrested_vfx",
                           "accomplishment_vfx", "response_crew_init_vfx"})
    normal.push_back(Vfx(name));
  for (const std::string& s : EventSounds()) normal.push_back(Sound(s));
  return root;
}

// Text hashes the events use, with readable texts.
inline std::vector<W::StringTableEntry> EventTexts() {
  // 0x1234 is the id the tests pass when any description will do, and it reads back as
  // "described". The decimal id is the one GetFamilyNameStringID returns for Pelizzo, so the
  // family name can be checked as text.
  return {{0x95089B80u, {"respect"}, {}},   {0xB4FB17D6u, {"crime watch"}, {}}, {0x3F51B927u, {"vendetta"}, {}},
          {0xC7B38B41u, {"canisters"}, {}}, {0xF2B53F1Eu, {"Level up!"}, {}},   {0xD477A085u, {"Entering"}, {}},
          {0xB48D8B9Bu, {"Family:"}, {}},   {0xFE4B319Eu, {"You were iced"}, {}}, {0x1234u, {"described"}, {}},
          {1260190343u, {"Pelizzo"}, {}},   {0x4444u, {"Queens"}, {}}};
}

class EventsWorld : public HudWorld {
 protected:
  // The base is set up first, then the locale and the managers, and the tree is loaded last. The
  // texts are resolved only after that, when both the string table and the text boxes exist.
  void SetUp() override {
    HudWorld::SetUp();
    // The recording is shared by the tests in the process, so it is emptied here to let Played
    // start from 0.
    TULM::Audio::AudioRecording::Clear();
    locale = hudtest::MakeLocale(&allocator, EventTexts(), table);
    scores = std::make_unique<TULM::Modules::ScoreKeeper>(&allocator, 8u, 1u);
    families = std::make_unique<TULM::Modules::FamilyManager>(12u);
    hoods = std::make_unique<TULM::Modules::NeighborhoodManager>(11u);
    wars = std::make_unique<TULM::Modules::MobWarManager>();
    fanfares = std::make_unique<TULM::Modules::FanfareManager>();
    Load(EventsTree());
    ResolveTexts();
  }
  // Releases the members in the exact reverse of their creation, with the base's own teardown in
  // the middle: the two queues go before it, the managers and the locale after it.
  void TearDown() override {
    fanfares.reset();
    wars.reset();
    HudWorld::TearDown();
    hoods.reset();
    families.reset();
    scores.reset();
    locale.reset();
  }
  // The keeper's scores and tables, from a score document description.
  void LoadScores(std::string_view description) { document.Load(*scores, description); }
  void ResolveTexts() {
    // The message is handed straight to the HUD rather than sent, so no other handler sees it.
    // Calling this again stands for a change of language.
    PXD::CMsg done(TULM::Locale::iMsgLocalizedTextLoadCompleted);
    hud->HandleEvents(done);
  }
  // One running tick of `ms` reaching every linked handler.
  static void Tick(std::uint32_t ms = 16) {
    // Both clocks move before the message goes out, so the handlers already see the new time
    // during this tick.
    TULM::Time::g_simTimeElapsedMSec += ms;
    TULM::Time::g_elapsedTimeMSec += ms;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  static void Ticks(int n, std::uint32_t ms) {
    // Sends n separate messages instead of one long step: Ticks(10, 200) is ten ticks that cover
    // 2000 ms. State machines that advance one state per tick need this.
    for (int i = 0; i < n; ++i) Tick(ms);
  }
  // HUD sounds played since the last Clear.
  static int Played(const std::string& name) {
    int n = 0;
    // The recording holds file names while the tests use element names, hence the added extension.
    const std::string file = name + ".wav";
    for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
      const auto& call = TULM::Audio::AudioRecording::At(i);
      // Compares contents, not pointers, and counts starts only; other recorded operations are
      // skipped.
      if (call.op == TULM::Audio::AudioOp::SoundPlay && file == call.text) ++n;
    }
    return n;
  }
  static std::string Text(const char* box) {
    // A missing box and a box without a string both give "", so an expected empty text does not
    // prove that the box exists. Visibility plays no part: a hidden box still returns its string.
    const auto* b = HUDTextBoxElement::FindElement(box);
    return b != nullptr && b->m_string != nullptr ? b->m_string : "";
  }
  static TULM::Modules::HUD::HUDVFXElement* Effect(const char* name) {
    // The result is null for a name the tree lacks. Tests that dereference it directly depend on
    // the name being in EventsTree.
    return TULM::Modules::HUD::HUDVFXElement::FindElement(name);
  }
  static bool Requested(const char* name) {
    const auto* e = Effect(name);
    // Reads the create flag, which says that the effect was asked for. Whether it is currently
    // shown is the separate ELEMENT_FLAG_VFX_CURRENT. A test that checks for a second request has
    // to clear the create flag first.
    return e != nullptr && (e->m_flags & TULM::Modules::HUD::ELEMENT_FLAG_VFX_CREATE) != 0;
  }

  // Declared first and therefore destroyed last, after the locale and the score keeper that are
  // given its address.
  qmtest::MallocAllocator allocator;
  // Passed to MakeLocale along with the texts, and declared before the locale so that it outlives
  // it.
  std::vector<std::uint8_t> table;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  qmtest::ScoreDocumentImage document;
  std::unique_ptr<TULM::Modules::ScoreKeeper> scores;
  std::unique_ptr<TULM::Modules::FamilyManager> families;
  std::unique_ptr<TULM::Modules::NeighborhoodManager> hoods;
  std::unique_ptr<TULM::Modules::MobWarManager> wars;
  std::unique_ptr<TULM::Modules::FanfareManager> fanfares;
};

}  // namespace hudtest
