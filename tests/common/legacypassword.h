#pragma once

#include "app/settings.h"

#include <QByteArray>

// The remembered password as older settings files stored it (hex byte pairs
// XOR the mask): how a test starts a program that signs in at once without a
// keychain.
inline QByteArray legacyMaskedPassword(const QByteArray &password)
{
    QByteArray masked;
    for (char c : password)
        masked += QByteArray::number(uchar(c) ^ Settings::passwordMask, 16).rightJustified(2, '0');
    return masked;
}
