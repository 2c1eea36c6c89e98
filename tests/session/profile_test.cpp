/*
 * Checks the reader of the language files, from the line syntax up to whole files on disk. Most
 * tests hand text straight to ProfileFile::Parse and query the result with find, read or readInt,
 * while the ProfileLoad tests go through Load and need the temporary root. Input that cannot be
 * used leads to an empty profile or the caller's default.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "session/profile.h"
#include "test_files.h"

namespace kw {
namespace {

// The mark declares the text as UTF-8, which the tests with Chinese or other non-ASCII values
// need.
std::string Utf8Bom(const std::string& s) { return "\xEF\xBB\xBF" + s; }

// A lookup stays within the first section of that name: with a=1 in [s] and b=3 in a later [S], b
// is not found. Quotes are dropped as one matching pair, so a value that is a single quote
// character keeps it.
TEST(ProfileFile, ReadsByTheProfileStringRules) {
  struct Case {
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    // An optional tells a missing key (no value) from a key with an empty value.
    std::optional<std::string> value;
  } cases[] = {
      {"names ignore letter case", "[Font]\nCharSet=136\n", "fONT", "charset", "136"},
      {"blanks around names and value", "  [ font ]  \n\t Name \t=  Face  x \t\n", "font", "Name", "Face  x"},
      {"value after the first '='", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"double quotes dropped, inner blanks kept", "[s]\nk=\"  a \"\n", "s", "k", "  a "},
      {"single quotes dropped", "[s]\nk='b'\n", "s", "k", "b"},
      {"only one pair dropped", "[s]\nk=\"\"c\"\"\n", "s", "k", "\"c\""},
      {"mismatched quotes kept", "[s]\nk=\"d'\n", "s", "k", "\"d'"},
      {"a lone quote kept", "[s]\nk=\"\n", "s", "k", "\""},
      {"empty value is present", "[s]\nk=\n", "s", "k", ""},
      {"missing key", "[s]\nk=1\n", "s", "other", std::nullopt},
      {"missing section", "[s]\nk=1\n", "t", "k", std::nullopt},
      {"comment line is no key", "[s]\n;k=1\n", "s", ";k", std::nullopt},
      {"line without '=' is no key", "[s]\nk\n", "s", "k", std::nullopt},
      {"key before any section", "k=1\n[s]\n", "s", "k", std::nullopt},
      {"first of a repeated key", "[s]\nk=1\nK=2\n", "s", "k", "1"},
      {"first of a repeated section only", "[s]\na=1\n[t]\n[S]\na=2\nb=3\n", "s", "b", std::nullopt},
      {"repeated section keeps the first's value", "[s]\na=1\n[S]\na=2\n", "s", "a", "1"},
      {"CR line ends", "[s]\rk=cr\rj=2\r", "s", "k", "cr"},
      {"CR LF line ends", "[s]\r\nk=crlf\r\n", "s", "k", "crlf"},
      {"last line without end", "[s]\nk=end", "s", "k", "end"},
      {"section header without ']'", "[s\nk=1\n", "s", "k", "1"},
      {"text after ']' ignored", "[s] ; note\nk=1\n", "s", "k", "1"},
      {"Chinese value", "[formcharset]\nfrmMain=員工排班報表\n", "formcharset", "frmMain", "員工排班報表"},
  };
  for (const auto& c : cases) {
    ProfileFile p = ProfileFile::Parse(Utf8Bom(c.text));
    EXPECT_EQ(p.find(c.section, c.key), c.value) << c.what;
  }
}

TEST(ProfileFile, MissingReadsGiveTheDefault) {
  ProfileFile p = ProfileFile::Parse("[font]\nSize=\n");
  EXPECT_EQ(p.read("font", "Size", "12"), "");  // present but empty: no default
  EXPECT_EQ(p.read("font", "Name", "12"), "12");
  EXPECT_EQ(p.read("none", "Size", "12"), "12");
  // A profile that was never filled answers with defaults as well.
  EXPECT_EQ(ProfileFile().read("font", "Size", "x"), "x");
}

// Text that is no whole number, such as "1.5" or "21 1", gives the default 211 instead of an
// error, and so does 99999999999, which does not fit in 32 bits. Blanks around the number and a
// minus sign are allowed.
TEST(ProfileFile, IntegersFollowTheProfileRules) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"211", 211},  {" 2110 ", 2110}, {"0xD3", 211},        {"0XD3", 211},
               {"$D3", 211},  {"-5", -5},       {"abc", 211},         {"", 211},
               {"21 1", 211}, {"1.5", 211},     {"99999999999", 211}, {"0x", 211}};
  for (const auto& c : cases) {
    ProfileFile file = ProfileFile::Parse(std::string("[S]\nPort=") + c.text + "\n");
    EXPECT_EQ(file.readInt("s", "port", 211), c.value) << c.text;
  }
  EXPECT_EQ(ProfileFile::Parse("[S]\nPort=1\n").readInt("S", "Other", 7), 7);
}

TEST(ProfileFile, ValuesAreCutAfter2047Characters) {
  std::string ascii(3000, 'a');
  EXPECT_EQ(ProfileFile::Parse("[s]\nk=" + ascii).read("s", "k"), std::string(2047, 'a'));

  // Each of these characters takes three bytes in UTF-8 but one UTF-16 unit, so keeping 2047 of
  // them shows that units are counted and not bytes.
  std::string chinese;
  for (int i = 0; i < 2100; ++i) chinese += "員";
  std::string expect;
  for (int i = 0; i < 2047; ++i) expect += "員";
  EXPECT_EQ(ProfileFile::Parse(Utf8Bom("[s]\nk=" + chinese)).read("s", "k"), expect);

  // A character outside the basic plane takes two of the 2047 units and is never split.
  std::string edge = std::string(2046, 'b') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(ProfileFile::Parse(Utf8Bom("[s]\nk=" + edge)).read("s", "k"), std::string(2046, 'b'));
  std::string fits = std::string(2045, 'b') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(ProfileFile::Parse(Utf8Bom("[s]\nk=" + fits)).read("s", "k"), fits);
  // The cut applies to the value inside the quotes.
  EXPECT_EQ(ProfileFile::Parse("[s]\nk=\"" + ascii + "\"").read("s", "k"), std::string(2047, 'a'));
}

TEST(ProfileFile, BadBytesNeverCrash) {
  std::string junk;
  // The fixed start value makes the bytes the same in every run, so a failure can be repeated.
  // Unsigned overflow wraps by definition.
  unsigned x = 12345;
  for (int i = 0; i < 200000; ++i) {
    x = x * 1103515245u + 12345u;
    junk += static_cast<char>(x >> 16);
  }
  // Without a mark, and with the marks of UTF-16 in both byte orders and of UTF-8, the same junk
  // goes through the different decoders. The result is not compared, as the junk may swallow the
  // last section.
  for (std::string prefix : {"", "\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"}) {
    ProfileFile p = ProfileFile::Parse(prefix + junk + "\n[s]\nk=v\n");
    (void)p.find("s", "k");
  }
  // An odd byte at the end of a UTF-16 file is dropped; the rest still reads.
  std::string odd = test::Utf16File("[s]\nk=v\n") + "x";
  EXPECT_EQ(ProfileFile::Parse(odd).read("s", "k"), "v");
  // An unpaired surrogate becomes a replacement character rather than a broken text.
  std::string lone = test::Utf16File("[s]\nk=a") + std::string("\x00\xD8", 2);
  EXPECT_EQ(ProfileFile::Parse(lone).read("s", "k"), "a\xEF\xBF\xBD");
}

class ProfileLoad : public test::InstallRoot {};

TEST_F(ProfileLoad, FilesOverTheLimitReadAsEmpty) {
  // The eight bytes before the filler put the file over the limit. The filler is a comment line,
  // so a file read even in part would give "v"; the default shows that it is refused whole.
  std::string big = "[s]\nk=v\n" + std::string(ProfileFile::kMaxFileBytes, ';');
  WriteBytes(commonPath(), big);
  // The backslash path has to reach the file written through commonPath(), as the second lookup
  // confirms.
  EXPECT_EQ(ProfileFile::Load(sAppPath + "Language\\Language.ini").read("s", "k", "d"), "d");
  WriteBytes(commonPath(), "[s]\nk=v\n");
  EXPECT_EQ(ProfileFile::Load(sAppPath + "Language\\Language.ini").read("s", "k", "d"), "v");
}

TEST_F(ProfileLoad, MissingFileOrFolderReadsAsEmpty) {
  EXPECT_EQ(ProfileFile::Load(sAppPath + "Language\\nothing.ini").read("s", "k", "d"), "d");
  // This path exists but is a folder, which must read like a missing file.
  EXPECT_EQ(ProfileFile::Load(sAppPath + "Language").read("s", "k", "d"), "d");
}

}  // namespace
}  // namespace kw
