#pragma once

#include <QString>
#include <cstdint>

namespace ui {

// An item code as the window shows it in a slot (core::WhatSlotHolds): "无"
// for an empty slot, the item's name, or for a code the name table does not
// know, "未知物品" and the code.
QString ItemText(std::uint8_t code);

} // namespace ui
