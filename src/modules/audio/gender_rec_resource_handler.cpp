/*
 * Keeps a view into the bytes of the gender table loaded last and looks names up in it.
 * LoadResource binds the data and passes it to SetTable, which checks the image before it touches
 * m_data; FilterGenderSound then relies on that check when it walks the rows. The view owns
 * nothing, so UnloadResource has to clear it when those bytes go.
 */
#include "modules/audio/gender_rec_resource_handler.h"

#include <cstring>

#include "foundation/image.h"
#include "modules/audio/gender_rec_format.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace F = GenderRecFormat;

GenderRecResourceHandler::GenderRecResourceHandler(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  AddHandledResourceType(F::kTypeName, 0, 2);
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

GenderRecResourceHandler::~GenderRecResourceHandler() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* GenderRecResourceHandler::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{}, 0);
  if (data == nullptr) {
    ReportChannel().Print("GenderRecResourceHandler: no memory for a table of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  ImageView image(data, info.m_dataSize);
  if (!SetTable(image)) {
    ReportChannel().Print("GenderRecResourceHandler: table refused: %s\n", image.Error());
    // SetTable leaves m_data alone when it refuses, so m_data does not point into the bytes
    // released here.
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  const auto* h = static_cast<const F::Header*>(data);
  ReportChannel().Print("GenderRecResourceHandler: table of %u rows, %u columns in use\n",
                        static_cast<unsigned>(h->rows.get()), static_cast<unsigned>(h->cols.get()));
  return data;
}

bool GenderRecResourceHandler::SetTable(ImageView& image) {
  if (reinterpret_cast<std::uintptr_t>(image.Data()) % 4 != 0) image.Fail("the table does not start on a 4-byte boundary");
  if (!image.Ok() || !F::Check(image)) return false;
  const auto* h = reinterpret_cast<const F::Header*>(image.Data());
  const auto cols = static_cast<std::uint32_t>(h->cols.get());
  const auto rows = static_cast<std::uint32_t>(h->rows.get());
  m_data.streamData = image.Data();
  m_data.fileNames = reinterpret_cast<const char*>(m_data.streamData + sizeof(F::Header));
  // Three columns and two rows give a jumpSize of 72 and an end 144 bytes past the first cell.
  // With zero columns or rows, start and end coincide and a lookup finds nothing.
  m_data.jumpSize = static_cast<std::uint32_t>(cols * F::kCellSize);
  m_data.fileNamesEnd = m_data.fileNames + static_cast<std::size_t>(rows) * m_data.jumpSize;
  return true;
}

void GenderRecResourceHandler::UnloadResource(CResourceUnloadInfo& info) {
  // Another table's unload leaves the one in use.
  if (info.m_pData != nullptr && info.m_pData != m_data.streamData) return;
  m_data = GrtData{};
}

const char* GenderRecResourceHandler::FilterGenderSound(const char* name, std::uint32_t column) const {
  if (m_data.streamData == nullptr || name == nullptr) return nullptr;
  const auto cols = static_cast<std::uint32_t>(reinterpret_cast<const F::Header*>(m_data.streamData)->cols.get());
  if (column >= cols) return nullptr;
  const std::size_t length = std::strlen(name);
  // A name of exactly 24 bytes can still match a key that fills its cell; a longer one cannot.
  if (length > F::kCellSize) return nullptr;
  for (const char* row = m_data.fileNames; row < m_data.fileNamesEnd; row += m_data.jumpSize) {
    if (F::CellLength(row) != length || std::memcmp(row, name, length) != 0) continue;
    const char* cell = row + static_cast<std::size_t>(column) * F::kCellSize;
    // The result points into the table, so it lasts no longer than the table's bytes. An empty
    // variant comes back as an empty string, not as null.
    return F::CellLength(cell) < F::kCellSize ? cell : nullptr;
  }
  return nullptr;
}

}  // namespace TULM::Modules
