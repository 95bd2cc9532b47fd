// The preferences file: its location, its key=value lines, the first-run defaults and
// the text forms of booleans and numbers.

#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/prefs_files.h"
#include "text/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace PrefsTest;

namespace {

// One key with the value to put or to expect back. Q_DECLARE_METATYPE below lets a list of these
// serve as a test-data column.
struct KeyValue {
    QString key;
    QString value;
};
using KeyValues = QList<KeyValue>;

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

Q_DECLARE_METATYPE(KeyValue)

class TestPrefsFile : public QObject {
    Q_OBJECT

private slots:
    void init();

    void fileTable_data();
    void fileTable();
    void fileNameRule_data();
    void fileNameRule();
    void prefFileName();
    void failedRewriteKeepsOldFile();
    void readOnlyFileIsNotReplaced();
    void rewriteKeepsPermissions();

    void firstRunDefaults();
    void firstRunWritesNothingWhenFileExists();
    void notARegularFile_data();
    void notARegularFile();
    void valueForms_data();
    void valueForms();
};

void TestPrefsFile::init()
{
    // Every test starts with no preferences folder, so folder creation and file contents are
    // checked from nothing.
    QVERIFY(RemovePrefsFolder());
}

void TestPrefsFile::fileTable_data()
{
    // Each row gives an optional starting file, puts applied in order, reads checked afterwards
    // and the exact file bytes expected.
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<KeyValues>("puts");
    QTest::addColumn<KeyValues>("reads"); // key and the value GetPref returns, after the puts
    QTest::addColumn<QByteArray>("expected"); // the file afterwards; null: no file

    const QByteArray none;
    // This value holds colons, spaces, "=", a slash and non-ASCII text, to show a value is stored
    // verbatim in UTF-8 after the first "=".
    const QString path = S("HD:Work:my movie = ä/ö é:Ünïcødé 日本.mov");

    // Reading with no file gives a null string and creates no file.
    QTest::newRow("no file: read is empty, creates no file")
        << false << none << KeyValues {} << KeyValues {{S("prefX"), QString()}} << none;
    QTest::newRow("no file: put creates it with one line")
        << false << none << KeyValues {{S("prefX"), S("-1")}} << KeyValues {{S("prefX"), S("-1")}}
        << QByteArray("prefX=-1\n");
    QTest::newRow("empty file") << true << QByteArray("") << KeyValues {{S("prefX"), S("1")}}
                                << KeyValues {{S("prefY"), QString()}} << QByteArray("prefX=1\n");
    // Key lookup ignores letter case.
    QTest::newRow("key case: read") << true << QByteArray("prefX=10\n") << KeyValues {}
                                    << KeyValues {{S("PREFX"), S("10")}} << QByteArray("prefX=10\n");
    // An update keeps the key's spelling as stored, here "prefX".
    QTest::newRow("key case: update keeps stored case")
        << true << QByteArray("prefX=10\n") << KeyValues {{S("PrefX"), S("20")}}
        << KeyValues {{S("prefx"), S("20")}} << QByteArray("prefX=20\n");
    // A new key becomes the last line, after all existing lines.
    QTest::newRow("new key is the last line")
        << true << QByteArray("a=1\nprefY=2\nb=3\n") << KeyValues {{S("prefX"), S("7")}}
        << KeyValues {{S("prefY"), S("2")}, {S("prefX"), S("7")}}
        << QByteArray("a=1\nprefY=2\nb=3\nprefX=7\n");
    QTest::newRow("update in place") << true << QByteArray("a=1\nprefY=2\nb=3\n")
                                     << KeyValues {{S("prefY"), S("9")}}
                                     << KeyValues {{S("a"), S("1")}, {S("b"), S("3")}}
                                     << QByteArray("a=1\nprefY=9\nb=3\n");
    QTest::newRow("empty value") << false << none << KeyValues {{S("prefSplitFile"), QString()}}
                                 << KeyValues {{S("prefSplitFile"), QString()}}
                                 << QByteArray("prefSplitFile=\n");
    // Keys match whole, so putting Alert does not hit the AlertDialog line; Alert is appended
    // instead.
    QTest::newRow("whole key: Alert is not AlertDialog")
        << true << QByteArray("AlertDialog=True\n") << KeyValues {{S("Alert"), S("False")}}
        << KeyValues {{S("Alert"), S("False")}, {S("AlertDialog"), S("True")}}
        << QByteArray("AlertDialog=True\nAlert=False\n");
    QTest::newRow("whole key: read only")
        << true << QByteArray("AlertDialog=True\n") << KeyValues {} << KeyValues {{S("Alert"), QString()}}
        << QByteArray("AlertDialog=True\n");
    // A line splits at its first "=" only, with spaces kept, so "prefX " is a different key and
    // the put appends a new line.
    QTest::newRow("spaces belong to key and value")
        << true << QByteArray("prefX = 5\n") << KeyValues {{S("prefX"), S("1")}}
        << KeyValues {{S("prefX"), S("1")}, {S("prefX "), S(" 5")}} << QByteArray("prefX = 5\nprefX=1\n");
    // With duplicate keys the first line is read and updated; the second is left as it was.
    QTest::newRow("duplicate key: first is read and updated")
        << true << QByteArray("prefX=1\nprefX=2\n") << KeyValues {{S("prefX"), S("3")}}
        << KeyValues {{S("prefX"), S("3")}} << QByteArray("prefX=3\nprefX=2\n");
    QTest::newRow("value with spaces, slashes, =, non-ASCII")
        << false << none << KeyValues {{S("prefSplitFile"), path}} << KeyValues {{S("prefSplitFile"), path}}
        << QByteArray("prefSplitFile=").append(path.toUtf8()).append('\n');
    // A value of "=" gives the line "k==", and only the first "=" separates, so it reads back as
    // "=".
    QTest::newRow("value = only") << false << none << KeyValues {{S("k"), S("=")}}
                                  << KeyValues {{S("k"), S("=")}} << QByteArray("k==\n");
    // A line with no "=" is kept as it is and reads as an empty value.
    QTest::newRow("line without = is kept")
        << true << QByteArray("hand written\nprefX=1\n") << KeyValues {{S("prefX"), S("2")}}
        << KeyValues {{S("hand written"), QString()}, {S("prefX"), S("2")}}
        << QByteArray("hand written\nprefX=2\n");
    // A bare key line that matches first is rewritten with an "=" and the new value; the later
    // "prefX=1" line is untouched.
    QTest::newRow("line without = matching first gains =")
        << true << QByteArray("prefX\nprefX=1\n") << KeyValues {{S("prefX"), S("5")}}
        << KeyValues {{S("prefX"), S("5")}} << QByteArray("prefX=5\nprefX=1\n");
    QTest::newRow("line without = reads empty")
        << true << QByteArray("prefX\nprefX=1\n") << KeyValues {} << KeyValues {{S("prefX"), QString()}}
        << QByteArray("prefX\nprefX=1\n");
    // A value holding a line feed or a carriage return is stored empty, so it can never add a line
    // such as evil=1.
    QTest::newRow("value with line feed stored empty")
        << true << QByteArray("a=1\n") << KeyValues {{S("prefX"), S("x\nevil=1")}}
        << KeyValues {{S("prefX"), QString()}, {S("evil"), QString()}} << QByteArray("a=1\nprefX=\n");
    QTest::newRow("value with carriage return stored empty")
        << true << QByteArray("prefX=1\n") << KeyValues {{S("prefX"), S("x\ry")}}
        << KeyValues {{S("prefX"), QString()}} << QByteArray("prefX=\n");
    // A value that is not UTF-8 (a folder's path can be) reads as the program names
    // such a file, so that it leads back to the same bytes.
    QTest::newRow("other lines keep their bytes")
        << true << QByteArray("x=\xff\xfe\r\nprefX=1\n") << KeyValues {{S("prefX"), S("2")}}
        << KeyValues {{S("x"), PathFromNative("\xff\xfe")}} << QByteArray("x=\xff\xfe\r\nprefX=2\n");
    // A path that is not valid UTF-8 is written back as its original bytes.
    QTest::newRow("a folder whose name is not UTF-8 is stored as its bytes")
        << false << none << KeyValues {{S("prefSplitFolder"), PathFromNative("/tmp/caf\xe9")}}
        << KeyValues {{S("prefSplitFolder"), PathFromNative("/tmp/caf\xe9")}}
        << QByteArray("prefSplitFolder=/tmp/caf\xe9\n");
    // A line end is added to the unterminated last line before the new key is appended.
    QTest::newRow("last line without line end")
        << true << QByteArray("prefX=1") << KeyValues {{S("prefY"), S("2")}}
        << KeyValues {{S("prefX"), S("1")}} << QByteArray("prefX=1\nprefY=2\n");
    // An old Mac editor's CR line ends, and a mix: every line counts, and the ones not
    // updated keep their bytes and ends.
    QTest::newRow("CR line ends") << true << QByteArray("a=1\rprefX=1\rb=3\r")
                                  << KeyValues {{S("prefX"), S("2")}}
                                  << KeyValues {{S("a"), S("1")}, {S("b"), S("3")}}
                                  << QByteArray("a=1\rprefX=2\nb=3\r");
    // The existing lines keep their mixed ends, and the appended line ends in LF.
    QTest::newRow("mixed line ends") << true << QByteArray("a=1\r\nb=2\rc=3\nd=4")
                                     << KeyValues {{S("e"), S("5")}}
                                     << KeyValues {{S("b"), S("2")}, {S("c"), S("3")}, {S("d"), S("4")}}
                                     << QByteArray("a=1\r\nb=2\rc=3\nd=4\ne=5\n");
    // Puts apply in order: "A" updates the earlier "a" because of case folding, and "c" gets an
    // empty value.
    QTest::newRow("several puts") << false << none
                                  << KeyValues {{S("a"), S("1")}, {S("b"), S("2")}, {S("A"), S("3")},
                                         {S("c"), QString()}}
                                  << KeyValues {{S("a"), S("3")}} << QByteArray("a=3\nb=2\nc=\n");
}

void TestPrefsFile::fileTable()
{
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, initial);
    QFETCH(KeyValues, puts);
    QFETCH(KeyValues, reads);
    QFETCH(QByteArray, expected);

