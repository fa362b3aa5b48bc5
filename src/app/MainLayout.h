#pragma once
#include <QRect>
#include <QSize>

// Where the main window's controls go for a client area of a given size. At
// the design size (kDesign) every rectangle is the design one; beyond it the
// picture view takes the growth both ways, the folder and file lists the
// growth in height and a little of the width, and the two banners stretch.
struct TMainLayout {
    static constexpr QSize kDesign{792, 593};

    QRect TopBanner, Drives, Folders, Files, Panel, View, BottomBanner;
    // Inside the bottom banner: the four command buttons and the status line.
    QRect Buttons[4];
    QRect Status;
    // The thumbnail strip under the picture's frame, when it is on show
    // (the frame and the view give it their height); empty otherwise.
    QRect Strip;
    // Where the controls that are never shown are put: beyond the right edge.
    int HiddenX = 808;

    static TMainLayout For(QSize client, bool strip = false);
};
