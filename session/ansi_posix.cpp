#include <errno.h>
#include <iconv.h>

#include <cstdlib>

#include "session/ansi.h"

namespace kw {
namespace {

const char* CodePage() {
  const char* cp = std::getenv("KW_ANSI_CODEPAGE");
  return cp && *cp ? cp : "CP950";
}

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte, so that an
// unconvertible character is replaced by one '?' as a whole.
size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Converts with iconv, replacing each piece that does not convert by '?'. `skip` says how
// many input bytes one bad piece spans.
std::string Convert(const char* to, const char* from, std::string_view in,
                    size_t (*skip)(std::string_view rest)) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown code page: keep ASCII, mark everything else.
    for (unsigned char c : in) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  char buf[1024];
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (cut sequence at the end): replace and go on after it.
    out.push_back('?');
    size_t n = skip(std::string_view(src, left));
    if (n > left) n = left;
    src += n;
    left -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  return Convert("UTF-8", CodePage(), ansi, [](std::string_view) -> size_t { return 1; });
}

std::string Utf8ToAnsi(std::string_view utf8) {
  return Convert(CodePage(), "UTF-8", utf8, [](std::string_view rest) -> size_t {
    // A character the code page lacks spans its whole sequence; a broken sequence spans its
    // lead byte and the continuation bytes that follow it.
    size_t n = Utf8SequenceLength(static_cast<unsigned char>(rest[0]));
    size_t i = 1;
    while (i < n && i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80) ++i;
    return i;
  });
}

}  // namespace kw
