#pragma once
#include <QDialog>

#include "app/PictureView.h"

class TGraphic;

// The full-screen view: borderless, on top, the whole primary screen, the
// picture view inset by 10 pixels; a context-menu request closes it.
class TViewForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewForm(QWidget* parent = nullptr);
    void ShowPicture(const TGraphic* g);
    void FormActivate();
    void FormResize();
    TImageAdapter* Image1;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // The picture view's keys, as in the main window; F11 leaves.
    void keyPressEvent(QKeyEvent* e) override;
};

// The about box.
class TProposForm : public QDialog {
    Q_OBJECT
public:
    explicit TProposForm(QWidget* parent = nullptr);
    static const char* const kMail;
    static const char* const kWeb;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
};
