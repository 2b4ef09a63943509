/*
 * Sorts the code through core::WhatSlotHolds before touching the name table, so that ItemNames is
 * indexed only with a code reported as an item, never with an empty or unknown one.
 */
#include "ui/item_text.h"

#include "core/format/edit.h"
#include "names/names.h"
#include "ui/texts.h"

namespace ui {

QString ItemText(std::uint8_t code) {
    switch (core::WhatSlotHolds(code, names::ItemCount)) {
    case core::SlotHolds::Nothing:
        return texts::NoItemText;
    case core::SlotHolds::Item: {
        const std::string_view name = names::ItemNames()[code];
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    case core::SlotHolds::UnknownCode:
        break;
    }
    return texts::UnknownItem + QString::number(code);
}

} // namespace ui
