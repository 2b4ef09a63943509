#pragma once

#include "core/format/edit.h"
#include "core/format/record.h"

#include <QRect>
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

// The window's controls, where they stand and what they show, in one table.
namespace ui {

enum class Kind {
    Frame,    // QGroupBox; its children are placed relative to its top-left corner
    FileList, // QListWidget of save file names
    Button,   // QPushButton
    Label,    // QLabel that sizes itself to its caption
    DropDown, // QComboBox that accepts no typing
    CheckBox, // QCheckBox
    TextBox,  // NumberBox: one number, centred
    ItemList, // QListWidget of the fifteen item slots, three columns
    Credits,  // QLabel with a thin border and several lines
};

class NumberBox;
class SaveList;

// The controls the handlers use, as BuildControls made them.
struct WindowControls {
    SaveList* FlSave = nullptr;
    QPushButton* CmdOpen = nullptr;
    QPushButton* CmdSave = nullptr;
    QPushButton* CmdAbout = nullptr;
    QPushButton* CmdExit = nullptr;
    QComboBox* CbHero = nullptr;
    QCheckBox* CkSide = nullptr;
    QComboBox* CbSide = nullptr;
    NumberBox* TxtHp = nullptr;
    NumberBox* TxtMp = nullptr;
    QComboBox* CbType = nullptr;
    NumberBox* TxtAtk = nullptr;
    NumberBox* TxtLead = nullptr;
    NumberBox* TxtInte = nullptr;
    NumberBox* TxtLV = nullptr;
    NumberBox* TxtExp = nullptr;
    QListWidget* LstItem = nullptr;
    QComboBox* CbItem = nullptr;
    QPushButton* CmdItem = nullptr;
    QLabel* LbMSG = nullptr;
};

// Where a built control goes in WindowControls; frames and labels go nowhere.
template <typename T> using Slot = T* WindowControls::*;
using ControlSlot = std::variant<std::monostate, Slot<SaveList>, Slot<QPushButton>, Slot<QComboBox>,
                                 Slot<QCheckBox>, Slot<NumberBox>, Slot<QListWidget>, Slot<QLabel>>;

struct ControlSpec {
    std::string_view name; // objectName, by which the window finds the control
    Kind kind;
    std::string_view container; // empty for the window's client area
    std::string_view caption;   // UTF-8
    QRect geometry;             // pixels at 96 dpi, relative to the container
    // The record field a text box edits; its character limit is core's rule for that field.
    std::optional<core::NumberField> field;
    std::string_view accessibleName; // what a screen reader calls an input control
    ControlSlot slot = {};
};

using core::FieldId;
using core::NumberField;

// Containers come before their children.
inline constexpr ControlSpec Controls[] = {
    {"FaSaveList", Kind::Frame, "", "存档列表", {4, 8, 125, 217}, {}, ""},
    {"FlSave",
     Kind::FileList,
     "FaSaveList",
     "",
     {8, 16, 109, 194},
     {},
     "存档列表",
     &WindowControls::FlSave},
    {"CmdOpen", Kind::Button, "", "读取", {140, 16, 61, 21}, {}, "", &WindowControls::CmdOpen},
    {"CmdSave", Kind::Button, "", "存盘", {212, 16, 61, 21}, {}, "", &WindowControls::CmdSave},
    {"CmdAbout", Kind::Button, "", "关于", {284, 16, 61, 21}, {}, "", &WindowControls::CmdAbout},
    {"CmdExit", Kind::Button, "", "退出", {356, 16, 61, 21}, {}, "", &WindowControls::CmdExit},
    {"Label1_0", Kind::Label, "", "武将选择", {140, 48, 48, 12}, {}, ""},
    {"CbHero", Kind::DropDown, "", "", {212, 44, 133, 20}, {}, "武将选择", &WindowControls::CbHero},
    {"CkSide", Kind::CheckBox, "", "显示我方", {356, 48, 69, 13}, {}, "", &WindowControls::CkSide},
    {"FaHero", Kind::Frame, "", "武将修改", {140, 72, 277, 237}, {}, ""},
    {"Label1_1", Kind::Label, "FaHero", "所属", {12, 24, 24, 12}, {}, ""},
    {"CbSide", Kind::DropDown, "FaHero", "", {44, 20, 61, 20}, {}, "所属", &WindowControls::CbSide},
    {"Label1_5", Kind::Label, "FaHero", "耐力值", {108, 24, 36, 12}, {}, ""},
    {"TxtHp",
     Kind::TextBox,
     "FaHero",
     "",
     {148, 20, 37, 18},
     NumberField{FieldId::Hp},
     "耐力值",
     &WindowControls::TxtHp},
    {"Label1_6", Kind::Label, "FaHero", "策略值", {192, 24, 36, 12}, {}, ""},
    {"TxtMp",
     Kind::TextBox,
     "FaHero",
     "",
     {232, 20, 37, 18},
     NumberField{FieldId::Mp},
     "策略值",
     &WindowControls::TxtMp},
    {"Label1_7", Kind::Label, "FaHero", "兵种", {12, 48, 24, 12}, {}, ""},
    {"CbType", Kind::DropDown, "FaHero", "", {44, 44, 61, 20}, {}, "兵种", &WindowControls::CbType},
    {"Label1_2", Kind::Label, "FaHero", "武力", {108, 48, 24, 12}, {}, ""},
    {"TxtAtk",
     Kind::TextBox,
     "FaHero",
     "",
     {132, 44, 25, 18},
     NumberField{FieldId::Atk},
     "武力",
     &WindowControls::TxtAtk},
    {"Label1_3", Kind::Label, "FaHero", "统帅", {164, 48, 24, 12}, {}, ""},
    {"TxtLead",
     Kind::TextBox,
     "FaHero",
     "",
     {188, 44, 25, 18},
     NumberField{FieldId::Lead},
     "统帅",
     &WindowControls::TxtLead},
    {"Label1_4", Kind::Label, "FaHero", "智力", {220, 48, 24, 12}, {}, ""},
    {"TxtInte",
     Kind::TextBox,
     "FaHero",
     "",
     {244, 44, 25, 18},
     NumberField{FieldId::Inte},
     "智力",
     &WindowControls::TxtInte},
    {"Label1_8", Kind::Label, "FaHero", "等级", {12, 72, 24, 12}, {}, ""},
    {"TxtLV",
     Kind::TextBox,
     "FaHero",
     "",
     {44, 68, 25, 18},
     NumberField{FieldId::LV},
     "等级",
     &WindowControls::TxtLV},
    {"Label1_9", Kind::Label, "FaHero", "经验", {108, 72, 24, 12}, {}, ""},
    {"TxtExp",
     Kind::TextBox,
     "FaHero",
     "",
     {132, 68, 25, 18},
     NumberField{FieldId::Exp},
     "经验",
     &WindowControls::TxtExp},
    {"FaItem", Kind::Frame, "FaHero", "物品修改", {8, 92, 261, 137}, {}, ""},
    {"LstItem",
     Kind::ItemList,
     "FaItem",
     "",
     {8, 20, 241, 88},
     {},
     "物品修改",
     &WindowControls::LstItem},
    {"Label1_10", Kind::Label, "FaItem", "物品", {8, 116, 24, 12}, {}, ""},
    {"CbItem",
     Kind::DropDown,
     "FaItem",
     "",
     {40, 112, 145, 20},
     {},
     "物品",
     &WindowControls::CbItem},
    {"CmdItem",
     Kind::Button,
     "FaItem",
     "确定",
     {196, 112, 53, 20},
     {},
     "",
     &WindowControls::CmdItem},
    {"LbMSG", Kind::Credits, "", "", {8, 232, 121, 73}, {}, "", &WindowControls::LbMSG},
};

// The number boxes, in the order of the table.
inline constexpr auto BoxCount =
    static_cast<std::size_t>(std::ranges::count(Controls, Kind::TextBox, &ControlSpec::kind));
std::array<NumberBox*, BoxCount> NumberBoxes(const WindowControls& controls);

// The Tab order; FlSave has the focus when the window opens.
inline constexpr auto FocusOrder = std::to_array<std::string_view>({
    "FlSave", "CmdOpen", "CmdSave", "CmdAbout", "CmdExit", "CbHero", "CbSide",
    "TxtAtk", "TxtLead", "TxtInte", "TxtHp",    "TxtMp",   "CbType", "TxtLV",
    "TxtExp", "LstItem", "CbItem",  "CmdItem",  "CkSide",
});

// Each rule of core has one text box and each text box one rule, kept in its
// own slot and in the Tab order: a new number field fails here until the
// window has its box.
constexpr bool BoxesMatchRules() {
    std::size_t boxes = 0;
    for (const ControlSpec& row : Controls) {
        if ((row.kind == Kind::TextBox) != row.field.has_value()) {
            return false;
        }
        if (row.kind != Kind::TextBox) {
            continue;
        }
        ++boxes;
        if (!std::holds_alternative<Slot<NumberBox>>(row.slot) ||
            std::ranges::count(FocusOrder, row.name) != 1) {
            return false;
        }
        for (const ControlSpec& other : Controls) {
            if (&other != &row && other.kind == Kind::TextBox &&
                (*other.field == *row.field || other.slot == row.slot)) {
                return false;
            }
        }
    }
    return boxes == core::EditRules.size();
}
static_assert(BoxesMatchRules(), "one text box for each number field's rule");

inline constexpr QSize ClientSize{428, 313};
inline constexpr int ItemColumns = 3;
inline constexpr int ItemRows = 5; // fifteen slots, filled column by column

// Text sizes in pixels: captions as the game's own dialogs show them, numbers
// and drop-down texts a little smaller so that "255", "-1000" and four-character
// troop names fit their narrow boxes.
inline constexpr int CaptionPixels = 12;
inline constexpr int CompactPixels = 11;
inline constexpr int CreditsPixels = 11;

// The window's frame: fixed client size and a border that does not size it
// (on Windows too), minimise and close buttons only, the icon.
void SetUpWindow(QWidget& window);

// Centres the window's frame on the available area of the screen it opens
// on. A frame wider or taller than that area starts at its left or top edge,
// so that the title bar is never off the screen.
void PlaceCentred(QWidget& window);

// Creates every control of the table as a child of `window`, named, placed,
// captioned, labelled for screen readers and in focus order.
WindowControls BuildControls(QWidget& window);

} // namespace ui
