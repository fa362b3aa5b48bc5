#pragma once
#include <memory>

#include "pdf/document/PdfDest.h"
#include "pdf/document/PdfDictionaryWrapper.h"
#include "pdf/document/PdfPageLayout.h"
#include "pdf/document/PdfPageMode.h"
#include "pdf/document/PdfViewerPreferences.h"

class TPdfDictionary;

// The document catalog with the viewer settings.
class TPdfCatalog : public TPdfDictionaryWrapper {
public:
    TPdfCatalog();
    ~TPdfCatalog() override;

    void SetPageLayout(TPdfPageLayout layout);
    void SetPageMode(TPdfPageMode mode);
    void SetNonFullScreenPageMode(TPdfPageMode mode);
    void SetViewerPreference(TPdfViewerPreferences prefs);
    void SetPages(TPdfDictionary* pages);

    TPdfDest* OpenAction() const { return openAction_.get(); }
    void SetOpenAction(std::unique_ptr<TPdfDest> dest);
    // Writes or removes "OpenAction" to match the field; run at every save.
    void FlushOpenAction();

private:
    void SetName(const char* key, const char* value);
    TPdfDictionary* ViewerPreferences(bool make);

    std::unique_ptr<TPdfDest> openAction_;
};
