// The window font names of the forms as the test prefix maps them: the fixed-pitch names
// ("新宋体" is the forms' font) must draw every character of a date with one width, as on
// Windows; a proportional stand-in makes digits wider and pushes a full date out of the
// 92-pixel date fields.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

TEST(FontMapping, FixedPitchNamesDrawWithOneWidth) {
  const wchar_t* names[] = {L"新宋体", L"NSimSun", L"細明體", L"MingLiU"};
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  for (const wchar_t* name : names) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, name);
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const int digit = TextWidth(dc, L"0");
    EXPECT_GT(digit, 0);
    for (const wchar_t* text : {L"1", L"W", L"i", L"/"}) EXPECT_EQ(TextWidth(dc, text), digit) << text;
    EXPECT_EQ(TextWidth(dc, L"2026/12/31"), 10 * digit);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  ReleaseDC(nullptr, dc);
}

}  // namespace
