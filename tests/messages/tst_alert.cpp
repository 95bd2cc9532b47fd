// The completion alert: which steps it takes for which switches, in which order, and
// that the real sound, speech and dialog neither block, crash nor hang.

#include "aiff_bytes.h"
#include "messages/alert.h"
#include "messages/sound_player.h"
#include "messages/speech.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"
#include "support/modal_driver.h"
#include "text/resource_path.h"
#include "widgets/pictures.h"

#include <QAudioDevice>
#include <QFile>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The two texts differ only in the final full stop, so the records show which one reached speech
// and which one the dialog.
const QString kSpoken = QStringLiteral("Sundra has finished splitting the file");
const QString kDialog = QStringLiteral("Sundra has finished splitting the file.");
// In a table: the key is not in the file at all.
const QString kMissing = QStringLiteral("<missing>");

// Records what the alert does, in order.
class RecordingOutput : public AlertOutput {
public:
    // Each call is kept as one string: "sound:name:volume", "wait:ms", "speak:text" or
    // "dialog:text".
    void PlaySound(const QString& name, int volume) override
    {
        Record(QStringLiteral("sound:") + name + QLatin1Char(':') + QString::number(volume));
    }
    void Wait(int milliseconds) override { Record(QStringLiteral("wait:") + QString::number(milliseconds)); }
    void Speak(const QString& text) override { Record(QStringLiteral("speak:") + text); }
    void ShowDialog(const QString& text) override { Record(QStringLiteral("dialog:") + text); }

    QStringList calls;
    // Runs after each recorded call, so a test can change the preferences between the alert's
    // steps.
    std::function<void(const QString&)> afterCall;

private:
    void Record(const QString& call)
    {
        // The call is recorded before the hook runs, so the order of calls stays as the alert made
        // them.
        calls << call;
        if (afterCall)
            afterCall(call);
    }
};

// Installs an output for one scope.
class OutputInstalled {
public:
    // Keeps what SetAlertOutput returned and hands it back in the destructor; copying is deleted
    // so that this is done only once.
    explicit OutputInstalled(AlertOutput* output)
        : m_previous(SetAlertOutput(output))
    { }
    ~OutputInstalled() { SetAlertOutput(m_previous); }
    OutputInstalled(const OutputInstalled&) = delete;
    OutputInstalled& operator=(const OutputInstalled&) = delete;

private:
    AlertOutput* m_previous;
};

// kMissing writes nothing, so the key stays absent from a file that init has just removed.
void Store(const QString& key, const QString& value)
{
    if (value != kMissing)
        PutPref(key, value);
}

void StoreSwitches(const QString& alert, const QString& dialog, const QString& speak, const QString& sound,
    const QString& soundName)
{
    Store(PrefKeys::Alert(), alert);
    Store(PrefKeys::AlertDialog(), dialog);
    Store(PrefKeys::AlertSpeak(), speak);
    Store(PrefKeys::AlertSound(), sound);
    Store(PrefKeys::Sound(), soundName);
}

// A null default output device means no device, in which case the sound tests expect NoOutput
// instead of Started.
bool NoAudioOutput()
{
    return QMediaDevices::defaultAudioOutput().isNull();
}

} // namespace

class TestAlert : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void followsTheSwitches_data();
    void followsTheSwitches();
    void passesTextsUnchanged_data();
    void passesTextsUnchanged();
    void readsEachSwitchWhenItsStepComes();
    void showsTheAlertWindow();
    void soundTroubleKeepsTheDialog_data();
    void soundTroubleKeepsTheDialog();
    void playSoundFile_data();
    void playSoundFile();
    void playSoundReturnsAtOnce_data();
    void playSoundReturnsAtOnce();
    void speakingWithoutOutputReturnsAtOnce();

private:
    // One folder for the whole class, checked once in initTestCase.
    QTemporaryDir m_dir;
};

void TestAlert::initTestCase()
{
    // Besides the private home the test runs in: never the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
}

void TestAlert::init()
{
    // An empty file name means there is nothing to remove.
    const QString prefs = PrefFileName();
    if (!prefs.isEmpty())
        QVERIFY(QFile::remove(prefs));
}

void TestAlert::cleanup()
{
    // Sets the output back to null after every function, even one that failed before its scope
    // guard ran.
    SetAlertOutput(nullptr);
    QVERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window was left behind");
}

