// The save, the backup, the restore and the twin's new file, each stopped at
// every one of its file calls in turn through the system layer's fault seam.
#include "core/backup.h"
#include "core/rewrite.h"
#include "core/roster.h"
#include "core/session.h"
#include "core/system.h"
#include "core/texts.h"
#include "tests/support/save_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using core::sys::Call;
using core::sys::Injected;

constexpr Call AllCalls[] = {Call::Open,     Call::Lock,     Call::Read,  Call::Write,
                             Call::Flush,    Call::Identity, Call::Check, Call::Rename,
                             Call::FlushDir, Call::Remove,   Call::List,  Call::MakeDir,
                             Call::Inspect,  Call::Close};

const char* CallName(Call call) {
    switch (call) {
    case Call::Open:
        return "open";
    case Call::Lock:
        return "lock";
    case Call::Read:
        return "read";
    case Call::Write:
        return "write";
    case Call::Flush:
        return "flush";
    case Call::Identity:
        return "identity";
    case Call::Check:
        return "check";
    case Call::Rename:
        return "rename";
    case Call::FlushDir:
        return "flush-dir";
    case Call::Remove:
        return "remove";
    case Call::List:
        return "list";
    case Call::MakeDir:
        return "make-dir";
    case Call::Inspect:
        return "inspect";
    case Call::Close:
        return "close";
    }
    return "?";
}

// Whether the system flushes a directory's names (Linux), or a rename reaches
// the disk as the file system sees fit (Windows).
#ifdef _WIN32
constexpr bool DirectoriesFlush = false;
#else
constexpr bool DirectoriesFlush = true;
#endif

// The exit code of a process ended at an injected call.
constexpr int Killed = 71;

// Where the injected fault goes: the `nth` call of `kind`, and what it does
// there. `pause` runs at a paused call, with the seam quiet meanwhile.
struct Fault {
    Call kind = Call::Open;
    int nth = 0;
    enum class Action { Fail, Pause, Kill } action = Action::Fail;
    Injected error = Injected::Io;
    std::function<void()> pause;
};

// Sets the fault seam for its lifetime: counts every call by kind, keeps
// their order, and acts on the one the fault names.
class Seam {
public:
    explicit Seam(std::optional<Fault> fault = std::nullopt) : fault_(std::move(fault)) {
        core::sys::SetFaultHook([this](Call call) { return Enter(call); });
    }
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;
    ~Seam() { core::sys::SetFaultHook({}); }

    const std::map<Call, int>& Counts() const { return counts_; }
    const std::vector<Call>& Order() const { return order_; }
    bool Reached() const { return reached_; }

private:
    Injected Enter(Call call) {
        if (quiet_) {
            return Injected::None;
        }
        order_.push_back(call);
        const int count = ++counts_[call];
        if (!fault_ || call != fault_->kind || count != fault_->nth) {
            return Injected::None;
        }
        reached_ = true;
        switch (fault_->action) {
        case Fault::Action::Fail:
            return fault_->error;
        case Fault::Action::Kill:
            std::_Exit(Killed);
        case Fault::Action::Pause:
            quiet_ = true;
            fault_->pause();
            quiet_ = false;
            break;
        }
        return Injected::None;
    }

    std::optional<Fault> fault_;
    std::map<Call, int> counts_;
    std::vector<Call> order_;
    bool reached_ = false;
    bool quiet_ = false;
};

// The three changes of the crash tests: the first, a middle and the last
// record, so that the change spans the whole record area.
void Edit(core::Roster& roster) {
    auto& heroes = roster.Heroes;
    const auto last = static_cast<std::size_t>(roster.HeroCount - 1);
    heroes[0].Side = static_cast<std::uint8_t>(heroes[0].Side + 1);
    heroes[last / 2].Hp = static_cast<std::int16_t>(-heroes[last / 2].Hp - 1);
    heroes[last].Items[14] = static_cast<std::uint8_t>(heroes[last].Items[14] ^ 0x3C);
}

