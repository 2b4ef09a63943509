// The save list: the save-name pattern, the union of a folder and its twin, their order, and
// which row a selected save keeps.
#include "core/save_names.h"

#include "core/system.h"
#include "core/virtual_store.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <type_traits>

namespace core {
namespace {

namespace fs = std::filesystem;

constexpr char16_t Replacement = u'\uFFFD';

// Upper-case letters [first, last] that fold to letter + delta; with step 2
// only every other one, the upper half of an alternating pair.
struct FoldRange {
    char16_t first;
    char16_t last;
    int delta;
    int step;
};

constexpr FoldRange FoldRanges[] = {
    {u'\u0041', u'\u005A', 32, 1},   // A-Z
    {u'\u00C0', u'\u00D6', 32, 1},   // Latin-1 letters, the multiplication sign left out
    {u'\u00D8', u'\u00DE', 32, 1},   //
    {u'\u0100', u'\u012F', 1, 2},    // Latin Extended-A pairs
    {u'\u0132', u'\u0137', 1, 2},    //
    {u'\u0139', u'\u0148', 1, 2},    //
    {u'\u014A', u'\u0177', 1, 2},    //
    {u'\u0178', u'\u0178', -121, 1}, // Y with diaeresis
    {u'\u0179', u'\u017E', 1, 2},    //
    {u'\u0386', u'\u0386', 38, 1},   // Greek letters with tonos
    {u'\u0388', u'\u038A', 37, 1},   //
    {u'\u038C', u'\u038C', 64, 1},   //
    {u'\u038E', u'\u038F', 63, 1},   //
    {u'\u0391', u'\u03A1', 32, 1},   // Greek
    {u'\u03A3', u'\u03AB', 32, 1},   //
    {u'\u03C2', u'\u03C2', 1, 1},    // final sigma: the same letter as sigma
    {u'\u0400', u'\u040F', 80, 1},   // Cyrillic
    {u'\u0410', u'\u042F', 32, 1},   //
    {u'\u0460', u'\u0481', 1, 2},    //
    {u'\u048A', u'\u04BF', 1, 2},    //
    {u'\u04C0', u'\u04C0', 15, 1},   //
    {u'\u04C1', u'\u04CE', 1, 2},    //
    {u'\u04D0', u'\u052F', 1, 2},    //
    {u'\uFF21', u'\uFF3A', 32, 1},   // fullwidth A-Z
};

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), FoldCase);
    return out;
}

// UTF-8 to UTF-16; each byte of a broken sequence becomes U+FFFD.
std::u16string DecodeUtf8(std::u8string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        const int length = lead < 0x80                   ? 1
                           : lead >= 0xC2 && lead < 0xE0 ? 2
                           : lead >= 0xE0 && lead < 0xF0 ? 3
                           : lead >= 0xF0 && lead < 0xF5 ? 4
                                                         : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are broken too.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
                !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        if (!valid) {
            out += Replacement;
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::u8string EncodeUtf8(std::u16string_view text) {
    std::u8string out;
    out.reserve(text.size());
    const auto put = [&out](char32_t code) {
        if (code < 0x80) {
            out += static_cast<char8_t>(code);
        } else if (code < 0x800) {
            out += static_cast<char8_t>(0xC0 | (code >> 6));
            out += static_cast<char8_t>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char8_t>(0xE0 | (code >> 12));
            out += static_cast<char8_t>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char8_t>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char8_t>(0xF0 | (code >> 18));
            out += static_cast<char8_t>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char8_t>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char8_t>(0x80 | (code & 0x3F));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            put(Replacement);
        } else {
            put(unit);
        }
    }
    return out;
}

std::u16string LowerKey(const fs::path& name) {
    return Folded(Utf16Of(name));
}

} // namespace

char16_t FoldCase(char16_t unit) {
    for (const FoldRange& range : FoldRanges) {
        if (unit >= range.first && unit <= range.last) {
            if ((unit - range.first) % range.step != 0) {
                return unit;
            }
            return static_cast<char16_t>(unit + range.delta);
        }
    }
    return unit;
}

std::u16string Utf16Of(const fs::path& path) {
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        const fs::path::string_type& native = path.native();
        std::u16string out(native.size(), u'\0');
        std::transform(native.begin(), native.end(), out.begin(),
                       [](auto unit) { return static_cast<char16_t>(unit); });
        return out;
    } else {
        return DecodeUtf8(path.u8string());
    }
}

fs::path PathOfUtf16(std::u16string_view text) {
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
        fs::path::string_type native(text.size(), fs::path::value_type{});
        std::transform(text.begin(), text.end(), native.begin(),
                       [](char16_t unit) { return static_cast<fs::path::value_type>(unit); });
        return fs::path(std::move(native));
    } else {
        return fs::path(EncodeUtf8(text));
    }
}

