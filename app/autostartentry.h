#pragma once

#include <QString>

// "Start at login": the XDG autostart entry of the client,
// $XDG_CONFIG_HOME/autostart/<app id>.desktop (~/.config when the variable
// is unset or not absolute). The entry starts this executable with
// --minimized, which puts the client into the tray where there is one.
// Its presence is the setting: nothing about it goes into settings.xml.
class AutostartEntry final
{
public:
    // The application id of the build (the desktop entry's name).
    AutostartEntry();
    explicit AutostartEntry(const QString &appId);

    QString path() const;
    bool isEnabled() const;
    // Writes the entry (atomically) for the executable, or removes it.
    // False with the reason in error.
    bool setEnabled(bool enabled, const QString &executable, QString &error) const;

    // The desktop entry's Exec line for the executable: quoted and escaped
    // as desktop entries require.
    static QString execLine(const QString &executable);

private:
    QString m_appId;
};
