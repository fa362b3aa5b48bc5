/*
 * Reads and writes bytes through one interface over a growable vector, borrowed bytes or a file
 * descriptor. TStream's exact reads, number readers and CopyFrom rest on the virtual Read, Write
 * and Seek, and turn a short transfer into an exception. TFileStream keeps one buffer before its
 * descriptor: bytes fetched ahead when reading, bytes still pending when writing, so the
 * descriptor's offset and the caller's position can differ. A written file should end with Close,
 * which reports failures that the destructor swallows.
 */
#include "platform/core/Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/Exception.h"

int64_t TStream::Size() {
    int64_t pos = Position();
    int64_t end = Seek(0, TSeekOrigin::End);
    Seek(pos, TSeekOrigin::Beginning);
    return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

// A memory stream's position may lie past its end, since its Seek has no upper bound; the
// difference is then negative and counts as 0.
int64_t TStream::Remaining() {
    int64_t r = Size() - Position();
    return r < 0 ? 0 : r;
}

// A count of 0 or less succeeds without touching the buffer. On a short read, the bytes that were
// there are already consumed when EReadError is thrown.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count <= 0) return;
    if (Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count <= 0) return;
    if (Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Chunks of at most 1 MiB bound the memory: 2.5 MiB go in three rounds. A source that ends
    // early throws from ReadBuffer, with the earlier chunks already written.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    int64_t done = 0;
    while (done < count) {
        int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

uint8_t TStream::ReadU8() {
    uint8_t b;
    ReadBuffer(&b, 1);
    return b;
}
uint16_t TStream::ReadU16LE() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t TStream::ReadU32LE() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    // Each byte is widened first: as a plain int, a top byte of 0x80 or more would be shifted into
    // the sign bit. The bytes 78 56 34 12 give 0x12345678.
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}
uint16_t TStream::ReadU16BE() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
uint32_t TStream::ReadU32BE() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// ---- TMemoryStream

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || pos_ >= Size()) return 0;
    int64_t n = std::min<int64_t>(count, Size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    size_t end = static_cast<size_t>(pos_ + count);
    // At least doubling the capacity keeps small appends from reallocating each time: 10 bytes
    // after a full 100 reserve 200, not 110.
    if (end > data_.capacity()) data_.reserve(std::max(end, data_.capacity() * 2));
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (static_cast<size_t>(pos_) == data_.size()) {
        // Appending: the bytes go in once, not over zeros first.
        data_.insert(data_.end(), in, in + count);
    } else {
        // Past the end, resize fills the gap with zeros: with 4 bytes held and the position at 10,
        // writing 2 gives 12 bytes, of which 4 to 9 are zero.
        if (end > data_.size()) data_.resize(end);
        std::memcpy(data_.data() + pos_, in, static_cast<size_t>(count));
    }
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? pos_ : Size();
    int64_t p = base + offset;
    if (p < 0) p = 0;
    pos_ = p;
    return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

// The move leaves the vector empty, so the position goes back to 0 with it.
std::vector<uint8_t> TMemoryStream::TakeData() {
    pos_ = 0;
    return std::move(data_);
}

void TMemoryStream::LoadFromStream(TStream& s) {
    s.SetPosition(0);
    int64_t n = s.Size();
    data_.resize(static_cast<size_t>(n));
    s.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream f(path, TFileMode::fmOpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& s) const {
    s.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    TFileStream f(path, TFileMode::fmCreate);
    SaveToStream(f);
    // Closed here because the destructor neither syncs nor reports a failed write.
    f.Close();
}

// ---- TSpanStream

int64_t TSpanStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || pos_ >= Size()) return 0;
    int64_t n = std::min<int64_t>(count, Size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TSpanStream::Write(const void*, int64_t) { throw EWriteError(); }

int64_t TSpanStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? pos_ : Size();
    int64_t p = base + offset;
    pos_ = p < 0 ? 0 : p;
    return pos_;
}

// ---- TFileStream

namespace {
constexpr size_t kFileBuffer = 1 << 16;
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
    if (mode == TFileMode::fmOpenRead) {
        // Opening a pipe without O_NONBLOCK waits for a writer that may
        // never come; what is not a regular file is refused once open.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd_ < 0) throw EFOpenError(path);
        struct stat st{};
        // The type is asked of the open descriptor, not the path, so it is that of the very file
        // opened. A throwing constructor runs no destructor, hence the close before each throw.
        if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd_);
            throw EFOpenError(path);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw ENotRegularFile(path, false);
        }
        (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        // Readers share the file; a writer that asks for an exclusive lock waits.
        (void)::flock(fd_, LOCK_SH | LOCK_NB);
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw EFCreateError(path);
        writing_ = true;
    }
    buf_.resize(kFileBuffer);
}

// filePos_ starts at 0, so Position is right only if the descriptor stands at the start of its
// file.
TFileStream::TFileStream(int fd, const std::string& path) : path_(path), fd_(fd), writing_(true) {
    buf_.resize(kFileBuffer);
}

void TFileStream::Sync() {
    if (fd_ < 0 || !writing_) return;
    FlushWrite();
    // fsync answers EINVAL for a descriptor that cannot be synced, such as a pipe; that does not
    // count as a failed write.
    if (::fsync(fd_) != 0 && errno != EINVAL) throw EWriteError();
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) {
        try {
            // An exception must not leave a destructor, so a failure here is lost; call Close
            // first to learn of it.
            FlushWrite();
        } catch (...) {
        }
        ::close(fd_);
    }
}

