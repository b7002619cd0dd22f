#pragma once

#include <QLocale>

class QCoreApplication;

// Installs the program's translation for a locale, and Qt's own texts
// (standard buttons, file dialogs) where the system has them. English is
// the source language: for it, and for "C", nothing is loaded.
// Returns whether the program's own translation was found.
bool installTranslations(QCoreApplication &app, const QLocale &locale = QLocale::system());
