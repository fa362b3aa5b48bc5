#pragma once
#include <string>
#include <string_view>

#include "pdf/document/PdfDictionaryWrapper.h"

class TPdfObjectMgr;

// A font of the document, under the registry name it was made with.
class TPdfFont : public TPdfDictionaryWrapper {
public:
    TPdfFont(TPdfObjectMgr* manager, std::string name);

    const std::string& Name() const { return name_; }
    // Width of the byte at the 1-based position, in thousandths of the font size.
    virtual int CharWidthAt(std::string_view text, int position) const;

private:
    std::string name_;
};