// Another editor's change, to another general.
void RivalEdit(core::Roster& roster) {
    roster.Heroes[1].Atk = static_cast<std::uint8_t>(roster.Heroes[1].Atk ^ 0x11);
}

Bytes Edited(Bytes bytes, const std::function<void(core::Roster&)>& edit) {
    core::Roster roster = core::ReadRoster(bytes).value();
    edit(roster);
    core::WriteRoster(bytes, roster);
    return bytes;
}

enum class Op { Replace, InPlace, Backup, Restore, Twin };

// The changes the session's save makes, as the window enters them.
void SessionEdit(core::Session& session) {
    const auto last = session.Loaded()->HeroCount - 1;
    session.EnterField(0, core::FieldId::Hp, "4321");
    session.EnterField(last / 2, core::FieldId::Atk, "77");
    session.ApplyItem(last, 14, 5);
}

// The directory of one test's runs. The process a death test starts for a
// kill finds its parent's in the environment (on Windows it runs the test
// afresh).
class SceneDir {
public:
    SceneDir() {
        if (const std::optional<fs::path> given = Given()) {
            path_ = *given;
            return;
        }
        made_.emplace();
        path_ = made_->path();
        Set(path_.native().c_str());
    }
    SceneDir(const SceneDir&) = delete;
    SceneDir& operator=(const SceneDir&) = delete;
    ~SceneDir() {
        if (made_) {
            Set(nullptr);
        }
    }
    const fs::path& path() const { return path_; }

private:
#ifdef _WIN32
    static constexpr const wchar_t* Variable = L"E2S_FAULT_SCENE";
    static std::optional<fs::path> Given() {
        wchar_t value[32768];
        const DWORD length = ::GetEnvironmentVariableW(Variable, value, 32768);
        if (length == 0 || length >= 32768) {
            return std::nullopt;
        }
        return fs::path(std::wstring(value, length));
    }
    static void Set(const wchar_t* value) {
        ::SetEnvironmentVariableW(Variable, value);
    }
#else
    static constexpr const char* Variable = "E2S_FAULT_SCENE";
    static std::optional<fs::path> Given() {
        const char* value = std::getenv(Variable);
        if (value == nullptr || *value == '\0') {
            return std::nullopt;
        }
        return fs::path(value);
    }
    static void Set(const char* value) {
        if (value != nullptr) {
            ::setenv(Variable, value, 1);
        } else {
            ::unsetenv(Variable);
        }
    }
#endif

    std::optional<fixture::TempDir> made_;
    fs::path path_;
};

// The files of one run: the game's folder with the save, the user's data
// folder, the restore's source and the twin's folder.
class Scene {
public:
    Scene(Op op, const fs::path& root)
        : op_(op), root_(root), data_(root_ / "data"), old_(fixture::MakeSampleSave(60, 13)),
          source_(fixture::MakeSampleSave(40, 5)) {}

    fs::path Game() const { return root_ / "game"; }
    fs::path SavePath() const {
        return op_ == Op::Twin ? root_ / "twin" / "SAVE1.E2S" : Game() / "SAVE1.E2S";
    }
    fs::path Source() const { return root_ / "from" / "SAVE1.E2S"; }
    const Bytes& Old() const { return old_; }

    // The files as each run starts with them.
    void Reset() {
        std::error_code ec;
        fs::remove_all(Game(), ec);
        fs::remove_all(root_ / "twin", ec);
        fs::remove_all(root_ / "data", ec);
        fs::create_directories(Game());
        fs::create_directories(Source().parent_path());
        fixture::WriteBytes(Source(), source_);
        if (op_ != Op::Twin) {
            fixture::WriteBytes(SavePath(), old_);
        }
        if (op_ == Op::InPlace) {
            fs::create_hard_link(SavePath(), Game() / "linked");
        }
    }

    // What the operation leaves when it succeeds on the file as it is now.
    Bytes NewFrom(const Bytes& now) const {
        switch (op_) {
        case Op::Restore:
            return source_;
        case Op::Twin:
            return old_;
        case Op::Backup: {
            core::Session session;
            Bytes bytes = now;
            fixture::WriteBytes(root_ / "scratch", now);
            EXPECT_TRUE(session.Load(root_ / "scratch"));
            SessionEdit(session);
            core::WriteRoster(bytes, *session.Loaded());
            return bytes;
        }
        default:
            return Edited(now, Edit);
        }
    }

