// The metafile player and Qt's message routing as a module of their own,
// for a program that opens it only when a metafile is drawn (the command
// line; see cli/main/QtOnDemand.cpp). The module carries its own copy of
// the layers under it, so it needs nothing from the program but what it is
// handed.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/graphics/DibReader.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/qt/Metafile.h"
#include "platform/qt/QtMessages.h"

namespace {
void SetUp() {
    static std::once_flag once;
    // A bitmap record may hold JPEG rows; this copy of the bitmap reader
    // decodes them with this copy of the JPEG kind.
    std::call_once(once, [] { dib::SetJpegKind([] { return std::make_unique<TJPEGImage>(); }); });
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void ImafolioQtDrawMetafile(const TMetafile& m, TCanvas& canvas,
                                                                               const TRect& rect) {
    SetUp();
    m.TMetafile::Draw(canvas, rect);
}

extern "C" __attribute__((visibility("default"))) void ImafolioQtRouteMessages(
    std::function<void(TQtMessageLevel, const std::string&)> sink) {
    RouteQtMessages(std::move(sink));
}
