/*
 * Gives the application a light Fusion-based style and supplies matching fonts and icons.
 * ApplyClearDayStyle() installs the style together with the palette the style itself defines, so
 * both come from one place. The font and image functions work without the style; MonitorImage()
 * registers the compiled-in resources on first use and renders the SVG afresh on each call.
 */
#include "Client/ZORBServerMonitor/MonitorStyle.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QSvgRenderer>

// The icons are compiled into the window's static library; this keeps them linked.
static void InitMonitorResources() {
  // Qt does not allow this macro inside a namespace, so the helper stands outside zorb.
  Q_INIT_RESOURCE(monitor);
}

namespace zorb {

TClearDayStyle::TClearDayStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette TClearDayStyle::standardPalette() const {
  const QColor window(255, 255, 255);
  const QColor text(30, 30, 30);
  const QColor accent(0, 103, 192);
  // This constructor derives the remaining roles, such as the light and dark edge shades, from one
  // colour; the lines below then override the roles that matter.
  QPalette palette(window);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, window);
  palette.setColor(QPalette::AlternateBase, QColor(243, 246, 250));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(240, 243, 247));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(110, 110, 110));
  const QColor grey(128, 128, 128);
  // setColor() without a group sets all groups, the disabled one included. The grey must therefore
  // come last or it would be overwritten.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, grey);
  }
  return palette;
}

bool ApplyClearDayStyle() {
  auto* style = new TClearDayStyle;
  if (style->baseStyle() == nullptr) {
    // The application takes ownership only through setStyle(), so until then the style has to be
    // deleted here.
    delete style;
    return false;
  }
  QApplication::setStyle(style);
  QApplication::setPalette(style->standardPalette());
  return true;
}

QFont MonitorFont(int aPixelSize) {
  QFont font;
  // Qt tries the families in this order.
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setPixelSize(aPixelSize);
  return font;
}

QFont MonitorFontPoints(int aPointSize) {
  QFont font = MonitorFont(12);
  // Setting a point size replaces the pixel size, so the 12 passed above has no effect on the
  // result.
  font.setPointSize(aPointSize);
  return font;
}

QPixmap MonitorImage(TMonitorImage aImage, int aSize, qreal aDevicePixelRatio) {
  // Indexed by the value of TMonitorImage, so the order must match the enum's.
  static const char* const kFiles[] = {":/monitor/circled_play.svg", ":/monitor/help.svg",
                                       ":/monitor/no_entry.svg", ":/monitor/private.svg"};
  // A static initialiser runs once, and here before the first renderer opens a ":/" path.
  static const bool kInitialised = (InitMonitorResources(), true);
  (void)kInitialised;
  QSvgRenderer renderer(QString::fromLatin1(kFiles[static_cast<int>(aImage)]));
  // Size 16 at a ratio of 1.5 gives a pixmap of 24 × 24 real pixels.
  const int pixels = qRound(aSize * aDevicePixelRatio);
  QPixmap pixmap(pixels, pixels);
  // A new pixmap has undefined content, which would show through the icon's clear parts.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  // Set after painting, so that the SVG is drawn across all real pixels; from here on the 24-pixel
  // image counts as 16 wide.
  pixmap.setDevicePixelRatio(aDevicePixelRatio);
  return pixmap;
}

}  // namespace zorb
