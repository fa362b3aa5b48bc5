/*
 * Checks start-up from the argument list to the place where the program opens. ParseCommandLine
 * turns the arguments into an action, a path and a message, and ResolveStartPath then splits a
 * path found on disk into a folder and a file name, or gives an error. The last test runs the
 * built program through the shell and looks at its exit status and standard output.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// One argument list and what it must parse to; desc is printed when a check fails. No message is
// listed, since whether one is expected follows from action.
struct ParseCase {
    const char* desc;
    std::vector<std::string> args;
    TCommandLine::TAction action;
    std::string path;
};

TEST(CommandLine, ReadsOnePathHelpAndVersionAndLeavesQtItsOptions) {
    const ParseCase cases[] = {
        {"no argument", {}, TCommandLine::caRun, ""},
        {"a picture", {"photos/a.png"}, TCommandLine::caRun, "photos/a.png"},
        {"help", {"--help"}, TCommandLine::caHelp, ""},
        {"short help", {"-h"}, TCommandLine::caHelp, ""},
        {"version", {"--version"}, TCommandLine::caVersion, ""},
        {"help wins over a bad option", {"--bogus", "--help"}, TCommandLine::caHelp, ""},
        {"help after -- is a file name", {"--", "--help"}, TCommandLine::caRun, "--help"},
        {"a path starting with a dash after --", {"--", "-x.png"}, TCommandLine::caRun, "-x.png"},
        {"Qt's option and its value", {"-platform", "offscreen", "a.png"}, TCommandLine::caRun, "a.png"},
        {"Qt's option with =", {"--style=fusion", "dir"}, TCommandLine::caRun, "dir"},
        {"Qt's flag", {"-reverse"}, TCommandLine::caRun, ""},
        {"unknown long option", {"--bogus"}, TCommandLine::caError, ""},
        {"unknown short option", {"-x", "a.png"}, TCommandLine::caError, ""},
        {"two paths", {"a.png", "b.png"}, TCommandLine::caError, ""},
        {"a lone dash is a name", {"-"}, TCommandLine::caRun, "-"},
    };
    for (const ParseCase& c : cases) {
        TCommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.Action, c.action) << c.desc;
        EXPECT_EQ(cl.Path, c.path) << c.desc;
        // A message must be there exactly when the action is caError: for "--bogus" both sides are
        // false, for "a.png" both are true.
        EXPECT_EQ(cl.Message.empty(), c.action != TCommandLine::caError) << c.desc;
    }
    EXPECT_NE(ParseCommandLine({"--bogus"}).Message.find("option inconnue « --bogus »"), std::string::npos);
}

TEST(CommandLine, StartPlaceOfAPictureAFolderAndAMissingPath) {
    std::string dir = MakeTempDir("startplace");
    // Three bytes that make no PNG are enough: the path resolves without its contents being a
    // readable picture.
    WriteFileBytes(dir + "/photo.png", {1, 2, 3});
    TStartPlace pic = ResolveStartPath(dir + "/photo.png");
    EXPECT_EQ(pic.Folder, dir);
    EXPECT_EQ(pic.FileName, "photo.png");
    EXPECT_TRUE(pic.Error.empty());

    // The slash at the end must not stay in Folder, which is compared with dir itself.
    TStartPlace folder = ResolveStartPath(dir + "/");
    EXPECT_EQ(folder.Folder, dir);
    EXPECT_TRUE(folder.FileName.empty());
    EXPECT_TRUE(folder.Error.empty());

    TStartPlace missing = ResolveStartPath(dir + "/absent.png");
    EXPECT_TRUE(missing.Folder.empty());
    EXPECT_EQ(missing.Error, "Le fichier ou le dossier « " + dir +
                                 "/absent.png » est introuvable. Le programme démarre dans le dossier courant.");
}

TEST(CommandLine, UnreadablePathsAreRefused) {
    // Root passes over permission bits, so mode 0 would refuse it nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string dir = MakeTempDir("unreadable");
    WriteFileBytes(dir + "/secret.png", {1});
    ASSERT_EQ(chmod((dir + "/secret.png").c_str(), 0), 0);
    TStartPlace f = ResolveStartPath(dir + "/secret.png");
    EXPECT_TRUE(f.Folder.empty());
    EXPECT_NE(f.Error.find("ne peut pas être lu"), std::string::npos) << f.Error;
    // Mode 0 holds under any umask, which can only take bits away.
    ASSERT_EQ(mkdir((dir + "/closed").c_str(), 0), 0);
    TStartPlace d = ResolveStartPath(dir + "/closed");
    EXPECT_TRUE(d.Folder.empty());
    EXPECT_NE(d.Error.find("ne peut pas être lu"), std::string::npos) << d.Error;
}

// The real program answers without a display to connect to.
TEST(CommandLine, ProgramPrintsHelpAndVersionWithoutADisplay) {
    const std::string prog = std::string(IMAFOLIO_BIN_DIR) + "/imafolio";
    // The test main may have set QT_QPA_PLATFORM to offscreen, and a child inherits it; unsetting
    // it too keeps that from standing in for a display.
    const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    std::string out;
    ASSERT_EQ(testing_support::Run(env + ShellQuote(prog) + " --help 2>/dev/null", &out), 0);
    EXPECT_EQ(out, kHelpText);
    ASSERT_EQ(testing_support::Run(env + ShellQuote(prog) + " --version 2>/dev/null", &out), 0);
    EXPECT_EQ(out, "imafolio 1.0\n");
    EXPECT_NE(testing_support::Run(env + ShellQuote(prog) + " --bogus 2>/dev/null", &out), 0);
    // What the refused option prints must stay off standard output; out held the version line
    // before this run.
    EXPECT_TRUE(out.empty()) << out;
}

}  // namespace