    if (hasFile)
        QVERIFY(WritePrefsFile(initial));

    // All puts run before any read, so reads see the final state.
    for (const KeyValue& put : puts)
        PutPref(put.key, put.value);
    for (const KeyValue& read : reads)
        QCOMPARE(GetPref(read.key), read.value);

    // Reading or writing makes the folder, even when it writes no file.
    QVERIFY(QFileInfo(PrefsFolder()).isDir());
    // The file exists exactly when the row expects bytes.
    QCOMPARE(QFileInfo::exists(PrefsPath()), !expected.isNull());
    if (!expected.isNull())
        QCOMPARE(ReadPrefsFile(), expected);
    // Nothing but the file is left in the folder (no temporary file).
    const QStringList entries
        = QDir(PrefsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Exactly one entry with a file and none without, which proves no temporary file was left
    // behind.
    QCOMPARE(entries.size(), qsizetype(expected.isNull() ? 0 : 1));
}

void TestPrefsFile::fileNameRule_data()
{
    // Only ".exe" and ".EXE" and the exact ".Debug" are removed, wherever they stand in the name.
    // Other spellings such as ".Exe" or ".debug" are kept, and ".prefs" is then added.
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("prefs");
    QTest::newRow("plain") << S("Sundra") << S("Sundra.prefs");
    QTest::newRow(".exe") << S("Sundra.exe") << S("Sundra.prefs");
    QTest::newRow(".EXE") << S("Sundra.EXE") << S("Sundra.prefs");
    QTest::newRow(".Debug") << S("Sundra.Debug") << S("Sundra.prefs");
    QTest::newRow(".Debug.exe") << S("Sundra.Debug.exe") << S("Sundra.prefs");
    QTest::newRow("wherever it stands") << S("My.exe.tool") << S("My.tool.prefs");
    QTest::newRow("other case kept") << S("Sundra.Exe") << S("Sundra.Exe.prefs");
    QTest::newRow("lower debug kept") << S("Sundra.debug") << S("Sundra.debug.prefs");
}

void TestPrefsFile::fileNameRule()
{
    QFETCH(QString, executable);
    QFETCH(QString, prefs);
    QCOMPARE(PrefsFileNameFor(executable), prefs);
}

void TestPrefsFile::prefFileName()
{
    // PrefFileName is empty until the file exists. The folder this first call leaves behind does
    // not count.
    QCOMPARE(PrefFileName(), QString());
    QVERIFY(QFileInfo(PrefsFolder()).isDir()); // the folder alone does not count
    QCOMPARE(PrefFileName(), QString());
    PutPref(S("prefX"), S("1"));
    QCOMPARE(PrefFileName(), PrefsPath());
    // The file name is the application name plus ".prefs".
    QCOMPARE(QFileInfo(PrefFileName()).fileName(), QCoreApplication::applicationName() + S(".prefs"));
}

// A rewrite that cannot finish (here: the file size limit stops the write, for root
// too) leaves the old file exactly as it was.
void TestPrefsFile::failedRewriteKeepsOldFile()
{
    const QByteArray old("prefX=1\nprefY=2\nprefSplitFile=HD:Work:movie.mov\n");
    QVERIFY(WritePrefsFile(old));

    struct rlimit saved { };
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going over the size limit fails the write with an error instead of
    // ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // 16 bytes is less than both the old file and the new content, so the rewrite is cut off
    // partway.
    tight.rlim_cur = 16; // smaller than the new content
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);

