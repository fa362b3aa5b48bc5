#pragma once
#include <QDir>
#include <QString>

#include <string>

// Makes a test's folder the process's current one (the window starts there)
// and the earlier one current again when the test's fixture goes.
class TCurrentFolder {
public:
    TCurrentFolder() = default;
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;
    ~TCurrentFolder() {
        if (!old_.isEmpty()) QDir::setCurrent(old_);
    }
    void Enter(const std::string& folder) {
        if (old_.isEmpty()) old_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder));
    }

private:
    QString old_;
};
