// The save, the backup, the restore and the twin's new file, each stopped at
// every one of its file calls in turn through the system layer's fault seam.
#include "core/backups/backup.h"
#include "core/files/rewrite.h"
#include "core/files/system.h"
#include "core/files/temp_name.h"
#include "core/format/roster.h"
#include "core/session/session.h"
#include "core/texts/texts.h"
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
#include <span>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using core::sys::Call;
using core::sys::Entered;
using core::sys::Injected;
using core::sys::Target;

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

const char* TargetName(Target target) {
    switch (target) {
    case Target::Other:
        return "other";
    case Target::Save:
        return "save";
    case Target::Temp:
        return "temporary file";
    case Target::NewFile:
        return "new file";
    case Target::Directory:
        return "directory";
    }
    return "?";
}

std::string Shown(const Entered& call) {
    return std::string(CallName(call.call)) + " on " + TargetName(call.target);
}

bool operator==(const Entered& a, const Entered& b) {
    return a.call == b.call && a.target == b.target;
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

// Where the injected fault goes: the call at `at` in the order of an
// undisturbed run, which is `call` there, and what it does there. `pause`
// runs at a paused call, with the seam quiet meanwhile.
struct Fault {
    std::size_t at = 0;
    Entered call;
    enum class Action { Fail, Pause, Kill } action = Action::Fail;
    Injected error = Injected::Io;
    std::function<void()> pause;
};

// What the system does to every run of a scene on its own, as the seam
// makes it: none, or a refusal of some calls.
using Standing = std::function<Injected(const Entered&)>;

// Sets the fault seam for its lifetime: keeps every call in order, with the
// file it is on, answers as the scene's system does, and acts on the one the
// fault names.
class Seam {
public:
    explicit Seam(Standing standing, std::optional<Fault> fault = std::nullopt)
        : standing_(std::move(standing)), fault_(std::move(fault)) {
        core::sys::SetFaultHook([this](const Entered& call) { return Enter(call); });
    }
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;
    ~Seam() { core::sys::SetFaultHook({}); }

    const std::vector<Entered>& Order() const { return order_; }
    bool Reached() const { return reached_; }

private:
    Injected Enter(const Entered& call) {
        if (quiet_) {
            return Injected::None;
        }
        const std::size_t at = order_.size();
        order_.push_back(call);
        const Injected standing = standing_ ? standing_(call) : Injected::None;
        if (!fault_ || at != fault_->at) {
            return standing;
        }
        reached_ = true;
        EXPECT_EQ(Shown(call), Shown(fault_->call))
            << "call #" << at << " is not the one of the undisturbed run";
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
        return standing;
    }

    Standing standing_;
    std::optional<Fault> fault_;
    std::vector<Entered> order_;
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

// What stands in the way of a run before any fault, so that it takes a
// fallback of its own from the start.
enum class Setting {
    Plain,         // nothing: the undisturbed run
    UserFolder,    // a file named as the backups' folder: the backup goes to the user's folder
    RefusedRename, // the directory refuses the temporary file's rename: written in place
    Leftover,      // a killed save's temporary file beside the save, which the run removes
    Crowded,       // as many old backups as are kept: the run's prune removes one
};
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
    Scene(Op op, Setting setting, const fs::path& root)
        : op_(op), setting_(setting), root_(root), data_(root_ / "data"),
          old_(fixture::MakeSampleSave(60, 13)), source_(fixture::MakeSampleSave(40, 5)) {}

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
        switch (setting_) {
        case Setting::UserFolder:
            fixture::WriteBytes(core::backup::PrimaryFolder(Game()), {1});
            break;
        case Setting::Leftover:
            fixture::WriteBytes(LeftoverPath(), {2});
            break;
        case Setting::Crowded:
            for (int i = 0; i < static_cast<int>(core::backup::KeptBackups); ++i) {
                EXPECT_TRUE(core::backup::TakeBackup(Game(), SavePath().filename(), old_,
                                                     {2020, 1, 1, 12, 0, i}));
            }
            break;
        case Setting::Plain:
        case Setting::RefusedRename:
            break;
        }
    }

    // What the system refuses of every run of the scene.
    Standing System() const {
        if (setting_ != Setting::RefusedRename) {
            return {};
        }
        return [](const Entered& call) {
            return call.call == Call::Rename && call.target == Target::Temp ? Injected::AccessDenied
                                                                            : Injected::None;
        };
    }

    // The temporary file a killed save left beside the save.
    fs::path LeftoverPath() const {
        const core::sys::NativeString name = core::temp_name::Name(
            core::temp_name::Prefix(core::sys::NativeView(SavePath().filename().native())), 0x1234,
            core::sys::TempRule);
        return SavePath().parent_path() / name;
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
            EXPECT_TRUE(session.LoadFile(root_ / "scratch"));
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
            EXPECT_TRUE(session->LoadFile(SavePath()));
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
        EXPECT_TRUE(session->LoadFile(SavePath()));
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
    Setting setting() const { return setting_; }
    bool WritesInPlace() const { return op_ == Op::InPlace || setting_ == Setting::RefusedRename; }
    bool TakesBackups() const { return op_ == Op::Backup || op_ == Op::Restore; }

    // The temporary files beside the save; `planted` counts the one the
    // scene put there before the run too.
    std::vector<std::string> Leftovers(bool planted = true) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(SavePath().parent_path(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(".SAVE1.E2S.", 0) == 0 &&
                (planted || setting_ != Setting::Leftover || entry.path() != LeftoverPath())) {
                found.push_back(name);
            }
        }
        return found;
    }

    // The backups of the save, newest first, and the names of anything else
    // in their folders but a backup's temporary file.
    std::vector<Bytes> Backups() const { return fixture::BackupBytes(Game(), "SAVE1.E2S"); }
    bool OldBackedUp() const {
        const std::vector<Bytes> all = Backups();
        return std::find(all.begin(), all.end(), old_) != all.end();
    }
    // The folder of the newest backup, or none.
    std::optional<fs::path> NewestBackupFolder() const {
        const auto all = core::backup::ListBackups(Game(), "SAVE1.E2S");
        if (all.empty()) {
            return std::nullopt;
        }
        return all.front().path.parent_path();
    }
    std::size_t BackupsInPrimary() const {
        return core::backup::BackupsIn(core::backup::PrimaryFolder(Game()), "SAVE1.E2S").size();
    }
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
    Setting setting_;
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

// The calls of one undisturbed run, in order, each with the file it is on.
std::vector<Entered> CallsOfOneRun(Scene& scene) {
    scene.Reset();
    const auto run = scene.Prepare();
    const Seam seam(scene.System());
    const core::Status result = run();
    EXPECT_TRUE(result) << "the undisturbed run failed: " << result.error().detail;
    return seam.Order();
}

// Every fault of a run: each of its calls in turn, but those the scene's
// system refuses already.
std::vector<Fault> EveryCall(Scene& scene, const std::vector<Entered>& order) {
    std::vector<Fault> faults;
    const Standing system = scene.System();
    for (std::size_t at = 0; at < order.size(); ++at) {
        if (!system || system(order[at]) == Injected::None) {
            Fault fault;
            fault.at = at;
            fault.call = order[at];
            faults.push_back(fault);
        }
    }
    return faults;
}

std::string Where(const Fault& fault) {
    return "#" + std::to_string(fault.at) + " " + Shown(fault.call);
}

// What a run that a failed call does not fail does instead. Any failed call
// that none of these names must fail the run.
enum class Fallback {
    None,
    NoCleanUp,          // the clean-up of a killed save's leftovers is skipped
    Committed,          // the save's directory flush after its rename: the save has happened
    UserFolder,         // the backup goes to the user's folder instead
    FolderAbove,        // a folder above the new file's, which stands already
    TempNamed,          // the temporary file stays, and the result names it
    OldBackupStays,     // the prune leaves a backup it would have removed
    SequenceByRename,   // the backup's name found by renames that never replace a file
    UserFolderUnpruned, // the prune leaves the user's folder, which holds no backup
    HoldGoesWithHandle, // the hold on the save, let go, goes with its handle (Windows)
    SecondNameAtClose,  // a second name of the save, unremovable at once, goes at its close
    RemovedAsFile,      // what a removal cannot look at is removed as a file (Windows)
};

const char* FallbackName(Fallback fallback) {
    switch (fallback) {
    case Fallback::None:
        return "none";
    case Fallback::NoCleanUp:
        return "the leftovers stay";
    case Fallback::Committed:
        return "saved before the directory flush";
    case Fallback::UserFolder:
        return "the backup in the user's folder";
    case Fallback::FolderAbove:
        return "a folder above stands already";
    case Fallback::TempNamed:
        return "the temporary file named";
    case Fallback::OldBackupStays:
        return "an old backup stays";
    case Fallback::SequenceByRename:
        return "the backup's name found by its rename";
    case Fallback::UserFolderUnpruned:
        return "the user's folder unpruned";
    case Fallback::HoldGoesWithHandle:
        return "the hold goes with its handle";
    case Fallback::SecondNameAtClose:
        return "the second name removed at the close";
    case Fallback::RemovedAsFile:
        return "removed as a file";
    }
    return "?";
}

std::size_t FirstOf(const std::vector<Entered>& order, const Entered& call, std::size_t from = 0) {
    for (std::size_t at = from; at < order.size(); ++at) {
        if (order[at] == call) {
            return at;
        }
    }
    return order.size();
}

// The fallback a run takes where the call at `at` of its undisturbed
// `order` fails.
Fallback FallbackAt(const Scene& scene, const std::vector<Entered>& order, std::size_t at) {
    const Entered& call = order[at];
    if (call == Entered{Call::List, Target::Directory}) {
        return Fallback::NoCleanUp;
    }
    // The hold on the save let go once it is committed or written.
    if (call == Entered{Call::Lock, Target::Save} &&
        at > std::min(FirstOf(order, {Call::Rename, Target::Temp}),
                      FirstOf(order, {Call::Write, Target::Save}))) {
        return Fallback::HoldGoesWithHandle;
    }
    // The look at whether what a removal removes is a directory: an old
    // backup the prune removes is a file all the same.
    if (call == Entered{Call::Inspect, Target::Other} && at + 1 < order.size() &&
        order[at + 1] == Entered{Call::Remove, Target::Other}) {
        return Fallback::RemovedAsFile;
    }
    // The second name a commit made for the save, when its rename was
    // refused.
    if (call == Entered{Call::Remove, Target::Save}) {
        return Fallback::SecondNameAtClose;
    }
    // The prune after the save's commit: a backups' folder it cannot look at
    // or list is left as it is. It lists the folder beside the save, where
    // that is one, before the user's folder.
    const std::size_t committed = FirstOf(order, {Call::Rename, Target::Temp});
    if (scene.TakesBackups() && at > committed &&
        (call == Entered{Call::Inspect, Target::Directory} || call.call == Call::List)) {
        const std::size_t firstListed = FirstOf(order, {Call::List, Target::Other}, committed);
        return call.call == Call::List && at > firstListed && scene.setting() != Setting::UserFolder
                   ? Fallback::UserFolderUnpruned
                   : Fallback::OldBackupStays;
    }
    // The backup's folder listed for the first free sequence of its second:
    // unlisted, the rename that never replaces a file finds it.
    if (scene.TakesBackups() && call == Entered{Call::List, Target::Other}) {
        return Fallback::SequenceByRename;
    }
    // The clean-up: the listing of the save's directory, then the calls on
    // each leftover it found.
    const std::size_t listed = FirstOf(order, {Call::List, Target::Directory});
    std::size_t cleaned = listed;
    while (cleaned < order.size() &&
           (order[cleaned].call == Call::List || order[cleaned].target == Target::Other)) {
        ++cleaned;
    }
    if (call.target == Target::Other && at > listed && at < cleaned) {
        return Fallback::NoCleanUp;
    }
    if (call.target == Target::Other && call.call == Call::Remove &&
        scene.setting() == Setting::Crowded) {
        return Fallback::OldBackupStays;
    }
    if (call.call == Call::Remove && call.target == Target::Temp) {
        return Fallback::TempNamed;
    }
    if (call.call == Call::FlushDir) {
        for (std::size_t back = at; back-- > 0;) {
            if (order[back].call == Call::Rename) {
                if (order[back].target == Target::Temp) {
                    return Fallback::Committed;
                }
                break;
            }
        }
    }
    // A folder's making is its make-dir, then, where something stands in the
    // way, a look at whether that is a directory.
    const bool making =
        call.call == Call::MakeDir || (call == Entered{Call::Inspect, Target::Directory} &&
                                       at > 0 && order[at - 1].call == Call::MakeDir);
    if (scene.op() == Op::Twin && making) {
        const std::size_t own = FirstOf(order, {Call::Open, Target::Directory}) - 1;
        return at < own ? Fallback::FolderAbove : Fallback::None;
    }
    if (scene.TakesBackups()) {
        // The backup's own folder: made, then the new file written, flushed,
        // renamed and its folder flushed.
        const std::size_t first = FirstOf(order, {Call::MakeDir, Target::Directory});
        if (scene.setting() == Setting::UserFolder) {
            // The backups' folder beside the save cannot be made; the user's
            // folder is made with the folders above it that are missing, each
            // looked at first: one that cannot be looked at is made, which
            // finds it standing.
            if (at == first || (making && at == first + 1)) {
                return Fallback::UserFolder;
            }
            const std::size_t user = FirstOf(order, {Call::MakeDir, Target::Directory}, first + 1);
            return call == Entered{Call::Inspect, Target::Directory} && at > first && at < user
                       ? Fallback::FolderAbove
                       : Fallback::None;
        }
        std::size_t last = FirstOf(order, {Call::Rename, Target::NewFile}, first);
        if (last + 1 < order.size() && order[last + 1].call == Call::FlushDir) {
            ++last;
        }
        if (at >= first && at <= last) {
            return Fallback::UserFolder;
        }
    }
    return Fallback::None;
}

// What a run that went through with `fallback` leaves beside the new bytes.
void ExpectFallbackTaken(const Scene& scene, Fallback fallback, const core::Status& result,
                         const std::string& where) {
    if (fallback == Fallback::HoldGoesWithHandle) {
        const auto opened = core::sys::OpenToRewrite(scene.SavePath());
        ASSERT_TRUE(opened) << where << ": " << opened.error().detail;
        const auto locked = core::sys::LockSave(*opened.value());
        EXPECT_TRUE(locked && locked.value() == core::sys::Locked::Yes)
            << where << ": the save is still held";
    }
    if (fallback == Fallback::SecondNameAtClose) {
        EXPECT_EQ(scene.Leftovers(false), std::vector<std::string>{})
            << where << ": a second name of the save stayed";
    }
    if (scene.TakesBackups()) {
        const std::optional<fs::path> folder = scene.NewestBackupFolder();
        const bool inUserFolder =
            fallback == Fallback::UserFolder || scene.setting() == Setting::UserFolder;
        const fs::path wanted = inUserFolder ? core::backup::UserFolder(scene.Game()).value()
                                             : core::backup::PrimaryFolder(scene.Game());
        EXPECT_EQ(folder, std::optional<fs::path>(wanted)) << where << ": the backup is elsewhere";
        if (scene.setting() == Setting::Crowded && !inUserFolder) {
            const std::size_t kept =
                core::backup::KeptBackups + (fallback == Fallback::OldBackupStays ? 1 : 0);
            EXPECT_EQ(scene.BackupsInPrimary(), kept) << where << ": the prune removed another";
        }
    }
    if (fallback == Fallback::TempNamed) {
        // The file left under the temporary name (the temporary file, or
        // after an exchange the old save it displaced) is the one named.
        const std::string notice = core::NoticeText(result.value().notice);
        EXPECT_NE(notice.find(core::texts::TempFileStays), std::string::npos)
            << where << ": the temporary file that stays is not named";
        for (const std::string& left : scene.Leftovers(false)) {
            EXPECT_NE(notice.find(left), std::string::npos)
                << where << ": " << left << " stays, yet another is named";
        }
    }
    if (fallback == Fallback::NoCleanUp && scene.setting() == Setting::Leftover) {
        EXPECT_TRUE(fs::exists(scene.LeftoverPath())) << where << ": the leftover went";
    }
    if (fallback == Fallback::UserFolderUnpruned) {
        EXPECT_EQ(
            core::backup::BackupsIn(core::backup::UserFolder(scene.Game()).value(), "SAVE1.E2S")
                .size(),
            std::size_t{0})
            << where << ": the user's folder holds a backup the prune should have seen";
    }
    if (fallback == Fallback::SequenceByRename) {
        EXPECT_EQ(scene.Backups().size(),
                  scene.setting() == Setting::Crowded ? core::backup::KeptBackups : std::size_t{1})
            << where << ": not one backup more";
    }
}

// The old save stays, in the file or among the backups, once the run took
// its backup.
void ExpectOldKept(const Scene& scene, const std::optional<Bytes>& now, const std::string& where) {
    if (scene.TakesBackups() && now != scene.Before()) {
        EXPECT_TRUE(scene.OldBackedUp()) << where << ": the old save is lost";
    }
}

struct SceneCase {
    const char* name;
    Op op;
    Setting setting = Setting::Plain;
};

const SceneCase Scenes[] = {
    {"Replace", Op::Replace},
    {"InPlace", Op::InPlace},
    {"Backup", Op::Backup},
    {"Restore", Op::Restore},
    {"Twin", Op::Twin},
    {"BackupInUserFolder", Op::Backup, Setting::UserFolder},
    {"RestoreInUserFolder", Op::Restore, Setting::UserFolder},
    {"RefusedRename", Op::Replace, Setting::RefusedRename},
    {"Leftover", Op::Replace, Setting::Leftover},
    {"Prune", Op::Backup, Setting::Crowded},
};

class FileFaultTest : public testing::TestWithParam<SceneCase> {
protected:
    void SetUp() override {
        scene_.Reset();
        if (GetParam().op == Op::InPlace && !fs::exists(scene_.Game() / "linked")) {
            GTEST_SKIP() << "the file system makes no hard links";
        }
    }

    SceneDir dir_;
    Scene scene_{GetParam().op, GetParam().setting, dir_.path()};
};

// An undisturbed run leaves the new bytes; every written file is flushed
// after its last write and before it is renamed into place or the run ends,
// and on Linux every rename is followed by a flush of its directory: a power
// cut keeps the old file or the new one.
TEST_P(FileFaultTest, FlushesWhatItWritesBeforeItCounts) {
    const Bytes wanted = scene_.NewFrom(scene_.Old());
    const auto run = scene_.Prepare();
    const Seam seam(scene_.System());
    const core::Status result = run();
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(scene_.Now(), wanted);
    // The scene's own fallback is taken.
    ExpectFallbackTaken(scene_, Fallback::None, result, "the undisturbed run");
    if (scene_.setting() == Setting::Leftover) {
        EXPECT_FALSE(fs::exists(scene_.LeftoverPath())) << "the leftover stayed";
    }
    if (scene_.setting() == Setting::RefusedRename) {
        EXPECT_NE(FirstOf(seam.Order(), {Call::Rename, Target::Temp}), seam.Order().size())
            << "no rename was refused";
    }
    const Standing system = scene_.System();
    std::map<Target, bool> unflushed;
    // The file whose rename waits for its directory's flush, if any.
    Target renamed = Target::Other;
    bool awaitingFlush = false;
    for (const Entered& call : seam.Order()) {
        if (system && system(call) != Injected::None) {
            continue;
        }
        if (call.call == Call::Write) {
            unflushed[call.target] = true;
        } else if (call.call == Call::Flush) {
            EXPECT_TRUE(unflushed[call.target])
                << "the " << TargetName(call.target) << " was flushed with nothing written";
            unflushed[call.target] = false;
        } else if (call.call == Call::Rename) {
            EXPECT_FALSE(unflushed[call.target])
                << "the " << TargetName(call.target) << " was renamed before it was flushed";
            EXPECT_FALSE(awaitingFlush && DirectoriesFlush)
                << "a rename of the " << TargetName(renamed) << " was not flushed in its directory";
            renamed = call.target;
            awaitingFlush = true;
        } else if (call.call == Call::FlushDir) {
            EXPECT_EQ(call.target, Target::Directory);
            awaitingFlush = false;
        }
    }
    for (const auto& [target, left] : unflushed) {
        EXPECT_FALSE(left) << "the run ended with the " << TargetName(target) << " not flushed";
    }
    if (DirectoriesFlush) {
        EXPECT_FALSE(awaitingFlush) << "the run ended with a rename of the " << TargetName(renamed)
                                    << " not flushed in its directory";
    }
}

// Each call fails with an input/output error or a full disk in turn: the
// run fails, leaving the old file (in place, or partly written and said so),
// and a full disk is told as one; or it takes the fallback that the failed
// call names, and leaves the new bytes.
TEST_P(FileFaultTest, EveryCallFailing) {
    const std::vector<Entered> order = CallsOfOneRun(scene_);
    for (const Injected error : {Injected::Io, Injected::NoSpace}) {
        for (Fault fault : EveryCall(scene_, order)) {
            fault.error = error;
            const Fallback fallback = FallbackAt(scene_, order, fault.at);
            const std::string where = Where(fault) +
                                      (error == Injected::Io ? " (EIO)" : " (ENOSPC)") +
                                      ", fallback: " + FallbackName(fallback);
            scene_.Reset();
            const Bytes wanted = scene_.NewFrom(scene_.Old());
            const auto run = scene_.Prepare();
            core::Status result = core::Done{};
            {
                const Seam seam(scene_.System(), fault);
                result = run();
                ASSERT_TRUE(seam.Reached()) << where;
            }
            const std::optional<Bytes> now = scene_.Now();
            const State state = StateOf(scene_, now, wanted);
            if (fallback != Fallback::None) {
                ASSERT_TRUE(result) << where << ": failed with \"" << result.error().detail
                                    << "\" where a fallback stands";
                EXPECT_EQ(state, State::New) << where << ": success, yet not the new bytes";
                ExpectFallbackTaken(scene_, fallback, result, where);
            } else {
                ASSERT_FALSE(result) << where << ": the failed call was reported as success";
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
                    EXPECT_EQ(scene_.Leftovers(false), std::vector<std::string>{})
                        << where << ": a temporary file stayed, unnamed";
                }
            }
            if (result && result.value().notice.empty()) {
                EXPECT_EQ(scene_.Leftovers(false), std::vector<std::string>{})
                    << where << ": a temporary file stayed, unnamed";
            }
            if (scene_.TakesBackups()) {
                ExpectBackupsOfOld(scene_, where);
                ExpectOldKept(scene_, now, where);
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
    const std::vector<Entered> order = CallsOfOneRun(scene_);
    for (Fault fault : EveryCall(scene_, order)) {
        fault.action = Fault::Action::Kill;
        const std::string where = Where(fault) + " (killed)";
        scene_.Reset();
        const Bytes wanted = scene_.NewFrom(scene_.Old());
        const auto run = scene_.Prepare();
        EXPECT_EXIT(
            {
                const Seam seam(scene_.System(), fault);
                static_cast<void>(run());
                std::_Exit(0);
            },
            testing::ExitedWithCode(Killed), "")
            << where;
        WaitForTheEndedProcessToLetGo(scene_);
        const std::optional<Bytes> now = scene_.Now();
        const State state = StateOf(scene_, now, wanted);
        EXPECT_NE(state, State::Other) << where << ": the file is neither old nor new";
        if (scene_.TakesBackups()) {
            ExpectBackupsOfOld(scene_, where);
            ExpectOldKept(scene_, now, where);
        }
        ExpectNextRunWorks(scene_, where);
    }
}

// Another editor saves the same file while the run is paused at each call in
// turn: one of the two saves, the other is refused as busy, changed or
// replaced, and the file holds the bytes of the one that saved, or, where a
// restore replaced the other's save, the other's save is among the backups.
TEST_P(FileFaultTest, AnotherSaveAtEveryCall) {
    const std::vector<Entered> order = CallsOfOneRun(scene_);
    for (Fault fault : EveryCall(scene_, order)) {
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
            const Seam seam(scene_.System(), fault);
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
        EXPECT_EQ(scene_.Leftovers(false), std::vector<std::string>{}) << where;
    }
}

// The game writes its save in place, holding no lock, as it may at any
// moment.
bool GameWrites(const fs::path& save, const Bytes& bytes) {
    const std::size_t at = fixture::RecordByte(1, 4);
#ifdef _WIN32
    const HANDLE file = ::CreateFileW(save.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    DWORD put = 0;
    const bool written = ::WriteFile(file, &bytes[at], 1, &put, &position) != 0 && put == 1;
    ::CloseHandle(file);
    return written;
#else
    const int fd = ::open(save.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::pwrite(fd, &bytes[at], 1, static_cast<off_t>(at)) == 1;
    return ::close(fd) == 0 && written;
#endif
}

// The first call of the check just before the commit: the look-up of the
// save's name and the reads that compare its bytes, before the rename or
// the first write in place.
std::size_t CheckBeforeCommit(const std::vector<Entered>& order) {
    std::size_t commit = std::min(FirstOf(order, {Call::Rename, Target::Temp}),
                                  FirstOf(order, {Call::Write, Target::Save}));
    while (commit > 0 && order[commit - 1].target == Target::Save &&
           (order[commit - 1].call == Call::Read || order[commit - 1].call == Call::Check)) {
        --commit;
    }
    return commit;
}

class GameWriteTest : public FileFaultTest {};

// The game writes the save while the run is paused at each call up to the
// check before the commit: the run is refused as changed and the game's
// save stays, or a restore that had not yet read the file restores over it
// and keeps the game's save among the backups. Once the run has backed the
// file up, the backup stays as long as the file does not hold the old save.
// Where the system holds the save for the run, the game's write is refused
// and the run goes on undisturbed.
TEST_P(GameWriteTest, GameSavesAtEveryCallBeforeTheCheck) {
    const std::vector<Entered> order = CallsOfOneRun(scene_);
    const std::size_t check = CheckBeforeCommit(order);
    ASSERT_LT(check, order.size());
    const std::size_t backedUp = FirstOf(order, {Call::Rename, Target::NewFile});
    Bytes game = scene_.Old();
    const std::size_t at = fixture::RecordByte(1, 4);
    game[at] = static_cast<std::uint8_t>(game[at] ^ 0x5A);
    for (Fault fault : EveryCall(scene_, order)) {
        if (fault.at > check) {
            break;
        }
        fault.action = Fault::Action::Pause;
        const std::string where = Where(fault) + " (the game saves)";
        scene_.Reset();
        const auto run = scene_.Prepare();
        bool written = false;
        fault.pause = [&] { written = GameWrites(scene_.SavePath(), game); };
        core::Status result = core::Done{};
        {
            const Seam seam(scene_.System(), fault);
            result = run();
        }
        const std::optional<Bytes> now = scene_.Now();
        if (!written) {
            EXPECT_TRUE(result) << where << ": " << result.error().detail;
        } else if (result) {
            EXPECT_EQ(scene_.op(), Op::Restore) << where << ": the game's save was undone";
            const std::vector<Bytes> backups = scene_.Backups();
            EXPECT_NE(std::find(backups.begin(), backups.end(), game), backups.end())
                << where << ": restored over the game's save, which no backup holds";
        } else {
            EXPECT_EQ(result.error().kind, core::ErrorKind::Changed)
                << where << ": " << result.error().detail;
            EXPECT_EQ(now, game) << where << ": the game's save is lost";
            if (scene_.TakesBackups() && fault.at > backedUp) {
                EXPECT_TRUE(scene_.OldBackedUp()) << where << ": the backup of the old save went";
            }
        }
        EXPECT_EQ(scene_.Leftovers(false), std::vector<std::string>{}) << where;
    }
}

// The local time zone for a test's lifetime, as a POSIX TZ rule; the one
// before it comes back after.
class LocalZone {
public:
    explicit LocalZone(const char* rule) {
        if (const char* old = std::getenv("TZ"); old != nullptr) {
            old_ = old;
        }
        Set(rule);
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;
    ~LocalZone() { Set(old_ ? old_->c_str() : nullptr); }

    static void Set(const char* rule) {
#ifdef _WIN32
        ::_putenv_s("TZ", rule != nullptr ? rule : "");
        ::_tzset();
#else
        if (rule != nullptr) {
            ::setenv("TZ", rule, 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
#endif
    }

private:
    std::optional<std::string> old_;
};

// The player's clock goes back five hours while a save runs (a change of
// time zone): at the prune, the backup the save has just taken is stamped
// later than the present, which counts it among the oldest, and the folder
// already holds as many backups as are kept, each newer by then. The prune
// keeps it all the same.
TEST(ClockSetBackTest, ThePruneKeepsTheBackupJustTaken) {
    const LocalZone zone("UTC0");
    const SceneDir dir;
    Scene scene(Op::Backup, Setting::Plain, dir.path());
    scene.Reset();
    const auto start = std::chrono::system_clock::now();
    const Bytes other = fixture::MakeSampleSave(7, 1);
    for (int i = 0; i < static_cast<int>(core::backup::KeptBackups); ++i) {
        const auto when = start - std::chrono::hours(6) + std::chrono::seconds(i);
        ASSERT_TRUE(core::backup::TakeBackup(scene.Game(), "SAVE1.E2S", other,
                                             core::backup::ToLocalTime(when)));
    }
    const auto run = scene.Prepare();
    core::Status saved = core::Done{};
    {
        const fixture::RenameHook clockBack([] { LocalZone::Set("XYZ5"); });
        saved = run();
    }
    const core::backup::LocalTime back = core::backup::ToLocalTime(start);
    LocalZone::Set("UTC0");
    if (back == core::backup::ToLocalTime(start)) {
        GTEST_SKIP() << "the system does not take a time zone from TZ";
    }
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_TRUE(scene.OldBackedUp()) << "the prune removed the backup just taken";
    EXPECT_EQ(scene.BackupsInPrimary(), core::backup::KeptBackups + 1);
}

struct GameSavedSinceLoadCase {
    const char* name;
    bool edited;
    bool backedUp;
};

class GameSavedSinceLoadTest : public testing::TestWithParam<GameSavedSinceLoadCase> {};

// The game saves after the roster was loaded: a save of the loaded save is
// refused as changed, with edits or none and with a backup or none; the
// game's bytes stay, no backup is taken of them, and the roster still holds
// the bytes it was loaded from.
TEST_P(GameSavedSinceLoadTest, IsRefusedAndTheGamesSaveStays) {
    const SceneDir dir;
    Scene scene(Op::Replace, Setting::Plain, dir.path());
    scene.Reset();
    core::Roster roster = core::LoadRoster(scene.SavePath()).value();
    Bytes game = scene.Old();
    const std::size_t at = fixture::RecordByte(1, 4);
    game[at] = static_cast<std::uint8_t>(game[at] ^ 0x5A);
    ASSERT_TRUE(GameWrites(scene.SavePath(), game));
    if (GetParam().edited) {
        Edit(roster);
    }
    int backups = 0;
    const core::BeforeWrite backUp = [&backups](std::span<const std::uint8_t>) {
        ++backups;
        return core::Status(core::Done{});
    };
    const core::Status saved =
        core::SaveRoster(scene.SavePath(), roster, core::SaveTarget::LoadedSave,
                         GetParam().backedUp ? backUp : core::BeforeWrite{});
    ASSERT_FALSE(saved) << "a save over the game's save was reported as done";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::Changed) << saved.error().detail;
    EXPECT_EQ(scene.Now(), game);
    EXPECT_EQ(backups, 0);
    EXPECT_EQ(roster.Source, scene.Old());
    EXPECT_EQ(scene.Leftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Saves, GameSavedSinceLoadTest,
                         testing::Values(GameSavedSinceLoadCase{"Unedited", false, false},
                                         GameSavedSinceLoadCase{"Edited", true, false},
                                         GameSavedSinceLoadCase{"UneditedWithBackup", false, true},
                                         GameSavedSinceLoadCase{"EditedWithBackup", true, true}),
                         [](const testing::TestParamInfo<GameSavedSinceLoadCase>& info) {
                             return std::string(info.param.name);
                         });

const auto SceneName = [](const testing::TestParamInfo<SceneCase>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Runs, FileFaultTest, testing::ValuesIn(Scenes), SceneName);

const SceneCase GameScenes[] = {
    {"Replace", Op::Replace},
    {"InPlace", Op::InPlace},
    {"Backup", Op::Backup},
    {"Restore", Op::Restore},
};

INSTANTIATE_TEST_SUITE_P(Runs, GameWriteTest, testing::ValuesIn(GameScenes), SceneName);

} // namespace
