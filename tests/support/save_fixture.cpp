/*
 * Builds synthetic saves for the tests and changes process state or core hooks for them. Sample
 * heroes go through the record encoder into MakeSave, which joins a patterned header, the records
 * and any trailing bytes; the named saves adjust heroes before that step or cut the bytes after
 * it. The scope types set an environment variable or a hook when made, and restore or clear it
 * when destroyed. The helpers for privileges, file size limits and append-only directories report
 * failure by returning false.
 */
#include "tests/support/save_fixture.h"

#include "core/backups/backup.h"
#include "core/files/rewrite.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace fixture {

// The pattern runs through 251 different values before it repeats, so a header shifted by a few
// bytes does not match: offsets 0, 1 and 2 give 7, 138 and 18.
std::uint8_t HeaderByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 131 + 7) % 251);
}

// Spells out the layout without calling the core's writer. Words go low byte first, so an Hp of
// -1000 (0xFC18) is stored as 18 FC, and the item slots take offsets 11 to 25. Pos is not stored.
std::array<std::uint8_t, RecordBytes> EncodeRecord(const core::HeroRec& rec) {
    const auto hp = static_cast<std::uint16_t>(rec.Hp);
    const auto mp = static_cast<std::uint16_t>(rec.Mp);
    std::array<std::uint8_t, RecordBytes> out{
        rec.Side,
        rec.Atk,
        rec.Lead,
        rec.Inte,
        static_cast<std::uint8_t>(hp & 0xFF),
        static_cast<std::uint8_t>(hp >> 8),
        static_cast<std::uint8_t>(mp & 0xFF),
        static_cast<std::uint8_t>(mp >> 8),
        rec.Type,
        rec.LV,
        rec.Exp,
    };
    for (std::size_t slot = 0; slot < rec.Items.size(); ++slot) {
        out[11 + slot] = rec.Items[slot];
    }
    return out;
}

core::HeroRec SampleHero(std::int32_t index, int sides) {
    const auto n = static_cast<std::uint32_t>(index);
    core::HeroRec rec;
    rec.Pos = PosOf(static_cast<std::size_t>(index));
    rec.Side = static_cast<std::uint8_t>(n % static_cast<std::uint32_t>(sides));
    rec.Atk = static_cast<std::uint8_t>(40 + n % 60);
    rec.Lead = static_cast<std::uint8_t>(30 + n % 70);
    rec.Inte = static_cast<std::uint8_t>(20 + n % 80);
    rec.Hp = static_cast<std::int16_t>(100 + n % 900);
    rec.Mp = static_cast<std::int16_t>(n % 300);
    rec.Type = static_cast<std::uint8_t>(n % 41);
    rec.LV = static_cast<std::uint8_t>(1 + n % 50);
    rec.Exp = static_cast<std::uint8_t>(n % 100);
    for (std::size_t slot = 0; slot < rec.Items.size(); ++slot) {
        // Three to seven slots are filled from the front and the rest hold NoItem. Index 9 fills
        // seven, beginning 63, 76, 89; the remainder keeps these values at 224 or below.
        rec.Items[slot] =
            slot < 3 + n % 5 ? static_cast<std::uint8_t>((n * 7 + slot * 13) % 225) : core::NoItem;
    }
    return rec;
}

// Writes the records in vector order and ignores Pos, so a caller that wants Pos to agree with the
// file must set it to PosOf of the index.
std::vector<std::uint8_t> MakeSave(const std::vector<core::HeroRec>& heroes, std::size_t trailing) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(RecordByte(heroes.size(), 0) + trailing);
    for (std::size_t i = 0; i < HeaderBytes; ++i) {
        bytes.push_back(HeaderByte(i));
    }
    for (const core::HeroRec& rec : heroes) {
        const std::array<std::uint8_t, RecordBytes> encoded = EncodeRecord(rec);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    for (std::size_t i = 0; i < trailing; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(0xA0 + i % 32));
    }
    return bytes;
}