    // The operation from the file as it is now, as the editor would run it:
    // what it loads is loaded here, before any fault.
    std::function<core::Status()> Prepare() const {
        switch (op_) {
        case Op::Replace:
        case Op::InPlace: {
            auto roster = std::make_shared<core::Roster>(core::LoadRoster(SavePath()).value());
            Edit(*roster);
            return [this, roster] {
                return core::SaveRoster(SavePath(), *roster, core::SaveTarget::LoadedSave);
            };
        }
        case Op::Backup: {
            auto session = std::make_shared<core::Session>();
            EXPECT_TRUE(session->Load(SavePath()));
            SessionEdit(*session);
            return [this, session] { return session->Save(SavePath()); };
        }
        case Op::Restore:
            return [this] {
                core::Session session;
                return session.Restore(SavePath(), Source());
            };
        case Op::Twin:
            break;
        }
        return [this] {
            return core::WriteNewFile(SavePath().parent_path(), SavePath().filename(), old_);
        };
    }
    core::Status Run() const { return Prepare()(); }

    // A rival loaded before the run and saved at its pause: another editor's
    // save of the same file, or for the twin another write of the same new file.
    std::function<core::Status()> Rival() const {
        if (op_ == Op::Twin) {
            return [this] {
                return core::WriteNewFile(SavePath().parent_path(), SavePath().filename(), source_);
            };
        }
        auto session = std::make_shared<core::Session>();
        EXPECT_TRUE(session->Load(SavePath()));
        return [this, session] {
            core::Roster roster = *session->Loaded();
            RivalEdit(roster);
            return core::SaveRoster(SavePath(), roster, core::SaveTarget::LoadedSave);
        };
    }
    Bytes RivalBytes() const { return op_ == Op::Twin ? source_ : Edited(old_, RivalEdit); }

    // The file's bytes, or none where it is missing.
    std::optional<Bytes> Now() const {
        std::error_code ec;
        if (!fs::exists(SavePath(), ec)) {
            return std::nullopt;
        }
        return fixture::ReadBytes(SavePath());
    }
    std::optional<Bytes> Before() const {
        return op_ == Op::Twin ? std::nullopt : std::optional<Bytes>(old_);
    }
    Op op() const { return op_; }
    bool WritesInPlace() const { return op_ == Op::InPlace; }
    bool TakesBackups() const { return op_ == Op::Backup || op_ == Op::Restore; }

    // The temporary files beside the save.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(SavePath().parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".SAVE1.E2S.", 0) == 0) {
                found.push_back(name);
            }
        }
        return found;
    }

    // The backups of the save, newest first, and the names of anything else
    // in their folders but a backup's temporary file.
    std::vector<Bytes> Backups() const { return fixture::BackupBytes(Game(), "SAVE1.E2S"); }
    std::vector<std::string> StrangersAmongBackups() const {
        std::vector<std::string> found;
        std::vector<fs::path> folders = {core::backup::PrimaryFolder(Game())};
        if (auto user = core::backup::UserFolder(Game())) {
            folders.push_back(user.value());
        }
        for (const fs::path& folder : folders) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec)) {
                const fs::path name = entry.path().filename();
                const bool temp =
                    name.string().rfind(".SAVE1.E2S.", 0) == 0 && name.extension() == ".tmp";
                if (!temp && !core::backup::Parse(name, "SAVE1.E2S")) {
                    found.push_back(name.string());
                }
            }
        }
        return found;
    }

private:
    Op op_;
    fs::path root_;
    fixture::UserDataAt data_;
    Bytes old_;
    Bytes source_;
};

// What the file holds after a run, in the words of the checks.
enum class State { Old, New, RecordsMix, Other };

