#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ZUVVideoTexture;

// A small image over a video tile that changes several times a second: the voice meter. It shows
// its pixmap at the pixmap's own size, centred. In a window composed through OpenGL it is drawn by
// the window's texture view stacked over it, so that a change repaints none of the window's raster
// content (which Qt would copy whole to upload it); elsewhere it is painted here.
class ZUVMeterView : public QWidget
{
    Q_OBJECT

public:
    explicit ZUVMeterView(QWidget *parent = nullptr);

    void setPixmap(const QPixmap &pixmap);
    QPixmap pixmap() const { return m_pixmap; }

    // Whether the pixmap is drawn as a texture (see above); decided when a pixmap is set.
    bool drawsAsTexture() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect pixmapRect() const;
    void showOnTexture();

    QPixmap m_pixmap;
    QPointer<ZUVVideoTexture> m_texture; // the window's, found on the first change where it pays
};