// Each switch column is the stored text, or kMissing for no key. expected lists the recorded calls
// in order.
void TestAlert::followsTheSwitches_data()
{
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("speak");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("soundName");
    QTest::addColumn<QStringList>("expected");

    const QString on = QStringLiteral("True");
    const QString off = QStringLiteral("False");
    const QString tink = QStringLiteral("Tink");
    const QString playTink = QStringLiteral("sound:Tink:100");
    const QString wait = QStringLiteral("wait:1000");
    const QString speak = QStringLiteral("speak:") + kSpoken;
    const QString dialog = QStringLiteral("dialog:") + kDialog;

    // With the alert switch off or missing, nothing happens, whatever the other switches say.
    QTest::newRow("alert off, all others on") << off << on << on << on << tink << QStringList();
    QTest::newRow("no alert key") << kMissing << on << on << on << tink << QStringList();
    QTest::newRow("empty file") << kMissing << kMissing << kMissing << kMissing << kMissing << QStringList();
    // Sound then dialog, with no wait: the one-second wait only comes between sound and speech.
    QTest::newRow("first-run values") << on << on << off << on << tink << QStringList {playTink, dialog};
    QTest::newRow("all on") << on << on << on << on << tink << QStringList {playTink, wait, speak, dialog};
    QTest::newRow("sound and speech") << on << off << on << on << tink << QStringList {playTink, wait, speak};
    QTest::newRow("speech only: no wait") << on << off << on << off << tink << QStringList {speak};
    QTest::newRow("speech and dialog") << on << on << on << off << tink << QStringList {speak, dialog};
    QTest::newRow("dialog only") << on << on << off << off << tink << QStringList {dialog};
    QTest::newRow("sound only") << on << off << off << on << tink << QStringList {playTink};
    QTest::newRow("sound and dialog keys missing")
        << on << kMissing << on << kMissing << tink << QStringList {speak};
    QTest::newRow("alert on, nothing chosen") << on << off << off << off << tink << QStringList();
    // "True" is matched without regard to case.
    QTest::newRow("TRUE and true are on")
        << QStringLiteral("TRUE") << QStringLiteral("true") << QStringLiteral("tRuE")
        << QStringLiteral("TRUE") << tink << QStringList {playTink, wait, speak, dialog};
    // Only "true" in some case counts; "1" and "yes" count as off.
    QTest::newRow("1 and yes are off")
        << on << QStringLiteral("1") << QStringLiteral("yes") << QStringLiteral("1") << tink << QStringList();
    QTest::newRow("alert 1") << QStringLiteral("1") << on << on << on << tink << QStringList();
    QTest::newRow("alert yes") << QStringLiteral("yes") << on << on << on << tink << QStringList();
    // Spaces are not trimmed, so " True" and "True " are off.
    QTest::newRow("spaces around True")
        << on << QStringLiteral(" True") << QStringLiteral("True ") << off << tink << QStringList();
    // The sound name reaches PlaySound exactly as stored, lower case included.
    QTest::newRow("sound name as stored") << on << off << off << on << QStringLiteral("glass")
                                          << QStringList {QStringLiteral("sound:glass:100")};
    // An empty or missing name still gives a sound call, with an empty name and volume 100.
    QTest::newRow("empty sound name")
        << on << off << off << on << QString() << QStringList {QStringLiteral("sound::100")};
    QTest::newRow("no sound key") << on << off << off << on << kMissing
                                  << QStringList {QStringLiteral("sound::100")};
}

void TestAlert::followsTheSwitches()
{
    QFETCH(QString, alert);
    QFETCH(QString, dialog);
    QFETCH(QString, speak);
    QFETCH(QString, sound);
    QFETCH(QString, soundName);
    QFETCH(QStringList, expected);
    StoreSwitches(alert, dialog, speak, sound, soundName);

    RecordingOutput output;
    OutputInstalled installed(&output);
    AlertUser(kSpoken, kDialog);
    QCOMPARE(output.calls, expected);
}

// The texts must pass through with no trimming, no placeholder filling and no escaping of markup.
void TestAlert::passesTextsUnchanged_data()
{
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("join") << QStringLiteral("Sundra has finished joining the files")
                          << QStringLiteral("Sundra has finished joining the files.");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces and unicode")
        << QStringLiteral("  Pi\u00e8ces \u263a ") << QStringLiteral("\tdone\u2026  ");
    QTest::newRow("placeholders and markup") << QStringLiteral("%1 %2") << QStringLiteral("<b>%1</b> & co");
}

