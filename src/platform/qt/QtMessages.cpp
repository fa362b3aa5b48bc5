/*
 * Hands Qt's log messages to one process-wide sink, with a single mutex guarding both the swap of
 * the sink and each delivery.
 */
#include "platform/qt/QtMessages.h"

#include <QtGlobal>
#include <QString>

#include <mutex>

namespace {
std::mutex sinkMutex;
std::function<void(TQtMessageLevel, const std::string&)> currentSink;

TQtMessageLevel LevelOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return TQtMessageLevel::Debug;
    case QtInfoMsg: return TQtMessageLevel::Info;
    case QtWarningMsg: return TQtMessageLevel::Warning;
    case QtCriticalMsg: return TQtMessageLevel::Critical;
    case QtFatalMsg: return TQtMessageLevel::Fatal;
    }
    return TQtMessageLevel::Warning;
}

void Forward(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // The lock is held while the sink runs, so calls to it never overlap, and the sink must not
    // call RouteQtMessages, which takes this non-recursive mutex.
    std::lock_guard lock(sinkMutex);
    if (currentSink) currentSink(LevelOf(type), text.toStdString());
}
}  // namespace

void RouteQtMessages(std::function<void(TQtMessageLevel, const std::string&)> sink) {
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
    qInstallMessageHandler(currentSink ? Forward : nullptr);
}
