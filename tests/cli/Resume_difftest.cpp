// A batch shared by several workers, one of them lost midway, then run again
// with --skip-existing: every picture ends up with its one PDF, whole. The
// workers are the real program, each handed its share of one list by
// `split -n r/K/N`, as the README's recipes hand it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"

namespace {

using testing_support::FileText;
using testing_support::HaveTool;
using testing_support::MakeTempDir;
using testing_support::ShellQuote;

const std::string kCli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";

// A worker: a shell command of its own process group, so that it can be
// lost at once with everything it started.
struct TWorker {
    pid_t pid = -1;

    explicit TWorker(const std::string& command) {
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid, pid);
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
    void Kill() { ::kill(-pid, SIGKILL); }
    ~TWorker() {
        if (pid > 0) {
            Kill();
            Wait();
        }
    }
};

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

size_t CompleteLines(const std::string& path) {
    if (!std::filesystem::exists(path)) return 0;
    std::string text = FileText(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The value of "key" in a JSON line written by the program (no escapes in
// the test's names).
std::string Field(const std::string& line, const std::string& key) {
    std::string at = "\"" + key + "\":\"";
    size_t p = line.find(at);
    if (p == std::string::npos) return "";
    p += at.size();
    return line.substr(p, line.find('"', p) - p);
}

class Resume : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"qpdf", "split", "python3"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
        dir = MakeTempDir("resume");
        std::filesystem::create_directory(dir + "/in");
        std::filesystem::create_directory(dir + "/out");
    }
    void TearDown() override {
        if (!dir.empty() && !HasFailure()) std::filesystem::remove_all(dir);
    }

    // n small BMP files whose sizes follow their number, listed in dir/list.
    void MakePictures(int n) {
        std::ofstream list(dir + "/list");
        for (int i = 0; i < n; ++i) {
            int w = 8 + i % 23, h = 5 + i % 17;
            TBitmap pic(w, h);
            pic.Canvas().FillRect(Rect(0, 0, w, h), RGBColor(uint8_t(i * 7), uint8_t(i / 4), uint8_t(255 - i % 256)));
            TMemoryStream bmp;
            pic.SaveToStream(bmp);
            std::string name = "p" + std::to_string(i);
            bmp.SaveToFile(dir + "/in/" + name + ".bmp");
            list << dir << "/in/" << name << ".bmp\n";
            sizes[name + ".pdf"] = {w, h};
        }
    }
    // Worker k of two, its JSON lines into log.
    std::string WorkerCommand(int k, const std::string& log) const {
        return "split -n r/" + std::to_string(k) + "/2 " + ShellQuote(dir + "/list") + " | " + ShellQuote(kCli) +
               " export --files-from - --out-dir " + ShellQuote(dir + "/out") + " --skip-existing --json -j 2 > " +
               ShellQuote(log) + " 2>" + ShellQuote(log + ".err");
    }
    // Every output of the list is there once and whole, and nothing else
    // but at most `strays` temporary files of a worker that was lost.
    void ExpectEveryOutputOnceAndWhole(size_t strays) {
        std::set<std::string> pdfs;
        size_t temporaries = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/out")) {
            std::string name = e.path().filename().string();
            if (name.rfind(".imafolio-", 0) == 0)
                ++temporaries;
            else
                EXPECT_TRUE(pdfs.insert(name).second) << name;
        }
        EXPECT_LE(temporaries, strays);
        EXPECT_EQ(pdfs.size(), sizes.size());
        for (const auto& [name, size] : sizes) {
            ASSERT_TRUE(pdfs.count(name)) << name << " missing";
            // The PDF is its own picture's: the image has the picture's size.
            std::string pdf = FileText(dir + "/out/" + name);
            EXPECT_NE(pdf.find("/Width " + std::to_string(size.first) + "\r\n"), std::string::npos) << name;
            EXPECT_NE(pdf.find("/Height " + std::to_string(size.second) + "\r\n"), std::string::npos) << name;
        }
        // qpdf finds each file whole and sound, four at a time.
        std::string bad;
        EXPECT_EQ(testing_support::Run("cd " + ShellQuote(dir + "/out") +
                                           " && ls *.pdf | xargs -P 4 -n 50 sh -c 'for f; do qpdf --check \"$f\" "
                                           ">/dev/null 2>&1 || echo \"$f\"; done' sh",
                                       &bad),
                  0);
        EXPECT_EQ(bad, "");
    }

    std::string dir;
    std::map<std::string, std::pair<int, int>> sizes;  // PDF name -> the picture's size
};

TEST_F(Resume, AWorkerLostMidwayIsMadeGoodByRunningTheBatchAgain) {
    constexpr int kPictures = 1000;
    MakePictures(kPictures);
    const std::string log1 = dir + "/worker1.jsonl", log2 = dir + "/worker2.jsonl";
    {
        TWorker w1(WorkerCommand(1, log1)), w2(WorkerCommand(2, log2));
        // Worker 1 is lost a fifth of the way through its share.
        for (int wait = 0; wait < 30000 && CompleteLines(log1) < kPictures / 10; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        w1.Kill();
        int lost = w1.Wait();
        ASSERT_TRUE(WIFSIGNALED(lost)) << "worker 1 ended before it could be lost: " << lost;
        int st = w2.Wait();
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << FileText(log2 + ".err");
    }
    std::vector<std::string> first1 = Lines(log1), first2 = Lines(log2);
    if (!first1.empty() && FileText(log1).back() != '\n') first1.pop_back();  // cut by the kill
    ASSERT_LT(first1.size(), size_t(kPictures / 2));
    EXPECT_EQ(first2.size(), size_t(kPictures / 2));
    std::set<std::string> doneBefore;
    for (const auto& l : first1) {
        EXPECT_EQ(Field(l, "status"), "ok") << l;
        doneBefore.insert(Field(l, "input"));
    }
    for (const auto& l : first2) EXPECT_EQ(Field(l, "status"), "ok") << l;

    // The same batch again: what is done is left alone, the rest is written.
    {
        TWorker w1(WorkerCommand(1, log1)), w2(WorkerCommand(2, log2));
        int s1 = w1.Wait(), s2 = w2.Wait();
        EXPECT_TRUE(WIFEXITED(s1) && WEXITSTATUS(s1) == 0) << FileText(log1 + ".err");
        EXPECT_TRUE(WIFEXITED(s2) && WEXITSTATUS(s2) == 0) << FileText(log2 + ".err");
    }
    std::vector<std::string> again1 = Lines(log1), again2 = Lines(log2);
    EXPECT_EQ(again1.size(), size_t(kPictures / 2));
    size_t skipped = 0, written = 0;
    for (const auto& l : again1) {
        std::string status = Field(l, "status"), input = Field(l, "input");
        if (doneBefore.count(input)) EXPECT_EQ(status, "skipped") << l;
        skipped += status == "skipped";
        written += status == "ok";
    }
    EXPECT_GE(skipped, doneBefore.size());
    EXPECT_EQ(skipped + written, size_t(kPictures / 2));
    EXPECT_GT(written, 0u);
    for (const auto& l : again2) EXPECT_EQ(Field(l, "status"), "skipped") << l;
    // Every line of every log is JSON to a strict reader.
    for (const auto& log : {log1, log2})
        EXPECT_EQ(testing_support::Run("python3 -c 'import json,sys\nfor l in open(sys.argv[1]): json.loads(l)' " +
                                       ShellQuote(log)),
                  0)
            << log;
    // The lost worker had at most its two pictures in progress.
    ExpectEveryOutputOnceAndWhole(2);
}

// The recipes of the README's "Beyond one machine", with the archive's
// paths made the test's and the machines made this one; the Slurm and
// Kubernetes scripts are run as their schedulers would run each task.
TEST_F(Resume, TheRecipesOfTheReadmeGiveEveryPictureItsPdfOnce) {
    MakePictures(120);
    struct Recipe {
        const char* name;
        std::string command;  // run in dir, with the program on PATH
    };
    const std::string cli = "imafolio-cli export --files-from - --out-dir out --skip-existing --json";
    const Recipe recipes[] = {
        {"parallel", "parallel --pipe -N 25 --sshlogin 2/: " + cli + " < list > logs/batch.jsonl"},
        {"xargs", "xargs -d '\\n' -n 25 -P 4 imafolio-cli export --out-dir out --skip-existing --json -j 4 -- "
                  "< list > logs/batch.jsonl"},
        {"slurm",
         "for task in 1 2 3; do SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 "
         "SLURM_ARRAY_JOB_ID=7 sh -c '"
         "split -n \"r/$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\" list | " + cli +
             " -j \"$SLURM_CPUS_PER_TASK\" > \"logs/${SLURM_ARRAY_JOB_ID}_$SLURM_ARRAY_TASK_ID.jsonl\"; "
             "status=$?; [ \"$status\" -le 1 ] || exit \"$status\"' || exit 1; done"},
        {"kubernetes",
         "for index in $(seq 0 9); do JOB_COMPLETION_INDEX=$index sh -c '"
         "split -n \"r/$((JOB_COMPLETION_INDEX + 1))/10\" list | " + cli +
             " -j 4 > logs/$JOB_COMPLETION_INDEX.jsonl; "
             "status=$?; [ \"$status\" -le 1 ] || exit \"$status\"' || exit 1; done"},
    };
    const std::string env = "cd " + ShellQuote(dir) + " && PATH=" + ShellQuote(IMAFOLIO_BIN_DIR) + ":$PATH && ";
    for (const auto& r : recipes) {
        if (std::string(r.name) == "parallel" && !HaveTool("parallel")) {
            ADD_FAILURE() << "GNU parallel is needed (scripts/install-deps installs it)";
            continue;
        }
        for (const char* pass : {"first", "again"}) {
            std::filesystem::remove_all(dir + "/logs");
            std::filesystem::create_directory(dir + "/logs");
            ASSERT_EQ(testing_support::Run(env + "(" + r.command + ") 2>logs.err"), 0)
                << r.name << " " << pass << ": " << FileText(dir + "/logs.err");
            size_t lines = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir + "/logs"))
                for (const auto& l : Lines(e.path().string())) {
                    ++lines;
                    EXPECT_EQ(Field(l, "status"), std::string(pass) == "first" ? "ok" : "skipped") << r.name << l;
                }
            EXPECT_EQ(lines, sizes.size()) << r.name << " " << pass;
        }
        ExpectEveryOutputOnceAndWhole(0);
        std::filesystem::remove_all(dir + "/out");
        std::filesystem::create_directory(dir + "/out");
    }
}

}  // namespace
