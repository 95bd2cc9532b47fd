// The size and path text helpers: byte counts in Bytes, KB, MB and GB, the folder
// part of a path, file names as bytes, and the leading number of a typed text.

#include "text/native_path.h"
#include "text/number_text.h"
#include "text/path_parts.h"
#include "text/size_text.h"
#include "text/transfer_rate.h"

#include <QLocale>
#include <QTest>

#include <limits>
#include <map>

namespace {
// 5 * kTiB + 1 is 5,497,558,138,881, far past 32 bits. This checks that each unit divides in 64
// bits and that the extra byte rounds away in KB, MB and GB.
constexpr qint64 kTiB = qint64(1) << 40;
}

class TestTextHelpers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeLine_data();
    void sizeLine();
    void decimals_data();
    void decimals();
    void followsTheLocale();
    void folderName_data();
    void folderName();
    void namesAsBytes_data();
    void namesAsBytes();
    void relativeNames();
    void leadingNumber_data();
    void leadingNumber();
    void steadySpeed_data();
    void steadySpeed();
    void oneEstimateAcrossPasses_data();
    void oneEstimateAcrossPasses();
};

void TestTextHelpers::initTestCase()
{
    // The expected texts use a comma for grouping and a point for decimals.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The four texts of the split pane's size line: whole numbers with their units.
void TestTextHelpers::sizeLine_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("inBytes");
    QTest::addColumn<QString>("inKB");
    QTest::addColumn<QString>("inMB");
    QTest::addColumn<QString>("inGB");

    // 5,000,000 / 1024 = 4,882.8, which gives 4,883 KB; / 1,048,576 = 4.77, which gives 5 MB; /
    // 2^30 = 0.005, which gives 0 GB. Each unit rounds to the nearest whole number, not down.
    QTest::newRow("5,000,000") << qint64(5000000) << QStringLiteral("5,000,000 Bytes")
                               << QStringLiteral("4,883 KB") << QStringLiteral("5 MB")
                               << QStringLiteral("0 GB");
    // 1,234,567,890 / 1024 = 1,205,632.7, which gives 1,205,633 KB. Divided by 1,048,576 it is
    // 1,177.4, and divided by 2^30 it is 1.15.
    QTest::newRow("1,234,567,890") << qint64(1234567890) << QStringLiteral("1,234,567,890 Bytes")
                                   << QStringLiteral("1,205,633 KB") << QStringLiteral("1,177 MB")
                                   << QStringLiteral("1 GB");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 Bytes") << QStringLiteral("0 KB")
                          << QStringLiteral("0 MB") << QStringLiteral("0 GB");
    // 1536 / 1024 is exactly 1.5, and a half rounds up to 2 KB.
    QTest::newRow("1536 rounds up") << qint64(1536) << QStringLiteral("1,536 Bytes") << QStringLiteral("2 KB")
                                    << QStringLiteral("0 MB") << QStringLiteral("0 GB");
    QTest::newRow("past 32 bits") << 5 * kTiB + 1 << QStringLiteral("5,497,558,138,881 Bytes")
                                  << QStringLiteral("5,368,709,120 KB") << QStringLiteral("5,242,880 MB")
                                  << QStringLiteral("5,120 GB");
}

void TestTextHelpers::sizeLine()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, inBytes);
    QFETCH(QString, inKB);
    QFETCH(QString, inMB);
    QFETCH(QString, inGB);

    // ToBytes takes no decimals setting, since a byte count is always whole.
    QCOMPARE(ToBytes(bytes, SizeUnitText::Append), inBytes);
    QCOMPARE(ToKB(bytes, SizeDecimals::Whole, SizeUnitText::Append), inKB);
    QCOMPARE(ToMB(bytes, SizeDecimals::Whole, SizeUnitText::Append), inMB);
    QCOMPARE(ToGB(bytes, SizeDecimals::Whole, SizeUnitText::Append), inGB);
}

