// Draws the program's logo mark and wordmark and writes them as PNGs in the exact pixel formats the
// forms expect: qv_logo.png 641x641 8-bit RGB (no alpha), quorvel_logo.png 181x51 8-bit RGBA.
// With --icons it draws the same mark, on a transparent ground, as the desktop icon in the sizes of
// the freedesktop hicolor theme: <dir>/<n>x<n>/apps/QuorvelAssist.png.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

const QColor kGreen(0x33, 0x99, 0x33); // the login button's colour
const QColor kDeepGreen(0x1f, 0x5f, 0x2a);
const QColor kCream(0xfe, 0xfe, 0xf2);
const QColor kRed(0xcc, 0x33, 0x33); // the support number's colour

// A stamp-like "Q": a thick ring with a tail, inside a notched stamp disc, in a square of side s at
// origin o. Drawn from paths only, so the mark does not depend on installed fonts.
void draw_mark(QPainter& p, QPointF o, qreal s) {
    const QPointF c = o + QPointF(s / 2, s / 2);
    p.setPen(Qt::NoPen);

    // Stamp disc with a scalloped edge.
    QPainterPath disc;
    const int teeth = 28;
    for (int i = 0; i <= teeth * 2; ++i) {
        const qreal a = M_PI * i / teeth;
        const qreal r = (i % 2 ? 0.47 : 0.50) * s;
        const QPointF pt = c + QPointF(r * std::cos(a), r * std::sin(a));
        i == 0 ? disc.moveTo(pt) : disc.lineTo(pt);
    }
    disc.closeSubpath();
    p.setBrush(kGreen);
    p.drawPath(disc);

    p.setBrush(kCream);
    p.drawEllipse(c, 0.40 * s, 0.40 * s);

    // The "Q": ring plus a tail crossing it at the lower right.
    QPainterPath ring;
    ring.addEllipse(c, 0.29 * s, 0.29 * s);
    ring.addEllipse(c, 0.19 * s, 0.19 * s);
    ring.setFillRule(Qt::OddEvenFill);
    p.setBrush(kDeepGreen);
    p.drawPath(ring);

    p.save();
    p.translate(c + QPointF(0.19 * s, 0.19 * s));
    p.rotate(45);
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(-0.16 * s, -0.05 * s, 0.32 * s, 0.10 * s), 0.05 * s, 0.05 * s);
    p.restore();
}

QImage make_icon() {
    QImage img(641, 641, QImage::Format_RGB888);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_mark(p, QPointF(20, 20), 601);
    return img;
}

// Each size is drawn, not scaled down from the large logo, so the small ones stay sharp.
QImage make_desktop_icon(int side) {
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw_mark(p, QPointF(0, 0), side);
    return img;
}

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

QImage make_wordmark() {
    QImage img(181, 51, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw_mark(p, QPointF(2, 2), 47);
    QFont font;
    font.setFamily("DejaVu Sans");
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kDeepGreen);
    p.drawText(QRectF(54, 0, 125, 51), Qt::AlignVCenter | Qt::AlignLeft, "Quorvel");
    return img;
}

bool save(const QImage& img, const QString& path) {
    if (!QDir().mkpath(QFileInfo(path).path()) || !img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d %s\n", qPrintable(path), img.width(), img.height(),
                img.hasAlphaChannel() ? "RGBA" : "RGB");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Text needs a QGuiApplication; no window is shown, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool icons = argc == 3 && qstrcmp(argv[1], "--icons") == 0;
    if (argc != 2 && !icons) {
        std::fprintf(stderr, "usage: make-images <output directory>\n"
                             "       make-images --icons <icon theme directory>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[argc - 1]));
    if (icons) {
        for (const int side : kIconSizes) {
            const QString name = QStringLiteral("%1x%1/apps/QuorvelAssist.png").arg(side);
            if (!save(make_desktop_icon(side), dir.filePath(name)))
                return 1;
        }
        return 0;
    }
    const bool ok = save(make_icon(), dir.filePath("qv_logo.png")) &&
                    save(make_wordmark(), dir.filePath("quorvel_logo.png"));
    return ok ? 0 : 1;
}
