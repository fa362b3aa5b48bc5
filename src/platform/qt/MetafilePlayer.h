#pragma once
#include <cstdint>
#include <span>

#include "platform/kinds/MetafileParser.h"

class QPainter;
class QRectF;

// Plays the records of a parsed metafile with the painter, the picture
// filling dest (in the painter's device pixels), nothing drawn outside clip.
// Records the player does not know, and records whose contents do not fit
// them, are skipped. rasterOps: the device takes Qt's raster operations
// (bit-block transfers that AND, OR or XOR with what is there).
// maxDibPixels bounds each embedded bitmap; without drawText (no font
// database to be had) text records are skipped. The work is bounded by the
// output's area: false when the playing stopped there, the picture drawn so
// far left as it is.
// What one playing cost: the work units charged and the budget it had.
struct TPlayReport {
    double Work = 0;
    double Budget = 0;
};
bool PlayMetafile(const TParsedMetafile& mf, std::span<const uint8_t> bytes, QPainter& painter, const QRectF& dest,
                  const QRectF& clip, bool rasterOps, uint64_t maxDibPixels, bool drawText,
                  TPlayReport* report = nullptr);
