// The picture reader's gate, from the header alone: a JPEG's frame as its decoder reads it (also
// from hostile bytes), the size Qt's reader decodes it at and what that holds; and pictures that
// would cost too much refused before they are decoded, the log naming their size.

#include "harness/LargePicture.h"
#include "model/PictureReader.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <zlib.h>

using namespace corkle;
using PictureReader::JpegFrame;

namespace {

struct Sampling
{
    int h, v;
};

QByteArray be16(int v)
{
    return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF);
}

QByteArray segment(uchar marker, const QByteArray &body)
{
    return QByteArray("\xFF") + char(marker) + be16(int(body.size()) + 2) + body;
}

// Start, a JFIF segment, the frame and the first scan, with `scanned` of its components.
QByteArray header(uchar sof, QSize size, const QList<Sampling> &components, int scanned)
{
    QByteArray frame = QByteArray(1, 8) + be16(size.height()) + be16(size.width()) + char(components.size());
    for (int i = 0; i < components.size(); ++i)
        frame += QByteArray(1, char(i + 1)) + char(components[i].h << 4 | components[i].v) + char(0);
    QByteArray scan(1, char(scanned));
    for (int i = 0; i < scanned; ++i)
        scan += QByteArray(1, char(i + 1)) + char(0);
    scan += QByteArray("\x00\x3F\x00", 3);
    return QByteArray("\xFF\xD8", 2) + segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) + segment(sof, frame)
           + segment(0xDA, scan) + QByteArray(64, '\x55');
}

const QList<Sampling> k420{{2, 2}, {1, 1}, {1, 1}};
const QList<Sampling> k444{{1, 1}, {1, 1}, {1, 1}};

// A PNG header of `size` with 16 bits a channel and alpha: the bomb's, its size and depth
// changed.
QByteArray deepPngHeader(QSize size)
{
    QByteArray png = test::pngBomb();
    png.replace(16, 8, QByteArray(1, 0) + char(0) + be16(size.width()) + QByteArray(2, 0) + be16(size.height()));
    png[24] = char(16);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

} // namespace

class TestPictureReader : public QObject
{
    Q_OBJECT
private slots:
    void jpegFrames_data();
    void jpegFrames();
    void hostileHeaders_data();
    void hostileHeaders();
    void everyByteChanged();
    void refusedBeforeDecoding_data();
    void refusedBeforeDecoding();
};

