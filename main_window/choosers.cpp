#include "main_window/choosers.h"

#include <QDir>
#include <QFileDialog>
#include <QQueue>

namespace {

QQueue<QString>& Answers()
{
    static QQueue<QString> answers;
    return answers;
}

QString RunDialog(QWidget* parent, QFileDialog::FileMode mode)
{
    if (!Answers().isEmpty())
        return Answers().dequeue();
    QFileDialog dialog(parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (mode == QFileDialog::Directory) {
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        // Any file at all, whatever its name or type.
        dialog.setNameFilter(QStringLiteral("All files (*)"));
        dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.first());
}

} // namespace

QString ChooseFileToOpen(QWidget* parent)
{
    return RunDialog(parent, QFileDialog::ExistingFile);
}

QString ChooseFolder(QWidget* parent)
{
    return RunDialog(parent, QFileDialog::Directory);
}

void QueueChooserAnswer(const QString& path)
{
    Answers().enqueue(path);
}

void ClearChooserAnswers()
{
    Answers().clear();
}
