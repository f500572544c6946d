#pragma once
// A score document built from a text description by the project's writer
// (tools/writers/score_document_writer.h) and loaded into a score keeper,
// for tests of code that reads scores and tables. The image lives as long as
// this object; when it goes first, the keeper drops the document.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/hash.h"
#include "modules/scoring/score_keeper.h"
#include "support/channel_reports.h"
#include "writers/score_document_writer.h"

namespace qmtest {

class ScoreDocumentImage {
 public:
  ScoreDocumentImage() = default;
  ScoreDocumentImage(const ScoreDocumentImage&) = delete;
  ScoreDocumentImage& operator=(const ScoreDocumentImage&) = delete;
  ~ScoreDocumentImage() { Release(); }

  // Builds the description and hands the image to the keeper; a test failure
  // and false when the description is bad or the keeper refuses it.
  bool Load(TULM::Modules::ScoreKeeper& keeper, std::string_view description) {
    Release();
    std::string error;
    m_image = quillmoor::writers::BuildScoreDocument(description, &error);
    if (m_image.empty()) {
      ADD_FAILURE() << "score document description: " << error;
      return false;
    }
    if (!keeper.LoadDocument(m_image.data(), m_image.size())) {
      ADD_FAILURE() << "the score keeper refused the document";
      m_image.clear();
      return false;
    }
    return true;
  }

  // The keeper (when it still holds this image) drops it; the image is freed.
  void Release() {
    auto* keeper = TULM::Modules::ScoreKeeper::GetSingletonPtr();
    if (keeper != nullptr && !m_image.empty() &&
        static_cast<const void*>(keeper->GetDocument().header) == static_cast<const void*>(m_image.data())) {
      keeper->DropDocument();
    }
    m_image.clear();
  }

 private:
  std::vector<std::uint8_t> m_image;
};

// The score that counts an event in a document of CountingEvents.
inline std::string EventCounterName(std::uint32_t event) {
  char name[24];
  std::snprintf(name, sizeof name, "issued_%08X", static_cast<unsigned>(event));
  return name;
}

// A document description in which each of the events adds 1 to a score of
// its own: the events' effect where a test checks that they ran. Document
// scores change only for contexts of the player's deeds (or with the gender
// flag), as the keeper's rules say.
inline std::string CountingEvents(const std::vector<std::uint32_t>& events) {
  std::string description;
  for (const std::uint32_t event : events) {
    const std::string counter = EventCounterName(event);
    char hash[16];
    std::snprintf(hash, sizeof hash, "0x%08X", static_cast<unsigned>(event));
    description += "score " + counter + " 0\nend\nevent " + hash + "\n  add_constant " + counter + " 1\nend\n";
  }
  return description;
}

// How often an event of CountingEvents ran (0 when its counter is missing).
inline int TimesRun(const TULM::Modules::ScoreKeeper& keeper, std::uint32_t event) {
  float n = 0.0f;
  return keeper.GetScoreValue(TULM::Common::HashString_SDBM(EventCounterName(event).c_str()), n)
             ? static_cast<int>(n)
             : 0;
}

// The score events that ran while this lives, in their order, as the
// keeper's score channel reports them: an event is reported when the loaded
// document has it, before its list runs for whatever context it came with
// (an event issued for the owner runs only when the keeper has one).
class EventsRun {
 public:
  EventsRun() : m_reports(TULM::Modules::ScoreChannel()) {}

  std::vector<std::uint32_t> Events() const { return Since(0); }
  std::size_t Count() const { return Since(0).size(); }
  // The events after the first `from`.
  std::vector<std::uint32_t> Since(std::size_t from) const {
    static constexpr std::string_view kLine = "ScoreKeeper: event ";
    std::vector<std::uint32_t> events;
    const std::string& text = m_reports.text;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string_view line = std::string_view(text).substr(at, end - at);
      at = end + 1;
      if (line.substr(0, kLine.size()) != kLine) continue;
      const std::string_view what = line.substr(kLine.size());
      if (what.size() >= 2 && what.front() == '"' && what.back() == '"') {
        events.push_back(TULM::Common::HashString_SDBM(std::string(what.substr(1, what.size() - 2)).c_str()));
      } else {
        events.push_back(static_cast<std::uint32_t>(std::strtoul(std::string(what).c_str(), nullptr, 16)));
      }
    }
    if (from >= events.size()) return {};
    return {events.begin() + static_cast<std::ptrdiff_t>(from), events.end()};
  }

 private:
  ChannelReports m_reports;
};

}  // namespace qmtest
