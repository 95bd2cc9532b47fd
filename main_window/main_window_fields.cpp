// The path fields (checks, colours, help tags, drops, choosers, same-place options)
// and the size feedback of the split pane.

#include "main_window/main_window.h"

#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/recovery/recovery_format.h"
#include "main_window/choosers.h"
#include "main_window/path_field.h"
#include "main_window/path_text.h"
#include "messages/message_routines.h"
#include "text/number_text.h"
#include "text/path_parts.h"
#include "text/run_texts.h"
#include "text/size_text.h"
#include "widgets/accessible_roles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLoggingCategory>

// Where handed-over documents went (QT_LOGGING_RULES="sundra.documents.debug=true"):
// what the install test reads when the desktop opens a piece with the program.
Q_LOGGING_CATEGORY(lcDocuments, "sundra.documents", QtWarningMsg)

namespace {

// Black for a path that names what the field wants, dark red (#D40000) otherwise;
// a locked field greys like every other control.
void Colour(QLineEdit* field, bool valid)
{
    QPalette palette = field->palette();
    const QColor colour = valid ? QColor(0, 0, 0) : QColor(212, 0, 0);
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    // The disabled text colour is set from the application palette, so the black or red chosen
    // above never shows on a locked field.
    palette.setColor(QPalette::Disabled, QPalette::Text,
        QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    field->setPalette(palette);
}

} // namespace

// Besides colouring the field, a valid file with the same-place box checked moves the destination
// to the file's own folder. On the split pane it also empties the piece size, so the size must be
// entered again for the new file.
void MainWindow::FileCheck(const Pane& pane)
{
    const QString text = pane.file->text();
    const bool valid = PathNamesFile(text);
    Colour(pane.file, valid);
    if (valid && pane.same->isChecked()) {
        // This uses FolderSeparator::Drop, while DestinationFromFile builds its folder with
        // FolderWithSeparator. The two routes can leave different text in the folder field for the
        // same file.
        pane.folder->setText(GetFolderName(text, FolderSeparator::Drop));
        if (pane.kind == Pane::Kind::Split)
            edSize->setText(QString());
    }
    pane.file->setToolTip(text);
}

void MainWindow::FolderCheck(PathField* field)
{
    const QString text = field->text();
    Colour(field, PathNamesFolder(text));
    field->setToolTip(text);
}

// Does nothing unless all three hold: the field has text, the same-place box is checked, and the
// text names a file.
void MainWindow::DestinationFromFile(const Pane& pane)
{
    const QString text = pane.file->text();
    if (text.isEmpty() || !pane.same->isChecked())
        return;
    if (!PathNamesFile(text))
        return;
    pane.folder->setText(FolderWithSeparator(text));
}

void MainWindow::FileDropped(const Pane& pane, const QString& path)
{
    pane.file->setText(path);
    // Only the split pane shows size figures, so only a drop there refreshes them.
    if (pane.kind == Pane::Kind::Split)
        CalcSize();
}

void MainWindow::FolderDropped(const Pane& pane, const QString& path)
{
    if (!PathNamesFolder(path))
        return; // a file dropped on a folder field is ignored
    pane.folder->setText(path);
    // Unchecking the same-place box keeps a later change of the file field from overwriting this
    // folder, since FileCheck only writes the folder while the box is checked.
    pane.same->setChecked(false);
}

void MainWindow::ChooseFile(const Pane& pane)
{
    const QString title = pane.kind == Pane::Kind::Split ? QStringLiteral("Choose the file to split")
                                                         : QStringLiteral("Choose the first piece to join");
    const QString path = ChooseFileToOpen(this, title, pane.file->text());
    // An empty result leaves the field as it was.
    if (path.isEmpty())
        return;
    pane.file->setText(path);
    if (pane.kind == Pane::Kind::Split) {
        // The size is emptied before the figures are refreshed, as FileCheck does.
        edSize->setText(QString());
        CalcSize();
    }
}

void MainWindow::ChooseFolderFor(const Pane& pane)
{
    const QString title = pane.kind == Pane::Kind::Split
        ? QStringLiteral("Choose the folder for the pieces")
        : QStringLiteral("Choose the folder for the joined file");
    const QString path = ChooseFolder(this, title, pane.folder->text());
    // Only a path that names a folder replaces the field; anything else leaves the field and the
    // box as they were.
    if (!PathNamesFolder(path))
        return;
    pane.folder->setText(path);
    pane.same->setChecked(false);
}

void MainWindow::CalcSize()
{
    // The label stays hidden unless the path names an item. In that case the figures are filled in
    // before it is shown again.
    stSizeInfo->hide();
    const QString path = edSplitFile->text();
    if (!PathNamesItem(path)) {
        SetFigures(stSizeInfo, QString());
        return;
    }
    const qint64 length = FileLength(path);
    SetFigures(stSizeInfo,
        ToBytes(length, SizeUnitText::Append) + QLatin1String(", ")
            + ToKB(length, SizeDecimals::Whole, SizeUnitText::Append) + QLatin1String(", ")
            + ToMB(length, SizeDecimals::Whole, SizeUnitText::Append) + QLatin1String(" , ")
            + ToGB(length, SizeDecimals::Whole, SizeUnitText::Append));
    stSizeInfo->show();
}

bool MainWindow::CalcSplitSize()
{
    stPieceInfo->hide();
    // Returns true only for an accepted size. TooLarge tells the user why, while NotPositive is
    // silent. Both empty the size field and focus it.
    if (edSize->text().isEmpty() || edSplitFile->text().isEmpty())
        return false;
    if (!PathNamesFile(edSplitFile->text()))
        return false;
    const SizeCheck check
        = CheckSplitSize(FileLength(edSplitFile->text()), edSize->text(), SizeUnitAt(pmSize->currentIndex()));
    switch (check.verdict) {
    case SizeVerdict::Accepted: {
        // More recovery pieces than pieces is refused when the split starts: the count
        // line says so at once, with the rule's own words in its tooltip.
        const int recovery = RecoveryPieces();
        // For example, 3 recovery pieces against 2 pieces appends ": at most 2 recovery" and sets
        // the refusal tooltip. One recovery piece against 5 pieces appends " + 1 recovery".
        const bool tooMany = recovery > check.pieces;
        QString count = CountOf(check.pieces, "piece");
        if (tooMany)
            count += QStringLiteral(": at most %1 recovery").arg(check.pieces);
        else if (recovery > 0)
            count += QStringLiteral(" + %1 recovery").arg(recovery);
        SetFigures(stPieceInfo, count);
        stPieceInfo->setToolTip(tooMany ? EngineTexts::TooManyRecoveryPieces(check.pieces) : QString());
        stPieceInfo->show();
        return true;
    }
    case SizeVerdict::TooLarge: Messages::NotifyUser(RunTexts::SizeTooLarge()); break;
    case SizeVerdict::NotPositive: break;
    }
    edSize->setText(QString());
    edSize->setFocus();
    return false;
}

int MainWindow::RecoveryPieces() const
{
    // An item without data converts to 0, meaning no recovery pieces.
    return pmRecovery->currentData().toInt();
}

quint64 MainWindow::PieceSizeInBytes()
{
    // Zero stands for no usable size. It is returned when either field is empty or the split path
    // is not a file.
    if (edSize->text().isEmpty() || edSplitFile->text().isEmpty())
        return 0;
    if (!PathNamesFile(edSplitFile->text()))
        return 0;
    // A size whose leading number is zero or less is also refused, and the field is emptied for a
    // new entry.
    if (LeadingWholeNumber(edSize->text()) <= 0) {
        edSize->setText(QString());
        edSize->setFocus();
        return 0;
    }
    return static_cast<quint64>(PieceSizeBytes(edSize->text(), SizeUnitAt(pmSize->currentIndex())));
}

void MainWindow::OpenDocument(const QString& path, DocumentPane pane)
{
    if (!PathNamesFile(path)) {
        qCDebug(lcDocuments) << "not a file, passed over:" << path;
        return;
    }
    // A recovery piece is mapped to its set, so the join field receives the set's first piece
    // rather than the recovery piece itself.
    const auto recoveryOf = SetFiles::OfRecoveryPiece(path);
    // Only DocumentPane::ByName routes to the join pane, and only for a first-piece name or a
    // recovery piece. Every other file, and every other pane value, goes to the split pane.
    if (pane == DocumentPane::ByName && (IsFirstPieceName(path) || recoveryOf)) {
        edJoinFile->setText(recoveryOf ? recoveryOf->Piece(1) : path);
        edJoinFile->setFocus();
        qCDebug(lcDocuments) << "join pane:" << edJoinFile->text();
    } else {
        edSplitFile->setText(path);
        edSplitFile->setFocus();
        qCDebug(lcDocuments) << "split pane:" << path;
    }
}
