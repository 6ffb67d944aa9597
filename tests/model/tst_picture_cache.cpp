/*
 * Exercises a picture cache that reads image files from a store's pictures folder, either in the
 * background through cachedImage() and prefetch() or at once through image(). init() gives each
 * test a fresh temporary store; the test writes the files it needs and builds its own cache on
 * that store. A cachedImage() call that returns null may have started a read, so the tests wait on
 * isLoading() or imagesLoaded() with QTRY macros, which keep the event loop running, and then ask
 * again.
 */
#include "model/Board.h"
#include "model/BoardStore.h"
#include "model/PictureCache.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace corkle;

class TestPictureCache : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so it is destroyed first even without cleanup(): the store lives in
    // that folder.
    std::unique_ptr<BoardStore> m_store;

    // Saves real PNG data whatever the name says, replacing a file already there; the failure test
    // relies on this to turn broken.png into a readable picture.
    QString writePicture(const QString &name, int w = 40, int h = 30)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = m_store->imagesFolder() + u'/' + name;
        image.save(path, "PNG");
        return path;
    }

    static void waitIdle(PictureCache &cache, const QString &name)
    {
        QTRY_VERIFY(!cache.isLoading(name));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<BoardStore>(m_dir->filePath(QStringLiteral("Corkle")));
    }
    void cleanup()
    {
        // Reads run in the global pool and may outlast the test's cache, so they must end before
        // the store and its folder go.
        QThreadPool::globalInstance()->waitForDone();
        m_store.reset();
        m_dir.reset();
    }

    void oneBackgroundReadPerName()
    {
        writePicture(QStringLiteral("a.png"), 40, 30);
        PictureCache cache(*m_store);
        int signals_ = 0;
        connect(&cache, &PictureCache::imagesLoadedChanged, this, [&] { ++signals_; });

        QVERIFY(cache.cachedImage(QStringLiteral("a.png")).isNull());
        QVERIFY(cache.isLoading(QStringLiteral("a.png")));
        // Asked again while the read is under way: still null, and it must not start a second
        // read.
        QVERIFY(cache.cachedImage(QStringLiteral("a.png")).isNull());
        QTRY_COMPARE(cache.imagesLoaded(), 1);
        QVERIFY(!cache.isLoading(QStringLiteral("a.png")));

        const QImage image = cache.cachedImage(QStringLiteral("a.png"));
        QCOMPARE(image.size(), QSize(40, 30));
        QVERIFY(!cache.isLoading(QStringLiteral("a.png")));
        // A second read would have finished here and its result been delivered by processEvents(),
        // so a count still at 1 proves there was none.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(cache.imagesLoaded(), 1);
        QCOMPARE(signals_, 1);
    }

    // A picture that cannot be read is not read again on every paint, only after the next
    // board load lets failures be tried again.
    void failuresAreRememberedUntilForgotten_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // written into the pictures folder; null = no file
        QTest::newRow("missing file") << "gone.png" << QByteArray();
        QTest::newRow("not a picture") << "broken.png" << QByteArray("this is no PNG");
    }
    void failuresAreRememberedUntilForgotten()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // Null means no file at all; an empty but non-null array would still create one.
        if (!content.isNull()) {
            QFile file(m_store->imagesFolder() + u'/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        PictureCache cache(*m_store);
        QVERIFY(cache.cachedImage(name).isNull());
        waitIdle(cache, name);
        QVERIFY(cache.cachedImage(name).isNull());
        QVERIFY(!cache.isLoading(name)); // no second read
        QCOMPARE(cache.imagesLoaded(), 0);

        // The next board load tries again; now the picture is there.
        writePicture(name);
        cache.forgetFailures();
        // Null once more, because this call only starts the new read.
        QVERIFY(cache.cachedImage(name).isNull());
        QVERIFY(cache.isLoading(name));
        QTRY_COMPARE(cache.imagesLoaded(), 1);
        QVERIFY(!cache.cachedImage(name).isNull());
    }

    void namesOutsideThePicturesFolderAreNeverRead()
    {
        // A picture one level up, beside the boards file.
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(m_store->folder() + QStringLiteral("/outside.png"), "PNG"));
        PictureCache cache(*m_store);
        // This resolves to a picture that does exist, so a null answer comes from the name being
        // refused, not from a missing file.
        const QString name = QStringLiteral("../outside.png");
        QVERIFY(cache.cachedImage(name).isNull());
        waitIdle(cache, name);
        QVERIFY(cache.cachedImage(name).isNull());
        QVERIFY(cache.image(name).isNull());
        QCOMPARE(cache.imagesLoaded(), 0);
    }

    void synchronousReadFillsTheCache()
    {
        writePicture(QStringLiteral("b.png"), 12, 34);
        PictureCache cache(*m_store);
        QCOMPARE(cache.image(QStringLiteral("b.png")).size(), QSize(12, 34));
        QCOMPARE(cache.cachedImage(QStringLiteral("b.png")).size(), QSize(12, 34));
        QVERIFY(!cache.isLoading(QStringLiteral("b.png")));
        // The direct read fills the cache but is not counted: imagesLoaded() follows background
        // reads.
        QCOMPARE(cache.imagesLoaded(), 0);
        QVERIFY(cache.image(QStringLiteral("none.png")).isNull());
    }

    void prefetchTakesOnlyNamedPictures()
    {
        writePicture(QStringLiteral("c.png"));
        writePicture(QStringLiteral("d.png"));
        Board board;
        BoardItem picture;
        picture.kind = BoardItem::Kind::Image;
        picture.image = QStringLiteral("c.png");
        BoardItem unnamed;
        unnamed.kind = BoardItem::Kind::Image;
        BoardItem note;
        note.kind = BoardItem::Kind::Note;
        // d.png exists and is named here, so only the item's kind can keep it from being read.
        note.image = QStringLiteral("d.png");
        // The wanted picture comes last, so stopping at a skipped item would fail the test.
        board.items = {unnamed, note, picture};

        PictureCache cache(*m_store);
        cache.prefetch(board);
        QVERIFY(cache.isLoading(QStringLiteral("c.png")));
        QVERIFY(!cache.isLoading(QStringLiteral("d.png")));
        QTRY_COMPARE(cache.imagesLoaded(), 1);
        QVERIFY(!cache.cachedImage(QStringLiteral("c.png")).isNull());
    }

    void destroyedWhileReading()
    {
        // Eight larger pictures make it likely that reads are still running when the cache is
        // destroyed.
        for (int i = 0; i < 8; ++i)
            writePicture(QStringLiteral("e%1.png").arg(i), 800, 600);
        auto cache = std::make_unique<PictureCache>(*m_store);
        for (int i = 0; i < 8; ++i)
            cache->cachedImage(QStringLiteral("e%1.png").arg(i));
        cache.reset();
        QThreadPool::globalInstance()->waitForDone();
        // Delivers whatever the reads posted after the cache was gone; the test passes by getting
        // through this without a crash.
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestPictureCache)
#include "tst_picture_cache.moc"
