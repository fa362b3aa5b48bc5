#pragma once
#include <string>

#include "platform/core/ErrorMessage.h"
#include "platform/graphics/GraphicsTypes.h"

// Where a picture of w x h goes in a view of cw x ch: centred, reduced to fit
// keeping its proportions, never enlarged.
TRect DisplayRect(int w, int h, int cw, int ch);

// Where the printed picture goes inside its box, in printer dots: its own
// size (screen pixels at screenPpi converted to dots) when it fits the
// 640 x 960 design box, else reduced to the box keeping its proportions;
// centred either way. Box and result are relative to the box's top-left corner.
TRect PrintPlacement(int w, int h, double screenPpi, int boxDotsW, int boxDotsH, double printerDpi);
