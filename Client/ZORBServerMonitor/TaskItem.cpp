/*
 * Draws a clickable panel and turns mouse and key input into the Clicked signal. The event
 * handlers and setters only change state and call update(); paintEvent later draws the whole item
 * from that state. A mouse click takes a left press and a release inside the item, whereas a key
 * emits at once.
 */
#include "Client/ZORBServerMonitor/TaskItem.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "Client/ZORBServerMonitor/MonitorStyle.h"

namespace zorb {

namespace {

constexpr int kCaptionPixels = 16;      // 12 pt
constexpr int kDescriptionPixels = 12;  // 9 pt
const QColor kDisabledText{128, 128, 128};
const QColor kHoverFill{229, 241, 251};
const QColor kHoverBorder{204, 228, 247};
const QColor kPressedFill{204, 228, 247};

}  // namespace

TTaskItem::TTaskItem(QWidget* aParent) : QWidget(aParent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kHeight);
  setAttribute(Qt::WA_Hover);
}

void TTaskItem::SetCaption(const QString& aCaption) {
  fCaption = aCaption;
  // The texts are painted by hand, so assistive tools learn them only through the accessible name
  // and description.
  setAccessibleName(aCaption);
  update();
}

void TTaskItem::SetDescription(const QString& aDescription) {
  fDescription = aDescription;
  setAccessibleDescription(aDescription);
  update();
}

void TTaskItem::SetCaptionColor(const QColor& aColor) {
  fCaptionColor = aColor;
  update();
}

void TTaskItem::SetIcon(const QPixmap& aIcon) {
  fIcon = aIcon;
  update();
}

QSize TTaskItem::sizeHint() const {
  return {300, kHeight};
}

void TTaskItem::paintEvent(QPaintEvent* /*aEvent*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool enabled = isEnabled();
  if (enabled && (fHovered || fPressed)) {
    QPainterPath frame;
    // The half-pixel inset puts the one-pixel border on pixel centres, which keeps it sharp and
    // within the widget under antialiasing.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.fillPath(frame, fPressed ? kPressedFill : kHoverFill);
    painter.setPen(kHoverBorder);
    painter.drawPath(frame);
  }
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }

  const int textLeft = kSpacing + kIconSize + kSpacing;
  // The text starts at 7 + 32 + 7 = 46; at the hinted width of 300 that leaves 300 - 46 - 7 = 247
  // pixels.
  const int textWidth = width() - textLeft - kSpacing;
  if (!fIcon.isNull()) {
    painter.drawPixmap(QRect(kSpacing, kSpacing, kIconSize, kIconSize), fIcon);
  }

  const QFont captionFont = MonitorFont(kCaptionPixels);
  const QFontMetrics captionMetrics(captionFont);
  painter.setFont(captionFont);
  painter.setPen(enabled ? fCaptionColor : kDisabledText);
  const QRect captionBox(textLeft, kSpacing - 2, textWidth, captionMetrics.height());
  painter.drawText(captionBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   captionMetrics.elidedText(fCaption, Qt::ElideRight, textWidth));

  painter.setFont(MonitorFont(kDescriptionPixels));
  painter.setPen(enabled ? kTaskDescriptionColor : kDisabledText);
  // QRect::bottom() is the last row inside the box, hence the + 1. With a caption height of 21 the
  // box covers rows 5 to 25 and the description gets rows 26 to 56.
  const int descriptionTop = captionBox.bottom() + 1;
  painter.drawText(QRect(textLeft, descriptionTop, textWidth, height() - descriptionTop),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, fDescription);
}

void TTaskItem::enterEvent(QEnterEvent* aEvent) {
  fHovered = true;
  update();
  QWidget::enterEvent(aEvent);
}

void TTaskItem::leaveEvent(QEvent* aEvent) {
  fHovered = false;
  // Drops the press too, so a release that arrives after the leave is no click.
  fPressed = false;
  update();
  QWidget::leaveEvent(aEvent);
}

void TTaskItem::mousePressEvent(QMouseEvent* aEvent) {
  if (aEvent->button() == Qt::LeftButton) {
    fPressed = true;
    update();
  }
  QWidget::mousePressEvent(aEvent);
}

void TTaskItem::mouseReleaseEvent(QMouseEvent* aEvent) {
  // Must be worked out before fPressed is cleared below. Letting go outside the item cancels the
  // click.
  const bool click = aEvent->button() == Qt::LeftButton && fPressed &&
                     rect().contains(aEvent->position().toPoint());
  fPressed = false;
  update();
  // The signal comes last, so a slot that opens a dialog finds the item already reset.
  if (click && isEnabled()) {
    emit Clicked();
  }
}

void TTaskItem::keyPressEvent(QKeyEvent* aEvent) {
  switch (aEvent->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit Clicked();
      return;
    default:
      // The base class ignores keys it has no use for, which lets the parent handle them.
      QWidget::keyPressEvent(aEvent);
  }
}

void TTaskItem::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::EnabledChange) {
    // EnabledChange also arrives when a parent is enabled or disabled, so the cursor follows that
    // as well.
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QWidget::changeEvent(aEvent);
}

}  // namespace zorb
