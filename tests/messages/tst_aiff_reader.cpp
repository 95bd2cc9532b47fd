// The AIFF reader: the shipped alert sounds, hand-made good files and broken ones.

#include "aiff_bytes.h"
#include "messages/aiff_reader.h"
#include "text/resource_path.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace AiffBytes;

namespace {

// The samples as numbers, whatever their width.
QList<qint64> Values(const AiffSound& sound)
{
    // Each sample is copied in the machine's own byte order, so the reader must already have
    // turned the big-endian file bytes around. Samples 1 or 2 bytes wide are read at their width,
    // and all others as 4 bytes. A trailing part of a sample is never read.
    QList<qint64> values;
    const char* at = sound.samples.constData();
    for (qsizetype i = 0; i + sound.sampleBytes <= sound.samples.size(); i += sound.sampleBytes) {
        if (sound.sampleBytes == 1) {
            qint8 v = 0;
            std::memcpy(&v, at + i, 1);
            values << v;
        } else if (sound.sampleBytes == 2) {
            qint16 v = 0;
            std::memcpy(&v, at + i, 2);
            values << v;
        } else {
            qint32 v = 0;
            std::memcpy(&v, at + i, 4);
            values << v;
        }
    }
    return values;
}

// Holds when the buffer is exactly frames × channels × bytes per sample long: 3 stereo frames of
// 2-byte samples need 12 bytes.
bool Consistent(const AiffSound& sound)
{
    return sound.samples.size() == sound.frames * sound.channels * sound.sampleBytes;
}

} // namespace

// Feeds whole files to ReadAiff and checks only its result, which is either a sound or no value.
class TestAiffReader : public QObject {
    Q_OBJECT

private slots:
    void readsShippedSounds_data();
    void readsShippedSounds();
    void readsGoodFiles_data();
    void readsGoodFiles();
    void rejectsBadFiles_data();
    void rejectsBadFiles();
    void rejectsEveryTruncation();
    void survivesDamagedBytes();
};

