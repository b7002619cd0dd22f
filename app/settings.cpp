/*
 * Loads and saves the program's settings, splitting them between an XML file and the system
 * keychain, and manages the list of watched folders. A load reads the file first and then asks the
 * keychain, because the user name and the remember switch come from the file. A save goes the same
 * way round, and leaves the keychain alone when the file could not be written. Two pieces of state
 * link loading to saving: m_loadProblem can forbid overwriting a file, and m_storedCredential lets
 * a save skip the keychain when nothing changed. The folder list methods each take settingsMutex
 * themselves, so none may be called with it held.
 */
#include "app/settings.h"

#include "app/applog.h"
#include "app/settingsfile.h"
#include "app/ywutil.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

#ifndef BRIVASTO_WEBSITE_URL
#error "BRIVASTO_WEBSITE_URL must be defined by the build (CMake cache variable of the same name)"
#endif

Settings::Settings()
    : webSiteUrl(BRIVASTO_WEBSITE_URL)
{
}

Settings::~Settings() = default;

// Has to come before loadSettings(), which skips the remembered password when there is no store.
// What was known of the previous store says nothing about this one, so it is dropped and the next
// save calls the new store even if the credentials are unchanged.
void Settings::setCredentialStore(std::unique_ptr<CredentialStore> store)
{
    m_credentialStore = std::move(store);
    m_storedCredential.reset();
}

// The state the keychain should be in for the current fields. The digest stays empty unless the
// password is to be remembered, so editing a password that is not remembered compares equal and
// causes no keychain call.
Settings::StoredCredential Settings::wantedCredential(bool forget) const
{
    StoredCredential wanted;
    wanted.account = QString::fromStdString(wUsername);
    wanted.remembered = rememberPassword && !forget;
    if (wanted.remembered)
        wanted.passwordDigest = QCryptographicHash::hash(QByteArray::fromStdString(wPassword), QCryptographicHash::Sha256);
    return wanted;
}

bool Settings::loadSettings(const QString &path)
{
    m_loadProblem = SettingsLoadProblem();
    QFile file(QDir::toNativeSeparators(path));
    if (!file.open(QIODevice::ReadOnly)) {
        const QFileInfo info(file.fileName());
        // exists() follows links and is false for a link whose target is gone. The second test
        // makes that a load problem too, instead of a first start without settings.
        if (info.exists() || info.isSymLink())
            noteLoadProblem(SettingsLoadProblem::Unreadable, file.fileName(), file.errorString());
        else
            qCDebug(lcApp) << "No settings loaded from" << file.fileName() << file.errorString();
        return false;
    }
    QString problem;
    // An empty file is what "Reset settings" leaves: all defaults.
    if (!SettingsFile::read(file, *this, &problem) && file.size() > 0) {
        // Closed before noteLoadProblem() copies the file by its path.
        file.close();
        noteLoadProblem(SettingsLoadProblem::Damaged, file.fileName(), problem);
    }
    // Also runs after a damaged file, with whatever user name and remember switch were read before
    // the error.
    loadRememberedPassword();
    return true;
}

void Settings::noteLoadProblem(SettingsLoadProblem::Kind kind, const QString &path, const QString &reason)
{
    m_loadProblem.kind = kind;
    m_loadProblem.filePath = path;
    m_loadProblem.reason = reason;
    // The exit save would replace the file with what could be read, often
    // nothing: keep the user's file as it was first.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = path + QStringLiteral(".unreadable-") + stamp;
    // A second problem within the same second gets "-2", then "-3", up to "-99". If all of these
    // are taken, the copy below fails, since QFile::copy does not overwrite, and copyPath stays
    // empty.
    for (int n = 2; QFileInfo::exists(copy) && n < 100; ++n)
        copy = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    const char *what = kind == SettingsLoadProblem::Damaged ? "did not read to its end" : "cannot be read";
    const QString why = QStringLiteral("(%1)").arg(reason);
    // isFile() is false for a folder or a dangling link, which then count as not copied, so
    // writeFile() refuses that path.
    if (QFileInfo(path).isFile() && QFile::copy(path, copy)) {
        m_loadProblem.copyPath = QDir::toNativeSeparators(copy);
        qCWarning(lcApp).noquote() << "Settings file" << path << what << why + QLatin1Char(';') << "copied to"
                                   << m_loadProblem.copyPath;
    } else {
        qCWarning(lcApp).noquote() << "Settings file" << path << what << why
                                   << "and cannot be copied; it is left as it is and not written at exit";
    }
}

bool Settings::saveSettings(const QString &path, bool honourReset)
{
    if (!writeFile(path, honourReset))
        return false;
    storeRememberedPassword(honourReset);
    return true;
}

