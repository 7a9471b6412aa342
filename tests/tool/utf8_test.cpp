// Names that are not valid UTF-8, as files hold them, made safe for the
// tool's XML and JSON.
#include <gtest/gtest.h>

#include "tool/utf8.h"

namespace
{

// Each row is fed to both valid_utf8 and xml_escaped, since they differ on controls and markup but
// agree on invalid bytes.
TEST(utf8, invalid_bytes_become_the_replacement_character)
{
    // The sequence each bad byte turns into: "cut at the end" loses two bytes and gets two of
    // these, and "surrogate" gets three for its three bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    struct utf8_case
    {
        const char *what;
        std::string in, valid, xml;
    };
    // Each row gives its name, its input, and what valid_utf8 and xml_escaped should return, in
    // that order.
    const utf8_case cases[] = {
        {"ascii", "red", "red", "red"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"Latin-1", "caf\xE9", "caf" + fffd, "caf" + fffd},
        {"stray continuation", "a\x80z", "a" + fffd + "z", "a" + fffd + "z"},
        {"cut at the end", "a\xE2\x82", "a" + fffd + fffd, "a" + fffd + fffd},
        {"overlong slash", "\xC0\xAF", fffd + fffd, fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},
        {"controls", std::string("a\0b\x1b\tc", 6), std::string("a\0b\x1b\tc", 6), "a" + fffd + "b" + fffd + "\tc"},
        {"markup", "<g a=\"1\" b='2'>&", "<g a=\"1\" b='2'>&", "&lt;g a=&quot;1&quot; b=&apos;2&apos;&gt;&amp;"},
        {"U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBE", fffd},
    };
    // Controls and markup pass valid_utf8 unchanged, while xml_escaped replaces controls other
    // than tab and escapes the five markup characters.
    for (const utf8_case &c : cases)
    {
        // The row's name is streamed into each check, so a failure names its row.
        EXPECT_EQ(tool::valid_utf8(c.in), c.valid) << c.what;
        EXPECT_EQ(tool::xml_escaped(c.in), c.xml) << c.what;
    }
}

} // namespace