// One row per sound file, named after it, so a failure names the sound.
void TestAiffReader::readsShippedSounds_data()
{
    QTest::addColumn<QString>("name");
    const char* const names[] = {"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping",
        "Pop", "Purr", "Sosumi", "Submarine", "Tink"};
    for (const char* name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestAiffReader::readsShippedSounds()
{
    QFETCH(QString, name);
    QFile file(ResourceFile(name + QLatin1String(".aiff")));
#ifndef SUNDRA_RESOURCES_BUILT
    if (!file.exists())
        QSKIP("the sounds are not built in this tree");
#endif
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const std::optional<AiffSound> sound = ReadAiff(file.readAll());
    QVERIFY(sound);
    QVERIFY(sound->channels == 1 || sound->channels == 2);
    // Any rate outside 8000 to 192000 frames per second points to a misread header rather than a
    // real sound.
    QVERIFY(sound->sampleRate >= 8000 && sound->sampleRate <= 192000);
    QVERIFY(sound->frames > 0);
    // Fewer frames than ten seconds' worth at the sound's own rate.
    QVERIFY2(sound->frames < qint64(sound->sampleRate) * 10, "an alert sound lasts seconds");
    QVERIFY(Consistent(*sound));
    const QList<qint64> values = Values(*sound);
    // A reader that misplaced the data could return a buffer of zeros that still has the right
    // size.
    QVERIFY2(std::any_of(values.cbegin(), values.cend(), [](qint64 v) { return v != 0; }), "only silence");
}

// sampleBytes is the storage width: 8 bits take 1 byte, 12 and 16 take 2, and 24 and 32 take 4.
// values holds every sample in file order, with the channels interleaved.
void TestAiffReader::readsGoodFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("sampleBytes");
    QTest::addColumn<QList<qint64>>("values");

    const QList<qint64> mono16 {0, 1000, -1000, 32767};
    const QByteArray comm = Comm(1, 4, 16, 22050);
    const QByteArray ssnd = Ssnd(Samples16({0, 1000, -1000, 32767}));

    QTest::newRow("16-bit mono") << Mono16() << 22050 << 1 << 16 << 2 << mono16;
    // 8-bit samples are signed: the bytes 01 ff 80 7f give 1, -1, -128 and 127.
    QTest::newRow("8-bit stereo") << Form(
        "AIFF", Comm(2, 2, 8, 8000) + Ssnd(QByteArray("\x01\xff\x80\x7f", 4)))
                                  << 8000 << 2 << 8 << 1 << QList<qint64> {1, -1, -128, 127};
    // 24-bit samples sit at the top of 4 bytes: 12 34 56 becomes 0x12345600, and ff ff ff becomes
    // 0xffffff00, that is -256.
    QTest::newRow("24-bit") << Form(
        "AIFF", Comm(1, 2, 24, 48000) + Ssnd(QByteArray("\x12\x34\x56\xff\xff\xff", 6)))
                            << 48000 << 1 << 24 << 4 << QList<qint64> {0x12345600, -256};
    QTest::newRow("32-bit") << Form("AIFF", Comm(1, 2, 32, 96000) + Ssnd(Be32(0x80000000u) + Be32(7)))
                            << 96000 << 1 << 32 << 4 << QList<qint64> {INT32_MIN, 7};
    // A 12-bit sample is kept as its stored 16-bit value, with no shift.
    QTest::newRow("12-bit in 16") << Form("AIFF", Comm(1, 1, 12, 44100) + Ssnd(Samples16({0x7ff0}))) << 44100
                                  << 1 << 12 << 2 << QList<qint64> {0x7ff0};
    // An AIFF-C file with a version chunk and compression "NONE" reads like a plain AIFF.
    QTest::newRow("AIFF-C without compression")
        << Form("AIFC", Chunk("FVER", Be32(0xA2805140u)) + CommAifc(1, 4, 16, 22050, "NONE") + ssnd) << 22050
        << 1 << 16 << 2 << mono16;
    QTest::newRow("AIFF-C twos") << Form("AIFC", CommAifc(1, 4, 16, 22050, "twos") + ssnd) << 22050 << 1 << 16
                                 << 2 << mono16;
    // Chunk order is free: the samples may come before COMM.
    QTest::newRow("sound chunk first") << Form("AIFF", ssnd + comm) << 22050 << 1 << 16 << 2 << mono16;
    // "abc" is three bytes, so Chunk adds a pad byte; the reader must skip four to find SSND.
    QTest::newRow("odd chunk with pad byte")
        << Form("AIFF", comm + Chunk("NAME", "abc") + ssnd) << 22050 << 1 << 16 << 2 << mono16;
    // An offset of 6 puts six filler bytes before the samples, and the reader must skip them.
    QTest::newRow("sound data offset") << Form("AIFF", comm + Ssnd(Samples16({0, 1000, -1000, 32767}), 6))
                                       << 22050 << 1 << 16 << 2 << mono16;
    // Six samples are present but COMM declares four frames, so only the first four are returned.
    QTest::newRow("more data than frames")
        << Form("AIFF", comm + Ssnd(Samples16({0, 1000, -1000, 32767, 5, 6}))) << 22050 << 1 << 16 << 2
        << mono16;
    // Bytes after the length the FORM declares are ignored.
    QTest::newRow("bytes after the file") << Mono16() + QByteArray("junk") << 22050 << 1 << 16 << 2 << mono16;
    // Dropping the last byte removes the pad of the odd ANNO chunk, and the FORM size is then
    // computed from what is left; a file ending there is still accepted.
    QByteArray unpadded = comm + ssnd + Chunk("ANNO", "x");
    unpadded.chop(1);
    QTest::newRow("last odd chunk without pad") << Form("AIFF", unpadded) << 22050 << 1 << 16 << 2 << mono16;
    // With zero frames no SSND chunk is needed; the "no sound chunk" row below fails with four
    // frames.
    QTest::newRow("no frames, no sound chunk")
        << Form("AIFF", Comm(1, 0, 16, 44100)) << 44100 << 1 << 16 << 2 << QList<qint64> {};
    QTest::newRow("rate 11025") << Form("AIFF", Comm(1, 4, 16, 11025) + ssnd) << 11025 << 1 << 16 << 2
                                << mono16;
}

void TestAiffReader::readsGoodFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(int, sampleBytes);
    QFETCH(QList<qint64>, values);
    const std::optional<AiffSound> sound = ReadAiff(bytes);
    QVERIFY(sound);
    QCOMPARE(sound->sampleRate, rate);
    QCOMPARE(sound->channels, channels);
    QCOMPARE(sound->bitsPerSample, bits);
    QCOMPARE(sound->sampleBytes, sampleBytes);
    // Every frame contributes one value per channel.
    QCOMPARE(sound->frames * channels, values.size());
    QVERIFY(Consistent(*sound));
    QCOMPARE(Values(*sound), values);
}

