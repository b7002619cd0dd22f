#pragma once

#include <QString>

#include <functional>

class QObject;

namespace desktop {

// Shows the file selected in the desktop's file manager (freedesktop
// FileManager1 over D-Bus), or opens its folder with the desktop's default
// handler (xdg-open) when that is not available. A missing file opens the
// folder it was in. Never blocks the caller; the pending call belongs to
// parent. When neither way works, `failed` (if set) is called with the
// folder, on the caller's thread. GUI thread.
void showInFileManager(const QString &path, QObject *parent = nullptr,
                       std::function<void(const QString &folder)> failed = {});

} // namespace desktop
