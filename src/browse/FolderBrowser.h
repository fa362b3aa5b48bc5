#pragma once
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The orders of the file list: by name (the default), by the date the photo
// was taken (its EXIF date, else the file's time), by the file's time, by
// its size; any of them reversed. Equal keys keep the name order.
enum class TSortKey { Name, DateTaken, FileTime, Size };
struct TSortOrder {
    TSortKey Key = TSortKey::Name;
    bool Reversed = false;
    friend bool operator==(const TSortOrder&, const TSortOrder&) = default;
};

// What the window browses, without the window: the folder on show, its
// ancestors and subfolders for the folder list, the files the mask lets
// through in the file list's order, which one is selected, and where the
// navigation commands go from there.
class TFolderBrowser {
public:
    // mask: patterns separated by ';' (`*` and `?`), matched in any letter case.
    explicit TFolderBrowser(std::string mask);

    // Shows a folder: false, and nothing changes, when it is not one.
    bool SetFolder(const std::string& folder);
    // Reads the folder's files again (the selection is cleared).
    void Refresh();
    // Sorts the files again in that order; the selected file stays selected.
    void SetSortOrder(TSortOrder order);
    TSortOrder SortOrder() const { return order_; }

    const std::string& Folder() const { return folder_; }
    // The folders from the root down to the folder on show, then its subfolders
    // in name order (any letter case), hidden ones left out, as the last
    // reading of the folder (SetFolder, Refresh) found them.
    std::vector<std::string> Ancestors() const;
    const std::vector<std::string>& Subfolders() const { return subfolders_; }

    const std::vector<std::string>& Files() const { return files_; }
    int Count() const { return static_cast<int>(files_.size()); }
    int Selected() const { return selected_; }
    // An index outside the list selects nothing.
    void Select(int index);
    int IndexOf(std::string_view name) const;
    // The selected file's path in the folder, or "" when nothing is selected.
    std::string SelectedPath() const;
    std::string PathOf(int index) const;

    // Where each navigation command goes: the first file, the one before
    // (staying on the first), the one after (staying on the last), the last.
    int FirstIndex() const { return 0; }
    int PreviousIndex() const { return selected_ > 0 ? selected_ - 1 : selected_; }
    int NextIndex() const;
    int LastIndex() const { return Count() - 1; }

    bool Matches(std::string_view fileName) const;

private:
    void Sort();

    std::vector<std::string> patterns_;     // matched one by one
    std::unordered_set<std::string> extensions_;  // of the "*.ext" patterns, in lower case
    TSortOrder order_;
    std::string folder_;
    std::vector<std::string> files_;
    std::vector<std::string> subfolders_;
    int selected_ = -1;
};

// Name order of the lists: case-insensitive, then case-sensitive between
// names that differ only in case.
bool NameLess(std::string_view a, std::string_view b);
