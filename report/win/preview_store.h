// The preview's settings kept for the user: values under HKEY_CURRENT_USER\<kPreviewSettingsKey>,
// never in the installation tree, so that every user has their own and no one needs write
// access to the program's folder. Reading tolerates a missing or damaged key (defaults);
// writing failures are ignored, as losing a zoom is no reason to interrupt the user.
#pragma once

#include "report/preview/preview_settings.h"

namespace kw::report {

inline constexpr wchar_t kPreviewSettingsKey[] = L"Software\\KWTD08\\Preview";

PreviewSettings ReadPreviewSettings();
void WritePreviewSettings(const PreviewSettings& settings);

}  // namespace kw::report
