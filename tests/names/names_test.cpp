/*
 * Checks the item and troop name tables in two ways: each entry is filled, distinct and
 * well-formed UTF-8, and chosen names stand at their codes. InitNames has to run before either
 * table is read, which the fixture's suite set-up does once. The UTF-8 check is written by hand
 * here, so it has a test of its own that feeds it malformed texts.
 */
#include "names/names.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <set>
#include <string_view>

namespace {

// A well-formed UTF-8 text: no stray continuation bytes, no overlong or
// surrogate forms, nothing above U+10FFFF.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // The lead byte is one of the bytes left, so extra must be smaller than their number: E6
        // 97 has two left and wants two more, and is refused before a read past the end.
        if (extra >= text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E6 97 A0 gives 6, 0x197, then 0x65E0.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Indexed by extra: the smallest code that needs that many continuation bytes. C0 AF
        // decodes to 0x2F, below 0x80, and ED A0 80 to 0xD800, so both are refused.
        constexpr char32_t Lowest[] = {0, 0x80, 0x800, 0x10000};
        if (code < Lowest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

class NamesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { names::InitNames(); }
};

template <typename Table> void ExpectFilledDistinctUtf8(const Table& table) {
    std::set<std::string_view> seen;
    for (std::size_t code = 0; code < table.size(); ++code) {
        EXPECT_FALSE(table[code].empty()) << "code " << code;
        EXPECT_TRUE(IsUtf8(table[code])) << "code " << code;
        // The insertion reports false for a name already in the set. EXPECT rather than ASSERT
        // lets one run list every bad code.
        EXPECT_TRUE(seen.insert(table[code]).second)
            << "code " << code << " repeats " << table[code];
    }
}

TEST_F(NamesTest, EveryItemIsNamedOnceInValidUtf8) {
    ASSERT_EQ(names::ItemNames().size(), 226U);
    ExpectFilledDistinctUtf8(names::ItemNames());
}

TEST_F(NamesTest, EveryTroopTypeIsNamedOnceInValidUtf8) {
    ASSERT_EQ(names::TroopNames().size(), 41U);
    ExpectFilledDistinctUtf8(names::TroopNames());
}

struct NameCase {
    std::size_t code;
    std::string_view name;
};

// The first entry of every ten, so that a missing or extra entry anywhere
// shows, and the entries the editor treats specially.
TEST_F(NamesTest, ItemsSitAtTheirCodes) {
    // A name missing at 53 would pull the later ones down by one, so the checks from 60 on would
    // fail.
    constexpr NameCase Cases[] = {
        {0, "焦热书"},   {10, "大山崩书"}, {20, "伪兵书"},  {30, "援部书"},    {40, "奋起书"},
        {46, "没有"},    {50, "长刀"},     {60, "大刀"},    {70, "蛇矛"},      {80, "流星锤"},
        {90, "良弓"},    {100, "吕布弓"},  {110, "玄武炮"}, {120, "不败爪牙"}, {130, "双轮车"},
        {140, "鹤羽扇"}, {150, "赤甲"},    {160, "木制盾"}, {170, "推牌"},     {180, "绝影"},
        {190, "双马车"}, {200, "投石机"},  {210, "武勇种"}, {220, "经验果"},   {224, "孙子兵法"},
        {225, "无"},
    };
    for (const NameCase& c : Cases) {
        EXPECT_EQ(names::ItemNames()[c.code], c.name) << "code " << c.code;
    }
}

TEST_F(NamesTest, TroopTypesSitAtTheirCodes) {
    constexpr NameCase Cases[] = {
        {0, "短兵"}, {10, "重战车"}, {20, "大军师"}, {30, "南蛮兵"}, {39, "北荻兵"}, {40, "未知"},
    };
    for (const NameCase& c : Cases) {
        EXPECT_EQ(names::TroopNames()[c.code], c.name) << "code " << c.code;
    }
}

TEST(Utf8CheckTest, RefusesMalformedText) {
    EXPECT_TRUE(IsUtf8("无"));
    EXPECT_FALSE(IsUtf8("\xE6\x97"));     // cut short
    EXPECT_FALSE(IsUtf8("\x80"));         // stray continuation
    EXPECT_FALSE(IsUtf8("\xC0\xAF"));     // overlong
    EXPECT_FALSE(IsUtf8("\xED\xA0\x80")); // surrogate
}

} // namespace
