// The resources folder that the build fills: the fourteen alert sounds, the pictures
// and the user guide, checked as the program will use them.

#include "engine/pieces/engine_texts.h"
#include "text/resource_path.h"
#include "text/run_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <cstdlib>

namespace {

// The fourteen sound names, in the same order as the pop-up rows checked in tst_prefs_window. Each
// file is the name plus ".aiff".
const QStringList kSoundNames = {
    QStringLiteral("Basso"),
    QStringLiteral("Blow"),
    QStringLiteral("Bottle"),
    QStringLiteral("Frog"),
    QStringLiteral("Funk"),
    QStringLiteral("Glass"),
    QStringLiteral("Hero"),
    QStringLiteral("Morse"),
    QStringLiteral("Ping"),
    QStringLiteral("Pop"),
    QStringLiteral("Purr"),
    QStringLiteral("Sosumi"),
    QStringLiteral("Submarine"),
    QStringLiteral("Tink"),
};

// A file that cannot be opened gives an empty array, which ParseAiff reports as not FORM/AIFF.
QByteArray ReadResource(const QString& name)
{
    QFile file(ResourceFile(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads count bytes starting at `at`, most significant first; for example, bytes 01 02 give 258.
// Callers keep count at 4 or less and at + count within bytes.
quint32 BigEndian(const QByteArray& bytes, qsizetype at, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
    return value;
}

// What a mono 16-bit AIFF file says of itself; `error` names the first thing wrong.
struct Aiff {
    // Empty when every check passed; the other fields hold whatever was parsed up to the first
    // error.
    QString error;
    int channels = 0;
    quint32 frames = 0;
    int bits = 0;
    double rate = 0;
    QByteArray samples; // the SSND sample bytes
};

// Checks the 12-byte FORM header, then walks the chunks after it, reading COMM for the format and
// SSND for the samples. Finally it cross-checks SSND's size against COMM's frame count.
Aiff ParseAiff(const QByteArray& data)
{
    Aiff aiff;
    if (data.size() < 12 || !data.startsWith("FORM") || data.mid(8, 4) != "AIFF") {
        aiff.error = QStringLiteral("not a FORM/AIFF file");
        return aiff;
    }
    // The FORM size counts everything after the FORM id and the size field itself, which is 8
    // bytes less than the file.
    if (BigEndian(data, 4, 4) != static_cast<quint32>(data.size() - 8)) {
        aiff.error = QStringLiteral("FORM size is not the file size less 8");
        return aiff;
    }
    bool comm = false, ssnd = false;
    quint32 ssndSize = 0;
    // The loop runs while a full 8-byte chunk header (id and size) still fits in the data.
    for (qsizetype at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(at, 4);
        const quint32 size = BigEndian(data, at + 4, 4);
        const qsizetype body = at + 8;
        // A chunk whose stated body would run past the data is an error, so later reads never
        // leave the array.
        if (body + qsizetype(size) > data.size()) {
            aiff.error = QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id.toHex()));
            return aiff;
        }
        // COMM is read only when it holds the 18 bytes used: channels (2), frames (4), bits (2)
        // and the 10-byte rate.
        if (id == "COMM" && size >= 18) {
            comm = true;
            aiff.channels = static_cast<int>(BigEndian(data, body, 2));
            aiff.frames = BigEndian(data, body + 2, 4);
            aiff.bits = static_cast<int>(BigEndian(data, body + 6, 2));
            // 80-bit extended: sign and exponent (bias 16383), then a 64-bit mantissa.
            const int exponent = static_cast<int>(BigEndian(data, body + 8, 2) & 0x7FFF);
            const double mantissa = std::ldexp(static_cast<double>(BigEndian(data, body + 10, 4)), 32)
                + static_cast<double>(BigEndian(data, body + 14, 4));
            // The value is the mantissa times 2 to the power of (exponent - 16383 - 63), since the
            // mantissa's top bit is the integer part. For example, 44100 is stored with exponent
            // 16383+15 and mantissa 44100·2^48, and 44100·2^48·2^(15-63) gives 44100.
            aiff.rate = std::ldexp(mantissa, exponent - 16383 - 63);
        } else if (id == "SSND" && size >= 8) {
            ssnd = true;
            ssndSize = size;
            // The SSND body starts with an offset field and a block-size field (8 bytes). Then
            // come offset bytes to skip, then the samples.
            const quint32 offset = BigEndian(data, body, 4);
            // Because size is at least 8, size - 8 cannot wrap, so this test catches an offset
            // beyond the sample area.
            if (offset > size - 8) {
                aiff.error = QStringLiteral("SSND offset past its samples");
                return aiff;
            }
            aiff.samples = data.mid(body + 8 + offset, size - 8 - offset);
        }
        // Chunk bodies are padded to an even length; for example, a chunk of size 7 is followed by
        // one pad byte.
        at = body + size + (size & 1);
    }
    if (!comm || !ssnd)
        aiff.error = QStringLiteral("COMM or SSND chunk missing");
    else if (ssndSize != 8 + aiff.frames * static_cast<quint32>(aiff.channels * aiff.bits / 8))
        aiff.error = QStringLiteral("SSND size does not match the frame count");
    return aiff;
}

// The frame's sample as a signed 16-bit value. Two bytes per frame holds only for the mono 16-bit
// files checked here.
qint16 Sample(const QByteArray& samples, qsizetype frame)
{
    return static_cast<qint16>(BigEndian(samples, frame * 2, 2));
}

} // namespace

class TestGeneratedFiles : public QObject {
    Q_OBJECT

private slots:
    // One row for each of the fourteen sounds, then the four pictures and the guide.
    void filesExist_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& sound : kSoundNames)
            QTest::newRow(qPrintable(sound)) << sound + QStringLiteral(".aiff");
        for (const char* name : {"10.png", "71.png", "App48.png", "sundra.png", "help.pdf"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void filesExist()
    {
        QFETCH(QString, name);
        // The full path is printed on failure, so a wrong resource folder is easy to see.
        QVERIFY2(QFile::exists(ResourceFile(name)), qPrintable(ResourceFile(name)));
        QVERIFY(QFileInfo(ResourceFile(name)).size() > 0);
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::newRow("error icon") << QStringLiteral("10.png") << 48;
        QTest::newRow("tick") << QStringLiteral("71.png") << 48;
        QTest::newRow("application icon") << QStringLiteral("App48.png") << 48;
        QTest::newRow("desktop icon") << QStringLiteral("sundra.png") << 256;
    }

    // Square pictures with an alpha channel: a transparent corner around an opaque middle.
    void pictures()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        const QImage image(ResourceFile(name));
        // isNull covers a missing file and one Qt cannot decode alike.
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(size / 2, size / 2).alpha(), 255);
    }