void TestPictureReader::jpegFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("wholeBuffers");
    QTest::addColumn<QSize>("decodedAt");
    QTest::addColumn<qint64>("holds");
    QTest::addColumn<bool>("read"); // within the reader's bounds
    const QSize mp108(12000, 9000), mp200(16320, 12240);
    // Decoded at 1/4 (3000 x 2250 x 4 bytes); 1500 x 1126 luma blocks and 750 x 563 of each
    // colour, 128 bytes each, when they are kept.
    const qint64 frame108 = 3000 * 2250 * 4, blocks108 = (1500 * 1126 + 2 * 750 * 563) * 128;
    QTest::newRow("108 MP baseline") << header(0xC0, mp108, k420, 3) << mp108 << false << QSize(3000, 2250) << frame108 << true;
    QTest::newRow("108 MP progressive") << header(0xC2, mp108, k420, 1) << mp108 << true << QSize(3000, 2250)
                                        << frame108 + blocks108 << true;
    QTest::newRow("108 MP baseline, colours in scans of their own")
        << header(0xC0, mp108, k420, 1) << mp108 << true << QSize(3000, 2250) << frame108 + blocks108 << true;
    QTest::newRow("108 MP progressive 4:4:4") << header(0xC2, mp108, k444, 3) << mp108 << true << QSize(3000, 2250)
                                              << frame108 + qint64(1500) * 1125 * 3 * 128 << false;
    // At 1/8: 2040 x 1530.
    QTest::newRow("200 MP baseline") << header(0xC0, mp200, k420, 3) << mp200 << false << QSize(2040, 1530)
                                     << qint64(2040) * 1530 * 4 << true;
    QTest::newRow("200 MP progressive") << header(0xC2, mp200, k420, 1) << mp200 << true << QSize(2040, 1530)
                                        << qint64(2040) * 1530 * 4 + (qint64(2040) * 1530 + 2 * 1020 * 765) * 128 << false;
    QTest::newRow("8192 x 8192 progressive 4:4:4") << header(0xC2, QSize(8192, 8192), k444, 1) << QSize(8192, 8192) << true
                                                   << QSize(2048, 2048) << qint64(2048) * 2048 * 4 + qint64(1024) * 1024 * 3 * 128
                                                   << false;
    QTest::newRow("30,000 x 30,000 baseline") << header(0xC0, QSize(30000, 30000), k420, 3) << QSize(30000, 30000) << false
                                              << QSize(3750, 3750) << qint64(3750) * 3750 * 4 << false;
    // Grey: 4000 / 1600 = 2.5, decoded at 4/8; a byte a pixel and the scaling's copy of four.
    QTest::newRow("grey") << header(0xC0, QSize(4000, 3000), {{1, 1}}, 1) << QSize(4000, 3000) << false << QSize(2000, 1500)
                          << qint64(2000) * 1500 * 5 << true;
    QTest::newRow("kept as it is") << header(0xC1, QSize(800, 600), k420, 3) << QSize(800, 600) << false << QSize(800, 600)
                                   << qint64(800) * 600 * 4 << true;
    // As libjpeg writes them, after their tables.
    QTest::newRow("written progressive") << test::jpegHeader(mp108, true, false) << mp108 << true << QSize(3000, 2250)
                                         << frame108 + blocks108 << true;
    QTest::newRow("written baseline 4:4:4") << test::jpegHeader(mp108, false, true) << mp108 << false << QSize(3000, 2250)
                                            << frame108 << true;
}

void TestPictureReader::jpegFrames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, wholeBuffers);
    QFETCH(QSize, decodedAt);
    QFETCH(qint64, holds);
    QFETCH(bool, read);
    const std::optional<JpegFrame> frame = PictureReader::jpegFrame(bytes);
    QVERIFY(frame);
    QCOMPARE(frame->size, size);
    QCOMPARE(frame->wholeBuffers, wholeBuffers);
    QCOMPARE(PictureReader::jpegDecodedSize(size, PictureReader::keptSize(size)), decodedAt);
    QCOMPARE(PictureReader::jpegDecodingBytes(*frame), holds);
    const bool within = qint64(size.width()) * size.height() <= PictureReader::kMaxPixels
                        && holds <= qint64(PictureReader::kMaxFrameMiB) * 1024 * 1024;
    QCOMPARE(within, read);
}

void TestPictureReader::hostileHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = header(0xC0, QSize(640, 480), k420, 3);
    const qsizetype sof = good.indexOf("\xFF\xC0");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no start") << good.mid(2);
    QTest::newRow("cut in the frame") << good.left(sof + 9);
    QTest::newRow("cut before the scan") << good.left(good.indexOf("\xFF\xDA"));
    QTest::newRow("only fill bytes") << QByteArray("\xFF\xD8", 2) + QByteArray(4096, '\xFF');
    QByteArray longer = good;
    longer[sof + 2] = char(0xFF); // its length past the end
    QTest::newRow("length past the end") << longer;
    QByteArray shorter = good;
    shorter[sof + 3] = char(1), shorter[sof + 2] = 0; // less than its own length field
    QTest::newRow("length of one") << shorter;
    QByteArray many = good;
    many[sof + 9] = char(200); // 200 components in a frame of 3
    QTest::newRow("more components than it holds") << many;
    QByteArray zeroSampling = good;
    zeroSampling[sof + 11] = 0;
    QTest::newRow("sampling of zero") << zeroSampling;
    QByteArray empty = good;
    empty[sof + 5] = empty[sof + 6] = 0;
    QTest::newRow("no height") << empty;
    QTest::newRow("two frames") << good.left(good.indexOf("\xFF\xDA")) + segment(0xC0, good.mid(sof + 4, 15))
                                       + good.mid(good.indexOf("\xFF\xDA"));
    QTest::newRow("end before the scan") << good.left(good.indexOf("\xFF\xDA")) + "\xFF\xD9";
    QTest::newRow("lossless") << header(0xC3, QSize(640, 480), k420, 3);
    QTest::newRow("scan before the frame") << QByteArray("\xFF\xD8", 2) + good.mid(good.indexOf("\xFF\xDA"));
}