void TestAlert::passesTextsUnchanged()
{
    QFETCH(QString, spoken);
    QFETCH(QString, dialog);
    StoreSwitches(QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("True"),
        QStringLiteral("True"), QStringLiteral("Tink"));
    RecordingOutput output;
    OutputInstalled installed(&output);
    AlertUser(spoken, dialog);
    QCOMPARE(output.calls,
        QStringList({QStringLiteral("sound:Tink:100"), QStringLiteral("wait:1000"),
            QStringLiteral("speak:") + spoken, QStringLiteral("dialog:") + dialog}));
}

void TestAlert::readsEachSwitchWhenItsStepComes()
{
    // Settings changed while the sound starts apply to the steps after it.
    StoreSwitches(QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("True"),
        QStringLiteral("True"), QStringLiteral("Tink"));
    // After the sound, speech is switched off and the dialog on. The expected calls show both
    // switches read after that point, and the wait dropped along with speech.
    RecordingOutput output;
    output.afterCall = [](const QString& call) {
        if (call.startsWith(QLatin1String("sound:"))) {
            PutPref(PrefKeys::AlertSpeak(), QStringLiteral("False"));
            PutPref(PrefKeys::AlertDialog(), QStringLiteral("True"));
        }
    };
    OutputInstalled installed(&output);
    AlertUser(kSpoken, kDialog);
    QCOMPARE(
        output.calls, QStringList({QStringLiteral("sound:Tink:100"), QStringLiteral("dialog:") + kDialog}));
}

void TestAlert::showsTheAlertWindow()
{
    StoreSwitches(QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("False"),
        QStringLiteral("False"), QStringLiteral("Tink"));
    QString seen;
    bool tickShown = false;
    // The handler gets the dialog, joins its object name, title and stMsg label text with '|',
    // checks the Canvas1 picture, and closes the dialog with btnOk.
    ModalDriver driver({[&](QDialog* dialog) {
        const auto* label = dialog->findChild<QLabel*>(QStringLiteral("stMsg"));
        seen = dialog->objectName() + QLatin1Char('|') + dialog->windowTitle() + QLatin1Char('|')
            + (label ? label->text() : QString());
        const auto* canvas = dialog->findChild<QLabel*>(QStringLiteral("Canvas1"));
        // The tick counts as shown only when the label's picture equals Tick48 pixel for pixel.
        tickShown = canvas && !canvas->pixmap().isNull() && canvas->pixmap().toImage() == Tick48().toImage();
        dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    }});
    QVERIFY2(driver.Run([] { AlertUser(kSpoken, kDialog); }), driver.Problem());
    QCOMPARE(seen, QStringLiteral("AlertWindow|Brackenhold Sundra|") + kDialog);
#ifndef SUNDRA_RESOURCES_BUILT
    if (Tick48().isNull())
        QSKIP("71.png is not in the resources folder: the icon area stays blank");
#endif
    QVERIFY(tickShown);
}

// Names that beep, with no file, and one that can play, all of which must still lead to the
// dialog.
void TestAlert::soundTroubleKeepsTheDialog_data()
{
    QTest::addColumn<QString>("soundName");
    QTest::newRow("no such sound") << QStringLiteral("NoSuchSound");
    QTest::newRow("empty name") << QString();
    QTest::newRow("a shipped sound") << QStringLiteral("Tink");
}

void TestAlert::soundTroubleKeepsTheDialog()
{
    // The real sound output: a beep, no device or a playing sound, and the dialog after it.
    QFETCH(QString, soundName);
    // No recording output is installed, so AlertUser uses its real output.
    StoreSwitches(QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("False"),
        QStringLiteral("True"), soundName);
    QString seen;
    ModalDriver driver({[&](QDialog* dialog) {
        seen = dialog->objectName();
        dialog->findChild<QPushButton*>(QStringLiteral("btnOk"))->click();
    }});
    QVERIFY2(driver.Run([] { AlertUser(kSpoken, kDialog); }), driver.Problem());
    QCOMPARE(seen, QStringLiteral("AlertWindow"));
}

