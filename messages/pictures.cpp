/*
 * Hands out three pictures from the program's resource files, each loaded on its first request and
 * kept in a function-local static, so later calls return that same pixmap.
 */
#include "messages/pictures.h"

#include "text/resource_path.h"

namespace {

const QPixmap& Load(QPixmap& slot, bool& loaded, const char* fileName)
{
    if (!loaded) {
        // Set before loading, so a file that fails to load is not tried again.
        loaded = true;
        slot.load(ResourceFile(QLatin1String(fileName)));
    }
    return slot;
}

} // namespace

const QPixmap& close_48()
{
    static QPixmap picture;
    static bool loaded = false;
    return Load(picture, loaded, "10.png");
}

const QPixmap& Tick48()
{
    static QPixmap picture;
    static bool loaded = false;
    return Load(picture, loaded, "71.png");
}

const QPixmap& App48()
{
    static QPixmap picture;
    static bool loaded = false;
    return Load(picture, loaded, "App48.png");
}