    PutPref(S("prefSplitFolder"), S("HD:Work:some folder with a long name"));

    // The limit and the handler are restored before any check can return early, so a failure
    // cannot leave them in place.
    const int restored = setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(restored, 0);

    QCOMPARE(ReadPrefsFile(), old);
    // Only the preferences file remains, so the partial temporary file was removed.
    QCOMPARE(QDir(PrefsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {QFileInfo(PrefsPath()).fileName()});
    // And a later write succeeds again.
    PutPref(S("prefX"), S("3"));
    // Only prefX changed; the prefSplitFolder put that failed left no trace.
    QCOMPARE(ReadPrefsFile(), QByteArray("prefX=3\nprefY=2\nprefSplitFile=HD:Work:movie.mov\n"));
}

void TestPrefsFile::readOnlyFileIsNotReplaced()
{
    // Root may write any file, so the read-only case cannot be shown for it.
    if (geteuid() == 0)
        QSKIP("root may write any file");
    const QByteArray old("prefX=1\n");
    QVERIFY(WritePrefsFile(old));
    // The file is made read-only, and the put must leave its bytes unchanged.
    QVERIFY(QFile::setPermissions(PrefsPath(), QFile::ReadOwner | QFile::ReadUser));
    PutPref(S("prefX"), S("2"));
    QCOMPARE(ReadPrefsFile(), old);
    QVERIFY(QFile::setPermissions(PrefsPath(), QFile::ReadOwner | QFile::WriteOwner));
}

void TestPrefsFile::rewriteKeepsPermissions()
{
    PutPref(S("prefX"), S("1"));
    const auto fresh = QFileInfo(PrefsPath()).permissions();
    // A newly created file gives at least owner read and write.
    QVERIFY(fresh & QFile::ReadOwner && fresh & QFile::WriteOwner);
    const auto chosen
        = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(PrefsPath(), chosen));
    PutPref(S("prefX"), S("2"));
    // The rewrite keeps the exact permission set chosen by hand.
    QCOMPARE(QFileInfo(PrefsPath()).permissions(), chosen);
}

