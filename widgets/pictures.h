#pragma once

#include <QPixmap>

// The program's pictures, each read from the resources folder the first time it is
// needed and kept until the program ends. A missing file gives an empty picture.
const QPixmap& close_48(); // "10.png", the error icon
const QPixmap& Tick48(); // "71.png", the completion tick
const QPixmap& App48(); // "App48.png", the application icon