// Each row is a file the reader must refuse.
void TestAiffReader::rejectsBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray comm = Comm(1, 4, 16, 22050);
    const QByteArray samples = Samples16({0, 1000, -1000, 32767});
    const QByteArray ssnd = Ssnd(samples);
    const QByteArray chunks = comm + ssnd;
    // This lets a row put any ten bytes where the sample rate goes.
    const auto commWithRate = [](const QByteArray& rate) { return Chunk("COMM", CommBody(1, 4, 16, rate)); };

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("FORM only") << QByteArray("FORM");
    QTest::newRow("header only") << Form("AIFF", QByteArray());
    QTest::newRow("a WAVE file") << QByteArray("RIFF", 4) + Be32(4) + QByteArray("WAVE", 4);
    QTest::newRow("other form type") << Form("8SVX", chunks);
    QTest::newRow("AIFF-C ima4") << Form("AIFC", CommAifc(1, 4, 16, 22050, "ima4") + ssnd);
    QTest::newRow("AIFF-C sowt") << Form("AIFC", CommAifc(1, 4, 16, 22050, "sowt") + ssnd);
    QTest::newRow("AIFF-C ulaw") << Form("AIFC", CommAifc(1, 4, 16, 22050, "ulaw") + ssnd);
    // An AIFC form whose COMM lacks the compression type that the AIFF-C form needs.
    QTest::newRow("AIFF-C without type") << Form("AIFC", chunks);
    // Two bytes short of what the FORM declares, so the last sample is gone.
    QTest::newRow("file cut short") << Mono16().chopped(2);
    // COMM declares five frames, but SSND holds four samples.
    QTest::newRow("sound chunk short of its frames") << Form("AIFF", Comm(1, 5, 16, 22050) + ssnd);
    QTest::newRow("sound chunk past the end")
        << Form("AIFF", comm + Chunk("SSND", Be32(0) + Be32(0) + samples, 1000));
    // The body is only 4 bytes, less than the 8 that the offset and block size take.
    QTest::newRow("sound chunk without its header") << Form("AIFF", comm + Chunk("SSND", Be32(0)));
    QTest::newRow("sound offset past the chunk")
        << Form("AIFF", comm + Chunk("SSND", Be32(100) + Be32(0) + samples));
    // An offset near the top of the 32-bit range must be refused just like one slightly past the
    // chunk.
    QTest::newRow("sound offset huge")
        << Form("AIFF", comm + Chunk("SSND", Be32(0xFFFFFFF0u) + Be32(0) + samples));
    // Ten bytes are 2 for channels, 4 for frames, 2 for bits and just 2 of the rate's 10.
    QTest::newRow("COMM too short") << Form(
        "AIFF", Chunk("COMM", CommBody(1, 4, 16, Extended(22050)).left(10)) + ssnd);
    QTest::newRow("COMM size past the end")
        << Form("AIFF", Chunk("COMM", CommBody(1, 4, 16, Extended(22050)), 0xFFFFFFFFu) + ssnd);
    // The declared size ends 3 bytes before the last chunk does.
    QTest::newRow("FORM size cuts a chunk") << Form("AIFF", chunks, chunks.size() + 4 - 3);
    // 2 is smaller than the 4 bytes of the form type that the size must cover.
    QTest::newRow("FORM size below its header") << Form("AIFF", chunks, 2);
    QTest::newRow("FORM size past the end") << Form("AIFF", chunks, 0xFFFFFFF0u);
    // The FORM size covers two extra bytes, too few for an 8-byte chunk header; inside the form
    // this is refused, unlike bytes after it.
    QTest::newRow("bytes short of a chunk header") << Form("AIFF", chunks + QByteArray("xx"));
    QTest::newRow("no COMM") << Form("AIFF", ssnd);
    QTest::newRow("no sound chunk") << Form("AIFF", comm);
    QTest::newRow("two COMM") << Form("AIFF", comm + comm + ssnd);
    QTest::newRow("two sound chunks") << Form("AIFF", comm + ssnd + ssnd);
    QTest::newRow("no channels") << Form("AIFF", Comm(0, 4, 16, 22050) + ssnd);
    // -1 is stored as the 16-bit value 0xffff.
    QTest::newRow("negative channels") << Form("AIFF", Comm(-1, 4, 16, 22050) + ssnd);
    // 33 sample bytes make one full frame, so only the channel count is wrong.
    QTest::newRow("33 channels") << Form("AIFF", Comm(33, 1, 8, 22050) + Ssnd(QByteArray(33, '\1')));
    QTest::newRow("no bits") << Form("AIFF", Comm(1, 4, 0, 22050) + ssnd);
    QTest::newRow("33 bits") << Form("AIFF", Comm(1, 1, 33, 22050) + Ssnd(QByteArray(8, '\1')));
    QTest::newRow("rate zero") << Form("AIFF", commWithRate(Extended(0)) + ssnd);
    QByteArray negative = Extended(22050);
    // Setting the top bit of the first byte flips the sign, making the rate -22050.
    negative[0] = char(negative[0] | 0x80);
    QTest::newRow("negative rate") << Form("AIFF", commWithRate(negative) + ssnd);
    // Extended only makes exponents for whole rates below 2^32, so this row and the huge-exponent
    // row spell their ten bytes out.
    QTest::newRow("infinite rate") << Form(
        "AIFF", commWithRate(QByteArray("\x7f\xff\x80\0\0\0\0\0\0\0", 10)) + ssnd);
    // A finite, whole rate that is still refused for being too high.
    QTest::newRow("rate too high") << Form("AIFF", commWithRate(Extended(1000000)) + ssnd);
    QTest::newRow("huge exponent") << Form(
        "AIFF", commWithRate(QByteArray("\x7f\xfe\x80\0\0\0\0\0\0\0", 10)) + ssnd);
}

