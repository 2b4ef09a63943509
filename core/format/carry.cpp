// The carrying of the window's edits onto a save read again.
#include "core/format/carry.h"

#include <algorithm>

namespace core {

CarryCounts CarryEdits(std::span<const HeroRec> loaded, std::span<const HeroRec> edited,
                       std::vector<HeroRec>& reread) {
    CarryCounts counts;
    // Generals are paired by index; past the shorter list there is no pair to compare.
    const std::size_t generals = std::min(loaded.size(), edited.size());
    for (std::size_t i = 0; i < generals; ++i) {
        for (const FieldSpec& field : RecordLayout) {
            for (std::size_t slot = 0; slot < field.Count(); ++slot) {
                const std::int32_t was = GetField(loaded[i], field.id, slot);
                const std::int32_t wanted = GetField(edited[i], field.id, slot);
                if (wanted == was) {
                    continue;
                }
                // Tested per field, so two edits to one missing general add two to lost.
                if (i >= reread.size()) {
                    ++counts.lost;
                    continue;
                }
                // Compared before SetField overwrites the value. With 50 loaded, 80 typed and 60
                // reread, 80 is stored and both alsoChanged and carried rise.
                if (GetField(reread[i], field.id, slot) != was) {
                    ++counts.alsoChanged;
                }
                SetField(reread[i], field.id, wanted, slot);
                ++counts.carried;
            }
        }
    }
    return counts;
}

} // namespace core
