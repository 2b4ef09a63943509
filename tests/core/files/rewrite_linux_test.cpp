// Saves that only Linux can put to the test: permission bits and owners, ACLs
// and extended attributes, directories that refuse a rename, a killed save's
// leftovers, a full disk, links changed while a save runs.
#include "core/texts/texts.h"
#include "tests/core/files/rewrite_test.h"

#include <iterator>

namespace {

using namespace safety;

// Windows has a read-only attribute instead (see windows_file_test.cpp).
TEST_F(SaveIdentityTest, ReplaceKeepsThePermissionBits) {
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, mode);

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(fs::status(path).permissions(), mode);
    EXPECT_EQ(Take(dir.path()).size(), 1U) << "a temporary file was left behind";
}

// A write by a user other than root clears the set-user-ID and set-group-ID
// bits: the replacement gets its mode only once its bytes are written.
TEST_F(SaveIdentityTest, ReplaceByTheOwnerKeepsSetIdBits) {
    GiveToUnprivileged(dir.path());
    GiveToUnprivileged(path);
    const mode_t mode = S_ISUID | S_ISGID | S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = SaveUnprivileged(path, LoadEdited(path));
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    EXPECT_NE(InodeOf(path), inode) << "the case is meant for the replacing save";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
}

// A write in place that fails partway (a full disk) leaves some records new
// and some old: the save says so, and the roster then holds what the file
// holds, so that once there is room the same save works.
TEST_F(SaveInPlaceTest, PartlyWrittenSaveIsReportedAndTheNextSaveWorks) {
    fs::create_hard_link(path, dir / "BACKUP.E2S");
    std::vector<std::uint8_t> edited = original;
    edited.at(fixture::RecordByte(1, 2)) = 7;
    edited.at(fixture::RecordByte(6, 2)) = 9;
    // Files may grow up to record 4 only, so the first record is written and the second not.
    const auto limit = static_cast<rlim_t>(fixture::RecordByte(4, 0));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto loaded = core::LoadRoster(path);
        if (!loaded) {
            ::_exit(1);
        }
        core::Roster roster = std::move(loaded.value());
        roster.Heroes.at(1).Lead = 7;
        roster.Heroes.at(6).Lead = 9;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit full{};
        ::getrlimit(RLIMIT_FSIZE, &full);
        const rlimit small{limit, full.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
            ::_exit(2);
        }
        const core::Status first = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
        if (first || first.error().kind != core::ErrorKind::NoSpace ||
            !first.error().partlyWritten ||
            core::SaveErrorText(first.error()) != "存档只写入了一部分,磁盘空间不足") {
            ::_exit(3);
        }
        ::setrlimit(RLIMIT_FSIZE, &full);
        const core::Status second = core::SaveRoster(path, roster, core::SaveTarget::LoadedSave);
        ::_exit(second ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // 3: the partial write was not reported as such; 4: the next save was refused.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", edited}, {"BACKUP.E2S", edited}}));
}

// Windows lets only privileged users make symbolic links, and Wine none at all.
TEST(SaveThroughLinkTest, SymbolicLinkSurvivesAndItsTargetChanges) {
    fixture::TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(target, original);
    const fs::path link = dir / "SAVE01.E2S";
    fs::create_symlink(fs::path("real") / "SAVE01.E2S", link);

    ASSERT_FALSE(SaveHere(link, LoadEdited(link)).error);

    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "SAVE01.E2S");
    const Snapshot expected{{"SAVE01.E2S", EditedBytes(original)}};
    EXPECT_EQ(Take(dir / "real"), expected);
    EXPECT_EQ(Take(dir.path()).size(), 2U) << "a temporary file was left beside the link";
}

// The system measures some files short of what they hold, as it would a save
// the game appends to after the editor measured it: the read goes on to the
// real end instead of stopping at the measure.
TEST(LengthLimitTest, FileLongerThanItsMeasureIsReadWhole) {
    const fs::path file = "/proc/self/cmdline";
    ASSERT_EQ(fs::file_size(file), 0U) << "the system measures this file by what it holds";
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> held{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    ASSERT_FALSE(held.empty());

    const auto read = core::ReadFile(file);

    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read.value(), held);
}