void TFileStream::WriteAll(const uint8_t* p, size_t count) {
    size_t done = 0;
    while (done < count) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
        // interrupted by a signal is retried.
        ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError();
        done += static_cast<size_t>(n);
    }
    filePos_ += static_cast<int64_t>(count);
}

void TFileStream::FlushWrite() {
    if (!writing_ || bufPos_ == 0) return;
    const size_t pending = bufPos_;
    // Cleared before the write, so that bytes refused once are dropped, not written again by a
    // later flush or the destructor.
    bufPos_ = 0;
    WriteAll(buf_.data(), pending);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || fd_ < 0) return 0;
    if (writing_) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t got = 0;
    while (got < count) {
        if (bufPos_ < bufLen_) {
            size_t n = std::min<size_t>(bufLen_ - bufPos_, static_cast<size_t>(count - got));
            std::memcpy(out + got, buf_.data() + bufPos_, n);
            bufPos_ += n;
            got += static_cast<int64_t>(n);
            continue;
        }
        int64_t want = count - got;
        if (want >= static_cast<int64_t>(kFileBuffer)) {
            ssize_t n = ::read(fd_, out + got, static_cast<size_t>(want));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filePos_ += n;
            got += n;
            continue;
        }
        ssize_t n = ::read(fd_, buf_.data(), kFileBuffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop, and the caller gets the bytes so far.
        if (n <= 0) break;
        filePos_ += n;
        bufPos_ = 0;
        bufLen_ = static_cast<size_t>(n);
    }
    return got;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (!writing_ || fd_ < 0) throw EWriteError();
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        // Only with nothing pending may a block skip the buffer, or it would overtake earlier
        // bytes. With 10 pending, a write of 100,000 first adds 65,526 and flushes, then buffers
        // the remaining 34,474.
        if (bufPos_ == 0 && static_cast<size_t>(count - done) >= kFileBuffer) {
            // A large block (a picture's data) goes to the file as it is.
            WriteAll(in + done, static_cast<size_t>(count - done));
            return count;
        }
        size_t n = std::min<size_t>(kFileBuffer - bufPos_, static_cast<size_t>(count - done));
        std::memcpy(buf_.data() + bufPos_, in + done, n);
        bufPos_ += n;
        done += static_cast<int64_t>(n);
        if (bufPos_ == kFileBuffer) FlushWrite();
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (fd_ < 0) return 0;
    // Asking for the position flushes nothing and moves nothing. When reading, the unread part of
    // the buffer is taken off: 65,536 fetched and 100 used give 100.
    if (origin == TSeekOrigin::Current && offset == 0) {
        if (writing_) return filePos_ + static_cast<int64_t>(bufPos_);
        return filePos_ - static_cast<int64_t>(bufLen_ - bufPos_);
    }
    if (writing_) {
        // Pending bytes belong at the old offset, so they go out before the descriptor moves.
        FlushWrite();
    } else {
        if (origin == TSeekOrigin::Current) {
            // The descriptor may be ahead of the caller, so a relative move is made absolute from
            // the caller's own position.
            offset += filePos_ - static_cast<int64_t>(bufLen_ - bufPos_);
            origin = TSeekOrigin::Beginning;
        }
        // A seek inside the read buffer keeps it.
        if (origin == TSeekOrigin::Beginning) {
            int64_t bufStart = filePos_ - static_cast<int64_t>(bufLen_);
            if (offset >= bufStart && offset <= filePos_) {
                bufPos_ = static_cast<size_t>(offset - bufStart);
                return offset;
            }
        }
        bufPos_ = bufLen_ = 0;
    }
    int whence = origin == TSeekOrigin::Beginning ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, offset, whence);
    if (r < 0) r = ::lseek(fd_, 0, SEEK_CUR);
    filePos_ = r;
    return r;
}

int64_t TFileStream::Size() {
    if (fd_ < 0) return 0;
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return 0;
    int64_t sz = st.st_size;
    // Counts pending bytes that reach past the file's end: with 100 on disk and 30 pending at 20
    // the size stays 100, with 200 pending it is 220.
    if (writing_) sz = std::max<int64_t>(sz, filePos_ + static_cast<int64_t>(bufPos_));
    return sz;
}

void TFileStream::Flush() { FlushWrite(); }

void TFileStream::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    try {
        FlushWrite();
    } catch (...) {
        // Cleared so that the destructor does not close the same number again, which may by then
        // belong to another file.
        fd_ = -1;
        ::close(fd);
        throw;
    }
    fd_ = -1;
    bool ok = true;
    if (writing_ && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
    if (::close(fd) != 0) ok = false;
    // A stream opened for reading has no data to lose, so its failed close is not reported.
    if (!ok && writing_) throw EWriteError();
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
