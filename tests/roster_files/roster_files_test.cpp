// LoadRoster and SaveRoster over whatever a save's name stands for in a
// directory that works against the editor: links out of the game's directory,
// links to nothing or to themselves, special files under a save's name (before
// the load or swapped in after it). Each either works as the user meant or
// fails with a clear error, changes nothing in the directory and never hangs.
// Vanished files, directories and hard links are covered with the core's own
// save tests.
#include "core/format/roster.h"
#include "tests/support/save_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace core {

void PrintTo(ErrorKind kind, std::ostream* os) {
    *os << fixture::KindName(kind);
}

} // namespace core

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Runs a file operation that must not block: a FIFO or device opened the
// wrong way would hang the editor, so a hang ends the test run at once.
template <typename F> auto WithinDeadline(F op) -> decltype(op()) {
    std::packaged_task<decltype(op())()> task(op);
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "a load or save on a hostile file hung\n");
        std::_Exit(1);
    }
    return done.get();
}

core::Result<core::Roster> Load(const fs::path& path) {
    return WithinDeadline([&] { return core::LoadRoster(path); });
}

core::Status Save(const fs::path& path, const core::Roster& roster) {
    return WithinDeadline([&] { return core::SaveRoster(path, roster); });
}

// Every entry below the directory with its kind and, for files and links,
// what it holds: a stray temporary file or a changed byte shows here. Links
// are never followed, so that a link loop lists as the link it is.
void AddEntries(const fs::path& root, const fs::path& dir,
                std::map<std::string, std::string>& entries) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(root).string();
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            const Bytes bytes = fixture::ReadBytes(entry.path());
            entries[name] = "file of " + std::to_string(bytes.size()) + " bytes, hash " +
                            std::to_string(std::hash<std::string>{}({bytes.begin(), bytes.end()}));
        } else if (fs::is_directory(status)) {
            entries[name] = "directory";
            AddEntries(root, entry.path(), entries);
        } else {
            entries[name] = "special file";
        }
    }
}

std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    AddEntries(dir, dir, entries);
    return entries;
}

core::Roster Edited(core::Roster roster) {
    roster.Heroes[1].Atk = static_cast<std::uint8_t>(roster.Heroes[1].Atk + 7);
    roster.Heroes[4].Hp = -50;
    return roster;
}

class Hostile : public testing::Test {
protected:
    const Bytes original = fixture::MakeSampleSave(6, 13);
    fixture::TempDir dir;
    const fs::path save = dir / "SAVE1.E2S";

    Bytes Expected(const core::Roster& roster) const {
        Bytes bytes = original;
        core::WriteRoster(bytes, roster);
        return bytes;
    }
};

// --- Links that must be saved through -------------------------------------

struct LinkCase {
    const char* name;
    fs::path target; // where the real file lies, relative to the top directory
    fs::path hop;    // when not empty, SAVE1.E2S links to this link beside it
    bool absolute;   // the link holds the target's absolute path
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveThroughLink : public Hostile, public testing::WithParamInterface<LinkCase> {};

// The save sits in game/ and links out of it, so that a temporary file put
// beside the link instead of beside the real file would show.
TEST_P(SaveThroughLink, KeepsTheLinkAndChangesItsTarget) {
    const LinkCase& c = GetParam();
    const fs::path game = dir / "game";
    const fs::path link = game / "SAVE1.E2S";
    const fs::path target = dir / c.target;
    fs::create_directories(game);
    fs::create_directories(target.parent_path());
    fixture::WriteBytes(target, original);
    const fs::path toTarget = c.absolute ? target : ".." / c.target;
    if (c.hop.empty()) {
        fs::create_symlink(toTarget, link);
    } else {
        fs::create_symlink(toTarget, game / c.hop);
        fs::create_symlink(c.hop, link);
    }
    auto before = Snapshot(dir.path());

    auto loaded = core::LoadRoster(link);
    ASSERT_TRUE(loaded) << loaded.error().detail;
    const core::Roster edited = Edited(loaded.value());
    const auto saved = core::SaveRoster(link, edited);
    ASSERT_TRUE(saved) << saved.error().detail;

    EXPECT_EQ(fixture::ReadBytes(target), Expected(edited));
    // Every link as it was, the target changed, nothing added anywhere.
    auto after = Snapshot(dir.path());
    before.erase(c.target.string());
    after.erase(c.target.string());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    , SaveThroughLink,
    testing::Values(LinkCase{"RelativeUpAndOver", "store/deep/game.dat", "", false},
                    LinkCase{"AbsoluteTarget", "store/game.dat", "", true},
                    LinkCase{"ChainOfLinks", "store/game.dat", "hop", false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// --- Things under a save's name that must be refused ----------------------

enum class Moment { BeforeLoad, BetweenLoadAndSave };

struct RefusedCase {
    const char* name;
    Moment moment;
    std::function<void(const fs::path& save)> make; // puts the hostile thing at `save`
    core::ErrorKind kind;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedSave : public Hostile, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSave, FailsClearlyAndChangesNothing) {
    const RefusedCase& c = GetParam();
    fixture::WriteBytes(save, original);
    auto good = core::ReadRoster(original);
    ASSERT_TRUE(good);
    if (c.moment == Moment::BeforeLoad) {
        fs::remove(save);
        c.make(save);
        const auto loaded = Load(save);
        ASSERT_FALSE(loaded) << "loaded a roster from it";
        EXPECT_EQ(loaded.error().kind, c.kind) << loaded.error().detail;
        EXPECT_FALSE(loaded.error().detail.empty());
    } else {
        const auto loaded = Load(save);
        ASSERT_TRUE(loaded) << loaded.error().detail;
        fs::remove(save);
        c.make(save);
    }
    const auto before = Snapshot(dir.path());

    const auto saved = Save(save, Edited(good.value()));

    ASSERT_FALSE(saved) << "reported a save that cannot have happened";
    EXPECT_EQ(saved.error().kind, c.kind) << saved.error().detail;
    EXPECT_FALSE(saved.error().detail.empty());
    EXPECT_EQ(Snapshot(dir.path()), before);
}

void Fifo(const fs::path& p) {
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
}
void LinkToNowhere(const fs::path& p) {
    fs::create_symlink("gone/SAVE9.E2S", p);
}
void LinkToDevice(const fs::path& p) {
    fs::create_symlink("/dev/zero", p);
}
void LinkToItself(const fs::path& p) {
    fs::create_symlink(p.filename(), p);
}

INSTANTIATE_TEST_SUITE_P(
    , RefusedSave,
    testing::Values(
        RefusedCase{"DanglingLink", Moment::BeforeLoad, LinkToNowhere, core::ErrorKind::NotFound},
        RefusedCase{"Fifo", Moment::BeforeLoad, Fifo, core::ErrorKind::NotAFile},
        RefusedCase{"FifoAfterLoad", Moment::BetweenLoadAndSave, Fifo, core::ErrorKind::NotAFile},
        RefusedCase{"LinkToDevice", Moment::BeforeLoad, LinkToDevice, core::ErrorKind::NotAFile},
        RefusedCase{"LinkToItself", Moment::BeforeLoad, LinkToItself, core::ErrorKind::Io}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

} // namespace
