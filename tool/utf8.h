// Names from a file (its own name, its groups' and materials') are bytes in
// no known encoding. What the tool writes for other programs to read stays
// valid whatever they hold.
#pragma once

#include <string>
#include <string_view>

namespace tool
{

// The text with every byte that is not part of a valid UTF-8 sequence
// (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate, beyond U+10FFFF) replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// The text as the content or an attribute of an XML element: valid UTF-8,
// the characters XML does not allow (most controls) replaced by U+FFFD,
// and & < > " ' escaped.
std::string xml_escaped(std::string_view text);

} // namespace tool
