// Shared by the reference picker libraries: running one of the library's dialog resources
// modally for the caller, and reading the automation arrays the caller passes.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

namespace kw::pickers {

// The module of the library that holds this code.
HMODULE ThisModule();

// Runs dialog `id` of this library, owned by `owner` (nullptr when it is no window), with
// the common controls of the library's manifest. Every other enabled window of the calling
// thread is disabled meanwhile, so that the caller's windows wait for the choice.
INT_PTR RunModalDialog(int id, HWND owner, DLGPROC proc, LPARAM param);

// Element `index` of a one-dimensional automation array of variants, as text; the empty
// text when the argument is no such array, the element is missing or has no text form.
std::wstring ArrayText(const VARIANT& array, LONG index);
// Element `index` as a 32-bit integer, or 0.
int32_t ArrayInt(const VARIANT& array, LONG index);

// Makes UiText read the library's own language file, root + "Language\" + library +
// "_set.ini", and after it the installation's common one, by the plug-in's lookup rule.
// An empty root means the installation that holds this library: the parent of its folder.
void UseLanguageFiles(std::string root, const char* library);

// Sets a dialog item's text (UTF-8).
void SetItemText(HWND dialog, int item, const std::string& text);

// The width in pixels of a control's own text in the control's font.
int OwnTextWidth(HWND control);

std::string ToUtf8(const std::wstring& w);
std::wstring FromUtf8(const std::string& s);

}  // namespace kw::pickers
