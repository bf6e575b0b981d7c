#pragma once

class QWidget;

// Frame access on any view, in the y-up coordinates of its parent. The setters read the frame,
// replace one component and hand the whole rectangle to the view's setFrame(), so a ZUVView that
// lays out its children from its frame does so here too.
double zuv_x(const QWidget *view);
double zuv_y(const QWidget *view);
double zuv_width(const QWidget *view);
double zuv_height(const QWidget *view);
double zuv_maxX(const QWidget *view);
double zuv_maxY(const QWidget *view);

void setZuv_x(QWidget *view, double x);
void setZuv_y(QWidget *view, double y);
void setZuv_width(QWidget *view, double width);
void setZuv_height(QWidget *view, double height);