void TestAiffReader::rejectsBadFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!ReadAiff(bytes));
}

// The FORM size declares the full length, so every shorter prefix, down to zero bytes, must be
// refused.
void TestAiffReader::rejectsEveryTruncation()
{
    // The NAME chunk comes first, so some cuts also fall inside a chunk the reader does not use.
    const QByteArray whole
        = Form("AIFF", Chunk("NAME", "abc") + Comm(2, 2, 24, 44100) + Ssnd(QByteArray(12, '\x11')));
    // The whole file must read first; otherwise the refusals below would show nothing.
    QVERIFY(ReadAiff(whole));
    for (qsizetype n = 0; n < whole.size(); ++n) {
        // A separate allocation of exactly n bytes, so the sanitizer sees any read past it.
        const QByteArray cut(whole.constData(), n);
        QVERIFY2(!ReadAiff(cut), qPrintable(QString::number(n)));
    }
}

void TestAiffReader::survivesDamagedBytes()
{
    // Every byte replaced by values that break sizes and counts; whatever is accepted
    // must still be whole.
    const QByteArray whole
        = Form("AIFF", Comm(2, 3, 16, 44100) + Chunk("NAME", "abc") + Ssnd(QByteArray(12, '\x22'), 2));
    // Values at both ends of the signed and unsigned byte ranges, where sizes, counts and signs go
    // wrong.
    const char replacements[] = {'\x00', '\x01', '\x7f', '\x80', '\xfe', '\xff'};
    int accepted = 0;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        for (char r : replacements) {
            // A fresh copy for each change, so earlier damage never builds up.
            QByteArray damaged(whole.constData(), whole.size());
            damaged[i] = r;
            if (const std::optional<AiffSound> sound = ReadAiff(damaged)) {
                ++accepted;
                QVERIFY(Consistent(*sound));
                // Any accepted file must still have at least one channel and a positive rate.
                QVERIFY(sound->channels >= 1 && sound->sampleRate >= 1);
            }
        }
    }
    QVERIFY(accepted > 0); // sample bytes, for one, may be anything
}

// Only a QCoreApplication is made; the reader needs no widgets.
QTEST_GUILESS_MAIN(TestAiffReader)
#include "tst_aiff_reader.moc"
