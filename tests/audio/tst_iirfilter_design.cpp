/*
 * Checks the filter design and the filter chains against fixed numbers and against themselves.
 * Chains come from a class name and a sample rate, and single filters are built directly from
 * their parameters. Buffers are filtered in place, interleaved, with their length given in samples
 * and not in frames. Much of the checking concerns the state a filter keeps between calls: it must
 * carry over a split buffer, survive an empty one, stay separate for each channel and vanish on a
 * reset. Unknown names must end in an exception with an exact message.
 */
#include "audio/filterclass.h"
#include "audio/iirfilter.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

class TestIirFilterDesign : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coefficientsAt48k_data();
    void coefficientsAt48k();
    void twoHalvesEqualWhole();
    void emptyBufferAllocatesAndKeepsState();
    void resetStartsFromSilence();
    void refusedNames_data();
    void refusedNames();
};

void TestIirFilterDesign::coefficientsAt48k_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("section");
    // A row may leave out the sixth value; a0 is then not compared, as in the K-weighting high
    // pass row.
    QTest::addColumn<QList<double>>("expected"); // b0 b1 b2 a1 a2 [a0]

    QTest::newRow("K-weighting shelf") << "K-weighting" << 0
                                       << QList<double>{1.53518, -2.69180, 1.19843, -1.69070, 0.73250, 2.31454};
    QTest::newRow("K-weighting high pass") << "K-weighting" << 1
                                           << QList<double>{0.99504, -1.99009, 0.99504, -1.99008, 0.99010};
    QTest::newRow("DeMan shelf") << "DeMan" << 0
                                 << QList<double>{1.53512, -2.69170, 1.19839, -1.69066, 0.73248, 1.0};
    QTest::newRow("DeMan high pass") << "DeMan" << 1
                                     << QList<double>{1.0, -2.0, 1.0, -1.99005, 0.99007, 1.0};
}

void TestIirFilterDesign::coefficientsAt48k()
{
    QFETCH(QString, className);
    QFETCH(int, section);
    QFETCH(QList<double>, expected);

    const std::vector<IIRFilter> chain = FilterClass::build(className.toStdString(), 48000.0);
    QCOMPARE(chain.size(), std::size_t(2));
    const IIRFilter &f = chain[std::size_t(section)];
    // The order must match that of the expected column, because the two are compared by index.
    const double got[] = {f.b0, f.b1, f.b2, f.a1, f.a2, f.a0};
    for (int i = 0; i < expected.size(); ++i) {
        // The expected values carry five decimals, so the tolerance is one unit of the last.
        if (std::fabs(got[i] - expected[i]) > 1e-5)
            QFAIL(qPrintable(QString("coefficient %1: %2, expected %3").arg(i).arg(got[i], 0, 'g', 10).arg(expected[i])));
    }
    QCOMPARE(f.passbandGain, 1.0);
}

