#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/document/PdfCompressionMethod.h"
#include "pdf/objects/PdfDateTime.h"

class TStream;
class TPdfArray;
class TPdfCanvas;
class TPdfCatalog;
class TPdfDictionary;
class TPdfDictionaryWrapper;
class TPdfFont;
class TPdfHeader;
class TPdfImage;
class TPdfInfo;
class TPdfObject;
class TPdfOutlineRoot;
class TPdfStream;
class TPdfTrailer;
class TPdfXref;

// One PDF document under construction: catalog, information dictionary,
// page tree, fonts, XObjects, and the one canvas that writes page content.
class TPdfDoc {
public:
    TPdfDoc();
    ~TPdfDoc();
    TPdfDoc(const TPdfDoc&) = delete;
    TPdfDoc& operator=(const TPdfDoc&) = delete;

    void NewDocument();
    void ReleaseDocument();
    // A new document with one page whose canvas writes nothing.
    TPdfCanvas* OpenVirtualPage();

    void AddPage();

    TPdfCanvas* GetCanvas() const;
    TPdfInfo* GetInfo();
    TPdfCatalog* GetRoot() const;
    TPdfOutlineRoot* GetOutlineRoot() const;
    TPdfCanvas* Canvas() const { return GetCanvas(); }
    TPdfInfo* Info() { return GetInfo(); }
    TPdfCatalog* Root() const { return GetRoot(); }
    TPdfOutlineRoot* OutlineRoot() const { return GetOutlineRoot(); }

    TPdfFont* GetFont(std::string_view name);
    TPdfFont* CreateFont(std::string_view name);

    // The XObject whose Name is name exactly, or none.
    TPdfStream* FindXObject(std::string_view name) const;
    // A direct XObject is registered with the cross-reference table first.
    TPdfStream* RegisterXObject(std::unique_ptr<TPdfStream> object, std::string_view name);
    // An object already registered with this document's table.
    void RegisterXObject(TPdfStream* object, std::string_view name);
    // Takes the image (freed on failure); returns it, now registered.
    TPdfImage* AddImage(std::string_view name, std::unique_ptr<TPdfImage> image);

    void SaveToStream(TStream& stream);
    // Writes the document as it is made: the header now, to stream, which
    // SaveToStream must then be given. Objects handed to WriteAhead go to the
    // file at once and a stream's data is freed, so a document of many
    // pictures never holds more than one.
    void BeginOutput(TStream& stream);
    void WriteAhead(TPdfObject* object);
    // Raises the header's version to 1.minor for what the document holds
    // (a progressive JPEG, an ICC colour space need 1.3).
    void RequireVersion(int minor);
    // The header's archival form (see TPdfHeader).
    void SetArchivalHeader(bool v);
    // Whether each new page selects the default font (Arial at 10, a
    // standard font that is not embedded), as it always has.
    bool DefaultFont() const { return defaultFont_; }
    void SetDefaultFont(bool v) { defaultFont_ = v; }

    bool HasDocument() const { return hasDocument_; }
    bool UseOutlines() const { return useOutlines_; }
    void SetUseOutlines(bool v) { useOutlines_ = v; }
    TPdfCompressionMethod CompressionMethod() const { return compressionMethod_; }
    void SetCompressionMethod(TPdfCompressionMethod m) { compressionMethod_ = m; }
    uint16_t DefaultPageWidth() const { return defaultPageWidth_; }
    void SetDefaultPageWidth(uint16_t w) { defaultPageWidth_ = w; }
    uint16_t DefaultPageHeight() const { return defaultPageHeight_; }
    void SetDefaultPageHeight(uint16_t h) { defaultPageHeight_ = h; }

    // The local time used for CreationDate and ModDate (tests inject one).
    void SetClock(std::function<TPdfDateTime()> clock) { clock_ = std::move(clock); }

    // Internals shared with the canvas and the outline wrappers.
    TPdfXref* Xref() const { return xref_.get(); }
    TPdfTrailer* Trailer() const { return trailer_.get(); }
    TPdfDictionary* CurrentPages() const { return currentPages_; }
    // The document takes the wrapper and frees it with the document.
    TPdfDictionaryWrapper* AddWrapper(std::unique_ptr<TPdfDictionaryWrapper> wrapper);
    const std::vector<std::unique_ptr<TPdfFont>>& Fonts() const { return fontList_; }

private:
    void MakeCatalog();
    void MakeInfo();
    TPdfDictionary* MakePages(TPdfDictionary* parent);
    void MakeOutlines();
    static void AttachKid(TPdfDictionary* pages, TPdfDictionary* kid);
    TPdfDateTime Now() const;
    void RequireDocument(const char* operation) const;

    TPdfCatalog* root_ = nullptr;
    TPdfDictionary* currentPages_ = nullptr;
    std::unique_ptr<TPdfCanvas> canvas_;
    std::unique_ptr<TPdfHeader> header_;
    std::unique_ptr<TPdfTrailer> trailer_;
    std::unique_ptr<TPdfXref> xref_;
    TPdfInfo* info_ = nullptr;
    bool hasDocument_ = false;
    std::vector<std::unique_ptr<TPdfFont>> fontList_;
    std::vector<std::unique_ptr<TPdfDictionaryWrapper>> wrapperList_;
    TPdfOutlineRoot* outlineRoot_ = nullptr;
    std::unique_ptr<TPdfArray> xobjectList_;
    uint16_t defaultPageWidth_ = 596;
    uint16_t defaultPageHeight_ = 842;
    TPdfCompressionMethod compressionMethod_ = cmNone;
    bool useOutlines_ = false;
    bool defaultFont_ = true;
    TStream* output_ = nullptr;  // written as made, from BeginOutput on
    std::function<TPdfDateTime()> clock_;
};
