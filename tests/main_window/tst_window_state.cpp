// Restoring the main window from the preferences file and saving it back.

#include "support/recorders.h"
#include "window_fixture.h"

#include "main_window/path_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>

using namespace WindowTest;

namespace {

// Writes the preferences file as the given lines and opens a new main window on it.
MainWindow* OpenOn(const QStringList& lines)
{
    // Any window left by an earlier test is destroyed before the file is rewritten, so the window
    // returned at the end is opened on these lines; deleting a null pointer does nothing.
    delete MainWindow::Existing();
    RemovePrefsFile();
    PutPref(QStringLiteral("seed"), QString()); // creates the file where it belongs
    const QString path = PrefFileName();
    // Each line gets its own newline, the last one included, so a list of two entries becomes
    // "a\nb\n".
    QByteArray content;
    for (const QString& line : lines)
        content += line.toUtf8() + '\n';
    WriteFile(path, content);
    return MainWindow::Instance();
}

// The primary screen's available area, which leaves out space the desktop reserves; the expected
// centred positions are computed inside it.
QRect Area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// Each test function gets its own temporary folder from init, and cleanup fails the function if
// any top-level window is still visible after closing everything.
class TestWindowState : public QObject {
    Q_OBJECT

private:
    // Owned here, and made anew for every test function: init creates it and cleanup deletes it,
    // so files from one function never reach the next.
    QTemporaryDir* m_dir = nullptr;

private slots:
    void init()
    {
        m_dir = new QTemporaryDir();
        // The error string becomes the failure message when the folder could not be made.
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    void cleanup()
    {
        delete m_dir;
        // Failing here marks the function failed even when its own checks passed, so a test that
        // leaves a window open is reported.
        QVERIFY(CloseEverything());
    }

    void firstRunState()
    {
        MainWindow* w = FreshWindow();
        const QRect area = Area();
        // Half the free width minus half the window's width, cut toward zero by the cast: an area
        // 1920 wide from x 0 and a window 500 wide gives 960 - 250 = 710.
        QCOMPARE(w->x(), area.left() + static_cast<int>(area.width() / 2.0 - w->width() / 2.0));
        QCOMPARE(w->y(), area.top() + static_cast<int>(area.height() / 2.0 - w->height() / 2.0));
        QCOMPARE(w->edSplitFile->text(), QString());
        QCOMPARE(w->pmSize->currentText(), QStringLiteral("Bytes"));
        QCOMPARE(w->pmSize->count(), 4);
        QVERIFY(w->cbSplitSame->isChecked() && w->cbJoinSame->isChecked() && w->cbOpen->isChecked());
        QVERIFY(!w->cbDeletePieces->isChecked());
        QVERIFY(w->cbTrash->isChecked() && !w->cbTrash->isEnabled());
        QCOMPARE(w->sliderBuffer->value(), 4);
        QCOMPARE(w->stMB->text(), QStringLiteral("4 MB"));
        QCOMPARE(w->edSize->text(), QString());
        QVERIFY(!w->cbRemember->isChecked());
    }

    // The rows show the reading rules: buffers 4 to 128 are kept, while 129, 3 and 0 fall back to
    // 4; "64MB" keeps its leading 64; unit kinds 0 to 3 are kept, while 7, -1 and text select unit
    // 0.
    void bufferAndUnit_data()
    {
        QTest::addColumn<QString>("buffer");
        QTest::addColumn<int>("slider");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("unit");
        QTest::newRow("128 kept") << "128" << 128 << "3" << 3;
        QTest::newRow("129 too large") << "129" << 4 << "2" << 2;
        QTest::newRow("3 too small") << "3" << 4 << "1" << 1;
        QTest::newRow("0") << "0" << 4 << "0" << 0;
        QTest::newRow("not a number") << "abc" << 4 << "7" << 0;
        QTest::newRow("leading number") << "64MB" << 64 << "-1" << 0;
    }

    // Both keys go into one file, so each row checks the two readings side by side; the MB label
    // must always follow the slider's value.
    void bufferAndUnit()
    {
        QFETCH(QString, buffer);
        QFETCH(int, slider);
        QFETCH(QString, kind);
        QFETCH(int, unit);
        MainWindow* w
            = OpenOn({QStringLiteral("prefBuffer=") + buffer, QStringLiteral("prefSizeKind=") + kind});
        QCOMPARE(w->sliderBuffer->value(), slider);
        QCOMPARE(w->stMB->text(), QString::number(slider) + QStringLiteral(" MB"));
        QCOMPARE(w->pmSize->currentIndex(), unit);
    }

    // centredX and centredY say whether that axis is expected at the area's centre instead of at
    // the stored number.
    void position_data()
    {
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<bool>("centredX");
        QTest::addColumn<bool>("centredY");
        QTest::newRow("top left corner stays") << "0"
                                               << "0" << false << false;
        QTest::newRow("first run") << "-1"
                                   << "-1" << true << true;
        // 5000 counts as off to the right only when the available area is narrower than that; y
        // stays at 10.
        QTest::newRow("far right") << "5000"
                                   << "10" << true << false;
        QTest::newRow("far down") << "10"
                                  << "5000" << false << true;
        QTest::newRow("missing y") << "20"
                                   << "" << false << true;
        // Past the 32-bit range: would land at 100 if narrowed first.
        QTest::newRow("y past 32 bits") << "10"
                                        << "4294967396" << false << true;
        // This is 2^32 + 10: cut down to 32 bits it would read as the on-screen 10, yet the row
        // expects centring.
        QTest::newRow("x past 32 bits") << "4294967306"
                                        << "10" << true << false;
        // A value past even the 64-bit range must also count as unusable and centre the window
        // vertically.
        QTest::newRow("y past 64 bits") << "10"
                                        << "99999999999999999999999" << false << true;
    }

    void position()
    {
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(bool, centredX);
        QFETCH(bool, centredY);
        // prefY is written only when the row gives one, so in "missing y" the key is absent from
        // the file altogether.
        QStringList lines {QStringLiteral("prefX=") + x};
        if (!y.isEmpty())
            lines << QStringLiteral("prefY=") + y;
        MainWindow* w = OpenOn(lines);
        const QRect area = Area();
        const int cx = area.left() + static_cast<int>(area.width() / 2.0 - w->width() / 2.0);
        const int cy = area.top() + static_cast<int>(area.height() / 2.0 - w->height() / 2.0);
        // When an axis is not centred, the expected value is the stored text read with toInt, so
        // these rows only use small plain numbers.
        QCOMPARE(w->x(), centredX ? cx : x.toInt());
        QCOMPARE(w->y(), centredY ? cy : y.toInt());
    }

    void rememberedPaths_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }

