/*
 * Gathers the results of a finished file, looks for a free MP3 name beside each and starts an
 * encoder for it. The name is registered before the encoder starts, so that the folder scanner
 * does not take the new MP3 for fresh input. The caller owns the returned encoders, which keep a
 * pointer to the shared delete requests.
 */
#include "engine/mp3handoff.h"

#include "audio/mp3encoder.h"
#include "engine/ownoutputs.h"
#include "queue/queuedfile.h"
#include "queue/queuelog.h"
#include "app/ywutil.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

Mp3HandOff::Mp3HandOff(const OwnOutputs &ownOutputs, DeleteRequestList &deleteRequests)
    : m_ownOutputs(ownOutputs)
    , m_deleteRequests(deleteRequests)
{
}

std::vector<std::unique_ptr<mp3Encoder>> Mp3HandOff::encoderHandOff(const QueuedFile &file) const
{
    std::vector<std::unique_ptr<mp3Encoder>> started;
    const FileOptions &options = file.options;
    // encodeToMP3 counts only together with fromWatchedFolder; needsWavConversion is enough by
    // itself.
    if (!((options.fromWatchedFolder && options.encodeToMP3) || file.needsWavConversion))
        return started;

    QStringList inputs;
    const QString destination = QString::fromStdString(file.destination());
    // With an empty destination only the additional outputs are encoded.
    if (!destination.isEmpty())
        inputs.append(destination);
    for (const std::string &output : file.additionalOutputs)
        inputs.append(QString::fromStdString(output));

    const QString presetName = QString::fromStdString(file.preset);
    for (const QString &input : std::as_const(inputs)) {
        qCDebug(lcQueue) << "To encoder" << input << options.folderPath;
        const QFileInfo info(input);
        // completeBaseName() drops the last extension only: talk.v2.wav with the suffix _x gives
        // talk.v2_x.mp3 before the templates are expanded.
        const QString templated = ywutil::expandTemplatesInFileName(
            info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + options.encodeToMP3_suffix
                + QStringLiteral(".mp3"),
            presetName);
        // An MP3 of the same name from an earlier run, or the user's own,
        // stays untouched: the copy takes the next free name.
        const QString mp3Name = ywutil::uniqueFileName(QDir::toNativeSeparators(templated));
        if (mp3Name.isEmpty()) {
            qCWarning(lcQueue) << "No free name for the MP3 copy of" << input;
            continue;
        }
        m_ownOutputs.registerOwnOutput(mp3Name);

        auto encoder = std::make_unique<mp3Encoder>();
        // After a WAV conversion the input is marked for deletion even when the options would keep
        // the WAV.
        encoder->deleteInputWhenDone = options.deleteWAVafterMP3Encoding || file.needsWavConversion;
        encoder->deleteRequests = &m_deleteRequests;
        encoder->setInput(input);
        encoder->setOutput(mp3Name);
        encoder->setSettings(QStringLiteral("-b") + options.encodeToMP3_bitRate);
        if (!encoder->start())
            qCWarning(lcQueue) << "The MP3 encoding did not start for" << input;
        started.push_back(std::move(encoder));
    }
    return started;
}
