/*
 * Loads each program picture from the resources folder on its first request and returns the same
 * kept pixmap afterwards; the category logs where each file was found or missed.
 */
#include "widgets/pictures.h"

#include "text/resource_path.h"

#include <QLoggingCategory>

// Off unless enabled (QT_LOGGING_RULES="sundra.resources.debug=true"): tells where the
// pictures were looked for, to check an installation.
Q_LOGGING_CATEGORY(lcResources, "sundra.resources", QtWarningMsg)

namespace {

// The flag is set before the load, so a missing file is tried only once and later calls return the
// empty pixmap.
const QPixmap& Load(QPixmap& slot, bool& loaded, const char* fileName)
{
    if (!loaded) {
        loaded = true;
        const QString path = ResourceFile(QLatin1String(fileName));
        if (slot.load(path))
            qCDebug(lcResources) << "loaded" << path;
        else
            qCDebug(lcResources) << "missing" << path;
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
