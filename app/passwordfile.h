#pragma once

#include <QString>

#include <string>

// The account's password from a file, for programs that run unattended
// (brivasto-watch): a password never goes on a command line, where every
// user of the machine can read it. The file must be a regular file of the
// user running the program that no one else may read or write (mode 0600
// or stricter); its first line is the password.
namespace passwordfile {

// False with a message naming the file when it cannot be used.
bool read(const QString &path, std::string &password, QString &error);

} // namespace passwordfile
