#pragma once
#include <memory>
#include <string>

class TFileStream;
class TStream;

// A file written under a temporary name in its target's folder and renamed
// over the target only once complete, so a failed or abandoned write leaves
// any earlier file of that name as it was.
class TFileReplacement {
public:
    // Creates the temporary file; throws EFCreateError(target) when the
    // folder refuses it.
    explicit TFileReplacement(std::string target);
    // Removes the temporary file unless Commit succeeded.
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Where the content goes until Commit.
    TStream& Stream();
    // Closes the temporary file and puts it in the target's place. Throws
    // EWriteError when the data does not reach the disk, EFCreateError(target)
    // when the rename is refused; the temporary file is gone either way.
    void Commit();

    const std::string& Target() const { return target_; }
    const std::string& TemporaryPath() const { return tmp_; }

private:
    void Discard() noexcept;

    std::string target_;
    std::string tmp_;
    std::unique_ptr<TFileStream> file_;
    bool committed_ = false;
};
