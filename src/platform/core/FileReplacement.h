#pragma once
#include <functional>
#include <memory>
#include <string>

class TFileStream;
class TStream;

// A file written in its target's folder and renamed over the target only
// once complete, so a failed or abandoned write leaves any earlier file of
// that name as it was. Where the file system allows it the file has no name
// while it is written (O_TMPFILE), and is given one only once complete and
// on the disk, just before the rename: a process killed while it writes
// leaves nothing behind. Elsewhere it is written under a hidden temporary
// name, which the handlers of the ending signals remove. A replaced file keeps its mode,
// and its owner and group where the process may set them; a symbolic link is
// followed and stays. Other hard links of a replaced file keep the old
// content: the rename gives the name a new file.
class TFileReplacement {
public:
    // Creates the temporary file; throws ENotRegularFile when target is
    // there but is no regular file nor a link to one, EFCreateError(target)
    // when the folder refuses the temporary file.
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
    // The hidden temporary name, empty while an unnamed file is written.
    const std::string& TemporaryPath() const { return tmp_; }

private:
    void Discard() noexcept;

    std::string target_;  // as given, for messages
    std::string final_;   // the file the rename replaces (a link's end)
    std::string tmp_;     // empty while the file has no name
    int slot_ = -1;       // entry in the table of temporary files in progress
    std::unique_ptr<TFileStream> file_;
    bool committed_ = false;
};

// Throws ENotRegularFile when target is there but is neither a regular
// file nor a link to one (a folder is left for the rename to refuse): what
// a replacement checks first, for callers that want to know before they
// do the work.
void CheckReplaceable(const std::string& target);

// Whether replacements may write unnamed files where the file system
// allows them (the default); false makes them use hidden names, as on file
// systems without O_TMPFILE (for the tests of that path).
void AllowUnnamedTemporaryFiles(bool allow) noexcept;

// Removes the temporary files of every replacement in progress. Safe to call
// from a signal handler: a program that ends on a signal calls it so that no
// half-written file is left beside its target.
void RemovePendingTemporaryFiles() noexcept;

// Writes a file through a TFileReplacement: target is replaced only once
// write has returned and the file is closed.
void WriteFileReplacing(const std::string& target, const std::function<void(TStream&)>& write);