State StateOf(const Scene& scene, const std::optional<Bytes>& now, const Bytes& wanted) {
    if (now == scene.Before()) {
        return State::Old;
    }
    if (now == wanted) {
        return State::New;
    }
    // Written in place, only the bytes of the records may differ from the
    // old file, each from the old file or the new one.
    if (!now || !scene.WritesInPlace() || now->size() != scene.Old().size()) {
        return State::Other;
    }
    Bytes scratch = scene.Old();
    const core::ByteRange records =
        core::WriteRoster(scratch, core::ReadRoster(scene.Old()).value());
    for (std::size_t i = 0; i < now->size(); ++i) {
        const bool inRecords = i >= records.begin && i < records.end;
        if ((*now)[i] != scene.Old()[i] && (!inRecords || (*now)[i] != wanted[i])) {
            return State::Other;
        }
    }
    return State::RecordsMix;
}

std::string Where(const Fault& fault) {
    return std::string(CallName(fault.kind)) + " #" + std::to_string(fault.nth);
}

// Every backup holds the save as it was before the run, whole; nothing but
// a backup's temporary file stands beside them.
void ExpectBackupsOfOld(const Scene& scene, const std::string& where) {
    for (const Bytes& backup : scene.Backups()) {
        EXPECT_EQ(backup, scene.Old()) << where << ": a backup is not the old save whole";
    }
    EXPECT_EQ(scene.StrangersAmongBackups(), std::vector<std::string>{}) << where;
}

// The run after a stopped one, from the file as that left it: it succeeds
// and leaves its new bytes. The twin's new file, once made, is refused a
// second time; it is then saved. No temporary file stays through that save.
void ExpectNextRunWorks(const Scene& scene, const std::string& where) {
    const std::optional<Bytes> before = scene.Now();
    if (!scene.Before() && before) {
        const core::Status again = scene.Run();
        ASSERT_FALSE(again) << where;
        EXPECT_EQ(again.error().kind, core::ErrorKind::Replaced) << where;
    } else {
        const Bytes wanted = scene.NewFrom(before.value_or(Bytes{}));
        core::Status next = scene.Run();
        // A hold the system has not yet taken from an ended process makes the
        // next run busy, which changes nothing; the player tries again.
        for (int again = 0; again < 20 && !next && next.error().kind == core::ErrorKind::Busy;
             ++again) {
            EXPECT_EQ(scene.Now(), before) << where << ": a busy run changed the file";
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            next = scene.Run();
        }
        ASSERT_TRUE(next) << where << ": the next run failed: " << next.error().detail;
        EXPECT_EQ(scene.Now(), wanted) << where << ": the next run did not leave its bytes";
        // A run that changes nothing takes no backup.
        if (scene.TakesBackups() && before && wanted != *before) {
            ASSERT_FALSE(scene.Backups().empty()) << where;
            EXPECT_EQ(scene.Backups().front(), *before)
                << where << ": the next run's backup is not the file it replaced";
        }
    }
    if (!scene.Before()) {
        core::Roster roster = core::LoadRoster(scene.SavePath()).value();
        Edit(roster);
        ASSERT_TRUE(core::SaveRoster(scene.SavePath(), roster, core::SaveTarget::LoadedSave))
            << where << ": the twin's copy cannot be saved";
    }
    EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{})
        << where << ": a temporary file stayed through the next save";
}

// Windows (Wine in particular, on a busy machine) may report a process ended
// a while before it has closed its handles, which keep the save and its lock
// busy: a player would start the editor again only after that.
void WaitForTheEndedProcessToLetGo(const Scene& scene) {
#ifdef _WIN32
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto opened = core::sys::OpenToRewrite(scene.SavePath());
        if (opened) {
            const auto locked = core::sys::LockSave(*opened.value());
            if (!locked || locked.value() != core::sys::Locked::Busy) {
                return;
            }
        } else if (opened.error().kind != core::ErrorKind::Busy) {
            return;
        }
        ::Sleep(50);
    }
#else
    static_cast<void>(scene);
#endif
}

