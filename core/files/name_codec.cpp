// Names between UTF-8 bytes and UTF-16 units, the same on every system.
#include "core/files/name_codec.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace core::name_codec {
namespace {

// The unit a byte that is no part of UTF-8 stands as: U+DC80 to U+DCFF.
constexpr char16_t EscapedByte = 0xDC00;
constexpr char32_t Replacement = 0xFFFD;

// The length of the well-formed UTF-8 sequence at the start of `bytes` and
// its code point; length 0 where the first byte starts none.
std::pair<std::size_t, char32_t> Sequence(std::string_view bytes) {
    // The caller must pass at least one byte. The cast keeps bytes from 0x80 up from reading as
    // negative where char is signed.
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they are refused here and the
    // overlong check below needs no case for length 2.
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // A sequence cut off by the end of the input counts as malformed, which also keeps the loop
    // below inside `bytes`.
    if (length == 0 || length > bytes.size()) {
        return {0, 0};
    }
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(bytes[k]);
        if ((next & 0xC0) != 0x80) {
            return {0, 0};
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return {0, 0};
    }
    return {length, code};
}

// Checks nothing itself: `code` must be at most 0x10FFFF and no surrogate, which both branches of
// BytesOfUtf16 that pass a computed or plain unit ensure.
void PutUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::u16string Utf16OfBytes(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto [length, code] = Sequence(bytes.substr(i));
        if (length == 0) {
            // Only this one byte is consumed, so the next is tried as a fresh start: E2 82 41
            // becomes U+DCE2, U+DC82, "A". Bytes below 0x80 never get here.
            out += static_cast<char16_t>(EscapedByte + static_cast<std::uint8_t>(bytes[i]));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, split into D83D and DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return out;
}

std::string BytesOfUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Pairs must be tested before escapes, since a pair's low half may itself lie in U+DC80 to
        // U+DCFF. Utf16OfBytes makes no lone high surrogate, so its escapes are never mistaken for
        // a low half.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            PutUtf8(out,
                    0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= EscapedByte + 0x80 && unit <= EscapedByte + 0xFF) {
            out += static_cast<char>(unit - EscapedByte);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // This loses information: different stray surrogates all come out as the same three
            // bytes.
            PutUtf8(out, Replacement);
        } else {
            PutUtf8(out, unit);
        }
    }
    return out;
}

} // namespace core::name_codec
