#pragma once

// What a player's session with the editor must do, written from the editor's
// behaviour rules and independent of the window's code: the saves on disk,
// the roster, the lists and selections, the texts of the boxes, the focus and
// the message each action brings up. Plain C++, its messages in the words of
// the window's catalog (ui/texts.h); the driver (session_driver.h)
// plays the same actions on the real window.
#include "tests/support/save_fixture.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace session {

using Bytes = std::vector<std::uint8_t>;

// One number box: its control, the offset of its field in the record, and
// the rules of what it takes and stores.
struct BoxRule {
    const char* name;
    std::size_t offset;
    bool twoBytes; // signed 16-bit, else unsigned 8-bit
    int maximum;
    int maxChars;
    const char* next; // where Tab goes from it
};

inline constexpr auto Boxes = std::to_array<BoxRule>({
    {"TxtHp", 4, true, 1000, 5, "TxtMp"},
    {"TxtMp", 6, true, 1000, 5, "CbType"},
    {"TxtAtk", 1, false, 255, 3, "TxtLead"},
    {"TxtLead", 2, false, 255, 3, "TxtInte"},
    {"TxtInte", 3, false, 255, 3, "TxtHp"},
    {"TxtLV", 9, false, 255, 3, "TxtExp"},
    {"TxtExp", 10, false, 255, 3, "LstItem"},
});

enum class Kind {
    ClickFile,   // name, button, ctrl
    Load,        // click 读取
    DoubleClick, // name: double-click a save in the list
    Save,        // click 存盘
    Enter,       // the Enter key, wherever the focus is
    PickGeneral, // row of 武将选择
    PickSide,    // row of 所属
    PickType,    // row of 兵种
    ClickSlot,   // row of the item slots
    PickItem,    // row of the item picker
    ApplyItem,   // click 确定
    ToggleOwn,   // click 显示我方
    Type,        // box, text, leave
    About,       // click 关于, close the real box by `close`
};

enum class Leave { Stay, Tab, ClickBox };
enum class Button { Left, Right, Middle };
enum class CloseBy { Enter, Escape, ClickOk };

struct Action {
    Kind kind = Kind::Enter;
    int row = 0;      // PickGeneral, PickSide, PickType, ClickSlot, PickItem; box for Type
    std::string name; // ClickFile, DoubleClick; typed text for Type
    Leave leave = Leave::Stay;
    int other = 0; // Type with ClickBox: the box clicked
    Button button = Button::Left;
    bool ctrl = false;
    CloseBy close = CloseBy::Enter;
};

std::ostream& operator<<(std::ostream& os, const Action& action);

struct Message {
    std::string text;
    bool warning = false;
    bool operator==(const Message&) const = default;
};

// A general as the model reads it from the bytes of its record.
struct Rec {
    std::array<std::uint8_t, fixture::RecordBytes> bytes{};
    bool operator==(const Rec&) const = default;
};

struct HeroItem {
    int index;
    bool own;
    bool operator==(const HeroItem&) const = default;
};

// The outcome of checking one box's text.
struct Checked {
    enum Status { Accepted, NotNumeric, OutOfRange } status = NotNumeric;
    int value = 0;
    bool clamped = false;
};
Checked CheckText(const std::string& text, const BoxRule& rule);

struct Model {
    // Saves of the directory, by name, with the bytes they must hold.
    std::map<std::string, Bytes> files;
    std::vector<std::string> listed; // in the order the save list shows them
    std::optional<std::string> selectedFile;

    bool loaded = false;
    std::vector<Rec> heroes; // max(count, 1) records
    int heroCount = 0;

    std::vector<int> sides; // side numbers; the first is the own side's entry
    int sideRow = -1;
    std::vector<HeroItem> heroList;
    int heroRow = -1;
    int typeRow = -1;
    std::vector<int> slots; // item codes of the slots shown; empty when none
    int slotRow = -1;
    int picker = -1;
    bool pickedByUser = false; // the picker's entry was chosen, not set by a slot
    bool ownOnly = false;

    // The boxes' texts, as start-up zeroes them.
    std::array<std::string, Boxes.size()> texts = [] {
        std::array<std::string, Boxes.size()> zeroes;
        zeroes.fill("0");
        return zeroes;
    }();
    std::array<bool, Boxes.size()> typed{};
    std::string focus = "FlSave";
    bool focusKnown = true;

    // Of the last action only.
    std::vector<Message> messages;
    bool stopped = false; // its first step was refused: nothing after it happened

    explicit Model(std::map<std::string, Bytes> saves);

    // Whether the action is one the rules define in this state.
    bool Allowed(const Action& action) const;
    void Apply(const Action& action);

    // Helpers the driver and the checks share.
    static std::string SideText(int side, bool own);
    static std::string HeroText(const HeroItem& item);
    static std::string SlotText(int code);
    static int Field(const Rec& rec, const BoxRule& rule);
    static bool IsButton(const std::string& control);
    int BoxOf(const std::string& control) const;
    std::optional<int> SelectedHero() const;

private:
    bool MoveFocus(const std::string& target);
    bool Commit(int box);
    void Refuse(Checked::Status why);
    void LoadSelected();
    void WriteSelected();
    void SaveFromKey();
    void ShowHero();
    void Apply();
    void ClearSlots();
};

} // namespace session
