#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What a PDF reader needs to show JPEG data as it is, read from its markers.
struct TJpegFacts {
    // Huffman-coded, sequential or progressive, 8 bits, 1, 3 or 4
    // components, with every table its scans use defined in the data itself.
    bool Embeddable = false;
    std::string Refusal;      // why not, when it is not embeddable
    int Width = 0;
    int Height = 0;
    int Components = 0;
    // An Adobe APP14 marker anywhere before the first scan: with 4
    // components the data is stored inverted, as Photoshop writes CMYK.
    bool Adobe = false;
    bool Progressive = false;
    // The embedded ICC profile (APP2 "ICC_PROFILE" chunks joined in their
    // order), empty when there is none or its chunks do not add up.
    std::vector<uint8_t> Icc;
    // The size of the data up to and with its end-of-image marker: what a
    // PDF takes; anything after it (a phone's second picture) is left out.
    size_t End = 0;
};

// Looks at every marker up to the end-of-image marker, walking over the
// scans' entropy-coded data. Never throws: damaged data is simply not
// embeddable.
TJpegFacts InspectJpeg(std::span<const uint8_t> data);

// Facts of a JPEG that is not kept as it is, for this reason.
TJpegFacts RefusedJpeg(std::string why);

// The number of colour components an ICC profile describes (1 grey, 3 RGB
// or Lab, 4 CMYK), or 0 when its header is not that of a usable profile.
int IccComponents(std::span<const uint8_t> profile);
// Whether lcms2 reads the profile as one of `components` components: what a
// reader's colour management would take.
bool IccUsable(std::span<const uint8_t> profile, int components);
