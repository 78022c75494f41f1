/*
 * Returns a new settings object keyed by the version header's organisation and application names.
 */
#include "views/StudioSettings.h"

#include "KolvantoVersion.h"

QSettings studioSettings()
{
    return QSettings(QString::fromLatin1(kolvanto::version::kOrganizationName),
                     QString::fromLatin1(kolvanto::version::kApplicationName));
}
