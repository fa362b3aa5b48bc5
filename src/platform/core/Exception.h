#pragma once
#include <exception>
#include <string>

// Base of every error the program raises across layers. The message is UTF-8
// and is the exact text the user sees (the error report may add a full stop).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// A file that is not a valid picture of the kind asked for (and the
// platform picture kinds' own errors). The window treats these as "no picture".
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A graphic operation that the current state does not allow.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// A text that does not convert to the number asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Stream errors.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    EReadError();
};
class EWriteError : public EStreamError {
public:
    EWriteError();
};
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& path);
};
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& path);
};

// A decode stopped because its picture is no longer wanted. Nobody shows it:
// whoever stopped the decode drops what it would have given.
class EDecodeStopped : public Exception {
public:
    EDecodeStopped() : Exception("décodage interrompu") {}
};

// A name that is there but is no regular file (a device, a pipe, a socket,
// a link to one, or a link that leads nowhere): never read from, never
// replaced.
class ENotRegularFile : public EStreamError {
public:
    ENotRegularFile(const std::string& path, bool output);
};

// A picture larger than the decode budget allows. It is not an
// EInvalidGraphic on purpose: the user must learn why nothing is shown.
class EPictureTooLarge : public Exception {
public:
    using Exception::Exception;
};

// Memory the system refused for a picture the budget allows: another
// attempt, when less else is held, may succeed.
class EOutOfMemory : public EPictureTooLarge {
public:
    using EPictureTooLarge::EPictureTooLarge;
};

// The silent abort: ends a command without any report.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};
