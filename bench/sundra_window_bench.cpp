// Runs one split through the real main window, offscreen and driven by code, with every
// progress update and event pass a user's split makes, for bench/run to time against
// the engine alone. Prints "sundra_window_bench wall_s=<seconds of the split>".
//
//   sundra_window_bench SOURCE PIECE_MB BUFFER_MB

#include "main_window/main_window.h"
#include "main_window/path_field.h"
#include "messages/message_routines.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Answers Yes to the question about an existing set; any message means the run failed.
class Answers final : public Messages::MessageHandler {
public:
    void Notify(const QString& message) override { failures << message; }
    bool Ask(const QString&) override { return true; }
    void Error(const QString& message) override { failures << message; }
    QStringList failures;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: sundra_window_bench SOURCE PIECE_MB BUFFER_MB [STOP_AFTER_MS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A preferences file of its own, with the completion alert and the checksums off:
    // the window's split is timed against the plain engine split.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    PutPref(PrefKeys::Alert(), BoolText(false));
    PutPref(PrefKeys::Checksums(), BoolText(false));

    const QString source = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    Answers answers;
    Messages::SetMessageHandler(&answers);
    MainWindow* window = MainWindow::Instance();
    window->show();
    window->cbOpen->setChecked(false);
    window->cbSplitSame->setChecked(false);
    window->edSplitFile->setText(source);
    window->edSplitFolder->setText(QFileInfo(source).absolutePath());
    window->pmSize->setCurrentIndex(2); // MB
    window->edSize->setText(QString::fromLocal8Bit(argv[2]));
    window->sliderBuffer->setValue(QString::fromLocal8Bit(argv[3]).toInt());
    // With a stop time, the window's answering is measured instead: a timer that
    // should fire every 10 ms records the longest gap between its firings while the
    // split runs (the longest the window did not answer), and Stop is clicked at the
    // given time, to measure how long the split takes to end after it.
    const qint64 stopAfterMs = argc == 5 ? QString::fromLocal8Bit(argv[4]).toLongLong() : -1;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 maxStall = 0;
    qint64 stopClicked = -1;
    QTimer ticker;
    if (stopAfterMs >= 0) {
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            const qint64 now = clock.elapsed();
            maxStall = std::max(maxStall, now - lastTick);
            lastTick = now;
            if (stopClicked < 0 && now >= stopAfterMs) {
                stopClicked = now;
                window->btnSplitStop->click();
            }
        });
        ticker.start(10);
    }
    // Only the split itself is timed, not starting Qt and opening the window.
    clock.start();
    const auto start = std::chrono::steady_clock::now();
    window->btnSplit->click();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const qint64 ended = clock.elapsed();
    ticker.stop();
    Messages::SetMessageHandler(nullptr);
    if (stopAfterMs >= 0) {
        maxStall = std::max(maxStall, (stopClicked < 0 ? ended : stopClicked) - lastTick);
        std::printf("sundra_window_bench max_stall_ms=%lld stop_ms=%lld\n", static_cast<long long>(maxStall),
            static_cast<long long>(stopClicked < 0 ? -1 : ended - stopClicked));
    } else {
        std::printf("sundra_window_bench wall_s=%.3f\n", wall.count());
    }
    delete window;
    for (const QString& failure : std::as_const(answers.failures))
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    return answers.failures.isEmpty() ? 0 : 1;
}
