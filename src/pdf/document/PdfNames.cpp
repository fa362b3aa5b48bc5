// The PDF names of the document layer's enumerations.
#include "pdf/document/PdfDestKind.h"
#include "pdf/document/PdfPageLayout.h"
#include "pdf/document/PdfPageMode.h"
#include "pdf/document/PdfViewerPreference.h"

// Each function here turns an enumeration value into its PDF name by using the value as an index.
// The tables must therefore keep the order of their enumerators, and a new last enumerator needs
// both a table entry and a new bound. A value past the bound gives the first name instead of
// reading beyond the table.
const char* PdfPageLayoutName(TPdfPageLayout layout) {
    static constexpr const char* kNames[] = {"SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight"};
    return layout <= plTwoColumnRight ? kNames[layout] : kNames[0];
}

const char* PdfPageModeName(TPdfPageMode mode) {
    static constexpr const char* kNames[] = {"UseNone", "UseOutlines", "UseThumbs", "FullScreen"};
    return mode <= pmFullScreen ? kNames[mode] : kNames[0];
}

const char* PdfViewerPreferenceKey(TPdfViewerPreference pref) {
    static constexpr const char* kKeys[] = {"HideToolbar", "HideMenubar", "HideWindowUI", "FitWindow",
                                            "CenterWindow"};
    return pref <= vpCenterWindow ? kKeys[pref] : kKeys[0];
}

const char* PdfDestKindName(TPdfDestKind kind) {
    static constexpr const char* kNames[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
    return kind <= dkFitBV ? kNames[kind] : kNames[0];
}
