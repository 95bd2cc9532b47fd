// The path fields (checks, colours, help tags, drops, choosers, same-place options)
// and the size feedback of the split pane.

#include "main_window/main_window.h"

#include "engine/engine_texts.h"
#include "engine/piece_files.h"
#include "main_window/choosers.h"
#include "main_window/path_field.h"
#include "main_window/path_text.h"
#include "messages/message_routines.h"
#include "text/sup_misc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>

namespace {

// Black for a path that names what the field wants, dark red (#D40000) otherwise.
void Colour(QLineEdit* field, bool valid)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, valid ? QColor(0, 0, 0) : QColor(212, 0, 0));
    field->setPalette(palette);
}

} // namespace

void MainWindow::FileCheck(PathField* field, QCheckBox* same, PathField* folder, bool splitPane)
{
    const QString text = field->text();
    const bool valid = PathNamesFile(text);
    Colour(field, valid);
    if (valid && same->isChecked()) {
        folder->setText(GetFolderName(text, true));
        if (splitPane)
            edSize->setText(QString());
    }
    field->setToolTip(text);
}

void MainWindow::FolderCheck(PathField* field)
{
    const QString text = field->text();
    Colour(field, PathNamesFolder(text));
    field->setToolTip(text);
}

void MainWindow::DestinationFromFile(PathField* file, QCheckBox* same, PathField* folder)
{
    const QString text = file->text();
    if (text.isEmpty() || !same->isChecked())
        return;
    if (!PathNamesFile(text))
        return;
    folder->setText(FolderWithSeparator(text));
}

void MainWindow::FileDropped(PathField* field, const QString& path)
{
    field->setText(path);
    if (field == edSplitFile)
        CalcSize();
}

void MainWindow::FolderDropped(PathField* field, QCheckBox* same, const QString& path)
{
    if (!QFileInfo(path).isDir())
        return; // a file dropped on a folder field is ignored
    field->setText(path);
    same->setChecked(false);
}

void MainWindow::ChooseFile(PathField* field, bool splitPane)
{
    const QString path = ChooseFileToOpen(this);
    if (path.isEmpty())
        return;
    field->setText(path);
    if (splitPane) {
        edSize->setText(QString());
        CalcSize();
    }
}

void MainWindow::ChooseFolderFor(PathField* field, QCheckBox* same)
{
    const QString path = ChooseFolder(this);
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    field->setText(path);
    same->setChecked(false);
}

void MainWindow::CalcSize()
{
    stSizeInfo->hide();
    stSizeInfo->setText(QString());
    const QString path = edSplitFile->text();
    if (!PathNamesItem(path))
        return;
    const qint64 length = QFileInfo(path).size();
    stSizeInfo->setText(ToBytes(length, true) + QLatin1String(", ") + ToKB(length, false, true)
        + QLatin1String(", ") + ToMB(length, false, true) + QLatin1String(" , ") + ToGB(length, false, true));
    stSizeInfo->show();
}

bool MainWindow::CalcSplitSize()
{
    stPieceInfo->hide();
    if (edSize->text().isEmpty() || edSplitFile->text().isEmpty())
        return false;
    if (!PathNamesFile(edSplitFile->text()))
        return false;
    const SizeCheck check
        = CheckSplitSize(QFileInfo(edSplitFile->text()).size(), edSize->text(), pmSize->currentIndex());
    switch (check.verdict) {
    case SizeVerdict::Accepted:
        stPieceInfo->setText(QString::number(check.pieces) + QLatin1String(" pieces"));
        stPieceInfo->show();
        return true;
    case SizeVerdict::TooLarge: NotifyUser(EngineTexts::SizeTooLarge()); break;
    case SizeVerdict::NotPositive: break;
    }
    edSize->setText(QString());
    edSize->setFocus();
    return false;
}

quint64 MainWindow::PieceSizeInBytes()
{
    if (edSize->text().isEmpty() || edSplitFile->text().isEmpty())
        return 0;
    if (!PathNamesFile(edSplitFile->text()))
        return 0;
    if (LeadingWholeNumber(edSize->text()) <= 0) {
        edSize->setText(QString());
        edSize->setFocus();
        return 0;
    }
    return static_cast<quint64>(PieceSizeBytes(edSize->text(), pmSize->currentIndex()));
}

void MainWindow::OpenDocument(const QString& path)
{
    if (!PathNamesFile(path))
        return;
    if (path.right(4).compare(QLatin1String(".001"), Qt::CaseInsensitive) == 0) {
        edJoinFile->setText(path);
        edJoinFile->setFocus();
    } else {
        edSplitFile->setText(path);
        edSplitFile->setFocus();
    }
}
