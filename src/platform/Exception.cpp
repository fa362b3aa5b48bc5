/*
 * Gives the stream exceptions their texts and supplies the formatter behind them. Both
 * single-argument overloads hand over to the list version, which walks the format once and fills
 * markers from left to right.
 */
#include "platform/Exception.h"

#include "platform/Messages.h"

EReadError::EReadError() : EStreamError(msg::ReadError) {}
EWriteError::EWriteError() : EStreamError(msg::WriteError) {}
EFOpenError::EFOpenError(const std::string& path) : EStreamError(FormatMessage(msg::FOpenError, path)) {}
EFCreateError::EFCreateError(const std::string& path)
    : EStreamError(FormatMessage(msg::FCreateError, path)) {}

std::string FormatMessage(std::string_view fmt, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // A marker with no argument left is copied as it stands: "%s: %d" with the one argument
        // "a" gives "a: %d". Inserted text is not scanned again, so a % inside a path is harmless.
        if (c == '%' && i + 1 < fmt.size()) {
            char k = fmt[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((k == 's' || k == 'd') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string FormatMessage(std::string_view fmt, std::string_view arg) { return FormatMessage(fmt, {arg}); }

std::string FormatMessage(std::string_view fmt, long long arg) {
    // The list holds only a view, so the digits need a named string that outlives the call.
    std::string s = std::to_string(arg);
    return FormatMessage(fmt, {std::string_view(s)});
}
