#pragma once
// A score document built from a text description by the project's writer
// (tools/writers/score_document_writer.h) and loaded into a score keeper,
// for tests of code that reads scores and tables. The image lives as long as
// this object; when it goes first, the keeper drops the document.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/scoring/score_keeper.h"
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

}  // namespace qmtest
