#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The code-to-name tables of items and troop types. Texts are UTF-8.
namespace names {

inline constexpr std::size_t ItemCount = 226;
inline constexpr std::size_t TroopCount = 41;

using ItemTable = std::array<std::string_view, ItemCount>;
using TroopTable = std::array<std::string_view, TroopCount>;

// Fills both tables in code order; the window runs it first at start-up.
// Running it again changes nothing.
void InitNames();

// Read-only after InitNames. Index is the code: ItemNames()[225] is "无",
// TroopNames()[40] is "未知".
const ItemTable& ItemNames();
const TroopTable& TroopNames();

} // namespace names
