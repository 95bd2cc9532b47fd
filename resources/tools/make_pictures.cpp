// make_pictures OUTPUT_FOLDER
//
// Draws the program's pictures with QPainter and writes them as PNG files with an
// alpha channel into OUTPUT_FOLDER:
//   10.png       48 x 48, the error icon: a red disc with a white cross
//   71.png       48 x 48, the tick: a green disc with a white check mark
//   App48.png    48 x 48, the application icon
//   sundra.png   256 x 256, the same application icon for the desktop's icon theme
// Each picture is drawn on a fixed grid (48 units for the badges, 256 for the
// application icon) scaled to the image, antialiased, on a transparent background.

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

QImage Render(int size, double grid, const Drawing& draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / grid, size / grid);
    draw(painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A round badge on the 48-unit grid: a soft shadow, a disc shaded from `light` at the
// top to `dark` at the bottom, a thin darker rim and a gentle highlight.
void DrawBadge(QPainter& p, const QColor& light, const QColor& dark)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawEllipse(QPointF(24, 25.5), 21.5, 21.5);

    QLinearGradient fill(0, 3, 0, 45);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setBrush(fill);
    p.setPen(QPen(dark.darker(125), 1.2));
    p.drawEllipse(QPointF(24, 24), 20.5, 20.5);

    QLinearGradient shine(0, 5, 0, 24);
    shine.setColorAt(0, QColor(255, 255, 255, 110));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QRectF(9, 5, 30, 19));
}

QPen MarkPen(double width)
{
    QPen pen(Qt::white, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void DrawError(QPainter& p)
{
    DrawBadge(p, QColor(0xef, 0x53, 0x50), QColor(0xb7, 0x1c, 0x1c));
    p.setPen(MarkPen(5.0));
    p.drawLine(QPointF(16.5, 16.5), QPointF(31.5, 31.5));
    p.drawLine(QPointF(31.5, 16.5), QPointF(16.5, 31.5));
}

void DrawTick(QPainter& p)
{
    DrawBadge(p, QColor(0x66, 0xbb, 0x6a), QColor(0x1b, 0x5e, 0x20));
    QPainterPath mark;
    mark.moveTo(14, 25);
    mark.lineTo(21, 32);
    mark.lineTo(34, 17);
    p.setPen(MarkPen(5.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
}

// One piece of the cut document on the 256-unit grid: a sheet with two lines of text and
// a coloured tag at its right end; the first piece has the folded corner of the page.
void DrawPiece(QPainter& p, const QRectF& r, const QColor& tag, bool folded)
{
    const double fold = 26;
    QPainterPath sheet;
    if (folded) {
        sheet.moveTo(r.left() + 8, r.top());
        sheet.lineTo(r.right() - fold, r.top());
        sheet.lineTo(r.right(), r.top() + fold);
        sheet.lineTo(r.right(), r.bottom());
        sheet.lineTo(r.left(), r.bottom());
        sheet.lineTo(r.left(), r.top() + 8);
        sheet.quadTo(r.left(), r.top(), r.left() + 8, r.top());
        sheet.closeSubpath();
    } else {
        sheet.addRoundedRect(r, 6, 6);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawPath(sheet.translated(4, 6));

    QLinearGradient paper(0, r.top(), 0, r.bottom());
    paper.setColorAt(0, QColor(0xff, 0xff, 0xff));
    paper.setColorAt(1, QColor(0xe3, 0xea, 0xee));
    p.setBrush(paper);
    p.setPen(QPen(QColor(0x45, 0x5a, 0x64), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(sheet);

    if (folded) {
        QPainterPath corner;
        corner.moveTo(r.right() - fold, r.top());
        corner.lineTo(r.right() - fold, r.top() + fold);
        corner.lineTo(r.right(), r.top() + fold);
        p.setBrush(QColor(0xcf, 0xd8, 0xdc));
        p.drawPath(corner);
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x90, 0xa4, 0xae));
    p.drawRoundedRect(QRectF(r.left() + 16, r.top() + 16, r.width() * 0.50, 11), 5.5, 5.5);
    p.drawRoundedRect(QRectF(r.left() + 16, r.top() + 36, r.width() * 0.36, 11), 5.5, 5.5);

    p.setBrush(tag);
    p.drawRoundedRect(QRectF(r.right() - 48, r.bottom() - 40, 34, 28), 7, 7);
}

// Small open scissors on the 256-unit grid, pivot at `pivot`, blades pointing right.
void DrawScissors(QPainter& p, const QPointF& pivot)
{
    p.save();
    p.translate(pivot);
    for (const double angle : {-16.0, 16.0}) {
        p.save();
        p.rotate(angle);
        QPainterPath blade;
        blade.moveTo(-6, -6);
        blade.quadTo(22, -11, 50, 0);
        blade.quadTo(22, 5, -6, 6);
        blade.closeSubpath();
        p.setPen(QPen(QColor(0x26, 0x32, 0x38), 2));
        p.setBrush(QColor(0x9e, 0xb0, 0xb8));
        p.drawPath(blade);
        p.setPen(QPen(QColor(0xd3, 0x2f, 0x2f), 7, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(-4, 0), QPointF(-12, 0));
        p.drawEllipse(QPointF(-23, 0), 10, 10);
        p.restore();
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x26, 0x32, 0x38));
    p.drawEllipse(QPointF(0, 0), 3.5, 3.5);
    p.restore();
}

// The application icon: a page cut into three numbered pieces that step apart, with
// dashed cut lines between them and scissors at the first cut.
void DrawAppIcon(QPainter& p)
{
    const double width = 166, height = 64;
    DrawPiece(p, QRectF(62, 14, width, height), QColor(0x1e, 0x88, 0xe5), true);
    DrawPiece(p, QRectF(72, 96, width, height), QColor(0x43, 0xa0, 0x47), false);
    DrawPiece(p, QRectF(82, 178, width, height), QColor(0xfb, 0x8c, 0x00), false);

    QPen cut(QColor(0xe5, 0x39, 0x35), 6, Qt::CustomDashLine, Qt::RoundCap);
    cut.setDashPattern({1.5, 1.5});
    p.setPen(cut);
    p.drawLine(QPointF(92, 87), QPointF(248, 87));
    p.drawLine(QPointF(30, 169), QPointF(248, 169));

    DrawScissors(p, QPointF(40, 87));
}

bool Save(const QImage& image, const QString& folder, const QString& name)
{
    const QString path = folder + QLatin1Char('/') + name;
    QSaveFile file(path); // no half-written picture is left behind
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit())
        return true;
    std::fprintf(stderr, "make_pictures: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = Save(Render(48, 48, DrawError), folder, QStringLiteral("10.png"))
        && Save(Render(48, 48, DrawTick), folder, QStringLiteral("71.png"))
        && Save(Render(48, 256, DrawAppIcon), folder, QStringLiteral("App48.png"))
        && Save(Render(256, 256, DrawAppIcon), folder, QStringLiteral("sundra.png"));
    return ok ? 0 : 1;
}
