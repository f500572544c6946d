/*
 * Holds the installed host pointer and falls back to a shared do-nothing instance, so callers get
 * a usable reference.
 */
#include "foundation/locale/locale_manager_host.h"

namespace TULM::Locale {

namespace {
ILocaleManagerHost g_nullHost;
ILocaleManagerHost* g_host = nullptr;
}  // namespace

void SetLocaleManagerHost(ILocaleManagerHost* host) { g_host = host; }

ILocaleManagerHost& GetLocaleManagerHost() { return g_host != nullptr ? *g_host : g_nullHost; }

}  // namespace TULM::Locale
