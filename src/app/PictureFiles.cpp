/*
 * Decides which extensions are offered and turns file names and load errors into text for the
 * user. The list view's mask and the open dialog's first filter both come from ListedExtensions,
 * so they agree on the formats. Names are handled as raw bytes: Utf8Length is the one judge of
 * validity, used by IsUtf8 to accept a name and by DisplayName to escape it, on which the failure
 * report is then built.
 */
#include "app/PictureFiles.h"

#include <QFileIconProvider>
#include <QMimeDatabase>

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/core/ErrorMessage.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/graphics/FormatRegistry.h"

namespace {
// These come first in the list whether or not a reader is registered for them, and in this order.
const char* const kDesignExtensions[] = {"BMP", "EMF", "GIF", "JPG", "PCD", "PCX",
                                         "PNG", "PSD", "PSP", "TGA", "TIF", "WMF"};

// The single-format entries of the open dialog after the first, as designed,
// then the formats of today.
const char* const kKindFilters[] = {
    " Images Bitmaps (*.BMP) (*.bmp)",
    " Images Enhanced Metafiles (*.EMF) (*.emf)",
    " Images Compuserve Graphical (*.GIF) (*.gif)",
    " Images File Interchange Format (*.JPG) (*.jpg)",
    " Images Kodak Photo CD (*.PCD) (*.pcd)",
    " Images Paintbrush (*.PCX) (*.pcx)",
    " Images Portable Network Graphic (*.PNG) (*.png)",
    " Images Adobe Photoshop (*.PSD) (*.psd)",
    " Images Paintshop (*.PSP) (*.psp)",
    " Images Truevision (*.TGA) (*.tga)",
    " Images Tagged Image Files (*.TIF) (*.tif)",
    " Windows Metafiles (*.WMF) (*.wmf)",
    " Images WebP (*.WEBP) (*.webp)",
    " Images AV1 Image File Format (*.AVIF) (*.avif)",
    " Images High Efficiency Image File (*.HEIC) (*.heic *.heif)",
    " Images JPEG XL (*.JXL) (*.jxl)",
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would turn negative and the
    // comparisons below would fail.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    size_t n;
    unsigned min;
    unsigned cp;
    // The lead byte gives the length, the smallest code point allowed at that length and the first
    // bits. For C3 A9, n is 2 and cp starts at 3; the next byte makes it (3 << 6) | 0x29 = 0xE9,
    // "é".
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    // A sequence cut short by the end of the name is invalid, and must not be read past the end.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not text.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return n;
}
}  // namespace

std::vector<std::string> ListedExtensions() {
    std::vector<std::string> out(std::begin(kDesignExtensions), std::end(kDesignExtensions));
    for (const TPictureFormat& f : RegisteredFormats()) {
        if (f.Extension.empty()) continue;
        std::string e = Upper(f.Extension);
        // Comparing in upper case is what removes duplicates: a registered "bmp" becomes "BMP" and
        // is already there.
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    }
    return out;
}

std::string PictureFileMask() {
    std::string mask;
    for (const std::string& e : ListedExtensions()) mask += (mask.empty() ? "*." : ";*.") + e;
    return mask;
}

QStringList OpenDialogFilters() {
    QString all;
    for (const std::string& e : ListedExtensions())
        all += (all.isEmpty() ? QStringLiteral("*.") : QStringLiteral(" *.")) + QString::fromStdString(e).toLower();
    QStringList filters{QStringLiteral(" Toutes les images (*.*) (") + all + QStringLiteral(")")};
    for (const char* f : kKindFilters) filters << QString::fromUtf8(f);
    return filters;
}

QIcon IconByExtension(const QString& name) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    const QIcon plain = QFileIconProvider().icon(QFileIconProvider::File);
    // Tries the exact type's icon, then its generic family's, then the plain file icon. Only the
    // name is examined, so the file need not exist.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), plain));
}

bool IsUtf8(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        const size_t n = Utf8Length(name, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

QString DisplayName(const std::string& name) {
    std::string text;
    for (size_t i = 0; i < name.size();) {
        // Valid sequences are copied whole. Otherwise a single byte is escaped and reading resumes
        // at the next one, so one bad byte does not spoil the valid text after it.
        if (const size_t n = Utf8Length(name, i)) {
            text.append(name, i, n);
            i += n;
            continue;
        }
        // Backslash, x, two digits and the closing null make exactly five.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[i]));
        text += hex;
        ++i;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString DisplayFileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A path that ends in a slash gives an empty name, which LoadFailureText allows for.
    return DisplayName(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string LoadFailureText(const std::string& path, const std::exception_ptr& error) {
    std::string message;
    try {
        // Rethrowing lets the handlers sort the error by type, so the pointer must hold an
        // exception. The specific handlers must stay ahead of std::exception: bad_alloc derives
        // from it and would otherwise lose its own message.
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return {};
    } catch (const std::bad_alloc&) {
        message = msg::OutOfMemoryNoSize;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Erreur inconnue";
    }
    const std::string name = DisplayFileName(path).toStdString();
    return WithFullStop(name.empty() ? message : name + " : " + message);
}
