// The compiled-in images: the sizes and pixel formats the forms rely on, as Qt sees them and as the
// PNG header stores them.
#include "windows/images.h"

#include <QFile>
#include <QImage>
#include <QTest>

class ImagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { windows::register_images(); }

    void formats_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("pngColourType"); // 2 truecolour, 6 truecolour with alpha
        QTest::newRow("window icon, RGB") << ":/images/qv_logo.png" << QSize(641, 641) << false << 2;
        QTest::newRow("wordmark, RGBA") << ":/images/quorvel_logo.png" << QSize(181, 51) << true << 6;
    }

    void formats() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(int, pngColourType);

        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), size);
        QCOMPARE(image.hasAlphaChannel(), alpha);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(26);
        QCOMPARE(head.left(8), QByteArray("\x89PNG\r\n\x1a\n"));
        QCOMPARE(head.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(int(quint8(head[24])), 8); // bit depth
        QCOMPARE(int(quint8(head[25])), pngColourType);
    }
};

QTEST_GUILESS_MAIN(ImagesTest)
#include "images_test.moc"