bool Settings::writeFile(const QString &path, bool honourReset) const
{
    // Comes before the reset branch, so a reset does not empty such a file either. Other paths can
    // still be written.
    if (m_loadProblem.kind != SettingsLoadProblem::None && m_loadProblem.copyPath.isEmpty()
        && ywutil::isSamePath(path, m_loadProblem.filePath)) {
        qCWarning(lcApp).noquote() << "Not writing over" << m_loadProblem.filePath
                                   << ": it could not be read at start and there is no copy of it";
        return false;
    }
    // QSaveFile collects the output in a temporary file, and only commit() puts it in place of the
    // old one. Each early return below therefore leaves the old file untouched.
    QSaveFile file(QDir::toNativeSeparators(path));
    if (honourReset && resetOnExit) {
        // An empty file brings every value back to its default next start.
        return file.open(QIODevice::WriteOnly) && file.commit();
    }
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcApp) << "Cannot write" << file.fileName() << file.errorString();
        return false;
    }
    if (!SettingsFile::write(file, *this)) {
        qCWarning(lcApp) << "Writing" << file.fileName() << "failed:" << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcApp) << "Cannot replace" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

// Built field by field because Settings cannot be copied. The result has its own mutex and no
// credential store, so another thread can call writeFile() on it while the GUI thread goes on
// changing this object.
std::unique_ptr<Settings> Settings::copyForWriting() const
{
    auto copy = std::make_unique<Settings>();
    copy->showFirstTime_AddWatchFolderDialog = showFirstTime_AddWatchFolderDialog;
    copy->hideWhenClosed = hideWhenClosed;
    copy->parallelJobs = parallelJobs;
    copy->resetOnExit = resetOnExit;
    copy->rememberPassword = rememberPassword;
    copy->wUsername = wUsername;
    copy->apiURL = apiURL;
    copy->FFMPEGPath = FFMPEGPath;
    copy->queueSplitterSizes = queueSplitterSizes;
    copy->scanPaths = scanPathsCopy();
    // Without this the copy would not know of a file that could not be rescued, and would write
    // over it.
    copy->m_loadProblem = m_loadProblem;
    return copy;
}

void Settings::loadRememberedPassword()
{
    if (!rememberPassword || wUsername.empty() || !m_credentialStore)
        return;
    const QString account = QString::fromStdString(wUsername);
    const CredentialStore::Result result = m_credentialStore->read(account);
    switch (result.status) {
    case CredentialStore::Status::Ok:
        wPassword = result.secret;
        // Recorded as already stored, so a save with unchanged credentials makes no keychain call.
        m_storedCredential = wantedCredential(false);
        break;
    case CredentialStore::Status::NotFound:
        // A password from a legacy file (if any) stays; the next save moves it.
        qCDebug(lcApp) << "No remembered password in the keychain";
        // With remembered false this differs from what a save wants while rememberPassword is on,
        // so that save does write to the keychain.
        m_storedCredential = StoredCredential{account, false, QByteArray()};
        break;
    case CredentialStore::Status::Error:
        qCWarning(lcApp) << "Cannot read the remembered password from the keychain:" << result.errorText;
        noteKeychainFailure(QStringLiteral("The remembered password could not be read from the system keychain: %1. "
                                           "You will be asked for it at each start until the keychain answers.")
                                .arg(result.errorText));
        break;
    }
}

void Settings::noteKeychainFailure(const QString &notice)
{
    // Once a run: a keychain that refuses does so at every try.
    if (m_keychainNoticeGiven)
        return;
    // Kept apart from the text, which takeKeychainNotice() empties. Testing the text instead would
    // let a second failure raise another notice.
    m_keychainNoticeGiven = true;
    m_keychainNotice = notice;
}

QString Settings::takeKeychainNotice()
{
    return std::exchange(m_keychainNotice, QString());
}

// Compares the wanted state with the last known one and writes or removes only on a difference. An
// unset m_storedCredential equals nothing, so the first save after setCredentialStore() goes
// through unless a load has filled it.
void Settings::storeRememberedPassword(bool honourReset)
{
    if (wUsername.empty())
        return;
    // "Reset settings" leaves nothing behind, in the keychain neither.
    const bool reset = honourReset && resetOnExit;
    const StoredCredential wanted = wantedCredential(reset);
    if (m_storedCredential && *m_storedCredential == wanted)
        return;
    // Taken as done even when the keychain fails: the warning comes once,
    // and the next attempt waits for new credentials instead of the next save.
    const std::optional<StoredCredential> before = std::exchange(m_storedCredential, wanted);
    if (!m_credentialStore) {
        // A program that takes its password from elsewhere (a password
        // file) leaves the remembered one as it is.
        if (wanted.remembered)
            qCDebug(lcApp) << "No credential store: the remembered password is left as it is";
        return;
    }
    const QString account = wanted.account;
    // m_storedCredential already holds the new state here, so the old account is found only in
    // before. If "a" was remembered and the user name is now "b", a reset removes the entry of "a"
    // here and that of "b" at the end.
    if (reset && before && before->remembered && before->account != account)
        removeRememberedPassword(before->account, true); // stored under the user name changed with the reset
    if (wanted.remembered) {
        const CredentialStore::Result result = m_credentialStore->write(account, wPassword);
        if (!result.ok()) {
            qCWarning(lcApp) << "Cannot store the password in the keychain; it is not remembered:"
                             << result.errorText;
            noteKeychainFailure(QStringLiteral("The password could not be stored in the system keychain: %1. "
                                               "You will be asked for it at the next start.")
                                    .arg(result.errorText));
        }
        return;
    }
    removeRememberedPassword(account, reset);
}

