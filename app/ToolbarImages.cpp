/*
 * Renders a slot's SVG, read from the linked-in resources, into an icon that holds two sizes.
 */
#include "app/ToolbarImages.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The pictures live in a static library; their registration must be pulled in by hand.
static void LoadToolbarResources() {
  // Q_INIT_RESOURCE must not be used inside a namespace, hence a function at global scope.
  Q_INIT_RESOURCE(toolbar);
}

namespace ombrell {

namespace {

void EnsureResources() {
  // The static's initializer runs once, so later calls skip the registration.
  static const bool loaded = [] {
    LoadToolbarResources();
    return true;
  }();
  (void)loaded;
}

QString ResourceOf(int index) {
  return QStringLiteral(":/toolbar/%1.svg").arg(index);
}

QPixmap Render(QSvgRenderer& renderer, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

}  // namespace

bool ToolbarImages::HasImage(int index) {
  EnsureResources();
  return index >= 0 && index < kCount && QFile::exists(ResourceOf(index));
}

QIcon ToolbarImages::Image(int index) {
  if (!HasImage(index)) return {};
  QSvgRenderer renderer(ResourceOf(index));
  if (!renderer.isValid()) return {};
  QIcon icon;
  icon.addPixmap(Render(renderer, kSize));
  // The 32 pixel picture serves high-density screens without enlarging the small one.
  icon.addPixmap(Render(renderer, kSize * 2));
  return icon;
}

}  // namespace ombrell
