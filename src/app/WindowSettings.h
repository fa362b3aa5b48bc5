#pragma once
#include <QSettings>

#include <memory>
#include <string>

class QWidget;

// What the main window remembers between runs, in
// $XDG_CONFIG_HOME/imafolio/imafolio.conf (~/.config by default).
std::unique_ptr<QSettings> UserSettings();

// The folder of the last run, when it still exists; empty otherwise.
std::string RememberedFolder(QSettings& settings);
// Gives the window its remembered size, place and maximised state (never
// smaller than its minimum; a place off every screen is not kept).
void RestoreWindow(QWidget& window, QSettings& settings);
// Whether RestoreWindow will leave a window of minimum size `design` at that
// size (nothing larger remembered, not maximised); readable before Qt runs.
bool OpensAtSize(QSettings& settings, QSize design);
void SaveWindow(const QWidget& window, const std::string& folder, QSettings& settings);
