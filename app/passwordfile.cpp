/*
 * Takes a password from the first line of a file after checking the file's type, owner and
 * permission bits. The open, the checks and the read share one descriptor, and whatever the checks
 * or the read object to is collected in one string, so the descriptor is closed at a single point
 * before the error is reported.
 */
#include "app/passwordfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace passwordfile {

bool read(const QString &path, std::string &password, QString &error)
{
    const QByteArray native = QFile::encodeName(path);
    // One open, then questions about what was opened: the file cannot be
    // swapped between the check and the read.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        error = QStringLiteral("Cannot read the password file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat info {};
    QString refused;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        refused = QStringLiteral("it is not a regular file");
    else if (info.st_uid != ::geteuid())
        refused = QStringLiteral("it belongs to another user");
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        refused = QStringLiteral("others may read or change it (chmod 600 it)");
    std::string content;
    if (refused.isEmpty()) {
        char buffer[1024];
        ssize_t got = 0;
        // The size is tested before each read, so a huge file stops being read at about 64 KiB.
        while (content.size() < 64 * 1024 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
            content.append(buffer, size_t(got));
        if (got < 0)
            refused = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(fd);
    if (!refused.isEmpty()) {
        error = QStringLiteral("The password file %1 is not used: %2.").arg(path, refused);
        return false;
    }
    // Either character ends the password: "abc\r\n" gives "abc", and a file without a line end is
    // taken whole. Blanks around the password are kept.
    const size_t end = content.find_first_of("\r\n");
    password = content.substr(0, end);
    std::fill(content.begin(), content.end(), '\0');
    if (password.empty()) {
        error = QStringLiteral("The password file %1 is empty.").arg(path);
        return false;
    }
    return true;
}

} // namespace passwordfile
