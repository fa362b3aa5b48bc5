#include "browse/FolderBrowser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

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

bool Hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

template <typename Keep>
std::vector<std::string> Entries(const std::string& folder, Keep keep) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!Hidden(name) && keep(*it, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    return names;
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
        if (to > from) patterns_.push_back(mask.substr(from, to - from));
        from = to + 1;
    }
}

bool TFolderBrowser::Matches(std::string_view fileName) const {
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
    files_ = Entries(folder_, [this](const fs::directory_entry& e, const std::string& name) {
        std::error_code ec;
        return e.is_regular_file(ec) && Matches(name);
    });
    selected_ = -1;
}

std::vector<std::string> TFolderBrowser::Ancestors() const {
    std::vector<std::string> chain;
    for (fs::path p = folder_;; p = p.parent_path()) {
        chain.insert(chain.begin(), p.string());
        if (p == p.parent_path() || p.parent_path().empty()) break;
    }
    return chain;
}

std::vector<std::string> TFolderBrowser::Subfolders() const {
    return Entries(folder_, [](const fs::directory_entry& e, const std::string&) {
        std::error_code ec;
        return e.is_directory(ec);
    });
}

void TFolderBrowser::Select(int index) { selected_ = index >= 0 && index < Count() ? index : -1; }

int TFolderBrowser::IndexOf(std::string_view name) const {
    const auto it = std::find(files_.begin(), files_.end(), name);
    return it == files_.end() ? -1 : static_cast<int>(it - files_.begin());
}

std::string TFolderBrowser::PathOf(int index) const {
    if (index < 0 || index >= Count()) return {};
    return (fs::path(folder_) / files_[static_cast<size_t>(index)]).string();
}

std::string TFolderBrowser::SelectedPath() const { return PathOf(selected_); }

int TFolderBrowser::NextIndex() const {
    const int n = Count();
    return selected_ + 1 < n ? selected_ + 1 : (n > 0 ? n - 1 : -1);
}
