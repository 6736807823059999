// A style plugin someone put on QT_PLUGIN_PATH and named in QT_STYLE_OVERRIDE: loading it leaves
// a file named planted-ran in the working directory.
#include <QStyle>
#include <QStylePlugin>

#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void Planted() {
  const int fd = open("planted-ran", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

class PlantedStylePlugin : public QStylePlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "planted_style.json")

 public:
  QStyle* create(const QString&) override { return nullptr; }
};

#include "planted_style.moc"
