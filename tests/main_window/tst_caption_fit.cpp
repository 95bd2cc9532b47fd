// Every window at desktop fonts from 9 to 14 pt: each label, check box and button shows
// its whole caption (its text measured in its own font against its control's size),
// and at the reference font the main window keeps the geometry it was drawn with.

#include "window_fixture.h"

#include "desktop/about_window.h"
#include "main_window/main_window.h"
#include "main_window/path_field.h"
#include "messages/message_windows.h"
#include "messages/prefs_window.h"
#include "text/run_texts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <functional>
#include <memory>

using namespace WindowTest;

namespace {

// The captions of the window's controls that do not fit, as "name: text".
QStringList CutCaptions(const QWidget* window)
{
    // Collects one entry per control whose caption is cut; an empty list means every caption fits,
    // and the caller prints the entries joined with "; " as its failure text.
    QStringList cut;
    // findChildren searches the whole widget tree, so controls inside nested layouts and group
    // boxes are measured too, not only the window's direct children.
    for (const QWidget* control : window->findChildren<QWidget*>()) {
        // Each control is measured in its own font, so a control whose font differs from the
        // application font is judged by the text it really draws.
        const QFontMetrics metrics = control->fontMetrics();
        QString text;
        int need = 0;
        // By default a caption needs one line of the control's font in height; only word-wrapped
        // labels replace this with a computed height.
        int needHeight = metrics.height();
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            // A word-wrapped label can always break its text to its width, so its width need stays
            // 0 and only the height it takes at its current width is checked.
            if (label->wordWrap()) {
                need = 0;
                needHeight = label->heightForWidth(label->width());
            } else if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(text)) {
                need = label->sizeHint().width();
            } else {
                need = metrics.horizontalAdvance(text);
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            need = metrics.horizontalAdvance(text);
            // A check box also draws its indicator beside the text, so the style's indicator width
            // is added to what the caption needs.
            if (qobject_cast<const QCheckBox*>(button))
                need += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
        } else {
            continue;
        }
        // Width must fit exactly, while height gets one pixel of slack: a label 20 high whose text
        // needs 21 still passes, and one that needs 22 is reported.
        if (need > control->width() || needHeight > control->height() + 1) {
            cut << QStringLiteral("%1: %2 (needs %3x%4, has %5x%6)")
                       .arg(control->objectName(), text)
                       .arg(need)
                       .arg(needHeight)
                       .arg(control->width())
                       .arg(control->height());
        }
    }
    return cut;
}

} // namespace

// Each row sets the application font before building its window, and cleanup puts the reference
// font back, so one row's size never carries into the next.
class TestCaptionFit : public QObject {
    Q_OBJECT

private:
    // The application font as it stood at start; every row copies it and changes only the point
    // size, so family and style stay the same across rows.
    QFont m_reference;

private slots:
    void initTestCase()
    {
        // An English locale fixes the language and number formatting of the captions, so the texts
        // being measured are the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_reference = QApplication::font();
    }
    void cleanup()
    {
        QApplication::setFont(m_reference);
        // Every window must be closed before the next row runs, so that row builds its windows
        // afresh at its own font.
        QVERIFY(CloseEverything());
    }

    void everyCaptionFits_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("points");
        // Seven windows at five sizes give 35 rows; %g writes 12.0 as "12", so a row is named like
        // "about at 12 pt".
        for (const char* window : {"main", "notify options", "about", "ok", "yes/no", "error", "alert"}) {
            for (const double points : {9.0, 10.0, 11.0, 12.0, 14.0})
                QTest::addRow("%s at %g pt", window, points) << QString::fromLatin1(window) << points;
        }
    }

    void everyCaptionFits()
    {
        QFETCH(QString, window);
        QFETCH(double, points);
        QFont font = m_reference;
        font.setPointSizeF(points);
        // The font is set before any window is made, so each window is laid out at this size from
        // the start.
        QApplication::setFont(font);
        // The longest sentences each window shows.
        const QString message = RunTexts::SizeTooLarge();
        // The alert gets the join dialog's text with the checksum sentence added, the longest
        // completion message it can show.
        const QString sentence
            = RunTexts::JoinDialog() + QStringLiteral(" All pieces match their checksums.");

        std::unique_ptr<QWidget> shown;
        // The main window is not put in the unique_ptr; it is checked through the pointer
        // FreshWindow gives and left for cleanup's CloseEverything. CutCaptions runs a second time
        // only to build the failure text.
        if (window == QLatin1String("main")) {
            QWidget* w = FreshWindow();
            QVERIFY2(CutCaptions(w).isEmpty(), qPrintable(CutCaptions(w).join(QStringLiteral("; "))));
            return;
        }
        if (window == QLatin1String("notify options")) {
            shown = std::make_unique<PrefsWindow>();
        } else if (window == QLatin1String("about")) {
            shown = std::make_unique<AboutWindow>();
        } else if (window == QLatin1String("ok")) {
            auto w = std::make_unique<OkWindow>();
            w->SetMessage(message);
            shown = std::move(w);
        } else if (window == QLatin1String("yes/no")) {
            auto w = std::make_unique<YesNoWindow>();
            w->SetMessage(RunTexts::OverwriteTarget());
            shown = std::move(w);
        } else if (window == QLatin1String("error")) {
            auto w = std::make_unique<NotifyWindow>();
            w->SetMessage(message);
            shown = std::move(w);
        } else {
            auto w = std::make_unique<AlertWindow>();
            w->SetMessage(sentence);
            shown = std::move(w);
        }
        // Showing the window lays it out, so the sizes measured are the ones it really has on
        // screen.
        shown->show();
        QVERIFY2(CutCaptions(shown.get()).isEmpty(),
            qPrintable(CutCaptions(shown.get()).join(QStringLiteral("; "))));
    }

    // At the reference font the main window is exactly as it was drawn; larger, it
    // grows in proportion, all its controls together.
    void referenceGeometryStays()
    {
        MainWindow* w = FreshWindow();
        // At the reference font these exact pixel values must come out, so any change in layout or
        // font handling shows here first.
        QCOMPARE(w->centralWidget()->size(), QSize(473, 482));
        QCOMPARE(w->cbOpen->geometry(), QRect(20, 442, 251, 20));
        QCOMPARE(w->edSplitFile->geometry(), QRect(108, 28, 303, 22));
        // The first window is deleted so that FreshWindow builds a new one at 12 pt.
        delete w;

        QFont font = m_reference;
        font.setPointSizeF(12);
        QApplication::setFont(font);
        w = FreshWindow();
        // The scale is read from the grown central widget. For example, a width of 568 gives 568 /
        // 473 = 1.2, so edSplitFile's x must be qRound(129.6) = 130 and btnNotify's width
        // qRound(136.8) = 137.
        const double scale = w->centralWidget()->width() / 473.0;
        // This requires the 12 pt font to be larger than the reference font, so the window grows
        // rather than shrinks.
        QVERIFY(scale > 1.0);
        QCOMPARE(w->edSplitFile->x(), qRound(108 * scale));
        QCOMPARE(w->btnNotify->width(), qRound(114 * scale));
    }
};

QTEST_MAIN(TestCaptionFit)

#include "tst_caption_fit.moc"
