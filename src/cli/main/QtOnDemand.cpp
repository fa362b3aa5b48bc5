// In imafolio-cli, Qt is needed only to draw a metafile: the player lives
// in a module (platform/qt/module) that is opened the first time a metafile
// is drawn, so that every other command starts without loading Qt. These
// definitions take the place of the player's and of the message routing's,
// which the program is then linked without.
#include <dlfcn.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>

#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/qt/Metafile.h"
#include "platform/qt/QtMessages.h"

namespace {

using TSink = std::function<void(TQtMessageLevel, const std::string&)>;
using TDraw = void (*)(const TMetafile&, TCanvas&, const TRect&);
using TRoute = void (*)(TSink);

std::mutex loading;
TSink sink;
TDraw draw = nullptr;
TRoute route = nullptr;
std::string failure;

// The module's place, from the program's own: the build tree and an
// installed tree lay them out alike.
std::string ModulePath() {
    std::string self(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0) return IMAFOLIO_QT_MODULE;
    self.resize(static_cast<size_t>(n));
    return self.substr(0, self.rfind('/') + 1) + IMAFOLIO_QT_MODULE;
}

// Opens the module once; false, with the reason in failure, when it cannot be.
bool Loaded() {
    if (draw) return true;
    if (!failure.empty()) return false;
    std::string path = ModulePath();
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h) {
        draw = reinterpret_cast<TDraw>(::dlsym(h, "ImafolioQtDrawMetafile"));
        route = reinterpret_cast<TRoute>(::dlsym(h, "ImafolioQtRouteMessages"));
    }
    if (!draw || !route) {
        const char* why = ::dlerror();
        failure = "module de dessin " + path + " introuvable" + (why ? std::string(" (") + why + ")" : "");
        draw = nullptr;
        return false;
    }
    if (sink) route(sink);
    return true;
}

}  // namespace

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    TDraw player;
    {
        std::lock_guard lock(loading);
        if (!Loaded()) throw EInvalidGraphic(std::string(msg::metafile::Invalid) + " : " + failure);
        player = draw;
    }
    player(*this, canvas, rect);
}

void RouteQtMessages(TSink s) {
    std::lock_guard lock(loading);
    sink = std::move(s);
    if (route) route(sink);
}
