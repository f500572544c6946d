/*
 * Keeps two process-wide service pointers that start as null; the getters return them unchanged,
 * so callers have to test for null before use.
 */
#include "foundation/locale/locale_services.h"

namespace TULM::Locale {

namespace {
ILocaleFileReader* g_fileReader = nullptr;
ITextStreamService* g_streamService = nullptr;
}  // namespace

void SetLocaleFileReader(ILocaleFileReader* reader) { g_fileReader = reader; }
ILocaleFileReader* GetLocaleFileReader() { return g_fileReader; }
void SetTextStreamService(ITextStreamService* service) { g_streamService = service; }
ITextStreamService* GetTextStreamService() { return g_streamService; }

}  // namespace TULM::Locale
