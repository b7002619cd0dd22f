#pragma once

#include <QMutex>
#include <QtGlobal>

#include <functional>

// How far a run made of whole passes over one file's audio is (a
// measurement, a write, a channel conversion): the passes planned, those
// ended, and the share of the running one, as units of work that a bar and
// a time-left estimate can use. The passes of post-processing all read the
// same length of audio, so each is worth the same.
//
// The run's threads (a meter reports from two at once) write it; anyone
// reads it.
class PassProgress final
{
public:
    static constexpr qint64 kUnitsPerPass = 1000;

    struct Figures
    {
        qint64 done = 0;
        qint64 total = 0; // 0 while nothing is planned
    };

    // Adds passes to the plan; a negative count takes some off again.
    void plan(int passes);
    // Share (0 to 1) of the running pass read or written so far. A report
    // that comes late from another thread never moves the bar back.
    void report(float share);
    // The running pass (and `count - 1` planned ones after it) ended or
    // will not run.
    void endPass(int count = 1);
    // Every planned pass is over.
    void finish();
    // report() bound to this object, for the meters and writers.
    std::function<void(float)> reporter();

    Figures figures() const;

private:
    mutable QMutex m_mutex;
    int m_planned = 0;
    int m_ended = 0;
    float m_share = 0.0f;
};
