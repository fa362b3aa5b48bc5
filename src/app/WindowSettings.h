#pragma once
#include <QSettings>

#include <memory>
#include <string>

class QWidget;
enum class TExportPaper;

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

// The paper of the window's last export (the sheet when none was chosen or
// the file names one this version does not know).
TExportPaper RememberedPaper(QSettings& settings);
void RememberPaper(TExportPaper paper, QSettings& settings);
