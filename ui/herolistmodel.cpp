/*
 * Serves the hero entries to Qt views, replacing the whole list inside a model reset so that
 * attached views discard their old rows.
 */
#include "ui/herolistmodel.h"

namespace ui {

void HeroListModel::SetEntries(std::vector<core::HeroEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int HeroListModel::rowCount(const QModelIndex& parent) const {
    // Entries have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant HeroListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const core::HeroEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(entry.Text());
    case Qt::UserRole:
        // The hero's position in the roster, which can differ from the row after filtering.
        return entry.index;
    default:
        return {};
    }
}

} // namespace ui
