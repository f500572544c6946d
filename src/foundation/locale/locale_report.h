#pragma once
// Where the locale readers send the message of a rejected file. The
// foundation cannot reach the debug channel, so the layer that owns it
// installs a hook at start-up; without one the messages go nowhere.
namespace TULM::Locale {

using LocaleReportFn = void (*)(const char* message);

// Installs the hook (null removes it).
void SetLocaleReportHook(LocaleReportFn fn);

// Formats a message and hands it to the hook.
void LocaleReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace TULM::Locale
