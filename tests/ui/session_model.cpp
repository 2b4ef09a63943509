/*
 * Predicts, in plain data, what a user action does to the lists, boxes, focus, messages and save
 * bytes. Apply(action) indexes by row without a check, so Allowed() must accept the action first.
 * Apart from Enter and a right or middle press, an action starts by moving the focus, which
 * commits typed text into the selected record or refuses it and ends the action. Loading copies
 * records out of a save's bytes, edits change the copies, and saving writes them into whichever
 * save is then selected. Messages and `stopped` are reset by the next Apply(action), so read them
 * before it.
 */
#include "tests/ui/session_model.h"

#include "names/names.h"
#include "tests/fuzz/checks.h"
#include "tests/support/save_fixture.h"
#include "ui/texts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace session {
namespace {

const std::string Own = "我方将领";
const std::string Enemy = "敌方将领";
// The window's messages, in its catalog's wording.
const std::string LoadDone = ui::texts::LoadDone.toStdString();
const std::string LoadFailed = ui::texts::LoadFailed.toStdString();
const std::string NoSaveSelected = ui::texts::NoSaveSelected.toStdString();
const std::string SaveDone = ui::texts::SaveDone.toStdString();
// The line break is part of the prefix: WriteSelected appends the reason, which then starts on its
// own line.
const std::string SaveError = ui::texts::SaveError.toStdString() + "\r\n";
const std::string NothingLoaded = ui::texts::NothingLoaded.toStdString();
const std::string NoFileSelected = ui::texts::NoFileSelected.toStdString();
const std::string NotNumeric = ui::texts::NotNumeric.toStdString();
const std::string OutOfRange = ui::texts::OutOfRange.toStdString();
const std::string AboutText = ui::texts::About.toStdString();
const std::string NoItemText = ui::texts::NoItemText.toStdString();
const std::string UnknownItem = ui::texts::UnknownItem.toStdString();

// The byte of an empty slot. It is distinct from 225, the table's own "无", which a slot can also
// hold.
constexpr int NoItem = 255;
constexpr int NamedItems = 226; // codes 0 to 225 have a name; 225 is "无"
constexpr int NamedTroops = 41;

// Rec starts zeroed and bytes past the end of the file are skipped, so a save that ends inside a
// record still yields a full record with zeroes at its tail.
Rec ReadRec(const Bytes& file, int index) {
    Rec rec;
    const std::size_t base = fixture::RecordByte(static_cast<std::size_t>(index), 0);
    for (std::size_t k = 0; k < rec.bytes.size(); ++k) {
        if (base + k < file.size()) {
            rec.bytes[k] = file[base + k];
        }
    }
    return rec;
}

// Stores the low byte first: 1000 is 0x03E8 and becomes E8 03, and -1 becomes FF FF. The value
// must already have passed CheckText, as a one-byte field keeps just the low 8 bits.
void SetField(Rec& rec, const BoxRule& rule, int value) {
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    rec.bytes[rule.offset] = static_cast<std::uint8_t>(bits & 0xFF);
    if (rule.twoBytes) {
        rec.bytes[rule.offset + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
}

bool Less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // The casts matter: tolower is undefined for a negative char, which bytes of a non-ASCII
        // name can be where char is signed.
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// Too large and too small are treated differently: above the box's maximum the value is lowered to
// it and accepted, below the minimum it is refused. In a one-byte box 300 gives 255 with `clamped`
// set, while -1 gives OutOfRange.
Checked CheckText(const std::string& text, const BoxRule& rule) {
    const std::optional<double> number = fuzz::ReferenceNumber(text);
    if (!number) {
        return {Checked::NotNumeric};
    }
    // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4. Limits are tested after rounding, so -0.4 counts as 0 and passes in a one-byte box.
    const double rounded = std::nearbyint(*number);
    // This must come before the cast, since converting a double that int cannot hold is undefined.
    // It also means that 3000000000 is refused rather than lowered to the maximum.
    if (!std::isfinite(rounded) || rounded > std::numeric_limits<std::int32_t>::max() ||
        rounded < std::numeric_limits<std::int32_t>::min()) {
        return {Checked::OutOfRange};
    }
    const int whole = static_cast<int>(rounded);
    if (whole > rule.maximum) {
        return {Checked::Accepted, rule.maximum, true};
    }
    // A two-byte box takes negative numbers down to the limit of its field, although its upper
    // limit is the rule's maximum and not 32767.
    const int minimum = rule.twoBytes ? -32768 : 0;
    if (whole < minimum) {
        return {Checked::OutOfRange};
    }
    return {Checked::Accepted, whole, false};
}

std::ostream& operator<<(std::ostream& os, const Action& a) {
    switch (a.kind) {
    case Kind::ClickFile:
        os << (a.button == Button::Left    ? "left"
               : a.button == Button::Right ? "right"
                                           : "middle")
           << (a.ctrl ? " ctrl-" : " ") << "click save " << a.name;
        break;
    case Kind::Load:
        os << "click 读取";
        break;
    case Kind::DoubleClick:
        os << "double-click save " << a.name;
        break;
    case Kind::Save:
        os << "click 存盘";
        break;
    case Kind::Enter:
        os << "press Enter";
        break;
    case Kind::PickGeneral:
        os << "pick general at row " << a.row;
        break;
    case Kind::PickSide:
        os << "pick side at row " << a.row;
        break;
    case Kind::PickType:
        os << "pick troop type " << a.row;
        break;
    case Kind::ClickSlot:
        os << "click item slot " << a.row;
        break;
    case Kind::PickItem:
        os << "pick item " << a.row;
        break;
    case Kind::ApplyItem:
        os << "click 确定";
        break;
    case Kind::ToggleOwn:
        os << "click 显示我方";
        break;
    case Kind::Type:
        // `row`, and `other` for ClickBox, index Boxes directly, so printing a Type action needs
        // both to be valid.
        os << "type \"" << a.name << "\" into " << Boxes[static_cast<std::size_t>(a.row)].name;
        if (a.leave == Leave::Tab) {
            os << ", then Tab";
        } else if (a.leave == Leave::ClickBox) {
            os << ", then click " << Boxes[static_cast<std::size_t>(a.other)].name;
        }
        break;
    case Kind::About:
        os << "click 关于, close its box by "
           << (a.close == CloseBy::Enter    ? "Enter"
               : a.close == CloseBy::Escape ? "Escape"
                                            : "clicking OK");
        break;
    }
    return os;
}

Model::Model(std::map<std::string, Bytes> saves) : files(std::move(saves)) {
    for (const auto& [name, bytes] : files) {
        listed.push_back(name);
    }
    // The map iterates in byte order, with "B" before "a"; the list needs them the other way
    // round, so it is sorted again without regard to case.
    std::sort(listed.begin(), listed.end(), Less);
}

std::string Model::SideText(int side, bool own) {
    return std::to_string(side) + (own ? "-我方" : "-敌方");
}

std::string Model::HeroText(const HeroItem& item) {
    return (item.own ? Own : Enemy) + std::to_string(item.index);
}

// 255 gives the empty-slot text, 225 the table's last name, and 230, which the table lacks, the
// unknown-item text followed by "230".
std::string Model::SlotText(int code) {
    if (code == NoItem) {
        return NoItemText;
    }
    if (code < NamedItems) {
        return std::string(names::ItemNames()[static_cast<std::size_t>(code)]);
    }
    return UnknownItem + std::to_string(code);
}

int Model::Field(const Rec& rec, const BoxRule& rule) {
    if (rule.twoBytes) {
        // The cast to 16 bits restores the sign that the joined bytes lose: FF FF joins to 65535
        // and reads back as -1, the inverse of SetField.
        return static_cast<std::int16_t>(rec.bytes[rule.offset] | rec.bytes[rule.offset + 1] << 8);
    }
    return rec.bytes[rule.offset];
}

bool Model::IsButton(const std::string& control) {
    return control == "CmdOpen" || control == "CmdSave" || control == "CmdAbout" ||
           control == "CmdItem";
}

int Model::BoxOf(const std::string& control) const {
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
        if (control == Boxes[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Turns the selected row into an index into `heroes`. The two differ once the list is filtered:
// with generals 0 and 5 listed, row 1 is general 5.
std::optional<int> Model::SelectedHero() const {
    if (heroRow < 0) {
        return std::nullopt;
    }
    return heroList[static_cast<std::size_t>(heroRow)].index;
}

bool Model::Allowed(const Action& a) const {
    const auto inside = [](int row, std::size_t size) {
        return row >= 0 && static_cast<std::size_t>(row) < size;
    };
    const int box = BoxOf(focus);
    // Text typed but not yet committed in the focused box; leaving that box may be refused, so the
    // outcome depends on where the focus is.
    const bool pendingText = box >= 0 && typed[static_cast<std::size_t>(box)];
    switch (a.kind) {
    case Kind::ClickFile:
    case Kind::DoubleClick:
        if (!files.contains(a.name)) {
            return false;
        }
        // Where the focus goes on a right or middle press is not for the
        // session to decide; it only runs where that cannot matter.
        return a.button == Button::Left || (!IsButton(focus) && !pendingText);
    case Kind::PickGeneral:
        // Picking the row already selected is left out here, whereas a repeated side or troop type
        // is allowed and Apply leaves the record alone.
        return inside(a.row, heroList.size()) && a.row != heroRow;
    case Kind::PickSide:
        return inside(a.row, sides.size());
    case Kind::PickType:
        return inside(a.row, NamedTroops);
    case Kind::ClickSlot:
        return inside(a.row, slots.size());
    case Kind::PickItem:
        return inside(a.row, NamedItems);
    case Kind::ApplyItem:
        // "无" chosen again for a slot that holds the table's own "无" (225):
        // either reading of the rule fits it.
        return !(picker == NamedItems - 1 && pickedByUser && slotRow >= 0 &&
                 slots[static_cast<std::size_t>(slotRow)] == NamedItems - 1);
    case Kind::Enter:
        // Enter presses a focused button but saves from elsewhere, and commits pending text first,
        // so its effect can't be told while the focus is uncertain.
        if (!focusKnown && (IsButton(focus) || pendingText)) {
            return false;
        }
        // 确定 by Enter is the same click.
        if (focus == "CmdItem") {
            Action apply;
            apply.kind = Kind::ApplyItem;
            return Allowed(apply);
        }
        return true;
    case Kind::Type:
        return inside(a.row, Boxes.size()) &&
               (a.leave != Leave::ClickBox || (inside(a.other, Boxes.size()) && a.other != a.row));
    case Kind::Load:
    case Kind::Save:
    case Kind::ToggleOwn:
    case Kind::About:
        return true;
    }
    return false;
}

void Model::Apply(const Action& a) {
    messages.clear();
    stopped = false;
    switch (a.kind) {
    case Kind::ClickFile:
        if (a.button != Button::Left) {
            // The selection stays as it was. `focus` keeps its old name but is no longer relied on
            // until the next MoveFocus sets it.
            focusKnown = false;
            return;
        }
        if (!MoveFocus("FlSave")) {
            return;
        }
        // Ctrl-click clears the selection just when it hits the selected save; on another save it
        // selects like a plain click.
        if (a.ctrl && selectedFile == a.name) {
            selectedFile.reset();
        } else {
            selectedFile = a.name;
        }
        return;
    case Kind::DoubleClick:
        if (!MoveFocus("FlSave")) {
            return;
        }
        selectedFile = a.name;
        LoadSelected();
        return;
    case Kind::Load:
        if (MoveFocus("CmdOpen")) {
            LoadSelected();
        }
        return;
    case Kind::Save:
        if (MoveFocus("CmdSave")) {
            WriteSelected();
        }
        return;
    case Kind::Enter:
        if (focus == "CmdOpen") {
            LoadSelected();
        } else if (focus == "CmdSave") {
            WriteSelected();
        } else if (focus == "CmdAbout") {
            messages.push_back({AboutText, false});
        } else if (focus == "CmdItem") {
            Apply();
        } else {
            SaveFromKey();
        }
        return;
    case Kind::PickGeneral:
        // The focus must move before heroRow changes: pending text is committed to the general
        // selected until now, and a refusal leaves that general selected.
        if (MoveFocus("CbHero")) {
            heroRow = a.row;
            ShowHero();
        }
        return;
    case Kind::PickSide:
        // MoveFocus stands first in the condition so that the focus moves and pending text is
        // committed even when the row is unchanged. With no general selected, the row changes but
        // no record does.
        if (MoveFocus("CbSide") && a.row != sideRow) {
            sideRow = a.row;
            if (const auto hero = SelectedHero()) {
                heroes[static_cast<std::size_t>(*hero)].bytes[0] =
                    static_cast<std::uint8_t>(sides[static_cast<std::size_t>(a.row)]);
            }
        }
        return;
    case Kind::PickType:
        if (MoveFocus("CbType") && a.row != typeRow) {
            typeRow = a.row;
            if (const auto hero = SelectedHero()) {
                heroes[static_cast<std::size_t>(*hero)].bytes[8] = static_cast<std::uint8_t>(a.row);
            }
        }
        return;
    case Kind::ClickSlot:
        if (MoveFocus("LstItem")) {
            slotRow = a.row;
            const int code = slots[static_cast<std::size_t>(a.row)];
            // An empty slot (255) or an unnamed code such as 230 has no row in the picker, which
            // is then left without a choice, so ApplyItem does nothing until an item is picked.
            picker = code < NamedItems ? code : -1;
            pickedByUser = false;
        }
        return;
    case Kind::PickItem:
        if (MoveFocus("CbItem")) {
            picker = a.row;
            pickedByUser = true;
        }
        return;
    case Kind::ApplyItem:
        if (MoveFocus("CmdItem")) {
            Apply();
        }
        return;
    case Kind::ToggleOwn:
        if (!MoveFocus("CkSide")) {
            return;
        }
        ownOnly = !ownOnly;
        // Slots go together with the general's selection, which is dropped below; the box texts
        // and the side and type rows stay as they are.
        ClearSlots();
        if (loaded) {
            heroRow = -1;
            if (ownOnly) {
                const int ownSide = heroes[0].bytes[0];
                std::vector<HeroItem> kept;
                // Filters by the records' current side bytes but keeps each entry's `own` flag. If
                // general 3 was moved to the own side after loading, it stays listed with `own`
                // false; switching the filter off rebuilds the list and makes it true.
                for (const HeroItem& item : heroList) {
                    if (item.index == 0 ||
                        heroes[static_cast<std::size_t>(item.index)].bytes[0] == ownSide) {
                        kept.push_back(item);
                    }
                }
                heroList = kept;
            } else {
                heroList.clear();
                for (int i = 0; i < std::max(heroCount, 1); ++i) {
                    heroList.push_back({i, i == 0 || heroes[static_cast<std::size_t>(i)].bytes[0] ==
                                                         heroes[0].bytes[0]});
                }
            }
        }
        return;
    case Kind::Type: {
        const auto box = static_cast<std::size_t>(a.row);
        if (!MoveFocus(Boxes[box].name)) {
            return;
        }
        // Cuts the text as the box's length limit does: "12345" typed into a box of 3 becomes
        // "123".
        const std::string text = a.name.substr(0, static_cast<std::size_t>(Boxes[box].maxChars));
        // Typing nothing into a box that is already empty changes nothing, so it doesn't mark the
        // text as pending.
        if (!text.empty() || !texts[box].empty()) {
            texts[box] = text;
            typed[box] = true;
        }
        if (a.leave == Leave::Tab) {
            MoveFocus(Boxes[box].next);
        } else if (a.leave == Leave::ClickBox) {
            MoveFocus(Boxes[static_cast<std::size_t>(a.other)].name);
        }
        // What the leave brought up is its own; the typing itself went in.
        stopped = false;
        return;
    }
    case Kind::About:
        if (MoveFocus("CmdAbout")) {
            messages.push_back({AboutText, false});
        }
        return;
    }
}

// The focus leaves its control for `target`: a box that holds a typed value
// commits it first, and one that refuses it keeps the focus.
bool Model::MoveFocus(const std::string& target) {
    // Staying on the same control commits nothing, so typing into a box twice replaces its pending
    // text without checking the first.
    if (focusKnown && focus == target) {
        return true;
    }
    const int box = BoxOf(focus);
    // With the focus unknown no commit is tried; Allowed lets that state begin only where no typed
    // text is pending.
    if (focusKnown && box >= 0 && !Commit(box)) {
        stopped = true;
        return false;
    }
    focus = target;
    focusKnown = true;
    return true;
}

// A refusal leaves `typed` set, so the same text is checked and refused again at the next attempt
// to leave. The check runs even with no general selected; the accepted value is then stored
// nowhere.
bool Model::Commit(int box) {
    const auto i = static_cast<std::size_t>(box);
    if (!typed[i]) {
        return true;
    }
    const Checked checked = CheckText(texts[i], Boxes[i]);
    if (checked.status != Checked::Accepted) {
        Refuse(checked.status);
        return false;
    }
    // Just a clamped value rewrites the box. Text that was merely rounded stays as typed: "2.6"
    // remains visible while the record gets 3.
    if (checked.clamped) {
        texts[i] = std::to_string(Boxes[i].maximum);
    }
    typed[i] = false;
    if (const auto hero = SelectedHero()) {
        SetField(heroes[static_cast<std::size_t>(*hero)], Boxes[i], checked.value);
    }
    return true;
}

// A refused text stays in its box, selected whole, and keeps the focus.
void Model::Refuse(Checked::Status why) {
    messages.push_back({why == Checked::NotNumeric ? NotNumeric : OutOfRange, false});
}

void Model::LoadSelected() {
    if (!selectedFile) {
        messages.push_back({NoSaveSelected, false});
        return;
    }
    const Bytes& file = files.at(*selectedFile);
    // The length less record 0's position, counted from 1.
    const int difference = static_cast<int>(file.size()) - fixture::PosOf(0);
    // Division toward zero makes a shortfall of less than one record count as 0, which still
    // loads. The count turns negative, and the load fails, once the file is a whole record length
    // or more short of that position.
    const int count = difference / static_cast<int>(fixture::RecordBytes); // toward zero
    if (count < 0) {
        // Returns before any state is touched, so an earlier load stays in place with its edits.
        messages.push_back({LoadFailed, true});
        return;
    }
    loaded = true;
    heroCount = count;
    heroes.clear();
    // At least one record is read, because general 0 is listed even when the count is 0 and its
    // side defines the own side.
    for (int i = 0; i < std::max(count, 1); ++i) {
        heroes.push_back(ReadRec(file, i));
    }
    // Sides are kept once each, in order of first appearance. Side bytes 2, 5, 2, 7 give the sides
    // 2, 5, 7, and with the own-side filter on the list holds generals 0 and 2. The filter doesn't
    // shorten the side list.
    sides = {heroes[0].bytes[0]};
    heroList = {{0, true}};
    for (int i = 1; i < count; ++i) {
        const int side = heroes[static_cast<std::size_t>(i)].bytes[0];
        if (std::find(sides.begin(), sides.end(), side) == sides.end()) {
            sides.push_back(side);
        }
        const bool own = side == sides[0];
        if (own || !ownOnly) {
            heroList.push_back({i, own});
        }
    }
    sideRow = -1;
    heroRow = -1;
    ClearSlots();
    messages.push_back({LoadDone, false});
}

void Model::WriteSelected() {
    if (!loaded) {
        messages.push_back({SaveError + NothingLoaded, true});
        return;
    }
    if (!selectedFile) {
        messages.push_back({SaveError + NoFileSelected, true});
        return;
    }
    Bytes& file = files.at(*selectedFile);
    // Runs to heroCount, not to the size of `heroes`: with a count of 0 the one record shown isn't
    // written, yet the save is reported as done.
    for (int i = 0; i < heroCount; ++i) {
        const std::size_t base = fixture::RecordByte(static_cast<std::size_t>(i), 0);
        // The target may be another, shorter save than the one loaded, so it grows with zeroes to
        // fit each record. Bytes outside the written records keep their values, including the tail
        // of a longer save.
        if (file.size() < base + fixture::RecordBytes) {
            file.resize(base + fixture::RecordBytes, 0);
        }
        const Rec& rec = heroes[static_cast<std::size_t>(i)];
        std::copy(rec.bytes.begin(), rec.bytes.end(), file.begin() + static_cast<long>(base));
    }
    messages.push_back({SaveDone, false});
}

// Enter anywhere but on a button: the box that holds the focus commits
// what was typed into it, then the save runs; the focus stays.
void Model::SaveFromKey() {
    const int box = BoxOf(focus);
    // A refused value cancels the save, leaving its refusal as the sole message. `stopped` stays
    // false here, unlike after a refused focus move.
    if (box >= 0 && !Commit(box)) {
        return;
    }
    WriteSelected();
}

// Needs heroRow to be set already. It overwrites the box texts and their pending marks, which
// loses nothing because MoveFocus has committed before it is called.
void Model::ShowHero() {
    const Rec& rec = heroes[static_cast<std::size_t>(*SelectedHero())];
    for (std::size_t row = 0; row < sides.size(); ++row) {
        if (sides[row] == rec.bytes[0]) {
            sideRow = static_cast<int>(row);
            break;
        }
    }
    for (std::size_t i = 0; i < Boxes.size(); ++i) {
        texts[i] = std::to_string(Field(rec, Boxes[i]));
        typed[i] = false;
    }
    // A troop code of 41 or more has no row, so the list shows no choice while the record keeps
    // its byte.
    typeRow = rec.bytes[8] < NamedTroops ? rec.bytes[8] : -1;
    // Must precede the assignment, since it empties `slots` as well as resetting the slot and
    // picker choices.
    ClearSlots();
    slots.assign(rec.bytes.begin() + 11, rec.bytes.end());
}

// 确定: the picked item goes into the selected slot. A slot's own code
// applied back stays as it is, the table's 225 among them; "无" chosen in
// the picker empties the slot.
void Model::Apply() {
    // A selected slot implies a selected general, as slots are cleared whenever heroRow is reset;
    // that is what makes the dereference of SelectedHero() below valid.
    if (picker < 0 || slotRow < 0) {
        return;
    }
    const auto slot = static_cast<std::size_t>(slotRow);
    int code = picker;
    // Clicking a slot that holds 225 sets the picker to 225 without pickedByUser, so applying
    // keeps 225. Picking "无" by hand for a slot holding 7 stores 255 instead.
    if (picker == NamedItems - 1 && (pickedByUser || slots[slot] != picker)) {
        code = NoItem;
    }
    // The shown slot and the record's byte are changed together, so ShowHero later reads back the
    // same code.
    slots[slot] = code;
    heroes[static_cast<std::size_t>(*SelectedHero())].bytes[11 + slot] =
        static_cast<std::uint8_t>(code);
}

void Model::ClearSlots() {
    slots.clear();
    slotRow = -1;
    picker = -1;
    pickedByUser = false;
}

} // namespace session
