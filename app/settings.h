#pragma once

#include "app/credentialstore.h"
#include "app/scanpath.h"
#include "app/version.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

// What went wrong reading settings.xml, for the one notice at start-up.
struct SettingsLoadProblem {
    enum Kind {
        None,
        Damaged,    // opened, but the document did not parse to its end
        Unreadable, // exists, but cannot be opened for reading
    };
    Kind kind = None;
    QString filePath; // native separators
    QString reason;   // the XML reader's or the file system's words
    // The file as it was, copied next to it before anything can replace it;
    // empty when no copy could be made, and then the file is not written.
    QString copyPath;
};

// Everything the program remembers between runs: global switches, the
// account, the service address, the ffmpeg folder and the watched folders.
// Loaded once at start-up and saved once at exit (settings.xml); the
// password goes to the credential store, never into the file.
//
// All fields except scanPaths belong to the GUI thread. scanPaths is shared
// with worker code and guarded by settingsMutex, which is not recursive:
// no member function calls another while holding it.
class Settings final
{
public:
    Settings();
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    bool showFirstTime_AddWatchFolderDialog = true;
    bool hideWhenClosed = false;
    // How many files are with the service at once (one session each).
    static constexpr int minParallelJobs = 1;
    static constexpr int maxParallelJobs = 4;
    int parallelJobs = maxParallelJobs;
    bool resetOnExit = false; // not stored: makes the exit save empty the file
    bool rememberPassword = false;
    std::string defaultMp3BitRate = "160"; // not stored
    std::string wUsername;                 // UTF-8
    std::string wPassword;                 // UTF-8; kept in the credential store
    // The password typed in the log-in dialog, for this run only: never
    // stored, never logged. It lets the queue manager renew an expired token
    // without asking again when the password is not remembered.
    std::string sessionPassword;
    std::string versionText = BRIVASTO_VERSION_TEXT;  // not stored
    float versionNumber = BRIVASTO_VERSION_NUMBER;   // not stored; compared with the published version
    std::string updateCheckUrl;            // not stored; set at start-up
    std::string webSiteUrl;                // not stored; deployment default
    std::string apiURL;
    std::string FFMPEGPath; // folder holding the ffmpeg executable
    // The loudness tool's true-peak ceiling in dBTP; NaN: none (also what a
    // file from before the setting means).
    double loudnessTruePeakCeiling = -1.0;
    bool showVersionInTitle = true; // not stored
    // The main window's split between the queue and the tabs below it, as
    // the heights of the two ("320,160"); empty: the form's.
    std::string queueSplitterSizes;
    std::vector<ScanPath> scanPaths;
    mutable std::mutex settingsMutex;

    // Folders added in the setup dialog are numbered from here (+1, +2, ...),
    // above any number renumberScanPaths hands out.
    static constexpr int newFolderIdBase = 32768;
    // Legacy files stored the password XOR-ed byte by byte with this value.
    static constexpr unsigned char passwordMask = 0x5c;

    // False only when the file cannot be opened; everything read before a
    // parse error is kept. ScanPath elements are appended to scanPaths.
    // A file that exists but cannot be opened, or does not parse to its end
    // (an empty one is fine: defaults), is copied aside as
    // "settings.xml.unreadable-<yyyyMMdd-HHmmss>" first; when that copy
    // cannot be made, saveSettings() never writes over the file.
    bool loadSettings(const QString &path);
    // With honourReset and resetOnExit set, leaves an empty file. Writes to
    // a temporary file and renames it, so the old file survives a failure.
    // False without writing for a file loadSettings() could not rescue.
    bool saveSettings(const QString &path, bool honourReset);
    // The two halves of saveSettings, for a save whose file is written on
    // another thread: the file alone (no keychain), and the keychain alone.
    bool writeFile(const QString &path, bool honourReset) const;
    // With honourReset and resetOnExit set, the remembered password is
    // removed from the store instead: a reset forgets it too.
    void storeRememberedPassword(bool honourReset = true);
    // What writeFile() needs, copied (the watched folders under their
    // lock); the password and the credential store stay here.
    std::unique_ptr<Settings> copyForWriting() const;
    // The problem of the last loadSettings(); kind None when there was none.
    const SettingsLoadProblem &loadProblem() const { return m_loadProblem; }
    // What the user should hear of a keychain that refused to store or read
    // the password: the first such failure of the run, once; empty after
    // (or when there was none). The log has every one.
    QString takeKeychainNotice();

    void addScanPath(const ScanPath &scanPath);
    // Sets id to 1, 2, 3... in list order.
    void renumberScanPaths();
    // First record whose folder and output folder are the same paths and
    // whose preset is byte-for-byte equal; nullptr when none. The pointer is
    // valid until the list next changes.
    ScanPath *findScanPath(const QString &folder, const QString &outputFolder, const std::string &preset);
    // First record with showDialog set whose folder is the same path.
    ScanPath *findDialogScanPath(const QString &folder);
    std::vector<ScanPath> scanPathsCopy() const;
    // Takes the setup dialog's list in its order: records matched by id keep
    // their scanned files unless their folder changed; unmatched entries are
    // new folders; stored records the list does not mention are dropped.
    void applyScanPaths(const std::vector<ScanPath> &entries);

    // Decodes the legacy wPassword element: hex byte pairs XOR passwordMask.
    static std::string unscramblePassword(const QString &text);

    // Without a store the password is not remembered between runs. A save
    // writes to (or removes from) the store only when the user name, the
    // password or rememberPassword changed since it last did, or since the
    // load read it: saves come every few seconds while watched folders
    // change, and each store call waits for the keychain.
    void setCredentialStore(std::unique_ptr<CredentialStore> store);
    CredentialStore *credentialStore() const { return m_credentialStore.get(); }

private:
    void loadRememberedPassword();
    void noteLoadProblem(SettingsLoadProblem::Kind kind, const QString &path, const QString &reason);

    // What the store holds for the account, as far as this object knows.
    struct StoredCredential
    {
        QString account;
        bool remembered = false;
        QByteArray passwordDigest; // SHA-256: no second copy of the password
        bool operator==(const StoredCredential &other) const
        {
            return account == other.account && remembered == other.remembered
                   && passwordDigest == other.passwordDigest;
        }
    };
    StoredCredential wantedCredential(bool forget) const;
    void noteKeychainFailure(const QString &notice);
    void removeRememberedPassword(const QString &account, bool reset);

    std::unique_ptr<CredentialStore> m_credentialStore;
    std::optional<StoredCredential> m_storedCredential;
    SettingsLoadProblem m_loadProblem;
    QString m_keychainNotice;
    bool m_keychainNoticeGiven = false;
};
