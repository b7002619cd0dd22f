#pragma once

#include <QString>

class QObject;

namespace desktop {

// Shows the file selected in the desktop's file manager (freedesktop
// FileManager1 over D-Bus), or opens its folder when that is not available.
// A missing file opens the folder it was in. Never blocks the caller; the
// pending call belongs to parent. GUI thread.
void showInFileManager(const QString &path, QObject *parent = nullptr);

} // namespace desktop
