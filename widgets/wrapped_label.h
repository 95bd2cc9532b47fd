#pragma once

// A label for sentences that may hold long names: its plain text wraps at word
// boundaries, and a word wider than the line (a file name without spaces) breaks
// after a `_`, `.`, `-`, `/` or `\`, and anywhere only where none of them helps, instead
// of being cut. The text itself stays as given (the break places are added only where
// it is laid out), so screen readers and copies read it whole.

#include <QLabel>
#include <QStringList>

class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many lines the text takes at the given width of the label, and what each holds.
    int LineCount(int width) const;
    QStringList Lines(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
