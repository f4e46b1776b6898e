#pragma once
// Tool-bar icons, drawn in code so that they scale and need no image files.

#include <QIcon>

QIcon CommandIcon(const char* name);
QPixmap ProductPicture(int size);  // the analyzer logo of the Welcome and About bands
