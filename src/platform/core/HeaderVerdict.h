#pragma once
#include <string>
#include <utility>

// What a reader's check of its header found, before anything is allocated:
// nothing when the file can be read on, else why it is refused. Every
// reader's pure Check…Header function returns one, so that a table of
// headers can hold each refusal's exact message.
class THeaderVerdict {
public:
    enum TKind {
        vkFine,       // read on
        vkInvalid,    // not a picture of the kind: the reader's own message
        vkTruncated,  // the data cannot hold what the header claims: the stream's read error
    };

    THeaderVerdict() = default;
    static THeaderVerdict Invalid(std::string message) { return {vkInvalid, std::move(message)}; }
    static THeaderVerdict Truncated();

    TKind Kind() const { return kind_; }
    bool Refused() const { return kind_ != vkFine; }
    // The refusal's message; empty when the header is fine.
    const std::string& Message() const { return message_; }
    // Raises the refusal as the reader raises it: an Exception with its
    // message, or EReadError; nothing when the header is fine.
    void ThrowIfRefused() const;

private:
    THeaderVerdict(TKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    TKind kind_ = vkFine;
    std::string message_;
};
