/*
 * Checks the compiled-in Qt resource bundle: each listed entry exists with the expected
 * compression, both URDF paths hold identical bytes, both icons are 256 by 256 PNGs, and every
 * file under the motions directory is zlib-compressed.
 */
#include <QDir>
#include <QResource>
#include <QtEndian>

#include <gtest/gtest.h>

// The compiled-in bundle: text stored zlib-compressed, images as they are.
TEST(ResourceBundle, FilesAndCompression)
{
    struct Entry
    {
        const char* path;
        QResource::Compression compression;
    };
    const Entry entries[] = {
        {":/model/calibration.json", QResource::ZlibCompression},
        {":/model/kolvanto.urdf", QResource::ZlibCompression},
        {":/urdf/kolvanto.urdf", QResource::ZlibCompression},
        {":/icons/kolvanto_icon.png", QResource::NoCompression},
        {":/icons/kolvanto_head.png", QResource::NoCompression},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.path);
        const QResource resource(QString::fromLatin1(e.path));
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), e.compression);
        EXPECT_GT(resource.uncompressedSize(), 0);
    }
    // Small enough that rcc may keep it uncompressed.
    EXPECT_GT(QResource(":/theme/studio.qss").uncompressedSize(), 0);
    // The two URDF paths must hold byte-for-byte the same content once decompressed.
    EXPECT_EQ(QResource(":/model/kolvanto.urdf").uncompressedData(),
              QResource(":/urdf/kolvanto.urdf").uncompressedData());

    for (const char* icon : {":/icons/kolvanto_icon.png", ":/icons/kolvanto_head.png"}) {
        SCOPED_TRACE(icon);
        const QByteArray png = QResource(QString::fromLatin1(icon)).uncompressedData();
        // Reading the height needs bytes 20 to 23, so 24 bytes is the minimum.
        ASSERT_GE(png.size(), 24);
        EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
        // In a PNG the width and height sit big-endian at offsets 16 and 20, inside the first
        // chunk after the 8-byte signature.
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), 256u);
        EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), 256u);
    }

    // The directory is listed, so any motion added to the bundle is checked without editing the
    // test. An empty directory passes.
    for (const QString& motion : QDir(":/motions").entryList(QDir::Files)) {
        SCOPED_TRACE(motion.toStdString());
        EXPECT_EQ(QResource(":/motions/" + motion).compressionAlgorithm(),
                  QResource::ZlibCompression);
    }
}
