/*
 * Stores viewer settings and the link to the page tree as entries of the attached catalog
 * dictionary, making the ViewerPreferences dictionary on demand. A dictionary must be attached
 * before the settings are used, since they go straight through Dictionary(). The open action works
 * differently: it stays an object in openAction_ and becomes an array only when FlushOpenAction
 * runs.
 */
#include "pdf/document/PdfCatalog.h"

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfBoolean.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfUtils.h"

TPdfCatalog::TPdfCatalog() = default;
TPdfCatalog::~TPdfCatalog() = default;

void TPdfCatalog::SetName(const char* key, const char* value) {
    // Changed in place so the key keeps its position.
    if (TPdfName* existing = Dictionary()->LookupName(key))
        existing->SetValue(value);
    else
        Dictionary()->Put(key, std::make_unique<TPdfName>(value));
}

void TPdfCatalog::SetPageLayout(TPdfPageLayout layout) { SetName("PageLayout", PdfPageLayoutName(layout)); }

void TPdfCatalog::SetPageMode(TPdfPageMode mode) { SetName("PageMode", PdfPageModeName(mode)); }

TPdfDictionary* TPdfCatalog::ViewerPreferences(bool make) {
    TPdfDictionary* prefs = Dictionary()->LookupDictionary("ViewerPreferences");
    if (!prefs && make)
        prefs = Dictionary()->PutNew("ViewerPreferences", std::make_unique<TPdfDictionary>(Dictionary()->ObjectMgr()));
    return prefs;
}

void TPdfCatalog::SetNonFullScreenPageMode(TPdfPageMode mode) {
    TPdfDictionary* prefs = ViewerPreferences(true);
    // These two modes are expressed by the absence of the entry. The ViewerPreferences dictionary
    // has been made by now if it was missing, and it stays.
    if (mode == pmUseNone || mode == pmFullScreen) {
        prefs->Remove("NonFullScreenPageMode");
        return;
    }
    if (TPdfName* existing = prefs->LookupName("NonFullScreenPageMode"))
        existing->SetValue(PdfPageModeName(mode));
    else
        prefs->Put("NonFullScreenPageMode", std::make_unique<TPdfName>(PdfPageModeName(mode)));
}

void TPdfCatalog::SetViewerPreference(TPdfViewerPreferences prefs) {
    // An empty set makes no dictionary, but it still clears the flags in one that exists.
    TPdfDictionary* d = ViewerPreferences(!prefs.Empty());
    if (!d) return;
    for (auto p : {vpHideToolbar, vpHideMenubar, vpHideWindowUI, vpFitWindow, vpCenterWindow}) {
        // False is never written. A set holding just vpFitWindow puts that key and removes the
        // other four.
        if (prefs.Contains(p))
            d->Put(PdfViewerPreferenceKey(p), std::make_unique<TPdfBoolean>(true));
        else
            d->Remove(PdfViewerPreferenceKey(p));
    }
}

void TPdfCatalog::SetPages(TPdfDictionary* pages) {
    // A null or wrongly typed dictionary is ignored without an error, and the earlier Pages entry
    // stays.
    if (pages && TypeNameOf(*pages) == "Pages") Dictionary()->Put("Pages", pages);
}

void TPdfCatalog::SetOpenAction(std::unique_ptr<TPdfDest> dest) { openAction_ = std::move(dest); }

void TPdfCatalog::FlushOpenAction() {
    // The array is built afresh from the field, so changes made to the destination after
    // SetOpenAction still reach the file.
    if (openAction_)
        Dictionary()->Put("OpenAction", openAction_->WriteDest());
    else
        Dictionary()->Remove("OpenAction");
}
