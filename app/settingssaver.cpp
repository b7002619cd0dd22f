/*
 * Gathers requests to save the settings into one delayed background write, and offers a blocking
 * write that takes its place. requestSave() queues the callback and starts the delay; when that
 * ends, saveInBackground() hands the settings and the queued callbacks to the writer. saveNow()
 * cancels the delay, waits for the writer, then writes on the calling thread and answers the
 * callbacks still queued.
 */
#include "app/settingssaver.h"

#include "app/appconfig.h"
#include "app/applog.h"
#include "app/backgroundsettingssave.h"
#include "app/debouncedsave.h"
#include "app/settings.h"
#include "app/ywutil.h"

#include <QDir>

SettingsSaver::SettingsSaver(Settings &settings, int delayMs, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_writer(std::make_unique<BackgroundSettingsSave>())
{
    // Any negative delayMs, such as the default -1, selects the standard delay; 0 is passed on as
    // it is.
    m_soon = std::make_unique<DebouncedSave>([this] { return saveInBackground(); },
                                             delayMs < 0 ? DebouncedSave::defaultDelayMs : delayMs);
}

SettingsSaver::~SettingsSaver()
{
    // The delay goes first, because its callback uses m_writer.
    m_soon.reset();
    m_writer.reset();
}

void SettingsSaver::setServiceAddress(std::function<std::string()> address)
{
    m_address = std::move(address);
}

void SettingsSaver::setBeforeWrite(std::function<void()> hook)
{
    // The writer's thread reads the hook: never change it under a write.
    m_writer->wait();
    // Kept here as well, because saveNow() writes without m_writer and has to run the hook itself.
    m_beforeWrite = hook;
    m_writer->setBeforeWrite(std::move(hook));
}

void SettingsSaver::requestSave(Written written)
{
    // Queued before the delay is asked for, so that the save this request leads to finds the
    // callback.
    if (written) {
        std::lock_guard<std::mutex> lock(m_waitingMutex);
        m_waiting.push_back(std::move(written));
    }
    m_soon->requestSave();
}

std::vector<SettingsSaver::Written> SettingsSaver::takeWaiting()
{
    std::lock_guard<std::mutex> lock(m_waitingMutex);
    std::vector<Written> taken;
    // The swap empties the list under the lock, so each callback is handed out once and runs after
    // the lock is released.
    taken.swap(m_waiting);
    return taken;
}

void SettingsSaver::prepare()
{
    if (m_address)
        m_settings.apiURL = m_address();
    const QString folder = ywutil::configFolder();
    if (!QDir().mkpath(folder))
        qCWarning(lcApp) << "Cannot create the configuration folder" << folder;
}

bool SettingsSaver::saveInBackground()
{
    prepare();
    // Everything asked for so far is in the copy the writer takes now.
    std::vector<Written> waiting = takeWaiting();
    m_writer->save(m_settings, appconfig::settingsFilePath(), true, [waiting](bool written) {
        if (!written)
            qCWarning(lcApp).noquote() << "Error saving settings";
        for (const Written &done : waiting)
            done(written);
    });
    // The keychain is asked on this thread, as at exit (not after a reset).
    m_settings.storeRememberedPassword();
    if (m_passwordStored)
        m_passwordStored();
    // Says nothing of the write's outcome, which reaches the callbacks later.
    return true;
}

bool SettingsSaver::saveNow()
{
    m_soon->cancel();
    // An earlier write in the background must not land after this one.
    m_writer->wait();
    std::vector<Written> waiting = takeWaiting();
    if (m_address)
        m_settings.apiURL = m_address();
    if (m_beforeWrite)
        m_beforeWrite();
    const bool written = appconfig::saveSettingsOnExit(m_settings);
    for (const Written &done : waiting)
        done(written);
    return written;
}

void SettingsSaver::wait()
{
    m_writer->wait();
}

void SettingsSaver::cancelPending()
{
    m_soon->cancel();
    for (const Written &done : takeWaiting())
        done(false);
}
