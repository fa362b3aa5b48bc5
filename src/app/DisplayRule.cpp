/*
 * Pure arithmetic that places a picture on screen or on paper. Both functions settle the size
 * first, then split the space left over equally between the two sides.
 */
#include "app/DisplayRule.h"

#include <cmath>

TRect DisplayRect(int w, int h, int cw, int ch) {
    int nw = w, nh = h;
    // Without a usable size there are no proportions to keep, so the whole view is taken; this
    // also keeps zero out of the division below.
    if (w <= 0 || h <= 0) {
        nw = cw;
        nh = ch;
    } else if (w > cw || h > ch) {
        double r = static_cast<double>(w) / static_cast<double>(h);
        if (w > h) {
            nh = static_cast<int>(cw / r);
            nw = cw;
            // Filling the width can overshoot the height: 1000 x 800 in 576 x 412 first gives 576
            // x 460, then 515 x 412.
            if (nh > ch) {
                nw = static_cast<int>(r * ch);
                nh = ch;
            }
        } else {
            nw = static_cast<int>(r * ch);
            nh = ch;
            if (nw > cw) {
                nh = static_cast<int>(cw / r);
                nw = cw;
            }
        }
    }
    int left = (cw - nw) / 2;
    int top = (ch - nh) / 2;
    return {left, top, left + nw, top + nh};
}

TRect PrintPlacement(int w, int h, double screenPpi, int boxW, int boxH, double printerDpi) {
    int pw, ph;
    if (w <= 640 && h <= 960) {
        pw = static_cast<int>(std::lround(w / screenPpi * printerDpi));
        ph = static_cast<int>(std::lround(h / screenPpi * printerDpi));
    } else if (static_cast<double>(w) / boxW > static_cast<double>(h) / boxH) {
        pw = boxW;
        ph = static_cast<int>(static_cast<double>(boxW) * h / w);
    } else {
        ph = boxH;
        pw = static_cast<int>(static_cast<double>(boxH) * w / h);
    }
    int left = (boxW - pw) / 2;
    int top = (boxH - ph) / 2;
    return {left, top, left + pw, top + ph};
}
