#pragma once

#include <QString>

#include <cstdint>
#include <string>

// A file already seen in a watched folder. The scanner compares size and
// digest against the file on disk to notice a file that is still growing or
// was replaced; a record the program creates for its own output starts with
// size -1 and no digest until the next scan measures it.
class ScannedFile
{
public:
    QString filePath;     // native separators
    int32_t fileSize = -1; // low 32 bits of the size; -1 = not measured yet
    std::string MD5;      // lower-case hex digest; empty = not computed
};