// How many calls of each kind one undisturbed run makes.
std::map<Call, int> CallsOfOneRun(Scene& scene) {
    scene.Reset();
    const auto run = scene.Prepare();
    const Seam seam;
    EXPECT_TRUE(run());
    return seam.Counts();
}

// Every fault of a run: each call of each kind in turn.
std::vector<Fault> EveryCall(Scene& scene) {
    std::vector<Fault> faults;
    for (const auto& [kind, count] : CallsOfOneRun(scene)) {
        for (int nth = 1; nth <= count; ++nth) {
            Fault fault;
            fault.kind = kind;
            fault.nth = nth;
            faults.push_back(fault);
        }
    }
    return faults;
}

struct OpCase {
    const char* name;
    Op op;
};

const OpCase Ops[] = {
    {"Replace", Op::Replace}, {"InPlace", Op::InPlace}, {"Backup", Op::Backup},
    {"Restore", Op::Restore}, {"Twin", Op::Twin},
};

class FileFaultTest : public testing::TestWithParam<OpCase> {
protected:
    void SetUp() override {
        scene_.Reset();
        if (GetParam().op == Op::InPlace && !fs::exists(scene_.Game() / "linked")) {
            GTEST_SKIP() << "the file system makes no hard links";
        }
    }

    SceneDir dir_;
    Scene scene_{GetParam().op, dir_.path()};
};

// An undisturbed run leaves the new bytes; every written file is flushed
// before it is renamed into place or the run ends, and on Linux every rename
// is followed by a flush of its directory: a power cut keeps the old file or
// the new one.
TEST_P(FileFaultTest, FlushesWhatItWritesBeforeItCounts) {
    const Bytes wanted = scene_.NewFrom(scene_.Old());
    const auto run = scene_.Prepare();
    const Seam seam;
    ASSERT_TRUE(run());
    EXPECT_EQ(scene_.Now(), wanted);
    bool unflushed = false;
    bool renamed = false;
    for (const Call call : seam.Order()) {
        if (call == Call::Write) {
            unflushed = true;
        } else if (call == Call::Flush) {
            unflushed = false;
        } else if (call == Call::Rename) {
            EXPECT_FALSE(unflushed)
                << "a file was renamed into place before its bytes were flushed";
            renamed = true;
        } else if (call == Call::FlushDir) {
            renamed = false;
        }
    }
    EXPECT_FALSE(unflushed) << "the run ended with bytes not flushed";
    if (DirectoriesFlush) {
        EXPECT_FALSE(renamed) << "the run ended with a rename not flushed in its directory";
    }
}

// Each call fails with an input/output error or a full disk in turn: a
// failure leaves the old file (in place, or partly written and said so), a
// success the new one, and a full disk is told as one.
TEST_P(FileFaultTest, EveryCallFailing) {
    for (const Injected error : {Injected::Io, Injected::NoSpace}) {
        for (Fault fault : EveryCall(scene_)) {
            fault.error = error;
            const std::string where =
                Where(fault) + (error == Injected::Io ? " (EIO)" : " (ENOSPC)");
            scene_.Reset();
            const Bytes wanted = scene_.NewFrom(scene_.Old());
            const auto run = scene_.Prepare();
            core::Status result = core::Done{};
            {
                const Seam seam(fault);
                result = run();
                ASSERT_TRUE(seam.Reached()) << where;
            }
            const State state = StateOf(scene_, scene_.Now(), wanted);
            if (result) {
                EXPECT_EQ(state, State::New) << where << ": success, yet not the new bytes";
            } else {
                const std::string text = core::SaveErrorText(result.error());
                const bool partly = text.find(core::texts::PartlyWritten) != std::string::npos;
                EXPECT_TRUE(state == State::Old || (partly && state != State::Other))
                    << where << ": failed with \"" << text << "\", yet the file changed";
                if (error == Injected::NoSpace) {
                    EXPECT_NE(text.find(core::texts::NoSpace), std::string::npos)
                        << where << ": a full disk told as \"" << text << "\"";
                }
                const bool named = text.find(core::texts::TempFileStays) != std::string::npos;
                if (!named) {
                    EXPECT_EQ(scene_.Leftovers(), std::vector<std::string>{})
                        << where << ": a temporary file stayed, unnamed";
                }
            }
            if (result && result.value().notice.empty()) {
                EXPECT_EQ(scene_.Leftovers(), std::vector<std::string>{})
                    << where << ": a temporary file stayed, unnamed";
            }
            if (scene_.TakesBackups()) {
                ExpectBackupsOfOld(scene_, where);
                if (result) {
                    EXPECT_FALSE(scene_.Backups().empty()) << where << ": saved with no backup";
                }
            }
            ExpectNextRunWorks(scene_, where);
        }
    }
}

