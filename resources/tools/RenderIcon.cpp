// Build-time tool: renders the program icon's SVG into a square PNG for icon themes.
//   ombrell_render_icon <input .svg> <size> <output .png>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
#include <cstdlib>

// Exits with 2 for a wrong number of arguments, 1 when the input, the size or the writing fails,
// and 0 on success.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <input .svg> <size> <output .png>\n", argv[0]);
    return 2;
  }
  // Must come before QGuiApplication is constructed, which loads the platform plugin; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  const int size = std::atoi(argv[2]);
  // atoi gives 0 for text that is not a number, so the size check catches that too.
  if (!renderer.isValid() || size <= 0 || size > 1024) {
    std::fprintf(stderr, "%s: cannot render %s at size %s\n", argv[0], argv[1], argv[2]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels.
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
    return 1;
  }
  return 0;
}
