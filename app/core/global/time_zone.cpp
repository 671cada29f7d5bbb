/*
 * On Linux, points TZ at the system's zone file; a TZ already set, even to nothing, is kept.
 */
#include "time_zone.h"

#include <QFileInfo>
#include <QtGlobal>

void pinSystemTimeZone() {
#if defined(Q_OS_LINUX)
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
#endif
}
