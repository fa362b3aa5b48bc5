// The PDF writer under fuzzed input: a one-page document is built through
// TPdfDoc from fuzzed texts, names and numbers (info entries, outline titles,
// dictionary keys and names, reals, canvas numbers), saved, and read back by
// the small strict reader below. Any structural fault — an xref offset not at
// "N 0 obj", a /Length that is not the stream's byte count, an unbalanced or
// unknown escape, a number a PDF reader cannot read — aborts with the reason.
// IMAFOLIO_FUZZ_PDF_DUMP=path writes each document made, for a look with qpdf.
// IMAFOLIO_FUZZ_PDF_CHECK=file.pdf only checks that file.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfText.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

// Aborting makes libFuzzer record the input as a crash. Because it never returns, callers may use
// it as the last word of a branch that would otherwise need a value, as Parse and load do.
[[noreturn]] void Fail(const std::string& why, size_t at) {
    std::fprintf(stderr, "PDF structure fault at byte %zu: %s\n", at, why.c_str());
    std::abort();
}

// The six white-space bytes of PDF syntax, NUL included. The three tests split all byte values:
// whatever is neither white nor a delimiter is regular, so bytes above 0x7E count as regular and
// NameBody has to refuse them itself.
bool IsWhite(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsDelim(uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
bool IsRegular(uint8_t c) { return !IsWhite(c) && !IsDelim(c); }
// Gives -1 for a byte that is no hex digit; callers test for a negative result before they combine
// digits.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A parsed value: only what the checks need.
struct Value {
    // The kind decides which fields mean something. A default Value is a keyword with empty text.
    enum Kind { Number, Real, String, Name, Array, Dict, Ref, Keyword } kind = Keyword;
    // Set for whole numbers, and left in place when the number turns out to begin a reference. A
    // real is never converted: its digits stay in text as written.
    long long integer = 0;
    std::string text;  // name, string (unescaped), keyword
    std::vector<Value> items;
    // A map keeps one value per key, so a repeated key has to be caught before it is stored.
    std::map<std::string, Value> keys;
    long long refNumber = 0;
};

// A strict reader of the subset of PDF syntax the writer produces.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}

    size_t Pos() const { return p_; }
    // No range check here: a position past the end simply makes AtEnd true and Match false.
    void Seek(size_t p) { p_ = p; }
    bool AtEnd() const { return p_ >= b_.size(); }

    // Comments count as white space and run up to the end of their line. Stream data and literal
    // strings must therefore never be walked with this method, since a % there is content.
    void SkipWhite() {
        while (p_ < b_.size()) {
            if (IsWhite(b_[p_])) {
                ++p_;
            } else if (b_[p_] == '%') {
                while (p_ < b_.size() && b_[p_] != '\r' && b_[p_] != '\n') ++p_;
            } else {
                break;
            }
        }
    }

    // Compares at the current position without moving and without skipping white space. It is a
    // bare prefix test, so "R" also matches the start of "Rx"; a caller that needs a whole token
    // must look at the next byte itself.
    bool Match(std::string_view s) const {
        return p_ + s.size() <= b_.size() && std::memcmp(&b_[p_], s.data(), s.size()) == 0;
    }

    // Unlike Match, this skips white space first and steps over the text it found.
    void Expect(std::string_view s) {
        SkipWhite();
        if (!Match(s)) Fail("expected \"" + std::string(s) + "\"", p_);
        p_ += s.size();
    }

    long long Integer() {
        SkipWhite();
        size_t start = p_;
        bool neg = false;
        if (p_ < b_.size() && (b_[p_] == '-' || b_[p_] == '+')) neg = b_[p_++] == '-';
        long long v = 0;
        size_t digits = 0;
        while (p_ < b_.size() && b_[p_] >= '0' && b_[p_] <= '9') {
            // Tested before the multiplication: v is at most 2^50 here, so v * 10 + 9 stays near
            // 1.1e16, far below the long long limit.
            if (v > (1LL << 50)) Fail("integer too large", start);
            v = v * 10 + (b_[p_++] - '0');
            ++digits;
        }
        if (!digits) Fail("expected an integer", start);
        return neg ? -v : v;
    }

    // Recursive descent on the first byte of the value. It leaves the position just after the
    // value, so containers can call it again for their next element. The depth limit keeps deeply
    // nested arrays or dictionaries from exhausting the stack.
    Value Parse(int depth = 0) {
        if (depth > 200) Fail("nesting too deep", p_);
        SkipWhite();
        if (AtEnd()) Fail("unexpected end of file", p_);
        const size_t start = p_;
        const uint8_t c = b_[p_];
        Value v;
        if (c == '(') {
            v.kind = Value::String;
            v.text = LiteralString();
        } else if (c == '<' && p_ + 1 < b_.size() && b_[p_ + 1] == '<') {
            // The double bracket has to be tested before the single one, or every dictionary would
            // be taken for a hex string.
            p_ += 2;
            v.kind = Value::Dict;
            for (;;) {
                SkipWhite();
                if (Match(">>")) {
                    p_ += 2;
                    break;
                }
                if (AtEnd() || b_[p_] != '/') Fail("dictionary key is not a name", p_);
                std::string key = NameBody();
                // The map would silently keep one of the two values, so the repeat is reported
                // before the assignment below.
                if (v.keys.count(key)) Fail("key /" + key + " written twice", p_);
                v.keys[key] = Parse(depth + 1);
            }
        } else if (c == '<') {
            ++p_;
            v.kind = Value::String;
            int half = -1;
            for (;;) {
                SkipWhite();
                if (AtEnd()) Fail("unterminated hex string", start);
                if (b_[p_] == '>') {
                    ++p_;
                    break;
                }
                int h = HexValue(b_[p_]);
                if (h < 0) Fail("bad byte in hex string", p_);
                ++p_;
                // Two digits make one byte, and white space may stand between them: "<48 69>"
                // gives 4 * 16 + 8 = 72 and 6 * 16 + 9 = 105, the text "Hi".
                if (half < 0) {
                    half = h;
                } else {
                    v.text.push_back(static_cast<char>(half * 16 + h));
                    half = -1;
                }
            }
        } else if (c == '[') {
            ++p_;
            v.kind = Value::Array;
            for (;;) {
                SkipWhite();
                if (Match("]")) {
                    ++p_;
                    break;
                }
                // A missing closing bracket needs no test of its own: at the end of the file this
                // call fails.
                v.items.push_back(Parse(depth + 1));
            }
        } else if (c == '/') {
            v.kind = Value::Name;
            v.text = NameBody();
        } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
            NumberToken(v);
            // "N G R" is a reference.
            if (v.kind == Value::Number && v.integer >= 0) {
                // A whole number may be the start of a reference, so the reader looks ahead and
                // comes back if it is not. "12 0 R" becomes a reference to object 12. In "[0 0 595
                // 842]" the second number is followed by 5 instead of R, so the position returns
                // to just after the first 0.
                size_t save = p_;
                SkipWhite();
                size_t g = p_;
                while (p_ < b_.size() && b_[p_] >= '0' && b_[p_] <= '9') ++p_;
                if (p_ > g) {
                    SkipWhite();
                    // The byte after R must not be regular, otherwise a longer word starting with
                    // R would pass for a reference.
                    if (Match("R") && (p_ + 1 >= b_.size() || !IsRegular(b_[p_ + 1]))) {
                        ++p_;
                        v.kind = Value::Ref;
                        v.refNumber = v.integer;
                        return v;
                    }
                }
                p_ = save;
            }
        } else if (IsRegular(c)) {
            v.kind = Value::Keyword;
            while (p_ < b_.size() && IsRegular(b_[p_])) v.text.push_back(static_cast<char>(b_[p_++]));
            // With just these three words allowed, a structural word such as "endobj" standing
            // where a value belongs is reported at its first byte.
            if (v.text != "true" && v.text != "false" && v.text != "null") Fail("unknown keyword " + v.text, start);
        } else {
            Fail("unexpected byte " + std::to_string(c), p_);
        }
        return v;
    }

private:
    // Starts on the opening parenthesis and returns the unescaped bytes. Balanced inner
    // parentheses need no escape: "(a(b)c)" reads as "a(b)c", with open going to 1 and back to 0
    // before the last one closes the string.
    std::string LiteralString() {
        const size_t start = p_++;
        std::string out;
        int open = 0;
        for (;;) {
            if (AtEnd()) Fail("unterminated literal string", start);
            uint8_t c = b_[p_++];
            if (c == '\\') {
                if (AtEnd()) Fail("escape at end of file", p_);
                uint8_t e = b_[p_++];
                switch (e) {
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case '(': case ')': case '\\': out.push_back(static_cast<char>(e)); break;
                    default:
                        if (e >= '0' && e <= '7') {
                            int v = e - '0';
                            // An octal escape takes one to three digits, so "\101" gives 1, then
                            // 8, then 65, the letter A. The mask below drops the overflow of the
                            // largest forms: "\777" is 511 and becomes 255.
                            for (int k = 0; k < 2 && !AtEnd() && b_[p_] >= '0' && b_[p_] <= '7'; ++k)
                                v = v * 8 + (b_[p_++] - '0');
                            out.push_back(static_cast<char>(v & 0xFF));
                        } else {
                            // Both the backslash and the byte after it are already consumed, so
                            // two back is where the escape begins.
                            Fail("unknown escape \\" + std::string(1, static_cast<char>(e)), p_ - 2);
                        }
                }
            } else if (c == '(') {
                ++open;
                out.push_back('(');
            } else if (c == ')') {
                if (open == 0) break;
                --open;
                out.push_back(')');
            } else if (c == '\r' || c == '\n') {
                // A bare end of line inside a string reads back as LF: the
                // writer must have escaped it to keep the text.
                Fail("bare end of line in a literal string", p_ - 1);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        return out;
    }

    // Called with the position on the slash. The name ends at the first white or delimiter byte,
    // and a slash with nothing after it gives an empty name, which is accepted.
    std::string NameBody() {
        const size_t start = p_++;  // the slash
        std::string out;
        while (p_ < b_.size() && IsRegular(b_[p_])) {
            uint8_t c = b_[p_++];
            if (c == '#') {
                // Both digits must lie inside the file before they are read; the length test comes
                // first and guards the two lookups.
                if (p_ + 2 > b_.size() || HexValue(b_[p_]) < 0 || HexValue(b_[p_ + 1]) < 0)
                    Fail("bad # escape in a name", p_ - 1);
                // For example "#41" gives 4 * 16 + 1 = 65, the letter A. The decoded byte may have
                // any value; the printable range applies only to bytes written plainly.
                int v = HexValue(b_[p_]) * 16 + HexValue(b_[p_ + 1]);
                // #00 is what the name encoder writes for a NUL byte; readers
                // warn about it but read on, so it is not a fault here.
                out.push_back(static_cast<char>(v));
                p_ += 2;
            } else {
                if (c < 0x21 || c > 0x7E) Fail("unescaped byte outside ! .. ~ in a name", p_ - 1);
                out.push_back(static_cast<char>(c));
            }
        }
        (void)start;
        return out;
    }

    // Takes the whole run of regular bytes first and judges it afterwards, so "1e5", "1.2.3",
    // "--5" and "nan" fail as one token instead of being read as a number with leftovers.
    void NumberToken(Value& v) {
        const size_t start = p_;
        std::string t;
        while (p_ < b_.size() && IsRegular(b_[p_])) t.push_back(static_cast<char>(b_[p_++]));
        size_t i = 0;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        size_t digits = 0, dots = 0;
        for (; i < t.size(); ++i) {
            if (t[i] == '.') ++dots;
            else if (t[i] >= '0' && t[i] <= '9') ++digits;
            else Fail("not a PDF number: " + t, start);
        }
        // A sign or a dot alone has no digits and is refused, while "5." and ".5" pass.
        if (!digits || dots > 1) Fail("not a PDF number: " + t, start);
        if (dots) {
            v.kind = Value::Real;
        } else {
            // At most 17 characters, sign included, so strtoll below cannot overflow.
            if (t.size() > 17) Fail("integer out of range: " + t, start);
            v.kind = Value::Number;
            v.integer = std::strtoll(t.c_str(), nullptr, 10);
        }
        v.text = t;
    }

    // Held by reference: the byte vector must outlive the reader and stay unchanged while it is in
    // use.
    const std::vector<uint8_t>& b_;
    size_t p_ = 0;
};

// Reads the whole file back: header, xref table, trailer, every object with
// its stream; an object's /Length may be a reference to a later object.
void CheckDocument(const std::vector<uint8_t>& pdf) {
    if (pdf.size() < 16 || std::memcmp(pdf.data(), "%PDF-1.", 7) != 0) Fail("no %PDF header", 0);
    // The last 64 bytes must hold the whole of "startxref", the offset and the end marker. rfind
    // takes the last occurrence.
    const std::string tail(pdf.end() - std::min<size_t>(pdf.size(), 64), pdf.end());
    const size_t sx = tail.rfind("startxref");
    if (sx == std::string::npos) Fail("no startxref", pdf.size());
    if (tail.find("%%EOF", sx) == std::string::npos) Fail("no %%EOF after startxref", pdf.size());
    Reader r(pdf);
    // Turns the place in the tail into a place in the file, then steps over the 9 letters of
    // "startxref". In a file of 1000 bytes the tail starts at 936, so a match at 30 puts the
    // reader at 975.
    r.Seek(pdf.size() - tail.size() + sx + 9);
    const long long xrefAt = r.Integer();
    if (xrefAt <= 0 || static_cast<size_t>(xrefAt) >= pdf.size()) Fail("startxref out of the file", r.Pos());
    r.Seek(static_cast<size_t>(xrefAt));
    if (!r.Match("xref")) Fail("startxref does not point at \"xref\"", static_cast<size_t>(xrefAt));
    r.Expect("xref");
    // Byte offsets of the objects marked n, by object number. Free entries are left out, so a
    // reference to one later fails as not in the xref.
    std::map<long long, size_t> offsets;
    long long count = 0;
    r.SkipWhite();
    while (!r.Match("trailer")) {
        const long long first = r.Integer();
        const long long n = r.Integer();
        if (first < 0 || n < 0 || n > 100000) Fail("bad xref subsection", r.Pos());
        r.SkipWhite();
        for (long long i = 0; i < n; ++i) {
            const size_t at = r.Pos();
            if (at + 20 > pdf.size()) Fail("xref entry past the end", at);
            const std::string e(pdf.begin() + static_cast<long>(at), pdf.begin() + static_cast<long>(at + 20));
            // Each entry is exactly 20 bytes: 10 digits, space, 5 digits, space, n/f, 2-byte end of line.
            for (int k = 0; k < 10; ++k)
                if (e[k] < '0' || e[k] > '9') Fail("xref offset is not 10 digits", at);
            if (e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f') ||
                !((e[18] == '\r' && e[19] == '\n') || (e[18] == ' ' && (e[19] == '\n' || e[19] == '\r'))))
                Fail("malformed xref entry", at);
            if (e[17] == 'n') offsets[first + i] = static_cast<size_t>(std::strtoll(e.substr(0, 10).c_str(), nullptr, 10));
            r.Seek(at + 20);
        }
        // One more than the highest object number seen, free entries included, which is what /Size
        // must equal. A subsection starting at 0 with 8 entries gives 8.
        count = std::max(count, first + n);
        r.SkipWhite();
        if (r.AtEnd()) Fail("no trailer", r.Pos());
    }
    r.Expect("trailer");
    Value trailer = r.Parse();
    if (trailer.kind != Value::Dict) Fail("trailer is not a dictionary", r.Pos());
    auto size = trailer.keys.find("Size");
    if (size == trailer.keys.end() || size->second.kind != Value::Number || size->second.integer != count)
        Fail("trailer /Size is not the xref's object count", r.Pos());
    for (const char* k : {"Root", "Info"}) {
        auto it = trailer.keys.find(k);
        if (it == trailer.keys.end() || it->second.kind != Value::Ref || !offsets.count(it->second.refNumber))
            Fail(std::string("trailer /") + k + " is not a reference to an object of the xref", r.Pos());
    }

    // Reads object n at its xref offset; its stream, if any, gets checked
    // against a /Length that may need another object.
    std::map<long long, Value> objects;
    // A std::function because the lambda calls itself. Results are kept in the map above, whose
    // elements do not move on insertion, so the returned references stay valid while further
    // objects are loaded.
    std::function<const Value&(long long, int)> load = [&](long long n, int depth) -> const Value& {
        auto done = objects.find(n);
        if (done != objects.end()) return done->second;
        // An object enters the map only once it is fully read, so a /Length that leads back to its
        // own object would recurse without end. This limit stops it.
        if (depth > 4) Fail("/Length references chain", 0);
        auto off = offsets.find(n);
        if (off == offsets.end()) Fail("reference to object " + std::to_string(n) + " not in the xref", 0);
        const size_t at = off->second;
        if (at >= pdf.size()) Fail("xref offset past the end", at);
        Reader o(pdf);
        o.Seek(at);
        const std::string head = std::to_string(n) + " 0 obj";
        // Matched at the exact offset with no white space skipped, so an entry that is off by even
        // one byte fails.
        if (!o.Match(head)) Fail("xref offset of object " + std::to_string(n) + " does not point at \"" + head + "\"", at);
        o.Seek(at + head.size());
        Value v = o.Parse();
        o.SkipWhite();
        if (o.Match("stream")) {
            if (v.kind != Value::Dict) Fail("stream without a dictionary", o.Pos());
            o.Seek(o.Pos() + 6);
            if (o.Match("\r\n")) o.Seek(o.Pos() + 2);
            else if (o.Match("\n")) o.Seek(o.Pos() + 1);
            else Fail("\"stream\" not followed by an end of line", o.Pos());
            auto len = v.keys.find("Length");
            if (len == v.keys.end()) Fail("stream without /Length", o.Pos());
            // Stays negative if /Length is neither a number nor a reference to one, so one test
            // below covers those cases and a negative number too.
            long long length = -1;
            if (len->second.kind == Value::Number) length = len->second.integer;
            else if (len->second.kind == Value::Ref) {
                const Value& lv = load(len->second.refNumber, depth + 1);
                if (lv.kind == Value::Number) length = lv.integer;
            }
            if (length < 0) Fail("/Length is not a number", o.Pos());
            const size_t dataAt = o.Pos();
            if (dataAt + static_cast<size_t>(length) > pdf.size()) Fail("/Length runs past the end", dataAt);
            // The data is jumped over, not searched or parsed, so the word "endstream" inside it
            // cannot end the stream early. It also means that the drawing operators themselves are
            // not checked here.
            o.Seek(dataAt + static_cast<size_t>(length));
            // One end of line, not counted in /Length, comes before "endstream".
            if (o.Match("\r\n")) o.Seek(o.Pos() + 2);
            else if (o.Match("\n") || o.Match("\r")) o.Seek(o.Pos() + 1);
            else Fail("no end of line after the /Length bytes", o.Pos());
            if (!o.Match("endstream")) Fail("/Length " + std::to_string(length) + " does not end at \"endstream\"", o.Pos());
            o.Seek(o.Pos() + 9);
        }
        o.Expect("endobj");
        return objects.emplace(n, std::move(v)).first->second;
    };
    // Loads every object in use, whether or not anything refers to it, so a bad offset shows even
    // for an orphan. Those already read for a /Length come straight from the map.
    for (const auto& [n, off] : offsets) {
        (void)off;
        load(n, 0);
    }
    const Value& root = load(trailer.keys["Root"].refNumber, 0);
    auto type = root.keys.find("Type");
    if (root.kind != Value::Dict || type == root.keys.end() || type->second.text != "Catalog")
        Fail("/Root is not the catalog", 0);
}

// From 0 to 64 bytes of any value. The provider may end the string early, and gives an empty one
// once the input is used up.
std::string Text(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(64); }

// A fuzzed key of our own: the X keeps it from replacing one of the writer's
// keys (/Type, /Parent, /Contents...), which would be the caller's fault.
std::string Key(FuzzedDataProvider& in) { return "X" + Text(in); }

// Mixes the ranges where number formatting differs: ordinary page coordinates, values with two
// decimals (12345 gives 123.45), floats of any finite size, and whole numbers.
float Number(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return in.ConsumeFloatingPointInRange<float>(-2000.0f, 2000.0f);
        case 1: return static_cast<float>(in.ConsumeIntegralInRange<int>(-100000, 100000)) / 100.0f;
        case 2: return in.ConsumeFloatingPoint<float>();
        default: return static_cast<float>(in.ConsumeIntegral<int16_t>());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // IMAFOLIO_FUZZ_PDF_CHECK=file.pdf checks that file instead (to see the
    // reader below refuse a damaged document).
    if (const char* check = std::getenv("IMAFOLIO_FUZZ_PDF_CHECK")) {
        TMemoryStream file;
        file.LoadFromFile(check);
        CheckDocument(file.Data());
        std::fprintf(stderr, "%s: structure sound\n", check);
        return 0;
    }
    FuzzedDataProvider in(data, size);
    TPdfDoc doc;
    // A fixed time keeps the clock from making two runs of the same input differ, so a crash can
    // be replayed.
    doc.SetClock([] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; });
    doc.SetUseOutlines(in.ConsumeBool());
    doc.NewDocument();
    doc.AddPage();
    TPdfCanvas* canvas = doc.GetCanvas();
    TPdfInfo* info = doc.GetInfo();
    info->SetTitle(Text(in));
    info->SetAuthor(Text(in));
    info->SetSubject(Text(in));
    info->SetKeywords(Text(in));
    info->SetCreator(Text(in));
    TPdfDictionary* page = canvas->GetPage();
    TPdfDictionary* catalog = doc.GetRoot()->Dictionary();

    int steps = 0;
    // Picking the step uses up input, so the loop ends with the data or after 63 steps, whichever
    // comes first. A step that runs dry halfway goes on with the provider's fallback values.
    while (in.remaining_bytes() > 0 && ++steps < 64) {
        // The try stands inside the loop, so a refused step is dropped and the following ones
        // still run on the same document.
        try {
            switch (in.ConsumeIntegralInRange<int>(0, 9)) {
                case 0: {  // an outline entry, as the last child of the root or of its last child
                    if (!doc.UseOutlines()) break;
                    TPdfOutlineEntry* parent = doc.GetOutlineRoot();
                    if (in.ConsumeBool() && parent->Last()) parent = parent->Last();
                    TPdfOutlineEntry* e = TPdfOutlineEntry::CreateEntry(parent);
                    e->SetTitle(Text(in));
                    e->SetOpened(in.ConsumeBool());
                    // Links e into the chain of siblings. The old last child has to be read before
                    // SetLast replaces it. With A as the sole child, adding B sets A's next to B,
                    // B's previous to A, the last child to B, and the count from 1 to 2.
                    if (parent->Last()) {
                        parent->Last()->SetNext(e);
                        e->SetPrev(parent->Last());
                    } else {
                        parent->SetFirst(e);
                    }
                    parent->SetLast(e);
                    parent->SetCount(parent->Count() + 1);
                    break;
                }
                case 1: page->Put(Key(in), std::make_unique<TPdfName>(Text(in))); break;
                case 2: catalog->Put(Key(in), std::make_unique<TPdfText>(Text(in))); break;
                case 3: {
                    // Reals of more than 15 whole digits are beyond what the engine writes.
                    double v = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(-1e15, 1e15)
                                                : in.ConsumeFloatingPointInRange<double>(-1, 1);
                    page->Put(Key(in), std::make_unique<TPdfReal>(v));
                    break;
                }
                // Puts values of different kinds side by side inside a dictionary entry. The whole
                // number followed by a name also makes the reader start its look ahead for a
                // reference and give it up.
                case 4: {
                    auto a = std::make_unique<TPdfArray>();
                    a->AppendNew(std::make_unique<TPdfReal>(in.ConsumeFloatingPointInRange<double>(-1e6, 1e6)));
                    a->AppendNew(std::make_unique<TPdfNumber>(in.ConsumeIntegral<int32_t>()));
                    a->AppendNew(std::make_unique<TPdfName>(Text(in)));
                    a->AppendNew(std::make_unique<TPdfText>(Text(in)));
                    page->Put(Key(in), std::move(a));
                    break;
                }
                case 5: canvas->ConcatMatrix(Number(in), Number(in), Number(in), Number(in), Number(in), Number(in)); break;
                case 6: canvas->AppendRect(Number(in), Number(in), Number(in), Number(in)); break;
                case 7:
                    // Saves and restores come in whatever order the input gives, so a restore may
                    // arrive with no save before it.
                    if (in.ConsumeBool()) canvas->SaveState();
                    else canvas->RestoreState();
                    break;
                case 8: canvas->UseFont(in.PickValueInArray({"Arial", "Times-Roman", "FixedWidth", "Arial-Bold"}), Number(in)); break;
                // The object name is fuzzed as well, and no step here registers an object under
                // it.
                case 9: canvas->DrawXObject(Number(in), Number(in), Number(in), Number(in), Text(in)); break;
            }
        } catch (const Exception&) {
            // A refusal of the engine (unknown font, bad value) is an answer, not a fault.
        }
    }

    TMemoryStream out;
    try {
        doc.SaveToStream(out);
    } catch (const Exception&) {
        // If saving itself is refused there is no finished document to check, so the run ends
        // quietly.
        return 0;
    }
    // Written before the check, because a fault aborts the process and the faulty document would
    // otherwise be lost. Each run writes to the same path, so the file holds the latest document.
    if (const char* dump = std::getenv("IMAFOLIO_FUZZ_PDF_DUMP")) out.SaveToFile(dump);
    CheckDocument(out.Data());
    return 0;
}
