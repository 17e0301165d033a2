/*
 * Clears QtTest's environment variable on import and registers a module without types.
 */
#include "applicationenvironmentplugin.h"

#include <QtQml/qqml.h>

void ApplicationEnvironmentPlugin::registerTypes(const char *uri)
{
    qunsetenv("QT_QTESTLIB_RUNNING");
    qmlRegisterModule(uri, 1, 0);
}