void TestTextHelpers::decimals_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("decimals");
    QTest::addColumn<bool>("withUnit");
    QTest::addColumn<QString>("expected");

    // 1536 bytes is 1.50 KB, and the trailing zero is dropped. The next row (2048 bytes) shows
    // that a whole value loses its point as well.
    QTest::newRow("1.5 KB") << QStringLiteral("KB") << qint64(1536) << true << true
                            << QStringLiteral("1.5 KB");
    QTest::newRow("2 KB, no trailing point")
        << QStringLiteral("KB") << qint64(2048) << true << true << QStringLiteral("2 KB");
    QTest::newRow("whole 1536 rounds")
        << QStringLiteral("KB") << qint64(1536) << false << true << QStringLiteral("2 KB");
    QTest::newRow("no unit") << QStringLiteral("KB") << qint64(1536) << false << false << QStringLiteral("2");
    // 2310 / 1024 = 2.2559, which rounds to 2.26. The row below gives 5,000,000 / 1024 =
    // 4,882.8125, which becomes 4,882.81 with grouping kept.
    QTest::newRow("two decimals, rounded")
        << QStringLiteral("KB") << qint64(2310) << true << true << QStringLiteral("2.26 KB");
    QTest::newRow("grouped with decimals")
        << QStringLiteral("KB") << qint64(5000000) << true << true << QStringLiteral("4,882.81 KB");
    QTest::newRow("4.77 MB") << QStringLiteral("MB") << qint64(5000000) << true << true
                             << QStringLiteral("4.77 MB");
    // 500,000 / 1,048,576 = 0.4768, which gives 0.48 with its leading zero. In the next row,
    // 5,000,000 bytes in GB is 0.0047, which rounds to 0 and shows no point.
    QTest::newRow("below one keeps its 0")
        << QStringLiteral("MB") << qint64(500000) << true << false << QStringLiteral("0.48");
    QTest::newRow("rounds to zero") << QStringLiteral("GB") << qint64(5000000) << true << true
                                    << QStringLiteral("0 GB");
    QTest::newRow("3 MB exactly") << QStringLiteral("MB") << qint64(3 * 1048576) << true << true
                                  << QStringLiteral("3 MB");
}

void TestTextHelpers::decimals()
{
    QFETCH(QString, unit);
    QFETCH(qint64, bytes);
    QFETCH(bool, decimals);
    QFETCH(bool, withUnit);
    QFETCH(QString, expected);

    QString actual;
    // Any unit other than KB or MB goes to ToGB.
    if (unit == QLatin1String("KB"))
        actual = ToKB(bytes, decimals ? SizeDecimals::UpToTwo : SizeDecimals::Whole,
            withUnit ? SizeUnitText::Append : SizeUnitText::Omit);
    else if (unit == QLatin1String("MB"))
        actual = ToMB(bytes, decimals ? SizeDecimals::UpToTwo : SizeDecimals::Whole,
            withUnit ? SizeUnitText::Append : SizeUnitText::Omit);
    else
        actual = ToGB(bytes, decimals ? SizeDecimals::UpToTwo : SizeDecimals::Whole,
            withUnit ? SizeUnitText::Append : SizeUnitText::Omit);
    QCOMPARE(actual, expected);
}

// Grouping and decimal characters are the user's, not fixed to "," and ".".
void TestTextHelpers::followsTheLocale()
{
    // A default-constructed QLocale is a copy of the current default. The default is restored
    // before any QCOMPARE, because a failing comparison returns at once and would leave German set
    // for every later test.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString bytes = ToBytes(5000000, SizeUnitText::Append);
    const QString kb = ToKB(1536, SizeDecimals::UpToTwo, SizeUnitText::Append);
    // 5,000,000 / 1024 rounds to 4,883, grouped here with a point.
    const QString whole = ToKB(5000000, SizeDecimals::Whole, SizeUnitText::Omit);
    QLocale::setDefault(saved);

    QCOMPARE(bytes, QStringLiteral("5.000.000 Bytes"));
    QCOMPARE(kb, QStringLiteral("1,5 KB"));
    QCOMPARE(whole, QStringLiteral("4.883"));
}

