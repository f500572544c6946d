/*
 * Shows the titles and subtitles of a movie in two HUD text boxes. OverlayInit builds up to two
 * overlays from the movie's text file, OverlayRenderInit splits their text into pages for the
 * camera, OverlayRender draws them for the given time, and OverlayDeInit frees them. A null
 * overlay means there is nothing to show, and the later steps pass over it.
 */
#include "system/ui/movie_subtitle_manager.h"

#include "engine/core/engine.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "system/ui/text_overlay.h"
#include "system/ui/text_overlay_resource_manager.h"
#include "system/ui/ui_game_data.h"

namespace TULM::Modules {

MovieSubtitleManager::~MovieSubtitleManager() { OverlayDeInit(); }

void MovieSubtitleManager::OverlayInit(const char* movieName) {
  // A movie started over another's overlay starts afresh.
  OverlayDeInit();
  const HUD::HUDTextBoxElement* titleBox = HUD::HUDTextBoxElement::FindElement(kTitleBoxName);
  const HUD::HUDTextBoxElement* subtitleBox = HUD::HUDTextBoxElement::FindElement(kSubtitleBoxName);
  // Both boxes must exist even if the file has only titles or only subtitles; otherwise no overlay
  // is made.
  if (titleBox == nullptr || subtitleBox == nullptr) return;
  const TextOverlayResourceManager* files = TextOverlayResourceManager::GetSingletonPtr();
  const Locale::TextOverlayFile* file = nullptr;
  if (files == nullptr || !files->Find(movieName, &file) || file == nullptr) return;
  // Both stay 0 if the video mode can't be read.
  float width = 0.0f, height = 0.0f;
  ZwVideoMode mode{};
  if (ZwEngineGetVideoModeInfo(&mode, ZwEngineGetCurrentVideoMode()) != nullptr) {
    width = static_cast<float>(mode.width);
    height = static_cast<float>(mode.height);
  }
  if (file->GetNumTitles() > 0) {
    m_pTitles = new MovieTextOverlay(titleBox, kTitleFadeMs, width, height);
    m_pTitles->AddTitleEntries(file);
    m_pTitles->DoneAddingLines();
  }
  const UI::UIPersistableGameData* data = UI::UIPersistableGameData::GetSingletonPtr();
  // The setting is read once, so a change during the movie counts from the next OverlayInit.
  if (file->GetNumSubtitles() > 0 && data != nullptr && data->GetSubtitleVisibility()) {
    m_pSubtitles = new MovieTextOverlay(subtitleBox, 0, width, height);
    m_pSubtitles->AddSubtitleEntries(file);
    m_pSubtitles->DoneAddingLines();
  }
}

void MovieSubtitleManager::OverlayRenderInit(ZwCamera* camera) {
  RefreshBoxes();
  if (m_pTitles != nullptr) m_pTitles->SplitIntoPages(camera);
  if (m_pSubtitles != nullptr) m_pSubtitles->SplitIntoPages(camera);
}

void MovieSubtitleManager::OverlayRender(std::uint32_t timeMs, ZwCamera* camera) {
  RefreshBoxes();
  if (m_pTitles != nullptr) m_pTitles->Render(timeMs, camera);
  if (m_pSubtitles != nullptr) m_pSubtitles->Render(timeMs, camera);
}

void MovieSubtitleManager::RefreshBoxes() {
  // A HUD unloaded during the movie takes its boxes along: the overlays
  // then draw into the boxes of the HUD there is now, or not at all.
  if (m_pTitles != nullptr) m_pTitles->SetTextBox(HUD::HUDTextBoxElement::FindElement(kTitleBoxName));
  if (m_pSubtitles != nullptr) m_pSubtitles->SetTextBox(HUD::HUDTextBoxElement::FindElement(kSubtitleBoxName));
}

void MovieSubtitleManager::OverlayDeInit() {
  delete m_pTitles;
  // Clearing the pointers lets OverlayInit and the destructor call this at any time, also twice in
  // a row.
  m_pTitles = nullptr;
  delete m_pSubtitles;
  m_pSubtitles = nullptr;
}

}  // namespace TULM::Modules
