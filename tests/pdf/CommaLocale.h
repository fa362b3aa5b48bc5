/*
 * Puts the whole process under a decimal-comma locale so that tests can check number formatting
 * against it. The constructor saves the C locale, the C++ locale and LOCPATH before changing them,
 * and the destructor puts them back. A failed switch raises nothing, so a caller has to ask
 * Active() first. Locale and environment are process-wide, so other threads must not depend on
 * them meanwhile.
 */
#pragma once
#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

#include "support/TestSupport.h"

namespace pdf_test {

// Switches the process to a French locale (decimal comma) for one scope,
// building it with localedef when the system has none installed.
class CommaLocale {
public:
    CommaLocale() {
        const char* old = std::setlocale(LC_ALL, nullptr);
        savedC_ = old ? old : "C";
        const char* path = std::getenv("LOCPATH");
        hadPath_ = path != nullptr;
        if (path) savedPath_ = path;
        if (!std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
            // Being static, this runs localedef at most once per process; a failed build is
            // remembered too, as an empty path.
            static const std::string dir = Build();
            if (!dir.empty()) {
                ::setenv("LOCPATH", dir.c_str(), 1);
                std::setlocale(LC_ALL, "fr_FR.UTF-8");
            }
        }
        const std::lconv* lc = std::localeconv();
        active_ = lc && std::string(lc->decimal_point) == ",";
        if (active_) {
            try {
                savedCpp_ = std::locale::global(std::locale("fr_FR.UTF-8"));
            } catch (const std::exception&) {
            }
        }
    }
    ~CommaLocale() {
        // Comes before the C locale is restored, because std::locale::global with a named locale
        // also calls setlocale and would overwrite it.
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
        if (hadPath_)
            ::setenv("LOCPATH", savedPath_.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool Active() const { return active_; }

private:
    static std::string Build() {
        if (!testing_support::HaveTool("localedef")) return {};
        const std::string dir = testing_support::MakeTempDir("locale");
        const int rc = testing_support::Run("localedef -i fr_FR -f UTF-8 " + testing_support::ShellQuote(dir + "/fr_FR.UTF-8") +
                                            " >/dev/null 2>&1");
        return rc == 0 ? dir : std::string();
    }

    std::string savedC_;
    std::string savedPath_;
    bool hadPath_ = false;
    bool active_ = false;
    std::locale savedCpp_;
};

}  // namespace pdf_test