void TestTextHelpers::folderName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("dropSeparator");
    QTest::addColumn<QString>("expected");

    const QString file = QStringLiteral("/home/u/movie.mov");
    QTest::newRow("file, drop") << file << true << QStringLiteral("/home/u");
    QTest::newRow("file, keep") << file << false << QStringLiteral("/home/u/");
    // A path that ends in a separator is taken as a folder, so the result is its parent.
    QTest::newRow("folder gives its parent") << QStringLiteral("/home/u/") << true << QStringLiteral("/home");
    QTest::newRow("folder gives its parent, keep")
        << QStringLiteral("/home/u/") << false << QStringLiteral("/home/");
    QTest::newRow("file in root, drop") << QStringLiteral("/movie.mov") << true << QStringLiteral("/");
    QTest::newRow("file in root, keep") << QStringLiteral("/movie.mov") << false << QStringLiteral("/");
    // The root has no parent and stays "/" whether the separator is dropped or kept, as does a
    // file directly in the root.
    QTest::newRow("root, drop") << QStringLiteral("/") << true << QStringLiteral("/");
    QTest::newRow("root, keep") << QStringLiteral("/") << false << QStringLiteral("/");
    // With no separator at all, the text comes back as it is.
    QTest::newRow("no separator, drop") << QStringLiteral("movie.mov") << true << QStringLiteral("movie.mov");
    QTest::newRow("no separator, keep")
        << QStringLiteral("movie.mov") << false << QStringLiteral("movie.mov");
    QTest::newRow("blanks trimmed") << QStringLiteral("  /home/u/movie.mov\t ") << true
                                    << QStringLiteral("/home/u");
    QTest::newRow("empty") << QString() << true << QString();
    // A blank path trims down to nothing and gives an empty result.
    QTest::newRow("blank") << QStringLiteral("   ") << false << QString();
    // Only one trailing separator is removed before the last one is looked for, so "/a/b//" gives
    // "/a/b".
    QTest::newRow("only one trailing separator goes")
        << QStringLiteral("/a/b//") << true << QStringLiteral("/a/b");
    QTest::newRow("relative") << QStringLiteral("a/b") << true << QStringLiteral("a");
    QTest::newRow("non-ASCII names") << QStringLiteral("/home/u/Fil\u00e9s/\u6620\u753b.mov") << true
                                     << QStringLiteral("/home/u/Fil\u00e9s");
}

void TestTextHelpers::folderName()
{
    QFETCH(QString, path);
    QFETCH(bool, dropSeparator);
    QFETCH(QString, expected);

    QCOMPARE(GetFolderName(path, dropSeparator ? FolderSeparator::Drop : FolderSeparator::Keep), expected);
}

// Every byte sequence is a name: it reads as a text that gives the same bytes back,
// valid UTF-8 reads as itself, and a file URL carries it both ways.
void TestTextHelpers::namesAsBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("ASCII") << QByteArray("movie.mov") << true;
    QTest::newRow("UTF-8, two to four bytes")
        << QByteArray("caf\xc3\xa9 \xe6\x98\xa0 \xf0\x9f\x98\x80") << true;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.bin") << false;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                          "b")
                                            << false;
    // 0xC0 can only start an overlong form, so each byte must come back as an escape rather than
    // as '/'.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                  "b")
                                    << false;
    // ED B3 A9 would decode to U+DCE9, which has the same form as an escape. It must be escaped
    // byte by byte, or the round trip would give one byte instead of three.
    QTest::newRow("surrogate in UTF-8, the escape's own form") << QByteArray("\xed\xb3\xa9.bin") << false;
    // The sequence starting with 0xE2 needs three bytes, but only two are left.
    QTest::newRow("cut short at the end") << QByteArray("ab\xe2\x82") << false;
    // F4 90 80 80 decodes to 0x110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    // Each byte from 0x80 to 0xFF appears once, in order. Every lead byte is followed by another
    // lead byte, so no sequence forms and each byte must map to its own escape and back.
    QTest::newRow("every high byte") << [] {
        QByteArray all;
        for (int b = 0x80; b <= 0xff; ++b)
            all += static_cast<char>(b);
        return all;
    }() << false;
}

void TestTextHelpers::namesAsBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8);

    // Mapping bytes to text and back must give identical bytes. For invalid input the escapes
    // stand in, so no U+FFFD appears.
    const QString name = PathFromNative(bytes);
    QCOMPARE(NativePath(name), bytes);
    QCOMPARE(IsUtf8Name(name), utf8);
    if (utf8)
        QCOMPARE(name, QString::fromUtf8(bytes));
    else
        QVERIFY(!name.contains(QChar::ReplacementCharacter));

    // The space in the folder name makes the URL percent-encode something even for a plain ASCII
    // name.
    const QString path = PathFromNative("/tmp/a folder/" + bytes);
    const QUrl url = FileUrl(path);
    QVERIFY(url.isValid() && url.isLocalFile());
    QCOMPARE(PathOfFileUrl(url), path);
    // The URL must also survive a trip through its fully encoded string form.
    QCOMPARE(PathOfFileUrl(QUrl(url.toString(QUrl::FullyEncoded))), path);
    // For UTF-8 names, FileUrl must agree with Qt's own conversion.
    if (utf8)
        QCOMPARE(url, QUrl::fromLocalFile(path));
    // "localhost" names this machine: the path is the same.
    QCOMPARE(PathOfFileUrl(QUrl(QStringLiteral("file://localhost") + url.path(QUrl::FullyEncoded))), path);
}

