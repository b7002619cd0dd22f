/*
 * Reads the input twice and writes one output. The first read feeds blocks to the level analysis,
 * whose finish settles noise levels and weights; the filter can open only after that, because its
 * starting floor comes from them. The second read sends the same samples through the filter while
 * a queue holds the untouched ones, and both are mixed as filtered sound comes out. The end has a
 * fixed order: flush the filter, check the count, sync, close, rename.
 */
#include "denoiser/denoisejob.h"

#include "denoiser/levelanalysis.h"
#include "denoiser/spectralfilter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Frames per read in both passes. It also sets how often a stop request is polled and the noise
// floor updated: at 48 kHz about every 0.17 s.
constexpr long blockFrames = 8192;
// Share of the progress the measuring pass stands for.
constexpr double firstPassShare = 0.1;

// An open libsndfile handle, closed on every path.
class SoundFile final
{
public:
    SoundFile() = default;
    ~SoundFile() { close(); }
    SoundFile(const SoundFile &) = delete;
    SoundFile &operator=(const SoundFile &) = delete;

    bool openRead(const std::string &path)
    {
        close();
        // libsndfile wants the info cleared before opening for reading; values left from an
        // earlier file could be taken as a format request.
        m_info = SF_INFO {};
        m_file = sf_open(path.c_str(), SFM_READ, &m_info);
        return m_file != nullptr;
    }
    // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it; TemporaryOutput only
    // unlinks or renames the path.
    bool openWrite(int fd, const SF_INFO &info)
    {
        close();
        m_info = info;
        m_file = sf_open_fd(fd, SFM_WRITE, &m_info, SF_TRUE);
        // With clipping on, mixed samples beyond full scale are held at the limit when converted
        // to an integer format instead of wrapping around.
        if (m_file)
            sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return m_file != nullptr;
    }
    // True when nothing is open. The pointer is cleared even after a failure, so the destructor
    // never closes a handle twice.
    bool close()
    {
        const bool closed = !m_file || sf_close(m_file) == 0;
        m_file = nullptr;
        return closed;
    }
    SNDFILE *get() const { return m_file; }
    const SF_INFO &info() const { return m_info; }
    std::string errorText() const { return sf_strerror(m_file); }

private:
    SNDFILE *m_file = nullptr;
    SF_INFO m_info {};
};

// The output's temporary file in the output's folder; removed unless it was
// renamed into place.
class TemporaryOutput final
{
public:
    // The X's must end the string, as mkstemp replaces them in place and m_path then holds the
    // real name. Staying beside the target keeps both on one file system, which rename needs. The
    // umask can be read only by setting it, hence the two calls; a mask of 022 gives 0644.
    explicit TemporaryOutput(const std::string &target)
        : m_target(target)
        , m_path(target + ".XXXXXX")
    {
        m_fd = ::mkstemp(m_path.data());
        if (m_fd >= 0) {
            // mkstemp makes it private; the result gets the usual permissions.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(m_fd, 0666 & ~mask);
        }
    }
    ~TemporaryOutput()
    {
        if (m_fd >= 0 && !m_committed)
            ::unlink(m_path.c_str());
    }
    TemporaryOutput(const TemporaryOutput &) = delete;
    TemporaryOutput &operator=(const TemporaryOutput &) = delete;

    int fd() const { return m_fd; }
    // Replaces an existing target in one step. If the rename fails, m_committed stays false and
    // the destructor removes the temporary file.
    bool commit()
    {
        m_committed = ::rename(m_path.c_str(), m_target.c_str()) == 0;
        return m_committed;
    }

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
    bool m_committed = false;
};

// The input's format when libsndfile can write it, else WAV.
SF_INFO outputFormat(const SF_INFO &input)
{
    SF_INFO info {};
    info.samplerate = input.samplerate;
    info.channels = input.channels;
    info.format = input.format;
    if (sf_format_check(&info))
        return info;
    // Keeps the sample encoding and changes only the container; 24-bit PCM follows when WAV cannot
    // hold that encoding.
    info.format = SF_FORMAT_WAV | (input.format & SF_FORMAT_SUBMASK);
    if (sf_format_check(&info))
        return info;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    return info;
}

} // namespace

DenoiseJob::DenoiseJob(const DenoiserOptions &options, const ModelParameters &parameters)
    : m_options(options)
    , m_parameters(parameters)
{
}

