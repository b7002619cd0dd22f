/*
 * Sorts a folder's file system by the type number statfs reports, and from that number alone
 * decides whether it counts as a network one. Letter case needs more for SMB, where the number
 * leaves it open, so an entry of the folder itself is tried there. Nothing is kept between calls.
 */
#include "engine/filesysteminfo.h"

#include <QFile>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cctype>
#include <string>
#endif

namespace {

#ifdef Q_OS_LINUX
// Magic numbers of statfs(2) (linux/magic.h and the file systems' own).
constexpr unsigned long msdosMagic = 0x4d44;
constexpr unsigned long exfatMagic = 0x2011bab0;
constexpr unsigned long nfsMagic = 0x6969;
constexpr unsigned long smbMagic = 0x517b;
constexpr unsigned long cifsMagic = 0xff534d42;
constexpr unsigned long smb2Magic = 0xfe534d42;
constexpr unsigned long fuseMagic = 0x65735546;
constexpr unsigned long v9fsMagic = 0x01021997;
constexpr unsigned long afsMagic = 0x5346414f;
constexpr unsigned long kafsMagic = 0x6b414653;
constexpr unsigned long cephMagic = 0x00c36400;
constexpr unsigned long codaMagic = 0x73757245;

bool isSmb(unsigned long type)
{
    return type == smbMagic || type == cifsMagic || type == smb2Magic;
}

// Whether the folder answers for a name in another letter case: stats an
// entry under its case-swapped name. Without such an entry, yes (what a
// Windows server does).
bool sharedFolderFoldsCase(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return true;
    bool folds = true;
    while (const dirent *item = ::readdir(dir)) {
        std::string swapped = item->d_name;
        bool changed = false;
        for (char &c : swapped) {
            const unsigned char u = static_cast<unsigned char>(c);
            // Only ASCII letters are swapped, so the bytes of a UTF-8 sequence stay intact:
            // "Bär.txt" becomes "bäR.TXT".
            if (std::isalpha(u) && u < 0x80) {
                c = char(std::islower(u) ? std::toupper(u) : std::tolower(u));
                changed = true;
            }
        }
        // Names without such letters, "." and ".." among them, prove nothing.
        if (!changed)
            continue;
        struct stat original;
        struct stat other;
        const QByteArray base = folder + '/';
        if (::stat((base + item->d_name).constData(), &original) != 0)
            continue;
        // The swapped name existing is not enough: a share that tells case apart may hold both
        // "a.txt" and "A.TXT", which differ in inode.
        folds = ::stat((base + swapped.c_str()).constData(), &other) == 0 && other.st_ino == original.st_ino
                && other.st_dev == original.st_dev;
        break;
    }
    ::closedir(dir);
    return folds;
}
#endif

} // namespace

FileSystemInfo FileSystemInfo::of(const QString &folder)
{
    FileSystemInfo info;
#ifdef Q_OS_LINUX
    const QByteArray native = QFile::encodeName(folder);
    struct statfs fs;
    // On failure all three flags stay false.
    if (::statfs(native.constData(), &fs) != 0)
        return info;
    info.known = true;
    // Where f_type is signed and 32 bits wide, 0xff534d42 would widen to 0xffffffffff534d42 and
    // match no constant; the mask drops the extended bits.
    const auto type = static_cast<unsigned long>(fs.f_type) & 0xffffffffu;
    info.network = type == nfsMagic || isSmb(type) || type == fuseMagic || type == v9fsMagic || type == afsMagic
                   || type == kafsMagic || type == cephMagic || type == codaMagic;
    // The folder is listed only for SMB, as the last operand.
    info.foldsCase = type == msdosMagic || type == exfatMagic || (isSmb(type) && sharedFolderFoldsCase(native));
#else
    Q_UNUSED(folder);
    info.known = true;
    info.foldsCase = true; // the other desktop systems' usual file systems
#endif
    return info;
}