// Where a name given on the command line or handed over points: a relative one is
// taken against the current folder, ":name" included, which Qt would take for one of
// its resources; neither names an item by itself.
void TestTextHelpers::relativeNames()
{
    // Absolute paths are cleaned of "." and "..". Relative ones, ":x.bin" included, get the
    // current folder in front of them.
    QCOMPARE(AbsolutePath(QStringLiteral("/a/./b/../c")), QStringLiteral("/a/c"));
    QCOMPARE(AbsolutePath(QStringLiteral("x.bin")), CurrentFolder() + QStringLiteral("/x.bin"));
    QCOMPARE(AbsolutePath(QStringLiteral(":x.bin")), CurrentFolder() + QStringLiteral("/:x.bin"));
    QVERIFY(IsPathReference(QStringLiteral("/:x.bin")));
    QVERIFY(!IsPathReference(QStringLiteral(":x.bin")));
    QVERIFY(!IsPathReference(QStringLiteral("x.bin")));
}

void TestTextHelpers::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<qint64>("whole");

    // The whole value truncates toward zero: 2.9 gives 2, and -3.5 gives -3.
    QTest::newRow("2.9") << QStringLiteral("2.9") << 2.9 << qint64(2);
    QTest::newRow("12abc") << QStringLiteral("12abc") << 12.0 << qint64(12);
    QTest::newRow("0.5") << QStringLiteral("0.5") << 0.5 << qint64(0);
    QTest::newRow("abc") << QStringLiteral("abc") << 0.0 << qint64(0);
    QTest::newRow("empty") << QString() << 0.0 << qint64(0);
    QTest::newRow("-3") << QStringLiteral("-3") << -3.0 << qint64(-3);
    QTest::newRow("-3.5 toward zero") << QStringLiteral("-3.5") << -3.5 << qint64(-3);
    QTest::newRow("1e3") << QStringLiteral("1e3") << 1000.0 << qint64(1000);
    // "1e" has no exponent digits, so the number stops before the 'e' and reads as 1.
    QTest::newRow("exponent without digits") << QStringLiteral("1e") << 1.0 << qint64(1);
    QTest::newRow("leading blanks") << QStringLiteral("  7 MB") << 7.0 << qint64(7);
    QTest::newRow("plus sign") << QStringLiteral("+5") << 5.0 << qint64(5);
    QTest::newRow("point first") << QStringLiteral(".5") << 0.5 << qint64(0);
    QTest::newRow("sign alone") << QStringLiteral("-") << 0.0 << qint64(0);
    // The default locale groups with commas, yet the comma still ends the number, so "1,000" reads
    // as 1.
    QTest::newRow("grouping ends the number") << QStringLiteral("1,000") << 1.0 << qint64(1);
    // 1e30 is kept as a double, but its whole value is held at the largest qint64.
    QTest::newRow("past 64 bits") << QStringLiteral("1e30") << 1e30 << std::numeric_limits<qint64>::max();
}

void TestTextHelpers::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(qint64, whole);

    QCOMPARE(LeadingNumber(text), number);
    QCOMPARE(LeadingWholeNumber(text), whole);
}

// A speed keeps three significant digits, trailing zeros included, so that its width
// does not change from one moment to the next.
void TestTextHelpers::steadySpeed_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("shown");
    const double mb = 1048576.0;
    // 5.3 shows as 5.30 so that it is as wide as 4.73. At 12.44 and 212.4, the digits after the
    // point give way to the digits before it.
    QTest::newRow("4.73 MB") << 4.73 * mb << "4.73 MB";
    QTest::newRow("5.3 MB keeps its zero") << 5.3 * mb << "5.30 MB";
    QTest::newRow("tens") << 12.44 * mb << "12.4 MB";
    QTest::newRow("hundreds") << 212.4 * mb << "212 MB";
    // 9.999 rounds to 10.0 and not to 10.00, so three significant digits hold even where the
    // rounding gains a digit.
    QTest::newRow("rounding up to the next width") << 9.999 * mb << "10.0 MB";
    QTest::newRow("gigabytes") << 1.5 * 1024 * mb << "1.50 GB";
    // 800 * 1024 bytes is shown in KB, and anything below 1 KB is shown as whole bytes.
    QTest::newRow("kilobytes") << 800.0 * 1024 << "800 KB";
    QTest::newRow("bytes") << 12.0 << "12 Bytes";
}

void TestTextHelpers::steadySpeed()
{
    QFETCH(double, bytes);
    QFETCH(QString, shown);
    QCOMPARE(SteadySize(bytes), shown);
}

