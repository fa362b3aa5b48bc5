/*
 * Builds the dictionary of a standard font and measures text with it. The constructor fills the
 * dictionary and passes it to AttachDictionary, which loads the widths into an array indexed by
 * character code; CharWidthAt then needs just one lookup.
 */
#include "pdf/document/PdfType1Font.h"

#include <vector>

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfObjectMgr.h"

namespace {
constexpr TPDF_STR_TBL kType1Names[] = {{"Type", "Font"}, {"Subtype", "Type1"}, {"Encoding", "WinAnsiEncoding"}};
constexpr TPDF_INT_TBL kCharRange[] = {{"FirstChar", 32}, {"LastChar", 255}};
}  // namespace

TPdfType1Font::TPdfType1Font(TPdfObjectMgr* manager, std::string name, const char* baseFont,
                             std::span<const int32_t> widths)
    : TPdfFont(manager, std::move(name)) {
    auto* d = manager->Add(std::make_unique<TPdfDictionary>(manager));
    PutNameTable(*d, kType1Names);
    PutNumberTable(*d, kCharRange);
    d->Put("BaseFont", std::make_unique<TPdfName>(baseFont));
    // Kept for measuring only: viewers have their own metrics of the base fonts.
    d->PutHidden("Widths", TPdfArray::CreateFromIntegers(manager, std::vector<int32_t>(widths.begin(), widths.end())));
    // This has to come last, because attaching reads FirstChar, LastChar and Widths back from the
    // dictionary.
    AttachDictionary(d);
}

void TPdfType1Font::AttachDictionary(TPdfDictionary* dictionary) {
    TPdfFont::AttachDictionary(dictionary);
    // Detaching with null leaves the previously loaded widths and range in place.
    if (!dictionary) return;
    const TPdfNumber* missing = dictionary->LookupNumber("MissingWidth");
    // Every code gets the fallback width first, which also clears the values of an earlier
    // dictionary; codes outside Widths, or whose item is no number, keep it.
    widths_.fill(static_cast<uint16_t>(missing ? missing->Value() : 0));
    const TPdfNumber* first = dictionary->LookupNumber("FirstChar");
    const TPdfNumber* last = dictionary->LookupNumber("LastChar");
    firstChar_ = static_cast<uint8_t>(first ? first->Value() : 0);
    lastChar_ = static_cast<uint8_t>(last ? last->Value() : 0);
    const TPdfArray* widths = dictionary->LookupArray("Widths");
    if (!widths) return;
    // Item i belongs to code FirstChar + i, so with FirstChar 32 item 33 is the width of "A" (65).
    // The second bound drops items past code 255.
    for (int i = 0; i < widths->Count() && firstChar_ + i < 256; ++i) {
        if (const auto* n = dynamic_cast<const TPdfNumber*>(widths->Item(i)))
            widths_[static_cast<size_t>(firstChar_ + i)] = static_cast<uint16_t>(n->Value());
    }
}

int TPdfType1Font::CharWidthAt(std::string_view text, int position) const {
    // Outside the text is the caller's fault; measure it as nothing rather than read past the end.
    if (position < 1 || static_cast<size_t>(position) > text.size()) return 0;
    // Positions count from 1. The cast to unsigned char keeps bytes from 0x80 up, such as 0xE9
    // (233), from becoming negative indexes.
    return widths_[static_cast<unsigned char>(text[static_cast<size_t>(position) - 1])];
}
