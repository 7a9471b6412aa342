/*
 * Walks the text one UTF-8 sequence at a time. decode checks the sequence at a position and gives
 * its code point and length. each_character writes the replacement for any byte that starts no
 * valid sequence and hands each valid sequence to a callback. valid_utf8 copies valid sequences as
 * they are, while xml_escaped also escapes the five markup characters and replaces code points
 * that xml_allows refuses.
 */
#include "tool/utf8.h"

#include <cstdint>

namespace tool
{

namespace
{

const char replacement[] = "\xEF\xBF\xBD";

// The code point of the valid sequence at text[at], and its length; 0 for
// none.
size_t decode(std::string_view text, size_t at, uint32_t &code)
{
    auto byte = [&](size_t i) { return uint8_t(text[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80)
    {
        code = lead;
        return 1;
    }
    // Bytes 0x80 to 0xBF are continuation bytes and start no sequence, so they get length 0; leads
    // above 0xF4 could only give code points past 0x10FFFF.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    // Keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For C3 A9,
    // 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is 0xE9.
    code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms, such as C0 80, which gives 0, below 0x80.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool xml_allows(uint32_t code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
}

template <typename F> std::string each_character(std::string_view text, F &&put)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        uint32_t code = 0;
        size_t length = decode(text, at, code);
        if (length == 0)
        {
            out += replacement;
            // Only one byte is skipped, so what follows is tried afresh: E2 82 41 gives two
            // replacements, then A.
            ++at;
            continue;
        }
        put(out, text.substr(at, length), code);
        at += length;
    }
    return out;
}

} // namespace

std::string valid_utf8(std::string_view text)
{
    return each_character(text, [](std::string &out, std::string_view bytes, uint32_t) { out += bytes; });
}

std::string xml_escaped(std::string_view text)
{
    return each_character(text,
                          [](std::string &out, std::string_view bytes, uint32_t code)
                          {
                              switch (code)
                              {
                              case '&':
                                  out += "&amp;";
                                  break;
                              case '<':
                                  out += "&lt;";
                                  break;
                              case '>':
                                  out += "&gt;";
                                  break;
                              case '"':
                                  out += "&quot;";
                                  break;
                              case '\'':
                                  out += "&apos;";
                                  break;
                              default:
                                  out += xml_allows(code) ? bytes : std::string_view(replacement);
                              }
                          });
}

} // namespace tool
