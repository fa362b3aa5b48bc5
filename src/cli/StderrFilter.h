#pragma once
#include <memory>
#include <ostream>
#include <streambuf>
#include <thread>

// Libraries under the program write to file descriptor 2 on their own
// (libpng's default error handler prints "libpng error: ..." before Qt gets
// the failure back). While a filter lives, descriptor 2 is a pipe that the
// filter reads line by line: what such libraries say about data they skip
// is dropped, anything else goes on to the real stderr, where Stream()
// writes the program's own messages.
class TStderrFilter {
public:
    TStderrFilter();
    // Puts descriptor 2 back and passes on what is still in the pipe.
    ~TStderrFilter();
    TStderrFilter(const TStderrFilter&) = delete;
    TStderrFilter& operator=(const TStderrFilter&) = delete;

    std::ostream& Stream() { return stream_; }
    // The real stderr, for asking whether it is a terminal.
    int Descriptor() const { return saved_; }

    // Whether this build filters at all: under the sanitizers everything
    // goes straight to stderr.
    static bool Filters();

    // Whether a line written by a library is its talk about skipped data.
    static bool IsLibraryNoise(std::string_view line);

private:
    class TFdBuf : public std::streambuf {
    public:
        explicit TFdBuf(int fd) : fd_(fd) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        int fd_;
    };

    int saved_ = -1;
    int pipeRead_ = -1;
    TFdBuf buf_;
    std::ostream stream_;
    std::thread reader_;
};
