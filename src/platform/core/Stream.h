#pragma once
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class TSeekOrigin { Beginning, Current, End };

// A seekable stream of bytes. Read is the plain read (returns what it got);
// ReadBuffer is the exact read (throws EReadError on a short read).
class TStream {
public:
    virtual ~TStream() = default;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size);

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Beginning); }
    // Bytes from the position to the end (0 when past the end).
    int64_t Remaining();

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteString(std::string_view s) { WriteBuffer(s.data(), static_cast<int64_t>(s.size())); }
    // Copies count bytes of source from its position (count 0: the whole
    // source from its start). Returns the number of bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Little- and big-endian exact reads, the common case of the readers.
    uint8_t ReadU8();
    uint16_t ReadU16LE();
    uint32_t ReadU32LE();
    uint16_t ReadU16BE();
    uint32_t ReadU32BE();
};

// A growable buffer in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    TMemoryStream(const void* data, size_t size);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    void Clear();
    uint8_t* Memory() { return data_.data(); }
    const uint8_t* Memory() const { return data_.data(); }
    std::span<const uint8_t> Bytes() const { return data_; }
    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t> TakeData();
    void Reserve(size_t n) { data_.reserve(n); }

    void LoadFromStream(TStream& s);
    void LoadFromFile(const std::string& path);
    void SaveToStream(TStream& s) const;
    void SaveToFile(const std::string& path) const;

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

// A read-only stream over bytes the caller keeps alive.
class TSpanStream : public TStream {
public:
    explicit TSpanStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::span<const uint8_t> bytes_;
    int64_t pos_ = 0;
};

enum class TFileMode {
    fmOpenRead,  // existing file, read only; others may read it, not write it
    fmCreate,    // created (or emptied) for writing
};

// A file on disk, buffered.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& path, TFileMode mode);
    // Writes to a descriptor already open for writing, which it then owns;
    // path names it in messages.
    TFileStream(int fd, const std::string& path);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;
    // Writes what is buffered; throws EWriteError when the disk refuses it.
    void Flush();
    // Flushes and syncs, and keeps the file open; throws EWriteError.
    void Sync();
    // Flushes, syncs and closes; throws EWriteError on failure.
    void Close();
    int Descriptor() const { return fd_; }
    const std::string& FileName() const { return path_; }

private:
    void FlushWrite();
    // Writes count bytes at the descriptor; throws EWriteError when refused.
    void WriteAll(const uint8_t* p, size_t count);

    std::string path_;
    int fd_ = -1;
    bool writing_ = false;
    std::vector<uint8_t> buf_;
    size_t bufPos_ = 0;   // read: next byte in buf_; write: bytes pending
    size_t bufLen_ = 0;   // read: valid bytes in buf_
    int64_t filePos_ = 0; // position of the file descriptor
};

bool FileExists(const std::string& path);
