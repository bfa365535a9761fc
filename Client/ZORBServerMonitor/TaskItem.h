// A task item: a clickable panel with an icon at the left, a caption of one line
// to its right and a wrapped description below the caption, like the task links
// of a Windows 7 control panel. A disabled item draws its texts in grey and
// cannot be clicked. Space or Enter clicks an item that has the focus.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace zorb {

class TTaskItem : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 57;
  static constexpr int kSpacing = 7;  // inside the item, both ways
  static constexpr int kIconSize = 32;

  explicit TTaskItem(QWidget* aParent = nullptr);

  QString Caption() const { return fCaption; }
  void SetCaption(const QString& aCaption);
  QString Description() const { return fDescription; }
  void SetDescription(const QString& aDescription);
  QColor CaptionColor() const { return fCaptionColor; }
  void SetCaptionColor(const QColor& aColor);
  void SetIcon(const QPixmap& aIcon);

  QSize sizeHint() const override;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* aEvent) override;
  void enterEvent(QEnterEvent* aEvent) override;
  void leaveEvent(QEvent* aEvent) override;
  void mousePressEvent(QMouseEvent* aEvent) override;
  void mouseReleaseEvent(QMouseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void changeEvent(QEvent* aEvent) override;

 private:
  QString fCaption;
  QString fDescription;
  QColor fCaptionColor;
  QPixmap fIcon;
  bool fHovered = false;
  bool fPressed = false;
};

// The description colour of every task item.
inline const QColor kTaskDescriptionColor{0, 102, 204};

}  // namespace zorb
