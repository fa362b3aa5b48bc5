/*
 * Exercises the memory and file streams the way a caller would: write blocks, seek, read back, and
 * compare with the byte sequence expected. The file cases write through one stream, close it, and
 * then read the path afresh, so they check what reached the file and not what a buffer still held.
 * The refusal cases compare whole message texts, and the last one opens its files in a child
 * process so that a blocked open cannot hang the run.
 */
#include "platform/core/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/Exception.h"
#include "support/TestSupport.h"

namespace {

TEST(Stream, ExactReadThrowsPlainReadTakesWhatIsThere) {
    TMemoryStream m(std::vector<uint8_t>{1, 2, 3});
    uint8_t buf[8];
    EXPECT_EQ(m.Read(buf, 8), 3);
    // From position 1 just two of the three bytes are left, so an exact read of 4 has to throw
    // where Read would return 2.
    m.SetPosition(1);
    try {
        m.ReadBuffer(buf, 4);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Erreur de lecture du flux");
    }
}

TEST(Stream, FileRoundTripWithSeeksInsideAndOutsideBuffer) {
    std::string dir = testing_support::MakeTempDir("stream");
    std::string path = dir + "/f.bin";
    {
        TFileStream f(path, TFileMode::fmCreate);
        std::vector<uint8_t> big(200000);
        // Each byte follows from its offset, modulo 256, so a read after a seek proves where it
        // landed: offset 10 gives 70, offset 150001 gives 151, and a neighbour would be off by 7.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
        f.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
        EXPECT_EQ(f.Position(), 200000);
        f.Close();
    }
    TFileStream f(path, TFileMode::fmOpenRead);
    EXPECT_EQ(f.Size(), 200000);
    f.SetPosition(10);
    EXPECT_EQ(f.ReadU8(), static_cast<uint8_t>(70));
    f.SetPosition(150001);
    EXPECT_EQ(f.ReadU8(), static_cast<uint8_t>(150001 * 7));
    f.SetPosition(3);
    EXPECT_EQ(f.ReadU8(), static_cast<uint8_t>(21));
    EXPECT_EQ(f.Position(), 4);
    // The position is 4 after the read at offset 3, so two back is offset 2, whose byte is 14.
    f.Seek(-2, TSeekOrigin::Current);
    EXPECT_EQ(f.ReadU8(), static_cast<uint8_t>(14));
}

TEST(Stream, WritesOfEverySizeKeepTheirOrder) {
    // Small writes go through the buffer, large ones straight to the file
    // (or the memory): what lands must be the same sequence either way.
    const size_t sizes[] = {3, 70000, 1, 65536, 65535, 2, 300000, 0, 5};
    std::vector<uint8_t> expect;
    std::string dir = testing_support::MakeTempDir("stream_sizes");
    std::string path = dir + "/f.bin";
    TMemoryStream m;
    {
        TFileStream f(path, TFileMode::fmCreate);
        uint8_t v = 0;
        for (size_t n : sizes) {
            std::vector<uint8_t> block(n);
            // The counter runs on from block to block, wrapping after 255, so blocks landing in
            // the wrong order break the sequence.
            for (auto& b : block) b = v++;
            f.WriteBuffer(block.data(), static_cast<int64_t>(n));
            m.WriteBuffer(block.data(), static_cast<int64_t>(n));
            expect.insert(expect.end(), block.begin(), block.end());
            // The position counts bytes still in the buffer as written, and the block of size 0
            // must leave it unchanged.
            EXPECT_EQ(f.Position(), static_cast<int64_t>(expect.size()));
        }
        f.Close();
    }
    EXPECT_EQ(testing_support::ReadFileBytes(path), expect);
    EXPECT_EQ(m.Data(), expect);
    // Over the middle of a memory stream, and past its end.
    m.SetPosition(10);
    const uint8_t over[4] = {9, 9, 9, 9};
    m.WriteBuffer(over, 4);
    m.SetPosition(m.Size() - 2);
    m.WriteBuffer(over, 4);
    std::copy(over, over + 4, expect.begin() + 10);
    // The four bytes written two before the end replace two and add two: drop the last two, append
    // four.
    expect.resize(expect.size() - 2);
    expect.insert(expect.end(), over, over + 4);
    EXPECT_EQ(m.Data(), expect);
}

TEST(Stream, CreateInMissingFolderNamesThePath) {
    try {
        TFileStream f("/nonexistent-dir/out.pdf", TFileMode::fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_STREQ(e.what(), "Impossible de créer le fichier /nonexistent-dir/out.pdf");
    }
}

// A pipe would wait for a writer that never comes; a device would give
// endless bytes. Both are refused at once.
TEST(Stream, WhatIsNoRegularFileIsNotRead) {
    const std::string dir = testing_support::MakeTempDir("stream_special");
    ASSERT_EQ(::mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.png").c_str()), 0);
    // The child arms a ten-second alarm before opening anything. If the pipe blocks, the signal
    // ends the child alone and the wait below returns.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        int refused = 0;
        for (const char* name : {"/pipe.png", "/zero.png"}) {
            try {
                TFileStream f(dir + name, TFileMode::fmOpenRead);
            } catch (const ENotRegularFile& e) {
                // Adds 1 just when the whole message matches. A file that opens, or another text,
                // adds nothing, and the child then exits with 1.
                refused += e.Message() == dir + name + " n'est pas un fichier ordinaire.";
            }
        }
        ::_exit(refused == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so a child ended by the alarm fails on
    // the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // This removes the link itself and does not follow it to the device.
    std::filesystem::remove_all(dir);
}

}  // namespace
