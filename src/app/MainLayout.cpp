#include "app/MainLayout.h"

#include <algorithm>

#include "app/ThumbnailStrip.h"

TMainLayout TMainLayout::For(QSize client, bool strip) {
    const int dw = std::max(0, client.width() - kDesign.width());
    const int dh = std::max(0, client.height() - kDesign.height());
    // The lists take a sixth of the extra width, up to 148 pixels (320 wide).
    const int lw = std::min(dw / 6, 148);
    // The folder list takes a third of the extra height, the file list the rest.
    const int fh = dh / 3;
    TMainLayout l;
    l.TopBanner = {0, 0, 792 + dw, 75};
    l.Drives = {8, 80, 172 + lw, 19};
    l.Folders = {8, 102, 172 + lw, 116 + fh};
    l.Files = {8, 221 + fh, 172 + lw, 291 + dh - fh};
    l.Panel = {188 + lw, 80, 596 + dw - lw, 432 + dh};
    l.View = {8, 8, 576 + dw - lw, 412 + dh};
    l.BottomBanner = {0, 517 + dh, 792 + dw, 76};
    for (int i = 0; i < 4; ++i) l.Buttons[i] = {192 + lw + 102 * i, 16, 100, 48};
    // Above the buttons, under the picture's frame and as wide.
    l.Status = {l.Panel.x(), 1, l.Panel.width(), 14};
    if (strip) {
        const int h = TThumbnailStrip::kHeight;
        l.Panel.setHeight(l.Panel.height() - h - 4);
        l.View.setHeight(std::max(40, l.View.height() - h - 4));
        l.Strip = {l.Panel.x(), l.Panel.y() + l.Panel.height() + 4, l.Panel.width(), h};
    }
    l.HiddenX = std::max(808, 792 + dw + 16);
    return l;
}