// A save of the largest length needs more memory than the program may have:
// the load and the save fail as any other would, and the program goes on.
TEST(LengthLimitTest, NoMemoryForAHugeSaveIsAnOrdinaryFailure) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's reserved memory cannot be limited";
#else
    fixture::TempDir dir;
    const fs::path huge = dir / "SAVE01.E2S";
    fixture::WriteBytes(huge, {0x42});
    fs::resize_file(huge, core::MaxFileLength);
    const fs::path small = dir / "SAVE02.E2S";
    fixture::WriteBytes(small, fixture::MakeSampleSave(8, 3));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto roster = core::LoadRoster(small);
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        if (!roster || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(1);
        }
        try {
            const auto loaded = core::LoadRoster(huge);
            if (loaded || loaded.error().detail.empty()) {
                ::_exit(2);
            }
            const core::Status saved = core::SaveRoster(huge, roster.value());
            ::_exit(saved || saved.error().detail.empty() ? 3 : 0);
        } catch (...) {
            ::_exit(4); // what would have ended the program
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the program ended on signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Another program changes the directory while a save runs: the bytes written
// must come from the file they replace, and a file that took the save's name
// since it was read is never overwritten.
struct RaceCase {
    const char* name;
    // The save is made at dir/path; `change` runs while the save is under way.
    const char* path;
    void (*setup)(const fs::path& dir, const std::vector<std::uint8_t>& a,
                  const std::vector<std::uint8_t>& b);
    void (*change)(const fs::path& dir, const std::vector<std::uint8_t>& b);
    bool duringPatch; // else just before the commit
    // The file the save read, and the one it must leave alone.
    const char* read;
    const char* untouched;
    bool refused;
};

void Repoint(const fs::path& link, const fs::path& to) {
    const fs::path fresh = link.string() + ".new";
    fs::create_symlink(to, fresh);
    fs::rename(fresh, link);
}

void TwoSaves(const fs::path& d, const std::vector<std::uint8_t>& a,
              const std::vector<std::uint8_t>& b) {
    fs::create_directory(d / "a");
    fs::create_directory(d / "b");
    fixture::WriteBytes(d / "a" / "SAVE01.E2S", a);
    fixture::WriteBytes(d / "b" / "SAVE01.E2S", b);
}

class SaveRaceTest : public testing::TestWithParam<RaceCase> {};

TEST_P(SaveRaceTest, WritesOnlyTheFileItRead) {
    const RaceCase& c = GetParam();
    fixture::TempDir dir;
    const std::vector<std::uint8_t> a = fixture::MakeSampleSave(8, 3);
    const std::vector<std::uint8_t> b = fixture::MakeSampleSave(9, 5, 7);
    c.setup(dir.path(), a, b);
    const fs::path path = dir / c.path;
    const core::Roster roster = LoadEdited(path);

    const fixture::CommitHook hook([&] {
        if (!c.duringPatch) {
            c.change(dir.path(), b);
        }
    });
    const core::Status saved = core::RewriteFile(path, [&](std::vector<std::uint8_t>& bytes) {
        if (c.duringPatch) {
            c.change(dir.path(), b);
        }
        return core::Result<core::ByteRange>(core::WriteRoster(bytes, roster));
    });

    EXPECT_EQ(fixture::ReadBytes(dir / c.untouched), b) << "the other file was overwritten";
    if (c.refused) {
        ASSERT_FALSE(saved) << "the save was reported as done";
        EXPECT_EQ(saved.error().kind, core::ErrorKind::Replaced);
        EXPECT_EQ(saved.error().reason, core::Reason::Replaced);
    } else {
        ASSERT_TRUE(saved) << saved.error().detail;
        EXPECT_EQ(fixture::ReadBytes(dir / c.read), EditedBytes(a));
    }
    for (const char* sub : {".", "a", "b"}) {
        if (fs::is_directory(dir / sub)) {
            EXPECT_EQ(OthersIn(dir / sub, {"SAVE01.E2S", "a", "b", "game"}),
                      std::vector<std::string>{})
                << "a temporary file was left in " << sub;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SaveRaceTest,
    testing::Values(RaceCase{"FinalLinkRepointed", "SAVE01.E2S",
                             [](const fs::path& d, const auto& a, const auto& b) {
                                 TwoSaves(d, a, b);
                                 fs::create_symlink("a/SAVE01.E2S", d / "SAVE01.E2S");
                             },
                             [](const fs::path& d, const auto&) {
                                 Repoint(d / "SAVE01.E2S", "b/SAVE01.E2S");
                             },
                             true, "a/SAVE01.E2S", "b/SAVE01.E2S", false},
                    RaceCase{"DirectoryLinkRepointed", "game/SAVE01.E2S",
                             [](const fs::path& d, const auto& a, const auto& b) {
                                 TwoSaves(d, a, b);
                                 fs::create_directory_symlink("a", d / "game");
                             },
                             [](const fs::path& d, const auto&) { Repoint(d / "game", "b"); }, true,
                             "a/SAVE01.E2S", "b/SAVE01.E2S", false},
                    RaceCase{"ReplacedWhileRead", "a/SAVE01.E2S", TwoSaves,
                             [](const fs::path& d, const auto&) {
                                 fs::rename(d / "b" / "SAVE01.E2S", d / "a" / "SAVE01.E2S");
                                 fs::copy_file(d / "a" / "SAVE01.E2S", d / "b" / "SAVE01.E2S");
                             },
                             true, "a/SAVE01.E2S", "a/SAVE01.E2S", true},
                    RaceCase{"ReplacedJustBeforeTheCommit", "a/SAVE01.E2S", TwoSaves,
                             [](const fs::path& d, const auto&) {
                                 fs::rename(d / "b" / "SAVE01.E2S", d / "a" / "SAVE01.E2S");
                                 fs::copy_file(d / "a" / "SAVE01.E2S", d / "b" / "SAVE01.E2S");
                             },
                             false, "a/SAVE01.E2S", "a/SAVE01.E2S", true},
                    RaceCase{"LinkPutInItsPlace", "a/SAVE01.E2S", TwoSaves,
                             [](const fs::path& d, const auto&) {
                                 Repoint(d / "a" / "SAVE01.E2S", "../b/SAVE01.E2S");
                             },
                             false, "a/SAVE01.E2S", "b/SAVE01.E2S", true}),
    [](const testing::TestParamInfo<RaceCase>& info) { return info.param.name; });

std::string AclText(const fs::path& path) {
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        return "no ACL: " + std::generic_category().message(errno);
    }
    char* text = ::acl_to_text(acl, nullptr);
    std::string out = text != nullptr ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return out;
}

std::string Attribute(const fs::path& path, const char* name) {
    char value[64] = {};
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value - 1);
    return size < 0 ? "missing" : std::string(value, static_cast<std::size_t>(size));
}

// Where a replacement could not be the original (a directory that refuses
// the rename, that cannot be listed, an attribute the user may not copy),
// the records are written in place: the file keeps its identity, and no
// temporary file stays.
struct InPlaceCase {
    const char* name;
    // Makes the situation; returns why it cannot be made here, or nothing.
    std::string (*prepare)(const fs::path& dir, const fs::path& save);
    Outcome (*save)(const fs::path& path, const core::Roster& roster);
    // Undoes what would keep the test's directory from being removed.
    void (*undo)(const fs::path& dir);
};

class SaveInPlaceFallbackTest : public SavedFileTest,
                                public testing::WithParamInterface<InPlaceCase> {};

TEST_P(SaveInPlaceFallbackTest, WritesTheRecordsInPlace) {
    const InPlaceCase& c = GetParam();
    const ino_t inode = InodeOf(path);
    if (const std::string why = c.prepare(dir.path(), path); !why.empty()) {
        c.undo(dir.path());
        GTEST_SKIP() << why;
    }

    const Outcome outcome = c.save(path, LoadEdited(path));
    const Snapshot after = Take(dir.path());
    c.undo(dir.path());
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(after, (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    EXPECT_EQ(InodeOf(path), inode);
    // An attribute the case set stays the file's.
    if (const std::string kept = Attribute(path, "security.e2s-note"); kept != "missing") {
        EXPECT_EQ(kept, "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directories, SaveInPlaceFallbackTest,
    testing::Values(
        InPlaceCase{"DirectoryNotWritable",
                    [](const fs::path& d, const fs::path& s) {
                        GiveToUnprivileged(s);
                        if (!fixture::RunningAsRoot()) {
                            fs::permissions(d, fs::perms::owner_write, fs::perm_options::remove);
                        }
                        return std::string();
                    },
                    SaveUnprivileged,
                    [](const fs::path& d) {
                        fs::permissions(d, fs::perms::owner_write, fs::perm_options::add);
                    }},
        // No file can be renamed or removed there.
        InPlaceCase{"AppendOnlyDirectory",
                    [](const fs::path& d, const fs::path&) {
                        return fixture::SetAppendOnly(d, true)
                                   ? std::string()
                                   : std::string("the directory cannot be made append-only here");
                    },
                    SaveHere,
                    [](const fs::path& d) { EXPECT_TRUE(fixture::SetAppendOnly(d, false)); }},
        // Only a privileged user may set it: it cannot go to a replacement
        // made by anyone else.
        InPlaceCase{"AttributeThatCannotBeCopied",
                    [](const fs::path& d, const fs::path& s) {
                        if (!fixture::RunningAsRoot()) {
                            return std::string("only root can set the attribute the case needs");
                        }
                        if (::setxattr(s.c_str(), "security.e2s-note", "kept", 4, 0) != 0) {
                            return std::string("the file system takes no security attribute");
                        }
                        GiveToUnprivileged(d);
                        GiveToUnprivileged(s);
                        return std::string();
                    },
                    SaveUnprivileged, [](const fs::path&) {}},
        // Writable and searchable but not listable: the save must not report
        // a failure after the file was replaced.
        InPlaceCase{"DirectoryNotReadable",
                    [](const fs::path& d, const fs::path& s) {
                        GiveToUnprivileged(d);
                        GiveToUnprivileged(s);
                        fs::permissions(d, fs::perms::owner_write | fs::perms::owner_exec);
                        return std::string();
                    },
                    SaveUnprivileged,
                    [](const fs::path& d) { fs::permissions(d, fs::perms::owner_all); }}),
    [](const testing::TestParamInfo<InPlaceCase>& info) { return info.param.name; });

// A replacing save gives the new file the original's ACL and extended
// attributes, and nothing the directory would add: a save every account may
// read stays so, whatever default ACL its directory has.
struct AclCase {
    const char* name;
    // Makes the situation; returns why it cannot be made here, or nothing.
    std::string (*prepare)(const fs::path& dir, const fs::path& save);
    // An attribute of the replacement, and its value there.
    const char* attribute;
    const char* value;
};

std::string SetAcl(const fs::path& path, acl_type_t type, const char* text) {
    const acl_t acl = ::acl_from_text(text);
    EXPECT_NE(acl, nullptr) << text;
    const int set = acl == nullptr ? -1 : ::acl_set_file(path.c_str(), type, acl);
    ::acl_free(acl);
    return set == 0 ? std::string()
                    : "the file system takes no ACL: " + std::generic_category().message(errno);
}

class SaveAclTest : public SavedFileTest, public testing::WithParamInterface<AclCase> {};

TEST_P(SaveAclTest, ReplacementHasTheOriginalsAcl) {
    const AclCase& c = GetParam();
    if (const std::string why = c.prepare(dir.path(), path); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string before = AclText(path);
    const ino_t inode = InodeOf(path);

    ASSERT_FALSE(SaveHere(path, LoadEdited(path)).error);

    EXPECT_NE(InodeOf(path), inode) << "the case is meant for the replacing save";
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(AclText(path), before);
    EXPECT_EQ(Attribute(path, c.attribute), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Acls, SaveAclTest,
    testing::Values(
        AclCase{"AclAndExtendedAttributesKept",
                [](const fs::path&, const fs::path& s) {
                    std::string why =
                        SetAcl(s, ACL_TYPE_ACCESS, "u::rw-,g::r--,o::---,u:nobody:rw-,m::rw-");
                    if (why.empty() && ::setxattr(s.c_str(), "user.e2s-note", "kept", 4, 0) != 0) {
                        why = "the file system takes no user attribute";
                    }
                    return why;
                },
                "user.e2s-note", "kept"},
        AclCase{"NoDefaultAclOfTheDirectory",
                [](const fs::path& d, const fs::path& s) {
                    fs::permissions(s, fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
                    return SetAcl(d, ACL_TYPE_DEFAULT, "u::rwx,g::rwx,o::rwx,u:nobody:---,m::rwx");
                },
                "system.posix_acl_access", "missing"}),
    [](const testing::TestParamInfo<AclCase>& info) { return info.param.name; });

// A directory made append-only while the save runs refuses both the rename
// and the removal of the temporary file: the records are written in place,
// and the success names the file left behind, which nothing else would show.
TEST_F(SaveIdentityTest, TemporaryFileThatCannotBeRemovedIsNamed) {
    if (!fixture::SetAppendOnly(dir.path(), true) || !fixture::SetAppendOnly(dir.path(), false)) {
        GTEST_SKIP() << "the directory cannot be made append-only here";
    }
    const ino_t inode = InodeOf(path);
    const core::Roster roster = LoadEdited(path);

    const core::Status saved = [&] {
        const fixture::RenameHook hook([&] { fixture::SetAppendOnly(dir.path(), true); });
        return core::SaveRoster(path, roster);
    }();
    const std::vector<std::string> left = OthersIn(dir.path(), {"SAVE01.E2S"});
    ASSERT_TRUE(fixture::SetAppendOnly(dir.path(), false));

    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(InodeOf(path), inode) << "written in place";
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(saved.value().notice.tempFileStays(), left[0]);
    EXPECT_EQ(core::NoticeText(saved.value().notice),
              "存档旁留下了一个无法删除的临时文件:" + left[0]);
    EXPECT_TRUE(left[0].starts_with(".SAVE01.E2S.")) << left[0];
}

// A group of no user of the tests.
constexpr gid_t OtherGroup = 4242;

// Who owns the save after it is written, for the cases only root can set up.
struct OwnerCase {
    const char* name;
    uid_t fileOwner;
    // Never the owner's own number, so that the two cannot be swapped unseen.
    gid_t fileGroup;
    uid_t dirOwner;
    bool unprivileged;
    bool inPlace;
};

class SaveOwnerTest : public testing::TestWithParam<OwnerCase> {};

TEST_P(SaveOwnerTest, KeepsTheOwner) {
    const OwnerCase& c = GetParam();
    if (!fixture::RunningAsRoot()) {
        GTEST_SKIP() << "only root can give a file another owner";
    }
    fixture::TempDir dir;
    const fs::path path = dir / "SAVE01.E2S";
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    fixture::WriteBytes(path, original);
    ASSERT_EQ(::chown(dir.path().c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileGroup), 0);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read |
                              fs::perms::others_write);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = c.unprivileged ? SaveUnprivileged(path, LoadEdited(path))
                                           : SaveHere(path, LoadEdited(path));
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "error kind " << static_cast<int>(*outcome.error);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.fileOwner);
    EXPECT_EQ(st.st_gid, c.fileGroup);
    EXPECT_EQ(st.st_ino == inode, c.inPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SaveOwnerTest,
    testing::Values(OwnerCase{"AnotherUsersFileReplacedByRoot", fixture::UnprivilegedId, OtherGroup,
                              0, false, false},
                    OwnerCase{"RootsFileSavedByAnotherUser", 0, OtherGroup, fixture::UnprivilegedId,
                              true, true},
                    // The owner saves its own file of another group: the
                    // replacement gets that group, or where the owner may not
                    // give it (not one of its groups) the file is written in place.
                    OwnerCase{"OwnFileOfAnotherGroupReplacedByRoot", 0, OtherGroup, 0, false,
                              false},
                    OwnerCase{"OwnFileOfAForeignGroupSavedInPlace", fixture::UnprivilegedId,
                              OtherGroup, fixture::UnprivilegedId, true, true}),
    [](const testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

// A save another user owns, that its group or everyone may write but not its
// owner: the system lets a member of the group (or anyone) write it, and so
// does the save, in place, keeping its owner, group and mode.
struct WriterCase {
    const char* name;
    gid_t fileGroup;
    mode_t mode;
};

class SaveByAWriterNotTheOwnerTest : public SavedFileTest,
                                     public testing::WithParamInterface<WriterCase> {};

TEST_P(SaveByAWriterNotTheOwnerTest, WritesInPlaceAndKeepsWhoOwnsIt) {
    const WriterCase& c = GetParam();
    if (!fixture::RunningAsRoot()) {
        GTEST_SKIP() << "only root can give the save an owner other than the user who saves it";
    }
    ASSERT_EQ(::chown(path.c_str(), 0, c.fileGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const ino_t inode = InodeOf(path);

    const Outcome outcome = SaveUnprivileged(path, LoadEdited(path));
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "refused: " << fixture::KindName(*outcome.error);
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", EditedBytes(original)}}));
    EXPECT_EQ(InodeOf(path), inode);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0U);
    EXPECT_EQ(st.st_gid, c.fileGroup);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, SaveByAWriterNotTheOwnerTest,
    testing::Values(WriterCase{"WritableByItsGroupNotItsOwner", fixture::UnprivilegedId,
                               S_IRUSR | S_IRGRP | S_IWGRP | S_IROTH},
                    WriterCase{"WritableByEveryoneNotItsOwner", OtherGroup,
                               S_IRUSR | S_IRGRP | S_IROTH | S_IWOTH}),
    [](const testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

// The directory stops taking changes to its names just before the rename
// (EACCES, as the player's own folder made read-only meanwhile): the records
// are written in place, and the temporary file it would not let go stays.
TEST_F(SaveInPlaceTest, RenameRefusedToTheUserIsWrittenInPlace) {
    GiveToUnprivileged(dir.path());
    GiveToUnprivileged(path);
    const ino_t inode = InodeOf(path);
    const fs::path folder = dir.path();

    const Outcome outcome = SaveInChild(path, LoadEdited(path), [&folder] {
        if (!fixture::BecomeUnprivileged()) {
            return false;
        }
        core::SetBeforeRenameHook([&folder] { ::chmod(folder.c_str(), S_IRUSR | S_IXUSR); });
        return true;
    });
    fs::permissions(folder, fs::perms::owner_all);
    if (!outcome.skipped.empty()) {
        GTEST_SKIP() << outcome.skipped;
    }

    ASSERT_FALSE(outcome.error) << "refused: " << fixture::KindName(*outcome.error);
    EXPECT_EQ(fixture::ReadBytes(path), EditedBytes(original));
    EXPECT_EQ(InodeOf(path), inode) << "written in place";
    const std::vector<std::string> left = OthersIn(folder, {"SAVE01.E2S"});
    ASSERT_EQ(left.size(), 1U);
    EXPECT_TRUE(left[0].starts_with(".SAVE01.E2S.")) << left[0];
}

// Root may write any file; a save must still refuse one with no write
// permission at all, as the game and every other user would find it.
TEST_F(SaveAsRootTest, ReadOnlyFileIsRefused) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);

    const core::Status saved = core::SaveRoster(path, LoadEdited(path));

    ASSERT_FALSE(saved) << "the save was reported as done";
    EXPECT_EQ(saved.error().kind, core::ErrorKind::AccessDenied);
    EXPECT_EQ(saved.error().detail, std::generic_category().message(EACCES));
    EXPECT_EQ(Take(dir.path()), (Snapshot{{"SAVE01.E2S", original}}));
}

// A save killed while its temporary file exists leaves that file behind; the
// next save of the same name removes it, but never a file of a save still
// running, nor any name the editor did not make.
TEST(LeftoverTest, NextSaveRemovesWhatAKilledSaveLeft) {
    fixture::TempDir dir;
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    const std::vector<std::string> decoys = {".SAVE01.E2S", ".SAVE01.E2S.bak", "SAVE01.E2S.tmp",
                                             ".SAVE01.E2S.abcdef", ".SAVE01.E2S.0123abcd.tmp.old"};
    for (const std::string& name : decoys) {
        fixture::WriteBytes(dir / name, {1, 2, 3});
    }
    for (const char* name : {"SAVE01.E2S", "SAVE02.E2S"}) {
        fixture::WriteBytes(dir / name, original);
    }
    std::vector<std::string> known = decoys;
    known.insert(known.end(), {"SAVE01.E2S", "SAVE02.E2S"});
    // A save of each name dies just before it would have committed.
    for (const char* name : {"SAVE01.E2S", "SAVE02.E2S"}) {
        const core::Roster roster = LoadEdited(dir / name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            core::SetBeforeCommitHook([] { ::_exit(9); });
            (void)core::SaveRoster(dir / name, roster);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the save was not stopped";
    }
    const std::vector<std::string> leftovers = OthersIn(dir.path(), known);
    ASSERT_EQ(leftovers.size(), 2U) << "each killed save leaves its temporary file";

    ASSERT_FALSE(SaveHere(dir / "SAVE01.E2S", LoadEdited(dir / "SAVE01.E2S")).error);

    EXPECT_EQ(fixture::ReadBytes(dir / "SAVE01.E2S"), EditedBytes(original));
    const std::vector<std::string> left = OthersIn(dir.path(), known);
    ASSERT_EQ(left.size(), 1U) << "the leftover of SAVE01.E2S is still there";
    EXPECT_NE(std::find(leftovers.begin(), leftovers.end(), left[0]), leftovers.end());
    for (const std::string& name : decoys) {
        EXPECT_EQ(fixture::ReadBytes(dir / name), (std::vector<std::uint8_t>{1, 2, 3})) << name;
    }
}

// A file put under a leftover's name after the clean-up opened the leftover
// (another program's, renamed there meanwhile) is not the leftover: it stays.
TEST(LeftoverTest, FileThatTookALeftoversNameMeanwhileStays) {
    fixture::TempDir dir;
    const std::vector<std::uint8_t> original = fixture::MakeSampleSave(8, 3);
    const fs::path path = dir / "SAVE01.E2S";
    fixture::WriteBytes(path, original);
    const std::string leftover = core::temp_name::Name(
        core::temp_name::Prefix(std::string_view("SAVE01.E2S")), 0x0123abcd, core::sys::TempRule);
    fixture::WriteBytes(dir / leftover, {1, 2, 3});
    const std::vector<std::uint8_t> theirs{4, 5, 6};
    fixture::WriteBytes(dir / "theirs", theirs);
    const core::Roster roster = LoadEdited(path);

    // The save's own lock is the first; the clean-up's of the leftover the second.
    int locks = 0;
    const core::Status saved = [&] {
        const fixture::FaultSeam seam([&](core::sys::Call call) {
            if (call == core::sys::Call::Lock && ++locks == 2) {
                fs::rename(dir / "theirs", dir / leftover);
            }
            return core::sys::Injected::None;
        });
        return core::SaveRoster(path, roster);
    }();

    ASSERT_GE(locks, 2) << "the clean-up never took the leftover";
    ASSERT_TRUE(saved) << saved.error().detail;
    EXPECT_EQ(Take(dir.path()),
              (Snapshot{{"SAVE01.E2S", EditedBytes(original)}, {leftover, theirs}}));
}

} // namespace
