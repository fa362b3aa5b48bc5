/*
 * Stands in for the dialogs, clipboard, printer and trash, so that tests run the window with no
 * one to answer. A test sets the answers first, lets the window call through IShellServices, then
 * reads the counters and recorded arguments. The clipboard is a plain member shared by both sides:
 * the test can fill it before a paste or look at it after a copy.
 */
#pragma once
#include <array>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ShellServices.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

// Records what the window asks of the outside world and answers from queues.
class FakeServices : public IShellServices {
public:
    // Used up front first, one for each question; once it is empty the answer is no, so a test
    // that expects a yes must queue it.
    std::deque<bool> confirmAnswers;
    std::vector<std::string> confirmations;
    std::vector<std::string> errors;
    // Not used up by a call: the same answer is given until the test changes it, and none means
    // the dialog was cancelled.
    std::optional<std::string> openAnswer;
    int openCalls = 0;
    std::optional<std::string> saveAnswer;
    std::vector<std::pair<std::string, std::string>> saveProposals;
    std::optional<TBitmap> clipboard;
    // Tells which of the two setters filled the clipboard last, since both leave a bitmap there.
    bool clipboardMetafile = false;
    int printed = 0, previewed = 0, setups = 0, fullScreens = 0, abouts = 0;
    int lastPrintedWidth = 0;

    bool AskConfirmation(const std::string& text) override {
        confirmations.push_back(text);
        if (confirmAnswers.empty()) return false;
        bool a = confirmAnswers.front();
        confirmAnswers.pop_front();
        return a;
    }
    void ShowError(const std::string& message) override { errors.push_back(message); }
    std::optional<std::string> ChooseOpenFile() override {
        ++openCalls;
        return openAnswer;
    }
    std::optional<std::string> ChooseSaveFile(const std::string& dir, const std::string& name) override {
        saveProposals.emplace_back(dir, name);
        return saveAnswer;
    }
    // The paper each export's dialog showed first, and the one it answers
    // (none: the paper shown stays).
    std::vector<TExportPaper> papersShown;
    std::optional<TExportPaper> paperAnswer;
    std::optional<std::string> ChooseExportFile(const std::string& dir, const std::string& name,
                                                TExportPaper& paper) override {
        // Copied before the answer below can overwrite it, so the record holds what the window
        // proposed.
        papersShown.push_back(paper);
        // Goes through the plain save dialog, so an export also adds to saveProposals and takes
        // its answer from saveAnswer.
        std::optional<std::string> chosen = ChooseSaveFile(dir, name);
        // A cancelled dialog leaves the caller's paper untouched, even with a paperAnswer set.
        if (chosen && paperAnswer) paper = *paperAnswer;
        return chosen;
    }
    void ClipboardClear() override { clipboard.reset(); }
    void ClipboardSetBitmap(const TBitmap& bmp) override {
        clipboard = bmp;
        clipboardMetafile = false;
    }
    void ClipboardSetMetafile(const std::vector<uint8_t>&, bool, const TBitmap& r) override {
        clipboard = r;
        clipboardMetafile = true;
    }
    std::optional<TBitmap> ClipboardBitmap() override { return clipboard; }
    void PrintPicture(const TGraphic& g) override {
        ++printed;
        lastPrintedWidth = g.Width();
    }
    void PreviewPicture(const TGraphic&) override { ++previewed; }
    void PrinterSetup() override { ++setups; }
    int lastFullScreenWidth = 0, lastFullScreenHeight = 0;
    // The top-left pixel (blue, green, red) when a 24-bit bitmap was shown.
    std::array<int, 3> lastFullScreenCorner{-1, -1, -1};
    void ShowFullScreen(const TGraphic* g) override {
        ++fullScreens;
        lastFullScreenWidth = g ? g->Width() : 0;
        lastFullScreenHeight = g ? g->Height() : 0;
        // Reset on each call, so -1 means that this picture was null, empty in width or not a
        // 24-bit bitmap, not that an earlier colour was kept.
        lastFullScreenCorner = {-1, -1, -1};
        if (auto* b = dynamic_cast<const TBitmap*>(g); b && b->PixelFormat() == pf24bit && b->Width() > 0)
            lastFullScreenCorner = {b->ScanLine(0)[0], b->ScanLine(0)[1], b->ScanLine(0)[2]};
    }
    void ShowAbout() override { ++abouts; }
    // Files asked to go to the trash; each is moved into trashDir when one
    // is given, else the move fails.
    std::vector<std::string> trashed;
    std::string trashDir;
    bool MoveToTrash(const std::string& path) override {
        trashed.push_back(path);
        if (trashDir.empty()) return false;
        std::error_code ec;
        // The error_code form turns a failed move, such as a missing file, into a false result
        // instead of an exception.
        std::filesystem::rename(path, std::filesystem::path(trashDir) / std::filesystem::path(path).filename(), ec);
        return !ec;
    }
};
