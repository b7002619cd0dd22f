#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

// The inputs with which a fuzz target found a fault, kept in the repository
// under fuzz/regressions/<target>: one data row per file, its path in the
// column "input". Needs BRIVASTO_SOURCE_DIR (set for every test).
inline void addKeptFuzzInputRows(const char *target)
{
    QTest::addColumn<QString>("input");
    const QDir kept(QStringLiteral(BRIVASTO_SOURCE_DIR "/fuzz/regressions/") + QLatin1String(target));
    const QFileInfoList files = kept.entryInfoList(QDir::Files, QDir::Name);
    QVERIFY2(!files.isEmpty(), qPrintable(kept.path()));
    for (const QFileInfo &file : files)
        QTest::newRow(qPrintable(file.fileName())) << file.absoluteFilePath();
}

inline QByteArray keptFuzzInput(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
