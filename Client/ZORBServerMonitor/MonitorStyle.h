// The monitor's look: a light style of its own (Fusion with a clear-day palette),
// its fonts, and the four icons of its task items, drawn for this program as SVG
// and compiled in as resources.
#pragma once

#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QString>

namespace zorb {

// White surfaces, dark text, a calm blue for selection and focus.
class TClearDayStyle : public QProxyStyle {
 public:
  TClearDayStyle();
  QPalette standardPalette() const override;
};

// Makes TClearDayStyle the application's style with its palette; false (and
// the default look stays) when the style cannot be made.
bool ApplyClearDayStyle();

// "Segoe UI" where it is installed, else the closest sans-serif face.
QFont MonitorFont(int aPixelSize);
QFont MonitorFontPoints(int aPointSize);

// The image list of the task items, in index order: "circled_play", "help",
// "no_entry", "private".
enum class TMonitorImage { imCircledPlay, imHelp, imNoEntry, imPrivate };
// The image at aSize × aSize device-independent pixels, sharp at aDevicePixelRatio.
QPixmap MonitorImage(TMonitorImage aImage, int aSize, qreal aDevicePixelRatio);

}  // namespace zorb
