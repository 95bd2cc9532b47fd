// Restoring the window's state when it opens and saving it when it closes.

#include "main_window/main_window.h"

#include "main_window/path_field.h"
#include "settings/pref_keys.h"
#include "settings/prefs_file.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSlider>

namespace {

// The copy buffer's range in MB, and what a stored value outside it becomes.
constexpr int kMinBuffer = 4;
constexpr int kMaxBuffer = 128;
constexpr int kFallbackBuffer = 4;

QRect MainScreenArea()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

} // namespace

void MainWindow::CentreHorizontally()
{
    const QRect area = MainScreenArea();
    const double left = area.width() / 2.0 - width() / 2.0;
    move(area.left() + static_cast<int>(left), y());
}

void MainWindow::CentreVertically()
{
    const QRect area = MainScreenArea();
    const double top = area.height() / 2.0 - height() / 2.0;
    move(x(), area.top() + static_cast<int>(top));
}

void MainWindow::OpenStep()
{
    RestoreTitleAndUnits();
    RestorePaths();
    RestoreOptions();
    RestorePosition();
    CalcSize();
}

void MainWindow::RestoreTitleAndUnits()
{
    DoTitle();
    HelpAbout->setText(QStringLiteral("About Brackenhold's Sundra"));
    pmSize->clear();
    pmSize->addItems(
        {QStringLiteral("Bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    pmSize->setCurrentIndex(0);
}

void MainWindow::RestorePaths()
{
    using namespace PrefKeys;
    // The paths come back only when the user asked to remember them; the piece size
    // is never kept. Each same-place option is set after its pane's paths, so that
    // its handler fills the folder from the restored file.
    cbRemember->setChecked(GetBoolPref(Remember()));
    if (cbRemember->isChecked()) {
        edSplitFile->setText(GetPref(SplitFile()));
        edSplitFolder->setText(GetPref(SplitFolder()));
    }
    edSize->setText(QString());
    // A stored unit outside the list keeps "Bytes".
    const qint64 kind = GetNumberPref(SizeKind());
    pmSize->setCurrentIndex(kind >= 0 && kind < pmSize->count() ? static_cast<int>(kind) : 0);
    cbSplitSame->setChecked(GetBoolPref(SplitSame()));
    if (cbRemember->isChecked()) {
        edJoinFile->setText(GetPref(JoinFile()));
        edJoinFolder->setText(GetPref(JoinFolder()));
    }
    cbJoinSame->setChecked(GetBoolPref(JoinSame()));
}

void MainWindow::RestoreOptions()
{
    using namespace PrefKeys;
    // The Trash option can be ticked only while the delete option is.
    cbDeletePieces->setChecked(GetBoolPref(DeletePieces()));
    cbTrash->setEnabled(cbDeletePieces->isChecked());
    cbTrash->setChecked(GetBoolPref(Trash()));
    cbOpen->setChecked(GetBoolPref(Open()));
    // A count the pop-up does not offer (or none at all) means none.
    const int recovery = pmRecovery->findData(static_cast<int>(GetNumberPref(PrefKeys::Recovery())));
    pmRecovery->setCurrentIndex(std::max(recovery, 0));
    qint64 buffer = GetNumberPref(Buffer());
    if (buffer < kMinBuffer || buffer > kMaxBuffer)
        buffer = kFallbackBuffer;
    sliderBuffer->setValue(static_cast<int>(buffer));
    stMB->setText(QString::number(sliderBuffer->value()) + QLatin1String(" MB"));
}

void MainWindow::RestorePosition()
{
    using namespace PrefKeys;
    // The stored corner when it lies on the main screen, else centred on it. The
    // stored numbers are checked as they are, in 64 bits, before they become a
    // position: a huge one must not wrap round onto the screen.
    const QRect area = MainScreenArea();
    const auto onScreen = [](qint64 value, int limit) { return value >= 0 && value <= limit; };
    const qint64 storedX = GetNumberPref(X());
    if (!GetPref(X()).isEmpty() && onScreen(storedX, area.width()))
        move(static_cast<int>(storedX), y());
    else
        CentreHorizontally();
    if (x() < 0 || x() > area.width())
        CentreHorizontally();
    const qint64 storedY = GetNumberPref(Y());
    if (!GetPref(Y()).isEmpty() && onScreen(storedY, area.height()))
        move(x(), static_cast<int>(storedY));
    else
        CentreVertically();
    if (y() < 0 || y() > area.height())
        CentreVertically();
}

void MainWindow::CloseStep()
{
    using namespace PrefKeys;
    if (!cbRemember->isChecked()) {
        edSplitFile->setText(QString());
        edSplitFolder->setText(QString());
        edJoinFile->setText(QString());
        edJoinFolder->setText(QString());
    }
    PutPref(SplitFile(), edSplitFile->text());
    PutPref(SplitFolder(), edSplitFolder->text());
    PutPref(SizeKind(), QString::number(pmSize->currentIndex()));
    PutPref(SplitSame(), BoolText(cbSplitSame->isChecked()));
    PutPref(JoinFile(), edJoinFile->text());
    PutPref(JoinFolder(), edJoinFolder->text());
    PutPref(JoinSame(), BoolText(cbJoinSame->isChecked()));
    PutPref(DeletePieces(), BoolText(cbDeletePieces->isChecked()));
    PutPref(Trash(), BoolText(cbTrash->isChecked()));
    PutPref(Remember(), BoolText(cbRemember->isChecked()));
    PutPref(Open(), BoolText(cbOpen->isChecked()));
    // Written once chosen: a file without it reads as none, and the close step of a
    // window that never offered a choice writes what it always wrote.
    if (RecoveryPieces() != 0 || !GetPref(PrefKeys::Recovery()).isEmpty())
        PutPref(PrefKeys::Recovery(), QString::number(RecoveryPieces()));
    PutPref(X(), QString::number(x()));
    PutPref(Y(), QString::number(y()));
    PutPref(Buffer(), QString::number(sliderBuffer->value()));
    emit CloseStepDone();
}