    void rememberedPaths()
    {
        QFETCH(bool, remember);
        // A name with a space, so the test shows that a path is stored and restored exactly as
        // written.
        const QString file = m_dir->filePath(QStringLiteral("a b.bin"));
        QVERIFY2(WriteFile(file, "data"), qPrintable(qt_error_string()));
        // This file is never created, so the stored split path points to nothing.
        const QString gone = m_dir->filePath(QStringLiteral("gone.bin"));
        // "true" and "False" differ in case, so the remember switch must be read without regard to
        // case.
        MainWindow* w = OpenOn(
            {QStringLiteral("prefRemember=") + (remember ? QStringLiteral("true") : QStringLiteral("False")),
                QStringLiteral("prefSplitFile=") + gone, QStringLiteral("prefSplitFolder=/stored/folder"),
                QStringLiteral("prefSplitSame=True"), QStringLiteral("prefJoinFile=") + file,
                QStringLiteral("prefJoinFolder=/x"), QStringLiteral("prefJoinSame=True")});
        QCOMPARE(w->cbRemember->isChecked(), remember);
        if (remember) {
            // A remembered split file that is gone is red and leaves the stored folder.
            QCOMPARE(w->edSplitFile->text(), gone);
            QCOMPARE(w->edSplitFile->palette().color(QPalette::Text), QColor(212, 0, 0));
            QCOMPARE(w->edSplitFolder->text(), QStringLiteral("/stored/folder"));
            // One that exists sets its folder, over the stored one.
            QCOMPARE(w->edJoinFile->text(), file);
            QCOMPARE(w->edJoinFolder->text(), m_dir->path() + QLatin1Char('/'));
        } else {
            // With remember off, the stored paths are ignored, even though the file holds them.
            QCOMPARE(w->edSplitFile->text(), QString());
            QCOMPARE(w->edJoinFolder->text(), QString());
        }
    }

    void closeStepWritesFourteenKeys()
    {
        // The file holds only an unrelated key. The expected file keeps it first and adds the
        // fourteen window keys after it in a fixed order; options this test never touches are
        // saved as False.
        MainWindow* w = OpenOn({QStringLiteral("Sound=Frog")});
        w->show();
        w->cbRemember->setChecked(false);
        // The split path is typed in but must be saved empty, because remember is turned off just
        // above.
        w->edSplitFile->setText(QStringLiteral("/not/kept"));
        w->pmSize->setCurrentIndex(2);
        w->cbDeletePieces->setChecked(true);
        w->sliderBuffer->setValue(40);
        w->move(12, 34);
        w->close();
        // The window may be destroyed only once events are handled; QTRY_VERIFY keeps handling
        // them until Existing() is null or the timeout runs out.
        QTRY_VERIFY(MainWindow::Existing() == nullptr);
        QCOMPARE(ReadFile(PrefFileName()),
            QByteArray("Sound=Frog\nprefSplitFile=\nprefSplitFolder=\nprefSizeKind=2\nprefSplitSame=False\n"
                       "prefJoinFile=\nprefJoinFolder=\nprefJoinSame=False\nprefDeletePieces=True\n"
                       "prefTrash=False\nprefRemember=False\nprefOpen=False\nprefX=12\nprefY=34\n"
                       "prefBuffer=40\n"));

        // The next window comes back as it was closed.
        MainWindow* again = MainWindow::Instance();
        QCOMPARE(again->pmSize->currentIndex(), 2);
        QCOMPARE(again->sliderBuffer->value(), 40);
        QCOMPARE(again->pos(), QPoint(12, 34));
        QVERIFY(again->cbDeletePieces->isChecked());
    }

    void rememberedPathsRoundTrip()
    {
        // The first-run settings leave split-same checked, so restoring the path also sets its
        // folder.
        MainWindow* w = FreshWindow();
        const QString file = m_dir->filePath(QStringLiteral("data.bin"));
        QVERIFY2(WriteFile(file, "1234"), qPrintable(qt_error_string()));
        w->cbRemember->setChecked(true);
        w->edSplitFile->setText(file);
        // Typed in only to show, below, that a piece size does not survive closing.
        w->edSize->setText(QStringLiteral("2"));
        w->close();
        QTRY_VERIFY(MainWindow::Existing() == nullptr);
        MainWindow* again = MainWindow::Instance();
        QCOMPARE(again->edSplitFile->text(), file);
        // The same-place option, restored after the path, sets the folder with its separator.
        QCOMPARE(again->edSplitFolder->text(), m_dir->path() + QLatin1Char('/'));
        QCOMPARE(again->edSize->text(), QString()); // the piece size is never kept
        QVERIFY(!again->stSizeInfo->isHidden());
    }
};

// A full QApplication is created because the tests build and show widgets.
QTEST_MAIN(TestWindowState)
#include "tst_window_state.moc"