// A split with recovery pieces: 100 MB copied, then 100 MB of recovery pieces, each
// pass at a speed of its own. The time left is one estimate for the whole run: the
// pass to come is counted at the speed measured so far, then at its own once it
// runs; it never says 0:00 before the end and never vanishes between passes.
void TestTextHelpers::oneEstimateAcrossPasses_data()
{
    // At 10 MB/s in both passes: at 50 MB done, 150 MB left at 10 MB/s gives 15 s; at 100 MB done,
    // 10 s; at 150 MB done, 5 s.
    QTest::addColumn<int>("first"); // MB/s
    QTest::addColumn<int>("second");
    QTest::addColumn<qint64>("atHalfOfTheFirst"); // seconds left with 50 MB done
    QTest::addColumn<qint64>("atItsEnd"); // with 99 MB done
    QTest::addColumn<qint64>("atHalfOfTheSecond"); // with 150 MB done, the second measured
    QTest::newRow("the same speed") << 10 << 10 << qint64(15) << qint64(10) << qint64(5);
    // With 50 MB done, the second pass is still counted at the first pass's 10 MB/s, giving 15 s.
    // With 150 MB done, 50 MB left at a measured 100 MB/s is half a second, which the row expects
    // to show as 1.
    QTest::newRow("recovery faster") << 10 << 100 << qint64(15) << qint64(10) << qint64(1);
    // At 100 MB/s, 150 MB left gives 1.5 s, expected as 2. Once the second pass is measured at 10
    // MB/s, 50 MB left gives 5 s.
    QTest::newRow("recovery slower") << 100 << 10 << qint64(2) << qint64(1) << qint64(5);
}

void TestTextHelpers::oneEstimateAcrossPasses()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(qint64, atHalfOfTheFirst);
    QFETCH(qint64, atItsEnd);
    QFETCH(qint64, atHalfOfTheSecond);
    const qint64 mb = 1048576;
    TransferRate rate;
    // The passes end at 100 MB and at 200 MB of the whole run.
    rate.SetPasses({100 * mb, 200 * mb});
    // Samples every quarter second; the bytes done at a moment in each pass.
    const qint64 firstMs = 100 * 1000 / first;
    const auto doneAt = [&](qint64 ms) {
        return ms <= firstMs ? ms * first * mb / 1000 : 100 * mb + (ms - firstMs) * second * mb / 1000;
    };
    // With no sample taken yet there is no estimate, which reads as -1.
    QCOMPARE(rate.SecondsLeft(0, 200 * mb), qint64(-1));
    std::map<qint64, qint64> leftAt; // by MB done: the estimate shown then
    // Stepping 250 ms at 10 MB/s adds 2.5 MB per sample, and at 100 MB/s it adds 25 MB. The loop
    // stops before the last byte, so every check sees work still left.
    for (qint64 ms = 0; doneAt(ms) < 200 * mb; ms += 250) {
        rate.Sample(doneAt(ms), ms);
        const qint64 left = rate.SecondsLeft(doneAt(ms), 200 * mb);
        if (ms > 0) {
            QVERIFY2(left >= 0, qPrintable(QStringLiteral("no estimate at %1 ms").arg(ms)));
            // 0 is accepted only when fewer bytes remain than half a second's worth at the
            // measured rate.
            QVERIFY2(left > 0 || double(200 * mb - doneAt(ms)) <= rate.BytesPerSecond() / 2,
                qPrintable(QStringLiteral("0:00 left at %1 ms").arg(ms)));
        }
        // The key is whole MB done, rounded down, and a later sample in the same MB replaces an
        // earlier one.
        leftAt[doneAt(ms) / mb] = left;
    }
    // This takes the first sample at or past the given MB. At 10 MB/s, for example, 99 MB finds
    // the sample at 100 MB.
    const auto near = [&](qint64 doneMb) { return leftAt.lower_bound(doneMb)->second; };
    QCOMPARE(near(50), atHalfOfTheFirst);
    // At 100 MB/s the samples come every 25 MB, so the end of the first pass is read at 75 MB: 125
    // MB left at 100 MB/s rounds to 1 s.
    QCOMPARE(near(first == 100 ? 75 : 99), atItsEnd);
    QCOMPARE(near(150), atHalfOfTheSecond);
    // Where the pass under way began and ends, for the command line's "of" figure.
    QCOMPARE(rate.PassStart(50 * mb), qint64(0));
    QCOMPARE(rate.PassEnd(50 * mb, 200 * mb), 100 * mb);
    QCOMPARE(rate.PassStart(175 * mb), 100 * mb);
    QCOMPARE(rate.PassEnd(175 * mb, 200 * mb), 200 * mb);
}

// The tests run under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_text_helpers.moc"
