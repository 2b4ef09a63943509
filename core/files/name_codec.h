#pragma once

// Names between their UTF-8 bytes and the UTF-16 units the window shows and
// the twin rule reads, on every system. Every byte string comes back as it
// was: a byte that is no part of UTF-8 stands as the unit U+DC00 + its value
// (a lone low surrogate, U+DC80 to U+DCFF), so that two such names stay two.
#include <string>
#include <string_view>

namespace core::name_codec {

// The units of `bytes` read as UTF-8, each byte of no well-formed sequence
// escaped.
std::u16string Utf16OfBytes(std::string_view bytes);

// The bytes whose units are `text`: for every text Utf16OfBytes made, its
// very bytes. A surrogate that is neither half of a pair nor an escaped byte
// becomes U+FFFD.
std::string BytesOfUtf16(std::u16string_view text);

} // namespace core::name_codec