// Bytes that are no frame the decoder takes give none, whatever they claim, and are never read
// past their end (the sanitizer build sees every byte).
void TestPictureReader::hostileHeaders()
{
    QFETCH(QByteArray, bytes);
    // An exact copy on the heap, so that a read past its end is one past an allocation.
    const std::unique_ptr<char[]> exact(new char[size_t(std::max<qsizetype>(1, bytes.size()))]);
    std::copy(bytes.cbegin(), bytes.cend(), exact.get());
    QVERIFY(!PictureReader::jpegFrame(QByteArrayView(exact.get(), bytes.size())));
}

// Every byte of a header changed, and every cut of it: a frame or none, never a read past the
// end, and what a frame says is within what its header can say.
void TestPictureReader::everyByteChanged()
{
    const QByteArray good = header(0xC2, QSize(640, 480), k420, 1);
    const auto check = [](const QByteArray &bytes) {
        const std::unique_ptr<char[]> exact(new char[size_t(std::max<qsizetype>(1, bytes.size()))]);
        std::copy(bytes.cbegin(), bytes.cend(), exact.get());
        if (const auto frame = PictureReader::jpegFrame(QByteArrayView(exact.get(), bytes.size()))) {
            QVERIFY(frame->size.width() > 0 && frame->size.height() > 0);
            QVERIFY(frame->components >= 1 && frame->components <= 10);
            QVERIFY(frame->coefficientBytes > 0);
            QVERIFY(PictureReader::jpegDecodingBytes(*frame) > 0);
        }
    };
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (const uchar value : {0x00, 0x01, 0x02, 0x11, 0x44, 0x7F, 0xC0, 0xDA, 0xFF}) {
            QByteArray changed = good;
            changed[at] = char(value);
            check(changed);
            if (QTest::currentTestFailed())
                return;
        }
        check(good.left(at));
    }
}

void TestPictureReader::refusedBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    QTest::newRow("30,000 x 30,000 JPEG") << test::jpegHeader(QSize(30000, 30000), false, false) << "30000 x 30000 pixels: over";
    QTest::newRow("30,000 x 30,000 PNG") << test::pngBomb() << "30000 x 30000 pixels: over";
    QTest::newRow("8192 x 8192 progressive 4:4:4 JPEG") << test::jpegHeader(QSize(8192, 8192), true, true)
                                                       << "8192 x 8192 pixels: reading it would hold 400 MiB";
    QTest::newRow("200 MP progressive JPEG") << test::jpegHeader(QSize(16320, 12240), true, false)
                                             << "16320 x 12240 pixels: reading it would hold 584 MiB";
    QTest::newRow("8000 x 8000 PNG, 16 bits a channel") << deepPngHeader(QSize(8000, 8000))
                                                       << "8000 x 8000 pixels: reading it would hold 489 MiB";
}

// Refused from the header, its size in the log; nothing decoded (a decoder would make a grey
// picture of what the header says).
void TestPictureReader::refusedBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    PictureReader::raiseLimit();
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^refused a picture of ") + QRegularExpression::escape(logged)));
    QVERIFY(PictureReader::read(QString(), bytes).isNull());
}

QTEST_GUILESS_MAIN(TestPictureReader)
#include "tst_picture_reader.moc"