// Each false return leaves a message in error. Both handlers are called directly, so neither may
// be an empty std::function.
bool DenoiseJob::run(const ProgressHandler &progress, const StopRequested &stopRequested, std::string &error)
{
    SoundFile input;
    if (!input.openRead(m_options.input)) {
        error = "cannot read " + m_options.input + ": " + sf_strerror(nullptr);
        return false;
    }
    const SF_INFO inInfo = input.info();
    const int channels = inInfo.channels;
    // Used for the progress only; the 1.0 avoids a division by zero when the header gives no
    // length.
    const double totalFrames = inInfo.frames > 0 ? double(inInfo.frames) : 1.0;
    std::vector<float> block(std::size_t(blockFrames) * std::size_t(channels));

    // Pass one: the levels.
    LevelAnalysis analysis(inInfo.samplerate, channels);
    // Counts the frames really delivered. The second pass is held to this number, not to the
    // header's.
    long long read = 0;
    for (;;) {
        if (stopRequested()) {
            error = "stopped before the end";
            return false;
        }
        const sf_count_t got = sf_readf_float(input.get(), block.data(), blockFrames);
        if (got <= 0)
            break;
        analysis.addSamples(block.data(), long(got));
        read += got;
        progress(firstPassShare * double(read) / totalFrames);
    }
    // The loop ends alike at the end of the file and on a read error; only the error state tells
    // them apart.
    if (sf_error(input.get()) != SF_ERR_NO_ERROR) {
        error = "cannot read " + m_options.input + ": " + input.errorText();
        return false;
    }
    analysis.finish(m_options, m_parameters);
    const long long frames = read;

    TemporaryOutput temporary(m_options.output);
    if (temporary.fd() < 0) {
        error = "cannot write next to " + m_options.output + ": " + std::strerror(errno);
        return false;
    }
    // Declared after temporary, so on an early return the handle is closed before the file is
    // unlinked.
    SoundFile output;
    if (!output.openWrite(temporary.fd(), outputFormat(inInfo))) {
        error = "cannot write " + m_options.output + ": " + sf_strerror(nullptr);
        return false;
    }

    // Noise floor for the frame holding a sample, with the index held at the last frame. At 48 kHz
    // a frame is 960 samples, so sample 8192 falls in frame 8; a level of -60 dB there with an
    // offset of 5 gives -55.
    auto floorAt = [&](long long sample) {
        if (analysis.frameCount() == 0)
            return SpectralFilter::minimumFloorDb;
        const std::size_t frame = std::min<std::size_t>(analysis.frameCount() - 1,
                                                        std::size_t(sample / analysis.frameLength()));
        return analysis.noiseLevelDb(frame) + m_parameters.floorOffsetDb;
    };
    SpectralFilter filter;
    if (!filter.open(inInfo.samplerate, channels, m_parameters.reductionDb, floorAt(0), error))
        return false;

    // Pass two: reduce, mix with the untouched sound, write.
    if (!input.openRead(m_options.input)) {
        error = "cannot read " + m_options.input + " again: " + sf_strerror(nullptr);
        return false;
    }
    // Untouched samples pushed but not yet written. The filter's output has its delay removed, so
    // the front of dry always belongs to the first sample of reduced.
    std::deque<float> dry;
    std::vector<float> reduced;
    std::vector<float> mixed;
    long long pushed = 0;
    long long written = 0;
    auto writeReduced = [&](long long limit) {
        // The limit keeps output caused by the filter's closing silence out of the file; dry has
        // no samples to match it.
        const long long available = std::min<long long>(limit - written, static_cast<long long>(reduced.size() / std::size_t(channels)));
        mixed.resize(std::size_t(available) * std::size_t(channels));
        for (long long i = 0; i < available; ++i) {
            const double weight = analysis.reductionWeight(written + i);
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = std::size_t(i) * std::size_t(channels) + std::size_t(c);
                // A weight of 0.25 with 0.1 reduced and 0.5 dry gives 0.025 + 0.375 = 0.4.
                mixed[at] = float(weight * reduced[at] + (1.0 - weight) * dry.front());
                dry.pop_front();
            }
        }
        // pull appends to reduced, so what has been mixed must leave its front.
        reduced.erase(reduced.begin(), reduced.begin() + long(mixed.size()));
        if (available > 0 && sf_writef_float(output.get(), mixed.data(), available) != available) {
            error = "cannot write " + m_options.output + ": " + output.errorText();
            return false;
        }
        written += available;
        return true;
    };
    while (pushed < frames) {
        if (stopRequested()) {
            error = "stopped before the end";
            return false;
        }
        const sf_count_t got = sf_readf_float(input.get(), block.data(), std::min<long long>(blockFrames, frames - pushed));
        if (got <= 0) {
            error = "cannot read " + m_options.input + " again: " + input.errorText();
            return false;
        }
        // Queued before the filter is pulled, since writeReduced takes one dry sample for each
        // reduced one. The floor is that of the block's first sample and is set before the block
        // goes in.
        dry.insert(dry.end(), block.begin(), block.begin() + long(got) * channels);
        if (!filter.setNoiseFloor(floorAt(pushed), error) || !filter.push(block.data(), long(got), error)
            || !filter.pull(reduced, error) || !writeReduced(frames))
            return false;
        pushed += got;
        // The second pass fills the rest: halfway through it the share is 0.1 + 0.9 * 0.5 = 0.55.
        progress(firstPassShare + (1.0 - firstPassShare) * double(pushed) / totalFrames);
    }
    if (!filter.finish(error) || !filter.pull(reduced, error) || !writeReduced(frames))
        return false;
    // A filter that returns too little fails the run, so a shortened recording never reaches the
    // output path.
    if (written != frames) {
        error = "the noise filter returned " + std::to_string(written) + " of " + std::to_string(frames) + " samples";
        return false;
    }
    // Sync and close come before the rename: closing completes the header, and its failure must
    // still keep the file from taking the output's name.
    sf_write_sync(output.get());
    if (!output.close()) {
        error = "cannot write " + m_options.output;
        return false;
    }
    if (!temporary.commit()) {
        error = "cannot rename the result to " + m_options.output + ": " + std::strerror(errno);
        return false;
    }
    progress(1.0);
    return true;
}
