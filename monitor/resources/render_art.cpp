// Draws one piece of the program's SVG artwork into a PNG at build time, so that the program
// shows its artwork without an SVG renderer:
//   render_art ARTWORK.svg OUTPUT.png WIDTH HEIGHT
// The image keeps the artwork's transparency. Text in the artwork is drawn in the fonts of the
// build machine, as the program itself would draw it there. Exit status 1 with a reason on
// standard error when the artwork cannot be read or the PNG cannot be written, 2 on bad usage.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

namespace {

int Dimension(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return (end != text && *end == '\0' && value >= 8 && value <= 2048) ? static_cast<int>(value)
                                                                      : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: render_art ARTWORK.svg OUTPUT.png WIDTH HEIGHT\n");
    return 2;
  }
  const int width = Dimension(argv[3]);
  const int height = Dimension(argv[4]);
  if (width == 0 || height == 0) {
    std::fprintf(stderr, "render_art: %s x %s is not a size between 8 and 2048\n", argv[3],
                 argv[4]);
    return 2;
  }
  // Fonts, for artwork with text, need the application object; no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int appArgc = 1;
  QGuiApplication app(appArgc, argv);
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render_art: %s is not a readable SVG file\n", argv[1]);
    return 1;
  }
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::TextAntialiasing);
  renderer.render(&painter, QRectF(0, 0, width, height));
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "render_art: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