    void sounds_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& sound : kSoundNames)
            QTest::newRow(qPrintable(sound)) << sound;
    }

    // Mono, 16-bit, 44100 Hz, between 0.1 and 1 second, starting and ending in silence.
    void sounds()
    {
        QFETCH(QString, name);
        const Aiff aiff = ParseAiff(ReadResource(name + QStringLiteral(".aiff")));
        QVERIFY2(aiff.error.isEmpty(), qPrintable(aiff.error));
        QCOMPARE(aiff.channels, 1);
        QCOMPARE(aiff.bits, 16);
        // An exact comparison is sound here: the extended-float decoding gives 44100.0 exactly for
        // a stored 44100.
        QCOMPARE(aiff.rate, 44100.0);
        QVERIFY(aiff.frames > 0);
        QCOMPARE(aiff.samples.size(), qsizetype(aiff.frames) * 2);
        // For example, 22050 frames at 44100 Hz last 0.5 seconds.
        const double seconds = aiff.frames / aiff.rate;
        QVERIFY2(seconds >= 0.1 && seconds <= 1.0, qPrintable(QString::number(seconds)));
        // Integer division gives 327, so the first and last samples must lie within ±327.
        const int quiet = 32768 / 100; // one percent of full scale
        QVERIFY(std::abs(Sample(aiff.samples, 0)) <= quiet);
        QVERIFY(std::abs(Sample(aiff.samples, aiff.frames - 1)) <= quiet);
    }

    void soundsDiffer()
    {
        QSet<QByteArray> distinct;
        for (const QString& sound : kSoundNames)
            distinct.insert(ParseAiff(ReadResource(sound + QStringLiteral(".aiff"))).samples);
        QCOMPARE(distinct.size(), kSoundNames.size());
    }

    void guideIsPdf()
    {
        const QByteArray pdf = ReadResource(QStringLiteral("help.pdf"));
        QVERIFY(pdf.startsWith("%PDF-"));
        // Trailing whitespace is trimmed first, so a final newline after %%EOF still passes.
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        // The negative lookahead skips /Pages tree nodes, so only single page objects are counted,
        // and more than one is required.
        static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
        QVERIFY(QString::fromLatin1(pdf).count(page) > 1);
    }

    // Each line of the guide is printed on exactly one page: none is cut by a page end
    // and drawn, clipped, at the foot of one page and again at the head of the next.
    void guideDrawsEachLineOnce()
    {
        // The text extraction tool is found on PATH, and the test fails with a message when it is
        // missing.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QVERIFY2(!tool.isEmpty(), "pdftotext (Debian package poppler-utils) is not installed");
        const QString pdf = ResourceFile(QStringLiteral("help.pdf"));
        // Extracts one page's text (first and last page both set to `page`, with "-" for standard
        // output). It keeps the trimmed, non-empty lines that are not footer text.
        const auto pageLines = [&](int page) {
            QProcess run;
            run.start(tool,
                {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                    pdf, QStringLiteral("-")});
            // waitForFinished allows the tool up to 30 seconds per page.
            run.waitForFinished(30000);
            QStringList lines;
            for (const QString& line :
                QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'))) {
                const QString text = line.trimmed();
                // The footer is printed on every page by design.
                if (!text.isEmpty() && !text.contains(QLatin1String("User guide"))
                    && !text.startsWith(QLatin1String("Page ")))
                    lines << text;
            }
            return lines;
        };
        QStringList previous = pageLines(1);
        QVERIFY(!previous.isEmpty());
        // The loop ends at the first page that gives no lines, which is the page past the last.
        for (int page = 2;; ++page) {
            const QStringList lines = pageLines(page);
            if (lines.isEmpty())
                break;
            // A cut paragraph shows as its line near the foot of one page and at the head
            // of the next.
            QVERIFY2(!previous.mid(std::max<qsizetype>(0, previous.size() - 4)).contains(lines.first()),
                qPrintable(QStringLiteral("page %1 starts with a line printed at the foot of page %2: %3")
                               .arg(page)
                               .arg(page - 1)
                               .arg(lines.first())));
            previous = lines;
        }
    }

    void guideCoversMessages_data()
    {
        QTest::addColumn<QString>("message");
        // Texts built by the program's own message functions, with "name" and "checksum file"
        // filling their slots, plus the fixed messages given as literals.
        const QStringList messages = {
            RunTexts::SplitFileMissing(),
            RunTexts::SplitFolderMissing(),
            RunTexts::InvalidPieceSize(),
            RunTexts::SizeTooLarge(),
            RunTexts::TooManyPieces(),
            RunTexts::SplitFailed(),
            EngineTexts::DeleteExistingPieces(),
            EngineTexts::DeletePiecesFailed(),
            EngineTexts::ChangedPiecesKept({QStringLiteral("name")}),
            EngineTexts::UnevenPiece(QStringLiteral("name"), false),
            EngineTexts::PieceDamaged(QStringLiteral("name")),
            EngineTexts::PieceNotListed(QStringLiteral("name"), QStringLiteral("checksum file")),
            EngineTexts::CrcSizeDiffers(QStringLiteral("checksum file")),
            EngineTexts::CrcDiffers(QStringLiteral("checksum file")),
            EngineTexts::ChecksumFileUnreadable(QStringLiteral("checksum file")),
            EngineTexts::AllPiecesMatch(),
            RunTexts::JoinFileMissing(),
            RunTexts::JoinFolderMissing(),
            RunTexts::JoinFileNot001(),
            RunTexts::OverwriteTarget(),
            RunTexts::JoinFailed(),
            RunTexts::PieceMissing(QStringLiteral("name")),
            RunTexts::SplitDialog(),
            RunTexts::JoinDialog(),
            RunTexts::SplitSpoken(),
            RunTexts::JoinSpoken(),
            QStringLiteral("The file does not exist."),
            QStringLiteral("Unable to display file in the file manager."),
            QStringLiteral("No folder name was specified."),
            QStringLiteral("The folder does not exist."),
            QStringLiteral("User manual was not found, it is missing."),
            QStringLiteral("Unable to open the user manual."),
        };
        for (const QString& message : messages)
            QTest::newRow(qPrintable(message)) << message;
    }

    // Every message the program shows is quoted word for word in the user guide.
    void guideCoversMessages()
    {
        QFETCH(QString, message);
        // The guide's Markdown source, whose path is given as a compile-time macro.
        QFile source(QStringLiteral(SUNDRA_GUIDE_SOURCE));
        QVERIFY2(source.open(QIODevice::ReadOnly), qPrintable(source.errorString()));
        QString text = QString::fromUtf8(source.readAll());
        text.remove(QLatin1Char('*')); // emphasis marks of the Markdown
        // With emphasis removed, a message quoted as bold or italic in the guide still matches as
        // plain text.
        QVERIFY2(text.contains(message), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestGeneratedFiles)
#include "tst_generated_files.moc"
