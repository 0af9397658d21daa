#pragma once

#include <QImage>
#include <QWidget>

// A picture control: shows an image at its top-left corner, or nothing at all. Without a
// picture it paints nothing, so the parent's background shows through.
class CPictureEx : public QWidget {
  Q_OBJECT

 public:
  explicit CPictureEx(QWidget* parent = nullptr);

  void setPicture(const QImage& picture);
  bool loadPicture(const QString& path);
  void clearPicture();
  bool hasPicture() const;
  QImage picture() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};
