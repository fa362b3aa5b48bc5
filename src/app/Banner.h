#pragma once
#include <QWidget>

// A band with a vertical colour gradient and, optionally, the program's logo text.
class TGPanel : public QWidget {
    Q_OBJECT
public:
    TGPanel(QWidget* parent, bool withLogo);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool withLogo_;
};