bool SameSaveName(const fs::path& a, const fs::path& b) {
    return LowerKey(a) == LowerKey(b);
}

bool SaveNameBefore(const fs::path& a, const fs::path& b) {
    const std::u16string keyA = LowerKey(a);
    const std::u16string keyB = LowerKey(b);
    if (keyA != keyB) {
        return keyA < keyB;
    }
    return Utf16Of(a) < Utf16Of(b);
}

SaveDirs SaveDirsOf(const fs::path& dir) {
    return {dir, VirtualStoreTwinOf(dir)};
}

namespace {

SaveEntry TwinEntry(const SaveDirs& dirs, const fs::path& name) {
    return {name, SaveCopy::Twin, *dirs.twin / name, std::nullopt};
}

// A directory's copy: written there, or where the system refuses that, as a
// new file of the twin.
SaveEntry DirectoryEntry(const SaveDirs& dirs, const fs::path& name) {
    return {name, SaveCopy::Directory, dirs.dir / name,
            dirs.twin ? std::optional<fs::path>(*dirs.twin / name) : std::nullopt};
}

} // namespace

SaveEntry LocateSave(const SaveDirs& dirs, const std::vector<fs::path>& twinNames,
                     const fs::path& name) {
    if (dirs.twin) {
        const auto shadow =
            std::find_if(twinNames.begin(), twinNames.end(), [&name](const fs::path& twinName) {
                return SameSaveName(twinName, name);
            });
        if (shadow != twinNames.end()) {
            return TwinEntry(dirs, *shadow);
        }
    }
    return DirectoryEntry(dirs, name);
}

std::vector<SaveEntry> UnionOfSaves(const SaveDirs& dirs, const std::vector<fs::path>& dirNames,
                                    const std::vector<fs::path>& twinNames) {
    // Each name's folded key is made once: a folder of hundreds of saves
    // would otherwise fold every name again for every comparison.
    struct Keyed {
        std::u16string key;
        std::u16string units;
        SaveEntry entry;
    };
    std::vector<Keyed> keyed;
    const auto add = [&keyed](std::u16string key, SaveEntry entry) {
        std::u16string units = Utf16Of(entry.name);
        keyed.push_back({std::move(key), std::move(units), std::move(entry)});
    };
    std::vector<std::u16string> twinKeys;
    if (dirs.twin) {
        for (const fs::path& name : twinNames) {
            twinKeys.push_back(LowerKey(name));
            add(twinKeys.back(), TwinEntry(dirs, name));
        }
    }
    std::sort(twinKeys.begin(), twinKeys.end());
    for (const fs::path& name : dirNames) {
        std::u16string key = LowerKey(name);
        if (!std::binary_search(twinKeys.begin(), twinKeys.end(), key)) {
            add(std::move(key), DirectoryEntry(dirs, name));
        }
    }
    // As SaveNameBefore orders them.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.units < b.units;
    });
    std::vector<SaveEntry> out;
    out.reserve(keyed.size());
    for (Keyed& k : keyed) {
        out.push_back(std::move(k.entry));
    }
    return out;
}

std::size_t KeepListed(std::vector<SaveEntry>& entries, const SaveEntry& was) {
    auto kept = std::find_if(entries.begin(), entries.end(),
                             [&](const SaveEntry& entry) { return entry.name == was.name; });
    if (kept == entries.end()) {
        kept = std::find_if(entries.begin(), entries.end(), [&](const SaveEntry& entry) {
            return SameSaveName(entry.name, was.name);
        });
    }
    if (kept == entries.end()) {
        kept = entries.insert(std::lower_bound(entries.begin(), entries.end(), was,
                                               [](const SaveEntry& a, const SaveEntry& b) {
                                                   return SaveNameBefore(a.name, b.name);
                                               }),
                              was);
    }
    return static_cast<std::size_t>(kept - entries.begin());
}

bool IsSaveName(const fs::path& name) {
    const std::u16string key = LowerKey(name);
    constexpr std::u16string_view head = u"save";
    constexpr std::u16string_view tail = u".e2s";
    return key.size() >= head.size() + tail.size() && key.compare(0, head.size(), head) == 0 &&
           key.compare(key.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<fs::path> ListSaveNames(const fs::path& dir) {
    return sys::ListFiles(dir, IsSaveName);
}

std::vector<SaveEntry> ListSaves(const SaveDirs& dirs) {
    const std::vector<fs::path> twinNames =
        dirs.twin ? ListSaveNames(*dirs.twin) : std::vector<fs::path>{};
    return UnionOfSaves(dirs, ListSaveNames(dirs.dir), twinNames);
}

} // namespace core
