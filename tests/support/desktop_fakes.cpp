/*
 * Routes QDesktopServices::openUrl calls for each given scheme to this object's Catch slot while
 * the object lives.
 */
#include "support/desktop_fakes.h"

#include <QDesktopServices>

UrlCatcher::UrlCatcher(const QStringList& schemes)
    : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "Catch");
}

UrlCatcher::~UrlCatcher()
{
    // Unsetting leaves the scheme with no handler; a handler set before this object is not
    // restored.
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}
