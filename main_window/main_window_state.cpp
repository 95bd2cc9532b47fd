// Restoring the window's state when it opens and saving it when it closes.

#include "main_window/main_window.h"

#include "engine/globals.h"
#include "main_window/path_field.h"
#include "settings/pref_keys.h"
#include "settings/sup_prefs.h"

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
    using namespace PrefKeys;
    // 1-3. Title, About item, units.
    DoTitle();
    HelpAbout->setText(QStringLiteral("About Brackenhold's Sundra"));
    pmSize->clear();
    pmSize->addItems(
        {QStringLiteral("Bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    pmSize->setCurrentIndex(0);
    // 4-6. Remembered split paths; the piece size is never kept.
    cbRemember->setChecked(GetBoolPref(Remember()));
    if (cbRemember->isChecked()) {
        edSplitFile->setText(GetPref(SplitFile()));
        edSplitFolder->setText(GetPref(SplitFolder()));
    }
    edSize->setText(QString());
    // 7. The unit; a stored row outside the list keeps "Bytes".
    const qint64 kind = GetNumberPref(SizeKind());
    pmSize->setCurrentIndex(kind >= 0 && kind < pmSize->count() ? static_cast<int>(kind) : 0);
    // 8-10. Same-place options (each runs its handler) and the join paths.
    cbSplitSame->setChecked(GetBoolPref(SplitSame()));
    if (cbRemember->isChecked()) {
        edJoinFile->setText(GetPref(JoinFile()));
        edJoinFolder->setText(GetPref(JoinFolder()));
    }
    cbJoinSame->setChecked(GetBoolPref(JoinSame()));
    // 11-13. Options; the Trash option follows the delete option.
    cbDeletePieces->setChecked(GetBoolPref(DeletePieces()));
    cbTrash->setEnabled(cbDeletePieces->isChecked());
    cbTrash->setChecked(GetBoolPref(Trash()));
    cbOpen->setChecked(GetBoolPref(Open()));
    // 14. The copy buffer.
    qint64 buffer = GetNumberPref(Buffer());
    if (buffer < kMinBuffer || buffer > kMaxBuffer)
        buffer = kFallbackBuffer;
    sliderBuffer->setValue(static_cast<int>(buffer));
    stMB->setText(QString::number(sliderBuffer->value()) + QLatin1String(" MB"));
    // 15-16. Position: the stored corner when it lies on the main screen, else centred.
    const QRect area = MainScreenArea();
    const QString storedX = GetPref(X());
    if (!storedX.isEmpty())
        move(static_cast<int>(GetNumberPref(X())), y());
    else
        CentreHorizontally();
    if (x() < 0 || x() > area.width())
        CentreHorizontally();
    const QString storedY = GetPref(Y());
    if (!storedY.isEmpty())
        move(x(), static_cast<int>(GetNumberPref(Y())));
    else
        CentreVertically();
    if (y() < 0 || y() > area.height())
        CentreVertically();
    // 17-18.
    CalcSize();
    Aborted = false;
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
    PutPref(X(), QString::number(x()));
    PutPref(Y(), QString::number(y()));
    PutPref(Buffer(), QString::number(sliderBuffer->value()));
}