std::vector<std::uint8_t> MakeSampleSave(std::int32_t count, std::size_t trailing, int sides) {
    std::vector<core::HeroRec> heroes;
    heroes.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        heroes.push_back(SampleHero(i, sides));
    }
    return MakeSave(heroes, trailing);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream failed, so this one test after the flush covers all
    // three steps.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string Shown(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = std::filesystem::temp_directory_path() /
                ("e2s-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        std::error_code ec;
        // A name already taken gives false just as an error does, so either one leads to another
        // try with the next serial.
        if (std::filesystem::create_directory(path_, ec)) {
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor; the directory
    // just stays behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint8_t> MixedSave() {
    std::vector<core::HeroRec> heroes;
    const std::uint8_t sides[] = {12, 3, 12, 125, 3, 7, 1, 12};
    for (std::int32_t i = 0; i < 8; ++i) {
        heroes.push_back(SampleHero(i));
        heroes.back().Side = sides[i];
    }
    // SampleHero gives Hp from 100 to 999, Mp below 300, Type up to 40 and items up to 224. These
    // edits go past those ranges, and record 1 also has 255 between other item values.
    heroes[1].Hp = 5000;
    heroes[2].Hp = -1;
    heroes[3].Hp = 32767;
    heroes[3].Mp = -32768;
    heroes[4].Mp = 1000;
    heroes[2].Type = 41;
    heroes[5].Type = 255;
    heroes[6].Type = 40;
    heroes[1].Items = {225, 226, 254, 230, 0, 224, 46, 255, 255, 225, 255, 255, 255, 255, 255};
    heroes[3].Items[0] = 225;
    heroes[4].Items = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    heroes[7].Atk = 255;
    heroes[7].LV = 0;
    return MakeSave(heroes, 19);
}

std::vector<std::uint8_t> OwnSideSave() {
    std::vector<core::HeroRec> heroes;
    const std::uint8_t sides[] = {4, 4, 2, 4, 9, 0};
    for (std::int32_t i = 0; i < 6; ++i) {
        heroes.push_back(SampleHero(i + 20));
        heroes.back().Pos = PosOf(static_cast<std::size_t>(i));
        heroes.back().Side = sides[i];
    }
    heroes[0].Items[14] = 225;
    return MakeSave(heroes, 26);
}

std::vector<std::uint8_t> LeaderOnlySave() {
    core::HeroRec leader = SampleHero(5);
    leader.Pos = PosOf(0);
    leader.Side = 6;
    leader.Items[2] = 226;
    return MakeSave({leader, SampleHero(1)});
}

std::vector<std::uint8_t> PartLeaderSave() {
    core::HeroRec leader = SampleHero(9);
    leader.Pos = PosOf(0);
    leader.Side = 11;
    std::vector<std::uint8_t> bytes = MakeSave({leader});
    // Fourteen bytes of the leader stay: the eleven before the items and the first three item
    // slots. Index 9 fills seven slots, so four filled ones are cut off.
    bytes.resize(RecordByte(0, 14));
    return bytes;
}

std::vector<std::uint8_t> TooShortSave() {
    std::vector<std::uint8_t> bytes = MakeSampleSave(1);
    bytes.resize(TooShortLength);
    return bytes;
}

const char* KindName(core::ErrorKind kind) {
    switch (kind) {
    case core::ErrorKind::NotFound:
        return "NotFound";
    case core::ErrorKind::NotAFile:
        return "NotAFile";
    case core::ErrorKind::AccessDenied:
        return "AccessDenied";
    case core::ErrorKind::Busy:
        return "Busy";
    case core::ErrorKind::TooShort:
        return "TooShort";
    case core::ErrorKind::TooLarge:
        return "TooLarge";
    case core::ErrorKind::NoSpace:
        return "NoSpace";
    case core::ErrorKind::Changed:
        return "Changed";
    case core::ErrorKind::Replaced:
        return "Replaced";
    case core::ErrorKind::Refused:
        return "Refused";
    case core::ErrorKind::Io:
        // Io shares the return below with any value that has no case. Without a default label the
        // compiler can warn about a new kind, which would read as Io until it gets a case.
        break;
    }
    return "Io";
}

namespace {
#ifdef _WIN32
constexpr const wchar_t* UserDataVariable = L"LOCALAPPDATA";
#else
constexpr const char* UserDataVariable = "XDG_DATA_HOME";
#endif
} // namespace

UserDataAt::UserDataAt(const std::filesystem::path& dir) {
#ifdef _WIN32
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(UserDataVariable, old, 32768);
    // On success the length leaves out the terminator; for a buffer that is too small it is the
    // size needed. Zero counts as unset, so a variable that was empty is removed at the end, not
    // restored.
    if (length > 0 && length < 32768) {
        old_ = std::wstring(old, length);
    }
    ::SetEnvironmentVariableW(UserDataVariable, dir.c_str());
#else
    if (const char* old = std::getenv(UserDataVariable); old != nullptr) {
        old_ = old;
    }
    ::setenv(UserDataVariable, dir.c_str(), 1);
#endif
}

UserDataAt::~UserDataAt() {
#ifdef _WIN32
    ::SetEnvironmentVariableW(UserDataVariable, old_ ? old_->c_str() : nullptr);
#else
    if (old_) {
        ::setenv(UserDataVariable, old_->c_str(), 1);
    } else {
        ::unsetenv(UserDataVariable);
    }
#endif
}

CommitHook::CommitHook(std::function<void()> hook) {
    core::SetBeforeCommitHook(std::move(hook));
}

CommitHook::~CommitHook() {
    // Sets an empty hook, not the one installed before, so these scopes do not nest: the end of an
    // inner one leaves the outer without its hook.
    core::SetBeforeCommitHook({});
}

RenameHook::RenameHook(std::function<void()> hook) {
    core::SetBeforeRenameHook(std::move(hook));
}

RenameHook::~RenameHook() {
    core::SetBeforeRenameHook({});
}

std::vector<std::vector<std::uint8_t>> BackupBytes(const std::filesystem::path& saveDir,
                                                   const std::filesystem::path& saveName) {
    std::vector<std::vector<std::uint8_t>> all;
    for (const core::backup::Backup& b : core::backup::ListBackups(saveDir, saveName)) {
        all.push_back(ReadBytes(b.path));
    }
    return all;
}

#ifdef _WIN32
bool RunningAsRoot() {
    return false;
}

bool BecomeUnprivileged() {
    return true;
}

bool GiveToUnprivileged(const std::filesystem::path&) {
    return true;
}

bool LimitFileSizes(std::uint64_t) {
    return false;
}
#else
bool RunningAsRoot() {
    return ::geteuid() == 0;
}

bool BecomeUnprivileged() {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or group id. Root's setuid also replaces the real and saved ids, so there is no way
    // back.
    return !RunningAsRoot() || (::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedId) == 0 &&
                                ::setuid(UnprivilegedId) == 0);
}

bool GiveToUnprivileged(const std::filesystem::path& path) {
    return !RunningAsRoot() || ::chown(path.c_str(), UnprivilegedId, UnprivilegedId) == 0;
}

bool LimitFileSizes(std::uint64_t bytes) {
    // With the signal ignored, a write past the limit fails with EFBIG instead of ending the
    // process. The hard limit drops too, so an unprivileged process cannot raise it again.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#endif

// Entries of an append-only directory can be added but not removed or renamed, so switch it off
// before the directory is deleted. Needs privilege and a file system that supports the flag.
bool SetAppendOnly(const std::filesystem::path& dir, bool on) {
#ifdef _WIN32
    (void)dir;
    (void)on;
    return false;
#else
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Starts from the flags just read, so that only the append-only bit changes and the
        // directory keeps its others.
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return done;
#endif
}

} // namespace fixture
