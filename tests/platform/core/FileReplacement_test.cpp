/*
 * Exercises replacing a file through a temporary one: TFileReplacement takes the target's path,
 * its Stream receives the new content, and Commit puts that in the target's place. Without Commit
 * the old file stays and the temporary goes. The tests look at what is left on disk afterwards:
 * content, mode, owner, links and stray files, also after a writer was killed or ended by a
 * signal. Whether temporaries may be unnamed is a process-wide switch, which the parameterised
 * tests set and then put back.
 */
#include "platform/core/FileReplacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using testing_support::FileText;
using testing_support::FilesIn;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// Runs the whole sequence, from construction through writing to Commit. A refusal reaches the
// caller as an exception.
void Replace(const std::string& target, const std::string& text) {
    TFileReplacement file(target);
    file.Stream().WriteString(text);
    file.Commit();
}

// Follows symbolic links, and keeps the permission, set-id and sticky bits while dropping the file
// type bits.
mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(FileReplacement, AReplacedFileKeepsItsModeANewOneFollowsTheMask) {
    std::string dir = MakeTempDir("replace_mode");
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604), mode_t(0755)}) {
        std::string target = dir + "/kept.pdf";
        WriteFileBytes(target, {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        Replace(target, "new");
        EXPECT_EQ(FileText(target), "new");
        EXPECT_EQ(ModeOf(target), mode) << std::oct << mode;
    }
    // With mask 027 a new file asked for with 0666 gets 0640. The mask belongs to the whole
    // process, so it is put back before the checks.
    mode_t mask = ::umask(027);
    Replace(dir + "/fresh.pdf", "new");
    ::umask(mask);
    EXPECT_EQ(ModeOf(dir + "/fresh.pdf"), mode_t(0640));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"fresh.pdf", "kept.pdf"}));
}

TEST(FileReplacement, AReplacedFileKeepsItsGroupWhenTheProcessMaySetIt) {
    std::string dir = MakeTempDir("replace_owner");
    std::string target = dir + "/kept.pdf";
    WriteFileBytes(target, {'o', 'l', 'd'});
    // Any group the process belongs to besides its own, or, for root, any.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    // The first getgroups call just asks for the count, this one fills the list; a failure, -1, is
    // turned into an empty list.
    groups.resize(static_cast<size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    // Root may give a file to a group it does not belong to, and the number need not name an
    // existing one.
    if (::geteuid() == 0) groups.push_back(12345);
    auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != ::getegid(); });
    if (other == groups.end()) GTEST_SKIP() << "the process has no second group to give the file";
    // An owner of -1 leaves the owner as it is, so an ordinary user may make this call for one of
    // its own groups.
    ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), *other), 0);
    // Only root can hand a file to another user, so the owner is changed, and checked further
    // down, only then.
    if (::geteuid() == 0) ASSERT_EQ(::chown(target.c_str(), 4321, *other), 0);
    Replace(target, "new");
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, *other);
    if (::geteuid() == 0) EXPECT_EQ(st.st_uid, 4321u);
}

TEST(FileReplacement, ATargetWithOtherLinksIsReplacedUnderItsNameOnly) {
    // The rename puts a new file in the target's place: a second name of the
    // old file keeps the old content, as the README says.
    std::string dir = MakeTempDir("replace_links");
    WriteFileBytes(dir + "/a.pdf", {'o', 'l', 'd'});
    ASSERT_EQ(::link((dir + "/a.pdf").c_str(), (dir + "/b.pdf").c_str()), 0);
    Replace(dir + "/a.pdf", "new");
    EXPECT_EQ(FileText(dir + "/a.pdf"), "new");
    EXPECT_EQ(FileText(dir + "/b.pdf"), "old");
}

TEST(FileReplacement, ASymbolicLinkIsFollowedAndStays) {
    std::string dir = MakeTempDir("replace_symlink");
    std::filesystem::create_directory(dir + "/real");
    WriteFileBytes(dir + "/real/a.pdf", {'o', 'l', 'd'});
    ASSERT_EQ(::chmod((dir + "/real/a.pdf").c_str(), 0600), 0);
    // The link's text is relative and is resolved from the folder the link is in, not from the
    // current directory. The replacement has to end up in real.
    std::filesystem::create_symlink("real/a.pdf", dir + "/link.pdf");
    Replace(dir + "/link.pdf", "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.pdf"));
    EXPECT_EQ(FileText(dir + "/real/a.pdf"), "new");
    EXPECT_EQ(ModeOf(dir + "/real/a.pdf"), mode_t(0600));
    // The listing also shows that no temporary file was left beside the real one.
    EXPECT_EQ(FilesIn(dir + "/real"), std::vector<std::string>{"a.pdf"});
}