void TestPrefsFile::firstRunDefaults()
{
    WriteFirstRunDefaults();
    // Nineteen lines in a fixed order; the same bytes appear as kFirstRun in tst_prefs_window.
    QCOMPARE(ReadPrefsFile(),
        QByteArray("prefX=-1\nprefY=-1\nprefRemember=False\nprefSplitFile=\n"
                   "prefSplitFolder=\nprefSizeKind=0\nprefSplitSame=True\nprefJoinFile=\n"
                   "prefJoinFolder=\nprefJoinSame=True\nprefDeletePieces=False\n"
                   "prefTrash=True\nprefOpen=True\nprefBuffer=4\nAlert=True\n"
                   "AlertDialog=True\nAlertSpeak=False\nAlertSound=True\nSound=Tink\n"));

    // Once the file exists, a later start leaves it as it is.
    const QByteArray after = ReadPrefsFile();
    // A second call leaves the existing file unchanged.
    WriteFirstRunDefaults();
    QCOMPARE(ReadPrefsFile(), after);
}

// A file lacking keys is not completed at start-up.
void TestPrefsFile::firstRunWritesNothingWhenFileExists()
{
    // Both an empty file and one with only two keys stay exactly as written.
    for (const QByteArray& content : {QByteArray(""), QByteArray("prefX=5\nAlert=False\n")}) {
        QVERIFY(WritePrefsFile(content));
        WriteFirstRunDefaults();
        QCOMPARE(ReadPrefsFile(), content);
    }
}

