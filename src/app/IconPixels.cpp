// Writes the window icon's pixels as a C++ array, so that the program shows its icon
// without decoding a PNG at every start (the PNG library's code and the decoder's buffers
// stay out of the program's memory).
// Usage: tessivar_icon_pixels PNG HEADER
#include <QFileInfo>
#include <QImage>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PNG HEADER\n", argv[0]);
        return 2;
    }
    const QImage image = QImage(QString::fromLocal8Bit(argv[1]))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Made from %s by tessivar_icon_pixels; premultiplied ARGB, one 32-bit "
                 "word a pixel in this machine's byte order.\n#pragma once\n\n"
                 "namespace tessivar {\n\ninline constexpr int kIconWidth = %d;\n"
                 "inline constexpr int kIconHeight = %d;\n"
                 "alignas(4) inline constexpr unsigned char kIconPixels[] = {",
                 qPrintable(QFileInfo(QString::fromLocal8Bit(argv[1])).fileName()), image.width(),
                 image.height());
    const qsizetype size = image.sizeInBytes();
    for (qsizetype i = 0; i < size; ++i)
        std::fprintf(out, "%s%u,", i % 16 == 0 ? "\n    " : " ", image.constBits()[i]);
    std::fprintf(out, "\n};\n\n} // namespace tessivar\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
