#pragma once

#include <QString>

// What the file system of a watched folder means for the scanner:
//   - network: NFS, SMB/CIFS, FUSE (sshfs and the like), 9p, AFS, Ceph.
//     Leases and the local process table do not see writers on other
//     machines, so only a longer quiet period tells a file is finished;
//   - foldsCase: two names that differ only in letter case are one file
//     (FAT, exFAT, and SMB shares that fold case). Everywhere else they
//     are two files and are compared exactly.
// Blocks on the file system: call it where a listing is made anyway.
struct FileSystemInfo
{
    bool known = false; // statfs answered
    bool network = false;
    bool foldsCase = false;

    static FileSystemInfo of(const QString &folder);
};
