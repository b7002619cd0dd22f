#pragma once

#include <QString>

#include <QtGlobal>

#include <cstdint>
#include <string>

// A file already seen in a watched folder. The scanner compares size and
// digest against the file on disk to notice a file renamed or changed; a
// record the program creates for its own output starts with size -1 and no
// digest until the next scan measures it (its size only: the client's own
// results are not hashed).
//
// Earlier versions stored the low 32 bits of the size as a signed number;
// sizeMatches() still takes such a record for the file it was made of.
class ScannedFile
{
public:
    QString filePath;     // native separators
    qint64 fileSize = -1; // bytes; -1 = not measured yet
    std::string MD5;      // lower-case hex digest; empty = not computed

    // Whether a stored size is that of a file of `size` bytes: equal, or
    // the low 32 bits, sign and all, that earlier versions kept of a file
    // of 2 GiB or more.
    static bool sizeMatches(qint64 stored, qint64 size)
    {
        if (stored == size)
            return stored >= 0;
        return size > INT32_MAX && stored != -1 && stored == qint64(int32_t(quint32(quint64(size) & 0xffffffffu)));
    }
};