// Something other than a regular file of sane size where the preferences file goes:
// reading gives nothing at once (no hang on a pipe, no memory filled from a device),
// and writing leaves it as it is.
void TestPrefsFile::notARegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << S("pipe");
    QTest::newRow("link to /dev/zero") << S("device");
    QTest::newRow("folder") << S("folder");
    QTest::newRow("larger than 1 MiB") << S("huge");
}

void TestPrefsFile::notARegularFile()
{
    QFETCH(QString, kind);
    // The folder is made first, because each special entry is created right at the preferences
    // path.
    QVERIFY(QDir().mkpath(PrefsFolder()));
    const QByteArray path = QFile::encodeName(PrefsPath());
    QByteArray huge;
    if (kind == S("pipe")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == S("device")) {
        QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
    } else if (kind == S("folder")) {
        QVERIFY(QDir().mkdir(PrefsPath()));
    } else {
        // 8 bytes plus 1 MiB, which is just over 1 MiB.
        huge = QByteArray("prefX=5\n") + QByteArray(1024 * 1024, '#');
        QVERIFY(WritePrefsFile(huge));
    }
    struct stat before;
    // lstat does not follow the symlink, so the entry itself is compared. An unchanged inode and
    // mode mean it was neither replaced nor changed in kind.
    QCOMPARE(::lstat(path.constData(), &before), 0);

    ::alarm(20); // a read that blocks ends the test process instead of hanging it
    QCOMPARE(GetPref(S("prefX")), QString());
    PutPref(S("prefX"), S("7"));
    ::alarm(0);

    struct stat after;
    QCOMPARE(::lstat(path.constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    // For the oversized file the content must also be unchanged.
    if (kind == S("huge"))
        QVERIFY(ReadPrefsFile() == huge);
}

void TestPrefsFile::valueForms_data()
{
    QTest::addColumn<QString>("stored"); // null: key missing
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<qint64>("number");

    // Only "true" in any letter case reads as true; a trailing space, "1" and "yes" are false.
    // Numbers come from leading digits: "12abc" gives 12, "abc" gives 0 and "-1" gives -1.
    QTest::newRow("True") << S("True") << true << qint64(0);
    QTest::newRow("TRUE") << S("TRUE") << true << qint64(0);
    QTest::newRow("true") << S("true") << true << qint64(0);
    QTest::newRow("False") << S("False") << false << qint64(0);
    QTest::newRow("True with space") << S("True ") << false << qint64(0);
    QTest::newRow("1") << S("1") << false << qint64(1);
    QTest::newRow("yes") << S("yes") << false << qint64(0);
    QTest::newRow("empty") << S("") << false << qint64(0);
    QTest::newRow("missing") << QString() << false << qint64(0);
    QTest::newRow("128") << S("128") << false << qint64(128);
    QTest::newRow("129") << S("129") << false << qint64(129);
    QTest::newRow("-1") << S("-1") << false << qint64(-1);
    QTest::newRow("12abc") << S("12abc") << false << qint64(12);
    QTest::newRow("abc") << S("abc") << false << qint64(0);
}

void TestPrefsFile::valueForms()
{
    QFETCH(QString, stored);
    QFETCH(bool, boolean);
    QFETCH(qint64, number);

    QCOMPARE(BoolText(true), S("True"));
    QCOMPARE(BoolText(false), S("False"));
    // The values go under the Buffer key. In the missing case a file is written with only prefX,
    // so Buffer is absent.
    if (!stored.isNull())
        PutPref(PrefKeys::Buffer(), stored);
    else
        PutPref(PrefKeys::X(), S("1")); // a file without the key
    // ReadsTrue on the raw text and GetBoolPref must agree for every stored form.
    QCOMPARE(ReadsTrue(GetPref(PrefKeys::Buffer())), boolean);
    QCOMPARE(GetBoolPref(PrefKeys::Buffer()), boolean);
    QCOMPARE(GetNumberPref(PrefKeys::Buffer()), number);
}

QTEST_GUILESS_MAIN(TestPrefsFile)
#include "tst_prefs_file.moc"
