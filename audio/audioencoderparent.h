#pragma once

#include <QString>

#include <functional>

// A local encoder that converts one file on a thread of its own and reports a
// one-line status for the list views. The views hold encoders through this
// interface; mp3Encoder is the implementation.
class audioEncoderParent
{
public:
    // Virtual so that a view that owns its encoders can release them through
    // this interface.
    virtual ~audioEncoderParent() = default;

    virtual void setInput(const QString &path) = 0;   // stored with native separators
    virtual void setOutput(const QString &path) = 0;  // stored with native separators
    virtual QString inputPath() const = 0;
    virtual QString outputPath() const = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool isFinished() const = 0;
    // Runs on the encoder's thread once a run has ended (isFinished() is
    // true by then), so that a view need not poll for the end; it must only
    // schedule a look. Set it before start().
    virtual void setFinishedNotice(std::function<void()> notice) = 0;
    virtual float progress() const = 0;               // 0.0 to just below 1.0
    virtual void setSettings(const QString &options) = 0;
    virtual QString settings() const = 0;
    virtual QString statusLine() const = 0;

protected:
    audioEncoderParent() = default;
    audioEncoderParent(const audioEncoderParent &) = delete;
    audioEncoderParent &operator=(const audioEncoderParent &) = delete;
};