void TestIirFilterDesign::twoHalvesEqualWhole()
{
    // A stereo buffer of noise, split at an odd frame.
    const unsigned frames = 4001;
    // The fixed seed below gives the same noise on each run, so a failure can be repeated.
    std::vector<float> input(frames * 2);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (float &x : input)
        x = dist(rng);

    for (const char *cls : {"K-weighting", "DeMan"}) {
        std::vector<IIRFilter> whole = FilterClass::build(cls, 44100.0);
        std::vector<IIRFilter> halves = FilterClass::build(cls, 44100.0);
        std::vector<float> a = input, b = input;
        FilterClass::apply(whole, a.data(), a.size(), 2);
        // In samples: 1777 frames of two channels are 3554 floats. An odd count here would swap
        // left and right in the second call.
        const std::size_t split = 1777 * 2;
        FilterClass::apply(halves, b.data(), split, 2);
        FilterClass::apply(halves, b.data() + split, b.size() - split, 2);
        // Compared byte by byte: state that was rounded or lost at the split would show in the
        // last bits.
        QVERIFY(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
        QVERIFY(a != input); // the filters did something
        // the channels keep separate state
        std::vector<float> left(frames), leftAlone(frames);
        for (unsigned i = 0; i < frames; ++i)
            leftAlone[i] = input[2 * i];
        // The left channel filtered alone must equal the left of the stereo result, which fails if
        // the right channel leaks into its state.
        std::vector<IIRFilter> mono = FilterClass::build(cls, 44100.0);
        FilterClass::apply(mono, leftAlone.data(), frames, 1);
        for (unsigned i = 0; i < frames; ++i)
            left[i] = a[2 * i];
        QVERIFY(left == leftAlone);
    }
}

void TestIirFilterDesign::emptyBufferAllocatesAndKeepsState()
{
    IIRFilter f(4.0, 1.0 / std::sqrt(2.0), 1500.0, 48000.0, "high_shelf", 1.0);
    QVERIFY(!f.hasState());
    // No samples are read, so the null pointer is never used, but the state for two channels is
    // set up.
    f.process(nullptr, 0, 2);
    QVERIFY(f.hasState());
    QCOMPARE(f.x1, std::vector<double>(2, 0.0));
    QCOMPARE(f.y2, std::vector<double>(2, 0.0));

    std::vector<float> buf = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f};
    f.process(buf.data(), buf.size(), 2);
    const auto x1 = f.x1, x2 = f.x2, y1 = f.y1, y2 = f.y2;
    // The six samples are three frames; the last is (-1.0, 0.0), so the latest input of the left
    // channel is -1.0.
    QCOMPARE(x1[0], -1.0);
    f.process(buf.data(), 0, 2);
    QCOMPARE(f.x1, x1);
    QCOMPARE(f.x2, x2);
    QCOMPARE(f.y1, y1);
    QCOMPARE(f.y2, y2);

    f.freeState();
    QVERIFY(!f.hasState());
}

void TestIirFilterDesign::resetStartsFromSilence()
{
    std::vector<float> input(300);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = float(std::sin(0.05 * double(i)));
    IIRFilter fresh(0.0, 0.5, 38.0, 48000.0, "high_pass");
    IIRFilter used(0.0, 0.5, 38.0, 48000.0, "high_pass");
    std::vector<float> warmup = input;
    // Leaves history in the filter that the reset below has to clear.
    used.process(warmup.data(), warmup.size(), 1);

    std::vector<float> a = input, b = input;
    fresh.process(a.data(), a.size(), 1);
    // The last argument asks for the reset. Without it the first outputs would still carry the end
    // of the warm-up.
    used.process(b.data(), b.size(), 1, true);
    QVERIFY(a == b);
}

void TestIirFilterDesign::refusedNames_data()
{
    QTest::addColumn<bool>("isClass");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    QTest::newRow("peaking type") << false << "peaking" << "Invalid filter type: peaking";
    QTest::newRow("unknown type") << false << "band_pass" << "Invalid filter type: band_pass";
    // The class name itself is known here; what is refused is a filter type inside its chain,
    // hence the other message.
    QTest::newRow("Fenton/Lee 1") << true << "Fenton/Lee 1" << "Invalid filter type: peaking";
    QTest::newRow("Dash et al.") << true << "Dash et al." << "Invalid filter type: peaking";
    QTest::newRow("case matters") << true << "k-weighting" << "Invalid filter class: k-weighting";
    QTest::newRow("empty class") << true << "" << "Invalid filter class: ";
}

void TestIirFilterDesign::refusedNames()
{
    QFETCH(bool, isClass);
    QFETCH(QString, name);
    QFETCH(QString, message);
    try {
        if (isClass)
            FilterClass::build(name.toStdString(), 48000.0);
        else
            IIRFilter(0.0, 0.7, 1000.0, 48000.0, name.toStdString());
        // Reached when nothing was thrown. An exception of another type is not caught here and
        // fails the test too.
        QFAIL("no exception");
    } catch (const std::invalid_argument &e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
}

QTEST_GUILESS_MAIN(TestIirFilterDesign)
#include "tst_iirfilter_design.moc"
