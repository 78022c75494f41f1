// Writes the application icon scaled to each size given: kolvanto_icon_sizes IN OUTDIR SIZE...
// (OUTDIR/SIZE.png), for the icon theme's fixed-size folders.

#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ICON.png OUTDIR SIZE...\n", argv[0]);
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (icon.isNull() || !out.mkpath(".")) {
        std::fprintf(stderr, "%s: cannot read %s or create %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        const QImage scaled =
            icon.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size <= 0 || !scaled.save(out.filePath(QString::number(size) + ".png"))) {
            std::fprintf(stderr, "%s: cannot write size %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    return 0;
}