void TestAlert::playSoundFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("playable");
    const QByteArray none = "<none>";
    QTest::newRow("missing file") << QStringLiteral("missing.aiff") << none << false;
    QTest::newRow("empty path") << QString() << none << false;
    QTest::newRow("a folder") << QStringLiteral(".") << none << false;
    QTest::newRow("empty file") << QStringLiteral("empty.aiff") << QByteArray() << false;
    QTest::newRow("text") << QStringLiteral("text.aiff") << QByteArray("not a sound\n") << false;
    QTest::newRow("compressed") << QStringLiteral("ima4.aiff")
                                << AiffBytes::Form("AIFC",
                                       AiffBytes::CommAifc(1, 4, 16, 22050, "ima4")
                                           + AiffBytes::Ssnd(QByteArray(8, '\1')))
                                << false;
    QTest::newRow("cut short") << QStringLiteral("cut.aiff") << AiffBytes::Mono16().chopped(3) << false;
    QTest::newRow("good 16-bit") << QStringLiteral("good.aiff") << AiffBytes::Mono16() << true;
    // A file with zero frames and no samples still counts as playable.
    QTest::newRow("silent") << QStringLiteral("silent.aiff")
                            << AiffBytes::Form("AIFF", AiffBytes::Comm(1, 0, 16, 44100)) << true;
}

void TestAlert::playSoundFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, playable);
    // An empty name gives an empty path instead of the folder's own path.
    QString path = file.isEmpty() ? QString() : m_dir.filePath(file);
    if (content != "<none>") {
        QFile out(path);
        QVERIFY2(out.open(QIODevice::WriteOnly), qPrintable(out.errorString()));
        QCOMPARE(out.write(content), content.size());
    }
    // Anything unplayable beeps. A playable file starts only when an audio device exists;
    // otherwise the result is NoOutput.
    const SoundStart expected = !playable ? SoundStart::Beeped
        : NoAudioOutput()                 ? SoundStart::NoOutput
                                          : SoundStart::Started;
    QCOMPARE(PlaySoundFile(path, 100), expected);
    QCoreApplication::processEvents(); // whatever was started goes on without trouble
}

void TestAlert::playSoundReturnsAtOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("exists");
    QTest::newRow("Tink at 100") << QStringLiteral("Tink") << 100 << true;
    // Volume -1 asks for the sound's own volume.
    QTest::newRow("Tink at its own volume") << QStringLiteral("Tink") << -1 << true;
    QTest::newRow("Glass at 0") << QStringLiteral("Glass") << 0 << true;
    QTest::newRow("missing: beep") << QStringLiteral("NoSuchSound") << 100 << false;
    QTest::newRow("empty: beep") << QString() << 100 << false;
}

void TestAlert::playSoundReturnsAtOnce()
{
    QFETCH(QString, name);
    QFETCH(int, volume);
    QFETCH(bool, exists);
    const QString path = ResourceFile(name + QLatin1String(".aiff"));
    // A shipped sound that is absent fails the row when resources are built, and skips it when
    // they are not.
    if (exists && !QFile::exists(path)) {
#ifdef SUNDRA_RESOURCES_BUILT
        QFAIL(qPrintable(path + QLatin1String(" was not built")));
#else
        QSKIP("the sounds are not built in this tree");
#endif
    }
    PlaySound(name, volume); // the routine the alert and the "Test" button use
    const SoundStart expected = !exists ? SoundStart::Beeped
        : NoAudioOutput()               ? SoundStart::NoOutput
                                        : SoundStart::Started;
    // An empty name is passed as an empty path, not as the resource path made from ".aiff".
    QCOMPARE(PlaySoundFile(name.isEmpty() ? QString() : path, volume), expected);
    QCoreApplication::processEvents();
}

void TestAlert::speakingWithoutOutputReturnsAtOnce()
{
    // The check only runs with no device, so the test never speaks aloud.
    if (!NoAudioOutput())
        QSKIP("there is an audio output here: the test would speak aloud");
    // With no output the speech service would hang mid-sentence; nothing is started.
    SpeakInBackground(kSpoken);
    // A second call right after the first must also return at once.
    SpeakInBackground(kSpoken);
    QCoreApplication::processEvents();
}

// A full QApplication, since the alert shows a dialog.
QTEST_MAIN(TestAlert)
#include "tst_alert.moc"
