#include "app/keychaincredentialstore.h"
#include "app/settings.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Talks to the real Secret Service (gnome-keyring started by
// scripts/test.sh inside its private D-Bus session).
class TestKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rememberedPasswordThroughRealKeychain();
};

void TestKeychain::rememberedPasswordThroughRealKeychain()
{
    // A service name of its own, so the test never touches a real entry.
    const QString service = QStringLiteral("brivasto-desktop-test-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString account = QStringLiteral("tester@example.com");
    // A keychain that cannot even tell "not found" is not reachable here
    // (no D-Bus session or no Secret Service): nothing to test against.
    const CredentialStore::Result probe = KeychainCredentialStore(service).read(account);
    if (probe.status == CredentialStore::Status::Error)
        QSKIP(qPrintable(QStringLiteral("No Secret Service reachable (run through scripts/test.sh): ")
                         + probe.errorText));
    QCOMPARE(probe.status, CredentialStore::Status::NotFound);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.xml"));

    Settings saved;
    saved.setCredentialStore(std::make_unique<KeychainCredentialStore>(service));
    saved.rememberPassword = true;
    saved.wUsername = account.toStdString();
    saved.wPassword = "p\xc3\xa4ss with spaces";
    QVERIFY(saved.saveSettings(file, true));

    Settings loaded;
    loaded.setCredentialStore(std::make_unique<KeychainCredentialStore>(service));
    QVERIFY(loaded.loadSettings(file));
    QCOMPARE(loaded.wPassword, saved.wPassword);

    // Not remembered any more: the save removes the entry, and an entry that
    // is gone reads as "not found", not as an error.
    loaded.rememberPassword = false;
    QVERIFY(loaded.saveSettings(file, true));
    KeychainCredentialStore store(service);
    QCOMPARE(store.read(account).status, CredentialStore::Status::NotFound);
    // Removing what is already gone is fine (the Secret Service backend
    // reports it as success).
    QVERIFY(store.remove(account).status != CredentialStore::Status::Error);
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