TEST(FileReplacement, NamesUpToTheFileSystemLimitCanBeWritten) {
    std::string dir = MakeTempDir("replace_long");
    // These are lengths of the whole name, with .pdf counted in. Near the usual limit of 255 bytes
    // a temporary name made by adding to the target's own name would no longer fit.
    for (size_t len : {size_t(248), size_t(249), size_t(252), size_t(255)}) {
        std::string target = dir + "/" + std::string(len - 4, 'n') + ".pdf";
        Replace(target, "new");
        EXPECT_EQ(FileText(target), "new") << len;
        // The first write creates the file, this one replaces it, so both paths are tried at each
        // length.
        Replace(target, "newer");
        EXPECT_EQ(FileText(target), "newer") << len;
        std::filesystem::remove(target);
    }
    EXPECT_TRUE(FilesIn(dir).empty());
    // A name the file system refuses still gives the creation message.
    std::string tooLong = dir + "/" + std::string(256, 'n');
    try {
        Replace(tooLong, "x");
        FAIL() << "wrote a 256-byte name";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + tooLong);
    }
    EXPECT_TRUE(FilesIn(dir).empty());
}

// Both ways of writing: an unnamed file where the file system allows it,
// a hidden temporary name elsewhere.
class FileReplacementBothWays : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { AllowUnnamedTemporaryFiles(GetParam()); }
    // Later tests in the same process expect unnamed files to be allowed, so the switch goes back
    // to true whatever the parameter was.
    void TearDown() override { AllowUnnamedTemporaryFiles(true); }
};
INSTANTIATE_TEST_SUITE_P(Ways, FileReplacementBothWays, ::testing::Values(true, false),
                         [](const auto& i) { return std::string(i.param ? "Unnamed" : "Named"); });

TEST_P(FileReplacementBothWays, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
    std::string dir = MakeTempDir("replace_abandon");
    WriteFileBytes(dir + "/a.pdf", {'o', 'l', 'd'});
    {
        // The object goes out of scope without Commit, which is what abandons the replacement.
        TFileReplacement file(dir + "/a.pdf");
        file.Stream().WriteString("half");
        // An empty TemporaryPath means the temporary has no name, so the folder lists just the old
        // file; otherwise the temporary is listed as a second one.
        EXPECT_EQ(FilesIn(dir).size(), file.TemporaryPath().empty() ? 1u : 2u);
        if (GetParam()) EXPECT_EQ(file.TemporaryPath(), "") << "this file system has no unnamed files";
    }
    EXPECT_EQ(FileText(dir + "/a.pdf"), "old");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"a.pdf"});
}

TEST_P(FileReplacementBothWays, ModeLinksAndFailuresAsTheOtherWay) {
    std::string dir = MakeTempDir("replace_ways");
    WriteFileBytes(dir + "/real.pdf", {'o'});
    ::chmod((dir + "/real.pdf").c_str(), 0640);
    ASSERT_EQ(::symlink("real.pdf", (dir + "/link.pdf").c_str()), 0);
    Replace(dir + "/link.pdf", "new");
    EXPECT_EQ(FileText(dir + "/real.pdf"), "new");
    EXPECT_EQ(ModeOf(dir + "/real.pdf"), mode_t(0640));
    struct stat st{};
    ASSERT_EQ(::lstat((dir + "/link.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"link.pdf", "real.pdf"}));
    // The folder does not exist, so there is nowhere to create a temporary in, named or not, and
    // both ways must report the same exception.
    EXPECT_THROW(Replace(dir + "/missing/x.pdf", "x"), EFCreateError);
    std::filesystem::remove_all(dir);
}

// A writer killed outright (no handler runs) in the middle of its file
// leaves the old file and nothing else: the file it wrote had no name yet.
TEST(FileReplacement, AWriterKilledMidWriteLeavesNothingBehind) {
    std::string dir = MakeTempDir("replace_kill");
    WriteFileBytes(dir + "/a.pdf", {'o', 'l', 'd'});
    // The pipe tells the parent when the child is well into its writing, so that no guessed delay
    // is needed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ready[0]);
        TFileReplacement file(dir + "/a.pdf");
        const std::string block(1 << 20, 'x');
        // Eight blocks of 1 MiB go out before the signal to the parent, so a good deal has been
        // written by the time of the kill.
        for (int i = 0; i < 8; ++i) file.Stream().WriteString(block);
        (void)!::write(ready[1], "w", 1);
        // The child keeps writing and never commits, so the kill meets a replacement still in
        // progress.
        for (;;) {
            file.Stream().WriteString(block);
            ::usleep(1000);
        }
    }
    ::close(ready[1]);
    char c = 0;
    // The parent has closed its own write end, so if the child dies early this read returns 0 and
    // the test fails instead of waiting for ever.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FileText(dir + "/a.pdf"), "old");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"a.pdf"});
    std::filesystem::remove_all(dir);
}

// What a program's signal handler does: the temporary files of the
// replacements in progress go, the files they were to replace stay.
TEST_P(FileReplacementBothWays, TemporaryFilesInProgressCanBeRemovedFromASignalHandler) {
    std::string dir = MakeTempDir("replace_signal");
    WriteFileBytes(dir + "/a.pdf", {'o', 'l', 'd'});
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction sa{};
        // After the clean-up the handler restores the default action and raises the signal again.
        // The signal is blocked while its handler runs, so it ends the child on return, and the
        // parent sees a death by SIGTERM.
        sa.sa_handler = [](int sig) {
            RemovePendingTemporaryFiles();
            ::signal(sig, SIG_DFL);
            ::raise(sig);
        };
        ::sigaction(SIGTERM, &sa, nullptr);
        TFileReplacement a(dir + "/a.pdf");
        // There is no b.pdf before and the replacement is not committed, so the name must not
        // appear in the final listing.
        TFileReplacement b(dir + "/b.pdf");
        {
            // This one is committed before the signal, so the clean-up must no longer touch it:
            // c.pdf has to survive.
            TFileReplacement done(dir + "/c.pdf");
            done.Stream().WriteString("c");
            done.Commit();
        }
        a.Stream().WriteString(std::string(100000, 'x'));
        ::raise(SIGTERM);
        // Reached only if the signal did not end the process. The parent then sees an ordinary
        // exit and fails the test.
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(FileText(dir + "/a.pdf"), "old");
    EXPECT_EQ(FileText(dir + "/c.pdf"), "c");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"a.pdf", "c.pdf"}));
}

