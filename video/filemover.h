#pragma once

#include <QString>

#include <atomic>

// Moves a finished file to where it is wanted without ever overwriting a
// file that is already there and without ever losing the source: across
// folders the data is copied to a hidden part file, verified, and only then
// put in place under a free name and the source removed. Stateless and safe
// to call from worker threads.
class FileMover final
{
public:
    FileMover() = delete;

    // target when no file has that name, else "<folder>/<base> - <n>.<suffix>"
    // with the first free n counting from 1.
    static QString freeTargetName(const QString &target);

    // Moves source to freeTargetName(target): a rename within one folder, a
    // verified copy and delete across folders. Returns the path written
    // (native separators), or empty when nothing was moved; the source is
    // then untouched. A set cancel flag abandons a copy in progress.
    static QString move(const QString &source, const QString &target,
                        const std::atomic_bool *cancel = nullptr);

    // Same absolute folder, compared case-sensitively.
    static bool isSameFolder(const QString &a, const QString &b);

private:
    static QString renameInFolder(const QString &source, const QString &target);
    static QString copyAcross(const QString &source, const QString &target, const std::atomic_bool *cancel);
    static QString placeUnderFreeName(const QString &from, const QString &target, QString firstChoice);
};
