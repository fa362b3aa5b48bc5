#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace testing_support {

// Writes a one-directory TIFF file: the header, the blobs (strips, colour
// maps) and then the directory with its out-of-line values. A builder made
// for a later directory of a file (origin: where its bytes will go, even)
// writes no header, and Build gives the bytes to append there.
class TiffBuilder {
public:
    using Bytes = std::vector<uint8_t>;

    explicit TiffBuilder(bool bigEndian = false, uint32_t origin = 8) : be_(bigEndian), origin_(origin) {}

    // Adds a blob and returns its offset in the file.
    uint32_t Blob(const Bytes& b) {
        uint32_t at = static_cast<uint32_t>(origin_ + blobs_.size());
        blobs_.insert(blobs_.end(), b.begin(), b.end());
        return at;
    }
    TiffBuilder& Tag(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
        tags_[tag] = {type, std::move(values)};
        return *this;
    }
    TiffBuilder& Short(uint16_t tag, std::vector<uint32_t> v) { return Tag(tag, 3, std::move(v)); }
    // RATIONAL values, as numerator, denominator pairs.
    TiffBuilder& Rational(uint16_t tag, std::vector<uint32_t> pairs) { return Tag(tag, 5, std::move(pairs)); }
    TiffBuilder& Long(uint16_t tag, std::vector<uint32_t> v) { return Tag(tag, 4, std::move(v)); }
    // A simple picture: width, height, samples, bits, photometric, one strip.
    TiffBuilder& Image(uint32_t w, uint32_t h, uint32_t spp, uint32_t bps, uint32_t photometric, const Bytes& data) {
        Long(256, {w}).Long(257, {h}).Short(258, std::vector<uint32_t>(spp, bps)).Short(262, {photometric});
        Short(277, {spp}).Long(273, {Blob(data)}).Long(279, {static_cast<uint32_t>(data.size())});
        return *this;
    }
    void Remove(uint16_t tag) { tags_.erase(tag); }

    // Where the directory is in the file, and the field of the next one's offset.
    uint32_t DirectoryOffset() const { return static_cast<uint32_t>(origin_ + blobs_.size() + (blobs_.size() & 1)); }
    uint32_t NextFieldOffset() const { return DirectoryOffset() + 2 + static_cast<uint32_t>(tags_.size()) * 12; }

    Bytes Build() const {
        Bytes out;
        const size_t dirAt = DirectoryOffset();
        if (origin_ == 8) {
            out.push_back(be_ ? 'M' : 'I');
            out.push_back(be_ ? 'M' : 'I');
            Put16(out, 42);
            Put32(out, static_cast<uint32_t>(dirAt));
        }
        out.insert(out.end(), blobs_.begin(), blobs_.end());
        if (blobs_.size() & 1) out.push_back(0);
        Bytes extra;
        const size_t extraAt = dirAt + 2 + tags_.size() * 12 + 4;
        Put16(out, static_cast<uint16_t>(tags_.size()));
        for (const auto& [tag, t] : tags_) {
            Put16(out, tag);
            Put16(out, t.first);
            Put32(out, static_cast<uint32_t>(t.first == 5 ? t.second.size() / 2 : t.second.size()));
            const size_t size = t.first == 3 ? 2 : t.first == 1 ? 1 : 4;
            Bytes vals;
            for (uint32_t v : t.second) {
                if (size == 1) vals.push_back(static_cast<uint8_t>(v));
                else if (size == 2) Put16(vals, static_cast<uint16_t>(v));
                else Put32(vals, v);
            }
            if (vals.size() <= 4) {
                vals.resize(4, 0);
                out.insert(out.end(), vals.begin(), vals.end());
            } else {
                Put32(out, static_cast<uint32_t>(extraAt + extra.size()));
                extra.insert(extra.end(), vals.begin(), vals.end());
            }
        }
        Put32(out, 0);
        out.insert(out.end(), extra.begin(), extra.end());
        return out;
    }

private:
    void Put16(Bytes& b, uint16_t v) const {
        if (be_) b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
    void Put32(Bytes& b, uint32_t v) const {
        if (be_) {
            Put16(b, static_cast<uint16_t>(v >> 16));
            Put16(b, static_cast<uint16_t>(v));
        } else {
            Put16(b, static_cast<uint16_t>(v));
            Put16(b, static_cast<uint16_t>(v >> 16));
        }
    }
    bool be_;
    uint32_t origin_;
    Bytes blobs_;
    std::map<uint16_t, std::pair<uint16_t, std::vector<uint32_t>>> tags_;
};


}  // namespace testing_support
