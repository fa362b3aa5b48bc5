#pragma once
#include <functional>
#include <string>

enum class TQtMessageLevel { Debug, Info, Warning, Critical, Fatal };

// Sends Qt's own messages (and those of the libraries it wraps, libpng's
// among them) to sink instead of stderr; an empty sink gives them back to
// Qt's default. The sink may be called from any thread.
void RouteQtMessages(std::function<void(TQtMessageLevel, const std::string&)> sink);