// The process ends at each call in turn: the file is wholly old or wholly
// new (in place, each record byte old or new), every backup holds the old
// save whole, and the next run works and removes what the ended one left.
TEST_P(FileFaultTest, EndedAtEveryCall) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (Fault fault : EveryCall(scene_)) {
        fault.action = Fault::Action::Kill;
        const std::string where = Where(fault) + " (killed)";
        scene_.Reset();
        const Bytes wanted = scene_.NewFrom(scene_.Old());
        const auto run = scene_.Prepare();
        EXPECT_EXIT(
            {
                const Seam seam(fault);
                static_cast<void>(run());
                std::_Exit(0);
            },
            testing::ExitedWithCode(Killed), "")
            << where;
        WaitForTheEndedProcessToLetGo(scene_);
        const State state = StateOf(scene_, scene_.Now(), wanted);
        EXPECT_NE(state, State::Other) << where << ": the file is neither old nor new";
        if (scene_.TakesBackups()) {
            ExpectBackupsOfOld(scene_, where);
        }
        ExpectNextRunWorks(scene_, where);
    }
}

// Another editor saves the same file while the run is paused at each call in
// turn: one of the two saves, the other is refused as busy, changed or
// replaced, and the file holds the bytes of the one that saved, or, where a
// restore replaced the other's save, the other's save is among the backups.
TEST_P(FileFaultTest, AnotherSaveAtEveryCall) {
    for (Fault fault : EveryCall(scene_)) {
        fault.action = Fault::Action::Pause;
        const std::string where = Where(fault) + " (paused)";
        scene_.Reset();
        const Bytes wanted = scene_.NewFrom(scene_.Old());
        const auto run = scene_.Prepare();
        const auto rival = scene_.Rival();
        std::optional<core::Status> rivalResult;
        fault.pause = [&] { rivalResult = rival(); };
        core::Status result = core::Done{};
        {
            const Seam seam(fault);
            result = run();
        }
        ASSERT_TRUE(rivalResult) << where;
        for (const core::Status* failed : {&result, &*rivalResult}) {
            if (!*failed) {
                const core::ErrorKind kind = failed->error().kind;
                EXPECT_TRUE(kind == core::ErrorKind::Busy || kind == core::ErrorKind::Changed ||
                            kind == core::ErrorKind::Replaced)
                    << where << ": refused with \"" << failed->error().detail << "\"";
            }
        }
        const std::optional<Bytes> now = scene_.Now();
        if (result) {
            EXPECT_EQ(now, wanted) << where << ": the run was reported done, then lost";
        }
        if (*rivalResult) {
            const std::vector<Bytes> backups = scene_.Backups();
            const bool backedUp =
                std::find(backups.begin(), backups.end(), scene_.RivalBytes()) != backups.end();
            EXPECT_TRUE(now == scene_.RivalBytes() || (scene_.op() == Op::Restore && backedUp))
                << where << ": the other editor's save was reported done, then lost";
        }
        if (result && *rivalResult) {
            EXPECT_EQ(scene_.op(), Op::Restore) << where << ": both editors were told they saved";
        }
        if (!result && !*rivalResult) {
            ADD_FAILURE() << where << ": neither save went through";
        }
        EXPECT_EQ(scene_.Leftovers(), std::vector<std::string>{}) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, FileFaultTest, testing::ValuesIn(Ops),
                         [](const testing::TestParamInfo<OpCase>& info) {
                             return info.param.name;
                         });

} // namespace
