// The fuzz targets without libFuzzer (normal builds): runs the target once
// on every file named, and on every file in every folder named, so the
// normal test suite holds the seeds and the kept findings to the targets'
// rules and the targets keep building with the code they test.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    QFileInfoList inputs;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo named(QString::fromLocal8Bit(argv[i]));
        if (named.isDir())
            inputs += QDir(named.filePath()).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        else
            inputs += named;
    }
    int ran = 0;
    for (const QFileInfo &input : inputs) {
        QFile file(input.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Cannot read %s\n", qPrintable(input.filePath()));
            return 1;
        }
        const QByteArray content = file.readAll();
        // A buffer of exactly the input's size, as libFuzzer hands it over.
        const std::vector<uint8_t> data(content.begin(), content.end());
        LLVMFuzzerTestOneInput(data.data(), data.size());
        ++ran;
    }
    std::printf("%d inputs passed\n", ran);
    return ran > 0 ? 0 : 1;
}
