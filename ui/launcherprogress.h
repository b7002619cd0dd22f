#pragma once

#include <QString>

// The progress on the window's taskbar entry, where the desktop's dock
// shows one (KDE's task manager, GNOME's and Ubuntu's docks, Plank): the
// launcher-entry "Update" signal on the session bus, for the application's
// desktop entry. Without a session bus nothing happens.
class LauncherProgress final
{
public:
    // desktopEntry: the desktop file's name without ".desktop".
    explicit LauncherProgress(const QString &desktopEntry);

    // fraction from 0 to 1; a signal goes out only when what it shows changes.
    void show(double fraction);
    void hide();

    QString appUri() const { return m_appUri; }

private:
    void send(double fraction, bool visible);

    QString m_appUri;
    int m_shownPermille = -1; // -1: hidden
};