void Settings::removeRememberedPassword(const QString &account, bool reset)
{
    const CredentialStore::Result result = m_credentialStore->remove(account);
    // An entry that was not there counts as removed.
    if (result.status != CredentialStore::Status::Error)
        return;
    qCWarning(lcApp) << "Cannot remove the remembered password from the keychain:" << result.errorText;
    // The user asked for a reset and would take it as done.
    if (reset)
        noteKeychainFailure(QStringLiteral("The remembered password could not be removed from the system keychain: "
                                           "%1.")
                                .arg(result.errorText));
}

void Settings::addScanPath(const ScanPath &scanPath)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    scanPaths.push_back(scanPath);
}

void Settings::renumberScanPaths()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    int id = 0;
    for (ScanPath &sp : scanPaths)
        sp.id = ++id;
}

// The lock covers the search only, not the use of the returned pointer. addScanPath() may
// reallocate the vector and applyScanPaths() replaces it, and either leaves the pointer dangling.
ScanPath *Settings::findScanPath(const QString &folder, const QString &outputFolder, const std::string &preset)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    for (ScanPath &sp : scanPaths) {
        if (ywutil::isSamePath(sp.path, folder) && ywutil::isSamePath(sp.outputPath, outputFolder)
            && sp.preset == preset)
            return &sp;
    }
    return nullptr;
}

ScanPath *Settings::findDialogScanPath(const QString &folder)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    for (ScanPath &sp : scanPaths) {
        if (sp.showDialog && ywutil::isSamePath(sp.path, folder))
            return &sp;
    }
    return nullptr;
}

std::vector<ScanPath> Settings::scanPathsCopy() const
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return scanPaths;
}

// Relies on distinct ids, so renumberScanPaths() has to run first: with all ids still 0, every
// entry with id 0 would match the first record. Example: with 1, 2, 3 stored and 3, 32769, 1
// passed in, the result is record 3, a new folder, then record 1, and record 2 is gone.
void Settings::applyScanPaths(const std::vector<ScanPath> &entries)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    std::vector<ScanPath> result;
    result.reserve(entries.size());
    for (const ScanPath &entry : entries) {
        // Points into scanPaths, which stays unchanged until the new list replaces it after the
        // loop.
        const ScanPath *stored = nullptr;
        for (const ScanPath &sp : scanPaths) {
            if (sp.id == entry.id) {
                stored = &sp;
                break;
            }
        }
        if (!stored) {
            result.push_back(entry); // added in the dialog
            continue;
        }
        // Every option comes from the dialog; identity and history stay with
        // the stored record, unless the folder itself changed, in which case
        // nothing in the new folder has been seen yet.
        ScanPath updated = entry;
        updated.id = stored->id;
        // The scanned files in entry are ignored either way, so records stored since the dialog's
        // list was made are not lost.
        if (ywutil::isSamePath(entry.path, stored->path))
            updated.scannedFiles = stored->scannedFiles;
        else
            updated.scannedFiles.clear();
        result.push_back(std::move(updated));
    }
    scanPaths = std::move(result);
}

static int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Two hex digits give one byte. "3d3e" becomes 0x3d ^ 0x5c = 0x61 and 0x3e ^ 0x5c = 0x62, which is
// "ab". An odd last digit forms a group of its own: "3" gives 0x03 ^ 0x5c = 0x5f.
std::string Settings::unscramblePassword(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size() + 1) / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        // Like a leading-digits number conversion: a group that does not
        // start with a hex digit is 0, a trailing non-digit is ignored.
        unsigned value = 0;
        for (qsizetype j = i; j < i + 2 && j < text.size(); ++j) {
            const int digit = hexDigitValue(text.at(j));
            if (digit < 0)
                break;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        // A group without a leading hex digit still yields a byte, 0 ^ 0x5c = 0x5c, so the result
        // has one byte for each started pair.
        bytes.push_back(static_cast<char>((value & 0xffu) ^ passwordMask));
    }
    return bytes;
}
