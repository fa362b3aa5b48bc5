#pragma once

class TPdfOutlineRoot;

// The report's companion of a document's outline root; it lives as long as
// the root it is bound to.
class TPROutlineRoot {
public:
    explicit TPROutlineRoot(TPdfOutlineRoot* root) : root_(root) {}
    TPdfOutlineRoot* PdfOutlineRoot() const { return root_; }

private:
    TPdfOutlineRoot* root_;
};

// Declared for report outlines; it has no operations of its own yet.
class TPROutlineEntry {};
