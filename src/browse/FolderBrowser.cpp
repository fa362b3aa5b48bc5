#include "browse/FolderBrowser.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/photo/PictureMetadata.h"

namespace fs = std::filesystem;

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// `*` matches any run of characters, `?` one; letters in any case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool Hidden(std::string_view name) { return !name.empty() && name[0] == '.'; }

std::string LowerCopy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

// A pattern "*.ext" (nothing else wild, no other dot) is matched by the
// name's extension.
bool IsExtensionPattern(std::string_view p) {
    return p.size() > 2 && p[0] == '*' && p[1] == '.' && p.substr(2).find_first_of("*?.") == std::string_view::npos;
}

}  // namespace

bool NameLess(std::string_view a, std::string_view b) {
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                    [](char x, char y) { return Lower(x) == Lower(y); });
    if (diff.first == a.end() || diff.second == b.end()) {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
    return static_cast<unsigned char>(Lower(*diff.first)) < static_cast<unsigned char>(Lower(*diff.second));
}

TFolderBrowser::TFolderBrowser(std::string mask) {
    size_t from = 0;
    while (from <= mask.size()) {
        const size_t to = std::min(mask.find(';', from), mask.size());
        if (to > from) {
            const std::string p = mask.substr(from, to - from);
            if (IsExtensionPattern(p)) extensions_.insert(LowerCopy(std::string_view(p).substr(2)));
            else patterns_.push_back(p);
        }
        from = to + 1;
    }
}

bool TFolderBrowser::Matches(std::string_view fileName) const {
    // A folder of 10,000 files is matched against some 40 patterns: those of
    // an extension by one look-up.
    const size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && extensions_.count(LowerCopy(fileName.substr(dot + 1)))) return true;
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& p) { return WildcardMatch(p, fileName); });
}

bool TFolderBrowser::SetFolder(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    fs::path abs = fs::absolute(folder, ec).lexically_normal();
    std::string s = abs.string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    folder_ = s;
    Refresh();
    return true;
}

void TFolderBrowser::Refresh() {
    // One reading of the folder for its files and its subfolders.
    files_.clear();
    subfolders_.clear();
    // The entries' types as the folder gives them; a link (or a file system
    // that does not say) is looked at through stat, so that a link to a
    // picture or a folder counts as one.
    DIR* dir = ::opendir(folder_.c_str());
    if (dir) {
        const int fd = ::dirfd(dir);
        while (const dirent* e = ::readdir(dir)) {
            if (Hidden(e->d_name)) continue;
            unsigned char type = e->d_type;
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat st{};
                type = ::fstatat(fd, e->d_name, &st, 0) != 0 ? DT_UNKNOWN
                       : S_ISREG(st.st_mode)                  ? DT_REG
                       : S_ISDIR(st.st_mode)                  ? DT_DIR
                                                              : DT_UNKNOWN;
            }
            if (type == DT_REG) {
                if (Matches(e->d_name)) files_.emplace_back(e->d_name);
            } else if (type == DT_DIR) {
                subfolders_.emplace_back(e->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(subfolders_.begin(), subfolders_.end(),
              [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    selected_ = -1;
    Sort();  // the files too
}

namespace {

// The file's modification time as EXIF writes a date, in local time, so
// that files with and without a date taken sort together.
std::string FileTimeAsExifDate(const struct stat& st) {
    std::tm local{};
    const time_t t = st.st_mtime;
    if (!localtime_r(&t, &local)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    return text;
}

std::string DateTakenOf(const std::string& path, const struct stat& st) {
    try {
        TFileStream file(path, TFileMode::fmOpenRead);
        const std::string taken = ReadPictureMetadata(file, TDecodeBudget::Default()).DateTaken;
        if (!taken.empty()) return taken;
    } catch (const Exception&) {
    }
    return FileTimeAsExifDate(st);
}

}  // namespace

void TFolderBrowser::SetSortOrder(TSortOrder order) {
    // Sorting by date taken reads every file's header: not again for nothing.
    if (order == order_) return;
    const std::string selected = selected_ >= 0 ? files_[static_cast<size_t>(selected_)] : std::string();
    order_ = order;
    Sort();
    selected_ = selected.empty() ? -1 : IndexOf(selected);
}

void TFolderBrowser::Sort() {
    std::sort(files_.begin(), files_.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    if (order_.Key != TSortKey::Name) {
        // One key a file, read once: a size, a time, or a date as text.
        std::map<std::string, std::pair<int64_t, std::string>> keys;
        for (const std::string& name : files_) {
            const std::string path = (fs::path(folder_) / name).string();
            struct stat st{};
            if (::stat(path.c_str(), &st) != 0) st = {};
            auto& k = keys[name];
            if (order_.Key == TSortKey::Size) k.first = static_cast<int64_t>(st.st_size);
            else if (order_.Key == TSortKey::FileTime) k.first = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            else k.second = DateTakenOf(path, st);
        }
        std::stable_sort(files_.begin(), files_.end(),
                         [&](const std::string& a, const std::string& b) { return keys[a] < keys[b]; });
    }
    if (order_.Reversed) std::reverse(files_.begin(), files_.end());
}

std::vector<std::string> TFolderBrowser::Ancestors() const {
    std::vector<std::string> chain;
    for (fs::path p = folder_;; p = p.parent_path()) {
        chain.insert(chain.begin(), p.string());
        if (p == p.parent_path() || p.parent_path().empty()) break;
    }
    return chain;
}


void TFolderBrowser::Select(int index) { selected_ = index >= 0 && index < Count() ? index : -1; }

int TFolderBrowser::IndexOf(std::string_view name) const {
    const auto it = std::find(files_.begin(), files_.end(), name);
    return it == files_.end() ? -1 : static_cast<int>(it - files_.begin());
}

std::string TFolderBrowser::PathOf(int index) const {
    if (index < 0 || index >= Count()) return {};
    // (The folder never ends in '/' but for the root.)
    const std::string& name = files_[static_cast<size_t>(index)];
    return folder_.empty() || folder_.back() != '/' ? folder_ + '/' + name : folder_ + name;
}

std::string TFolderBrowser::SelectedPath() const { return PathOf(selected_); }

int TFolderBrowser::NextIndex() const {
    const int n = Count();
    return selected_ + 1 < n ? selected_ + 1 : (n > 0 ? n - 1 : -1);
}
