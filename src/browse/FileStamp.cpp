/*
 * Builds a stamp from stat, which follows links; an empty path or a failed call gives the default
 * stamp.
 */
#include "browse/FileStamp.h"

#include <sys/stat.h>

TFileStamp StampOfFile(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    TFileStamp s;
    s.Exists = true;
    s.Size = static_cast<uint64_t>(st.st_size);
    s.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}