// What a name that is no regular file may be: each is refused before
// anything is created, and stays what it was.
TEST(FileReplacement, WhatIsNoRegularFileIsNeitherReplacedNorFollowed) {
    std::string dir = MakeTempDir("replace_special");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir + "/sock";
    // A socket path has to fit the small fixed array in sockaddr_un, with its final zero, or the
    // copy below would overrun it.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::symlink("/dev/null", (dir + "/null").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", (dir + "/to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("sock", (dir + "/to-sock").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.pdf", (dir + "/dangling").c_str()), 0);
    // Two links that point at each other: following them never reaches a file, so stat fails.
    ASSERT_EQ(::symlink("loop-b", (dir + "/loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", (dir + "/loop-b").c_str()), 0);
    // Describes each entry by itself and by what it leads to, such as "to-fifo link fifo" or
    // "dangling link nowhere". lstat looks at the link, stat at its end.
    auto kinds = [&] {
        std::vector<std::string> k;
        for (const auto& name : FilesIn(dir)) {
            struct stat l{}, t{};
            ::lstat((dir + "/" + name).c_str(), &l);
            const bool to = ::stat((dir + "/" + name).c_str(), &t) == 0;
            k.push_back(name + (S_ISLNK(l.st_mode) ? " link" : "") + (!to ? " nowhere" : S_ISREG(t.st_mode) ? " file" : S_ISFIFO(t.st_mode) ? " fifo" : S_ISSOCK(t.st_mode) ? " socket" : S_ISCHR(t.st_mode) ? " device" : S_ISDIR(t.st_mode) ? " folder" : " other"));
        }
        return k;
    };
    const auto before = kinds();
    for (const char* name : {"fifo", "sock", "null", "to-fifo", "to-sock", "dangling", "loop-a"}) {
        const std::string target = dir + "/" + name;
        try {
            Replace(target, "x");
            ADD_FAILURE() << name << " replaced";
        } catch (const ENotRegularFile& e) {
            EXPECT_EQ(e.Message(), target + " n'est pas un fichier ordinaire ; rien n'est écrit.");
        }
        // The same refusal through WriteFileReplacing, which takes the writing as a callback
        // instead of handing out the stream.
        try {
            WriteFileReplacing(target, [](TStream& s) { s.WriteString("x"); });
            ADD_FAILURE() << name << " replaced";
        } catch (const ENotRegularFile&) {
        }
    }
    // The list covers the whole folder, so equality also shows that nothing was created, not even
    // the missing file the dangling link names.
    EXPECT_EQ(kinds(), before);
    struct stat null{};
    // A rename over /dev/null would succeed for root and leave a regular file there, so the device
    // itself is looked at too.
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    // A link to a regular file is still written through.
    WriteFileBytes(dir + "/real.pdf", {'o'});
    ASSERT_EQ(::symlink("real.pdf", (dir + "/to-real").c_str()), 0);
    Replace(dir + "/to-real", "new");
    EXPECT_EQ(FileText(dir + "/real.pdf"), "new");
    ::close(sock);
    std::filesystem::remove_all(dir);
}

}  // namespace
