// The resource registry: templates are copied, icons decoded once at registration (those drawn at
// several sizes and pictures from their headers, decoded when first shown), vector images parsed
// then (without drawing) and drawn at the size a control asks for.
#include "resources.h"

#include <QBuffer>
#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QResource>

#include <map>

#include "core_p.h"

namespace ui {
namespace {

struct ImageResource {
  QByteArray data;
  bool scalable = false;  // vector data, drawn afresh at each size
  // Every image of the data at its own size (icon files carry several). Vector data is decoded
  // here only when someone asks for its natural size (a window icon, a picture control).
  mutable std::vector<QImage> images;
  mutable bool decoded = false;
  // An icon drawn beforehand at several sizes: one file each, with the size its header gives,
  // decoded only when that size is shown.
  std::vector<ImageResource> drawn;
  QSize headerSize;
};

// A reader of `buffer` that knows the formats the toolkit decodes itself by their signature:
// left to guess, the reader asks its format plugins first and loads them (the SVG renderer
// among them) for every PNG.
void SetFormatHint(QImageReader& reader, const QByteArray& data) {
  QByteArray format;
  if (data.startsWith("\x89PNG\r\n\x1a\n")) {
    format = "png";
  } else if (data.startsWith("BM")) {
    format = "bmp";
  }
  if (format.isEmpty()) return;
  reader.setFormat(format);
  reader.setAutoDetectImageFormat(false);
}

void DecodeAll(const ImageResource& resource) {
  if (resource.decoded) return;
  resource.decoded = true;
  if (!resource.drawn.empty()) {
    for (const ImageResource& file : resource.drawn) {
      DecodeAll(file);
      resource.images.insert(resource.images.end(), file.images.begin(), file.images.end());
    }
    return;
  }
  QBuffer buffer;
  buffer.setData(resource.data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  SetFormatHint(reader, resource.data);
  do {
    QImage image = reader.read();
    if (image.isNull()) break;
    resource.images.push_back(std::move(image));
  } while (reader.jumpToNextImage());
}

const std::vector<QImage>& Images(const ImageResource& resource) {
  DecodeAll(resource);
  return resource.images;
}

struct Registry {
  std::map<int, std::shared_ptr<const detail::OwnedTemplate>> templates;
  std::map<int, ImageResource> icons;
  std::map<int, ImageResource> bitmaps;
  std::map<int, std::string> strings;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Checks `data` and keeps it. A raster picture is decoded now, or, with `whenShown`, from its
// header alone until it is first shown (the About box's picture is decoded once it opens).
bool Decode(const QByteArray& data, ImageResource& out, bool whenShown) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  SetFormatHint(reader, data);
  out.data = data;
  out.scalable = reader.format() == "svg" || reader.format() == "svgz";
  if (out.scalable) {
    // Asking for the natural size parses the whole document, so broken data is refused here,
    // but draws nothing: no text is laid out and no font is loaded until a control shows it.
    return reader.size().isValid();
  }
  if (whenShown) return reader.canRead() && reader.size().isValid();
  DecodeAll(out);
  return !out.images.empty();
}

bool RegisterImage(std::map<int, ImageResource>& table, int id, const QByteArray& data,
                   bool whenShown = false) {
  ImageResource resource;
  if (data.isEmpty() || !Decode(data, resource, whenShown)) return false;
  table[id] = std::move(resource);
  return true;
}

QByteArray ReadFile(const std::string& path) {
  // Data compiled into the program is used where it lies, not copied.
  if (path.starts_with(":/")) {
    const QResource resource(QString::fromStdString(path));
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() != nullptr) {
      return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                     static_cast<qsizetype>(resource.size()));
    }
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray Bytes(std::span<const std::byte> data) {
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// The smallest item at least as large as asked for, else the largest; null for none.
template <typename Item, typename SizeOf>
const Item* BestFit(const std::vector<Item>& items, QSize size, SizeOf sizeOf) {
  const Item* best = nullptr;
  for (const Item& item : items) {
    const QSize itemSize = sizeOf(item);
    const bool fits = itemSize.width() >= size.width() && itemSize.height() >= size.height();
    if (!best) {
      best = &item;
      continue;
    }
    const QSize bestSize = sizeOf(*best);
    const bool bestFits = bestSize.width() >= size.width() && bestSize.height() >= size.height();
    if (fits && (!bestFits || itemSize.width() < bestSize.width())) best = &item;
    if (!fits && !bestFits && itemSize.width() > bestSize.width()) best = &item;
  }
  return best;
}

QPixmap DrawAtSize(const ImageResource& resource, QSize size) {
  if (resource.scalable) {
    QBuffer buffer;
    buffer.setData(resource.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (!image.isNull()) return QPixmap::fromImage(image);
  }
  if (!resource.drawn.empty()) {
    const ImageResource* file = BestFit(resource.drawn, size, [](const ImageResource& drawn) {
      return drawn.headerSize;
    });
    return DrawAtSize(*file, size);
  }
  const QImage* best =
      BestFit(Images(resource), size, [](const QImage& image) { return image.size(); });
  if (!best) return {};
  if (best->size() == size) return QPixmap::fromImage(*best);
  return QPixmap::fromImage(best->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// An icon drawn beforehand at several sizes, each decoded when a size is first asked for: a window
// icon shows one or two of its sizes (an X window's property takes every one). Each answer is
// that of a toolkit icon made of the one image the toolkit would have picked, so the scaling and
// the disabled and selected looks are the toolkit's own.
class DrawnIconEngine : public QIconEngine {
 public:
  explicit DrawnIconEngine(std::vector<ImageResource> drawn)
      : m_drawn(std::move(drawn)), m_icons(m_drawn.size()) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
             QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (const QIcon* icon = IconFor(rect.size() * ratio)) {
      icon->paint(painter, rect, Qt::AlignCenter, mode, state);
    }
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    const QIcon* icon = IconFor(size);
    return icon ? icon->pixmap(size, 1.0, mode, state) : QPixmap();
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    const QIcon* icon = IconFor(size);
    return icon ? icon->actualSize(size, mode, state) : QSize();
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    // Only the normal look was drawn; the others are made from it.
    if (mode != QIcon::Normal || state != QIcon::Off) return {};
    QList<QSize> sizes;
    for (const ImageResource& file : m_drawn) sizes.push_back(file.headerSize);
    return sizes;
  }
  QIconEngine* clone() const override { return new DrawnIconEngine(m_drawn); }
  QString key() const override { return QStringLiteral("ui-drawn"); }

 private:
  // The toolkit's pick for `size`: the smallest image at least as large (by area), else the
  // largest.
  const QIcon* IconFor(QSize size) {
    const auto area = [](QSize s) { return qint64(s.width()) * s.height(); };
    const ImageResource* best = nullptr;
    for (const ImageResource& file : m_drawn) {
      if (!best) {
        best = &file;
        continue;
      }
      const qint64 a = area(file.headerSize), b = area(best->headerSize), s = area(size);
      const qint64 pick = std::min(a, b) >= s ? std::min(a, b) : std::max(a, b);
      if (pick == a) best = &file;
    }
    if (!best) return nullptr;
    const size_t index = static_cast<size_t>(best - m_drawn.data());
    QIcon& icon = m_icons[index];
    if (icon.isNull()) {
      const std::vector<QImage>& images = Images(*best);
      if (images.empty()) return nullptr;
      icon.addPixmap(QPixmap::fromImage(images.front()));
    }
    return &icon;
  }

  std::vector<ImageResource> m_drawn;
  std::vector<QIcon> m_icons;  // by image, once decoded
};

}  // namespace

bool RegisterDialogTemplate(int id, const DialogTemplate& dialogTemplate) {
  if (dialogTemplate.cx < 0 || dialogTemplate.cy < 0) return false;
  auto owned = std::make_shared<detail::OwnedTemplate>();
  owned->caption = dialogTemplate.caption;
  owned->fontName = dialogTemplate.fontName;
  owned->fontPointSize = dialogTemplate.fontPointSize;
  owned->cx = dialogTemplate.cx;
  owned->cy = dialogTemplate.cy;
  owned->style = dialogTemplate.style;
  for (const ControlTemplate& control : dialogTemplate.controls) {
    owned->controls.push_back({control.id, control.kind, std::string(control.text), control.style,
                               control.x, control.y, control.cx, control.cy, control.imageId});
  }
  TheRegistry().templates[id] = std::move(owned);
  return true;
}

bool HasDialogTemplate(int id) { return TheRegistry().templates.count(id) != 0; }

bool RegisterIconData(int id, std::span<const std::byte> data) {
  return RegisterImage(TheRegistry().icons, id, Bytes(data));
}
bool RegisterIconFile(int id, const std::string& path) {
  return RegisterImage(TheRegistry().icons, id, ReadFile(path));
}
bool RegisterIconFiles(int id, std::span<const std::string> paths) {
  ImageResource resource;
  for (const std::string& path : paths) {
    ImageResource file;
    file.data = ReadFile(path);
    // The header is read for the size; the image itself when that size is first shown.
    QBuffer buffer;
    buffer.setData(file.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    SetFormatHint(reader, file.data);
    if (file.data.isEmpty() || !reader.canRead() || reader.format() == "svg" ||
        reader.format() == "svgz") {
      return false;
    }
    file.headerSize = reader.size();
    if (!file.headerSize.isValid()) return false;
    resource.drawn.push_back(std::move(file));
  }
  if (resource.drawn.empty()) return false;
  TheRegistry().icons[id] = std::move(resource);
  return true;
}
bool RegisterBitmapData(int id, std::span<const std::byte> data) {
  return RegisterImage(TheRegistry().bitmaps, id, Bytes(data), true);
}
bool RegisterBitmapFile(int id, const std::string& path) {
  return RegisterImage(TheRegistry().bitmaps, id, ReadFile(path), true);
}
bool HasIcon(int id) { return TheRegistry().icons.count(id) != 0; }
bool HasBitmap(int id) { return TheRegistry().bitmaps.count(id) != 0; }

void RegisterString(int id, std::string_view text) { TheRegistry().strings[id] = text; }
void RegisterStrings(std::span<const StringResource> table) {
  for (const StringResource& entry : table) RegisterString(entry.id, entry.text);
}
std::string LoadString(int id) {
  auto& strings = TheRegistry().strings;
  auto it = strings.find(id);
  return it == strings.end() ? std::string() : it->second;
}

void ClearResources() { TheRegistry() = Registry(); }

namespace detail {

std::shared_ptr<const OwnedTemplate> TemplateResource(int id) {
  auto& templates = TheRegistry().templates;
  auto it = templates.find(id);
  return it == templates.end() ? nullptr : it->second;
}

QIcon IconResource(int id) {
  auto& icons = TheRegistry().icons;
  auto it = icons.find(id);
  if (it == icons.end()) return {};
  if (!it->second.drawn.empty()) return QIcon(new DrawnIconEngine(it->second.drawn));
  QIcon icon;
  for (const QImage& image : Images(it->second)) icon.addPixmap(QPixmap::fromImage(image));
  return icon;
}

QPixmap IconPixmap(int id, QSize size) {
  auto& icons = TheRegistry().icons;
  auto it = icons.find(id);
  return it == icons.end() ? QPixmap() : DrawAtSize(it->second, size);
}

QPixmap BitmapPixmap(int id) {
  auto& bitmaps = TheRegistry().bitmaps;
  auto it = bitmaps.find(id);
  if (it == bitmaps.end() || Images(it->second).empty()) return {};
  return QPixmap::fromImage(Images(it->second).front());
}

}  // namespace detail
}  // namespace ui
