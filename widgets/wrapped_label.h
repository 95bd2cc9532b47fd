#pragma once

// A label for sentences that may hold long names: its plain text wraps at word
// boundaries, and inside a word when one word is wider than the line, so a file name
// without spaces breaks anywhere instead of being cut. The text itself stays as
// given (no break characters are added), so screen readers and copies read it whole.

#include <QLabel>

class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How many lines the text takes at the given width of the label.
    int LineCount(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
