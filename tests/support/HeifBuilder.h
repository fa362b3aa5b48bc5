#pragma once
// HEIF and AVIF files put together from their boxes, for the readers'
// tests: items, their properties and data, and the references between them.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using TBytes = std::vector<uint8_t>;

inline void PutU16(TBytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void PutU32(TBytes& b, uint32_t v) {
    PutU16(b, v >> 16);
    PutU16(b, v & 0xFFFF);
}
inline void PutType(TBytes& b, const std::string& type) { b.insert(b.end(), type.begin(), type.begin() + 4); }
inline void Append(TBytes& b, const TBytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline TBytes Box(const std::string& type, const TBytes& payload) {
    TBytes b;
    PutU32(b, static_cast<uint32_t>(payload.size() + 8));
    PutType(b, type);
    Append(b, payload);
    return b;
}
inline TBytes FullBox(const std::string& type, uint8_t version, uint32_t flags, const TBytes& payload) {
    TBytes p;
    PutU32(p, uint32_t{version} << 24 | flags);
    Append(p, payload);
    return Box(type, p);
}
inline TBytes Ispe(uint32_t width, uint32_t height) {
    TBytes p;
    PutU32(p, width);
    PutU32(p, height);
    return FullBox("ispe", 0, 0, p);
}
// A grid item's data: rows x columns tiles making a picture of width x height.
inline TBytes GridData(int rows, int columns, uint32_t width, uint32_t height) {
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    TBytes d = {0, uint8_t(wide ? 1 : 0), uint8_t(rows - 1), uint8_t(columns - 1)};
    if (wide) {
        PutU32(d, width);
        PutU32(d, height);
    } else {
        PutU16(d, width);
        PutU16(d, height);
    }
    return d;
}

struct THeifItem {
    uint16_t Id = 0;
    std::string Type;           // "av01", "hvc1", "grid", "iden"
    TBytes Data;                // in mdat
    std::vector<TBytes> Properties;  // whole property boxes
    bool Listed = true;         // false: data and properties, but no infe entry
};
struct THeifReference {
    uint16_t From = 0;
    std::vector<uint16_t> To;
};

// brand "avif" or "heic".
// An auxC property saying the item is an alpha plane.
inline TBytes AlphaAux() {
    const std::string urn = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    TBytes p(urn.begin(), urn.end());
    p.push_back(0);
    return FullBox("auxC", 0, 0, p);
}

inline TBytes HeifFile(const std::string& brand, uint16_t primary, const std::vector<THeifItem>& items,
                       const std::vector<THeifReference>& dimg, const std::vector<THeifReference>& auxl = {}) {
    TBytes ftyp;
    PutType(ftyp, brand);
    PutU32(ftyp, 0);
    PutType(ftyp, "mif1");
    PutType(ftyp, brand);
    PutType(ftyp, "miaf");
    ftyp = Box("ftyp", ftyp);

    auto meta = [&](uint32_t mdatStart) {
        TBytes hdlr;
        PutU32(hdlr, 0);
        PutType(hdlr, "pict");
        for (int i = 0; i < 3; ++i) PutU32(hdlr, 0);
        hdlr.push_back(0);
        TBytes pitm;
        PutU16(pitm, primary);
        TBytes iinf;
        uint16_t listed = 0;
        TBytes entries;
        for (const auto& it : items) {
            if (!it.Listed) continue;
            ++listed;
            TBytes e;
            PutU16(e, it.Id);
            PutU16(e, 0);
            PutType(e, it.Type);
            e.push_back(0);
            Append(entries, FullBox("infe", 2, 0, e));
        }
        PutU16(iinf, listed);
        Append(iinf, entries);
        TBytes iref;
        for (const auto* refs : {&dimg, &auxl})
            for (const auto& r : *refs) {
                TBytes p;
                PutU16(p, r.From);
                PutU16(p, static_cast<uint32_t>(r.To.size()));
                for (uint16_t to : r.To) PutU16(p, to);
                Append(iref, Box(refs == &dimg ? "dimg" : "auxl", p));
            }
        TBytes ipco, ipma;
        PutU32(ipma, static_cast<uint32_t>(items.size()));
        uint8_t index = 0;
        for (const auto& it : items) {
            PutU16(ipma, it.Id);
            ipma.push_back(static_cast<uint8_t>(it.Properties.size()));
            for (const auto& prop : it.Properties) {
                Append(ipco, prop);
                ipma.push_back(static_cast<uint8_t>(0x80 | ++index));
            }
        }
        TBytes iprp = Box("ipco", ipco);
        Append(iprp, FullBox("ipma", 0, 0, ipma));
        TBytes iloc = {0x44, 0x00};
        PutU16(iloc, static_cast<uint32_t>(items.size()));
        uint32_t at = mdatStart + 8;
        for (const auto& it : items) {
            PutU16(iloc, it.Id);
            PutU16(iloc, 0);
            PutU16(iloc, 1);
            PutU32(iloc, at);
            PutU32(iloc, static_cast<uint32_t>(it.Data.size()));
            at += static_cast<uint32_t>(it.Data.size());
        }
        TBytes m = FullBox("hdlr", 0, 0, hdlr);
        Append(m, FullBox("pitm", 0, 0, pitm));
        Append(m, FullBox("iinf", 0, 0, iinf));
        if (!iref.empty()) Append(m, FullBox("iref", 0, 0, iref));
        Append(m, Box("iprp", iprp));
        Append(m, FullBox("iloc", 0, 0, iloc));
        return FullBox("meta", 0, 0, m);
    };
    const uint32_t mdatStart = static_cast<uint32_t>(ftyp.size() + meta(0).size());
    TBytes file = ftyp;
    Append(file, meta(mdatStart));
    TBytes mdat;
    for (const auto& it : items) Append(mdat, it.Data);
    Append(file, Box("mdat", mdat));
    return file;
}

// Bits written most significant first, for the coded streams' headers.
class TBitWriter {
public:
    void Bits(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((v >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    void Ue(uint64_t v) {
        int bits = 0;
        while ((v + 1) >> (bits + 1)) ++bits;
        Bits(0, bits);
        Bits(v + 1, bits + 1);
    }
    TBytes Done() {
        Bits(1, 1);  // the stop bit
        return bytes_;
    }

private:
    TBytes bytes_;
    int used_ = 0;
};

// An hvcC property whose one sequence parameter set announces width x height.
inline TBytes HevcConfig(uint32_t width, uint32_t height) {
    TBitWriter w;
    w.Bits(0, 4);       // video parameter set
    w.Bits(0, 3);       // one layer
    w.Bits(1, 1);
    for (int i = 0; i < 12; ++i) w.Bits(0x55, 8);  // profile, tier, level
    w.Ue(0);            // this set's id
    w.Ue(1);            // 4:2:0
    w.Ue(width);
    w.Ue(height);
    TBytes nal = {0x42, 0x01};
    Append(nal, w.Done());
    TBytes c(22, 0);
    c[0] = 1;
    c.push_back(1);     // one array
    c.push_back(33);    // of sequence parameter sets
    PutU16(c, 1);
    PutU16(c, static_cast<uint32_t>(nal.size()));
    Append(c, nal);
    return Box("hvcC", c);
}

// An av1C property whose sequence header (a reduced one, for a still
// picture) allows frames of width x height.
inline TBytes Av1Config(uint32_t width, uint32_t height) {
    TBitWriter w;
    w.Bits(0, 3);   // profile
    w.Bits(1, 1);   // still picture
    w.Bits(1, 1);   // reduced header
    w.Bits(8, 5);   // level
    w.Bits(15, 4);  // 16-bit width
    w.Bits(15, 4);  // 16-bit height
    w.Bits(width - 1, 16);
    w.Bits(height - 1, 16);
    const TBytes header = w.Done();
    TBytes c = {0x81, 0x00, 0x0C, 0x00};
    c.push_back(0x0A);  // a sequence header with its size
    c.push_back(static_cast<uint8_t>(header.size()));
    Append(c, header);
    return Box("av1C", c);
}

}  // namespace testing_support
