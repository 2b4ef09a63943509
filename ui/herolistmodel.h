#pragma once

#include "core/format/sides.h"

#include <QAbstractListModel>
#include <vector>

namespace ui {

// The entries of the hero list as built from the roster: a snapshot whose
// texts stay as they were when it was built. Filled in one pass, so that a
// roster of a million generals lists at once; texts become QStrings only
// for the rows a view shows.
class HeroListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void SetEntries(std::vector<core::HeroEntry> entries);
    const std::vector<core::HeroEntry>& Entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<core::HeroEntry> entries_;
};

} // namespace ui
