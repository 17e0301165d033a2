// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "applicationenvironmentplugin.h"

#include <QtQml/qqml.h>

void ApplicationEnvironmentPlugin::registerTypes(const char *uri)
{
    qunsetenv("QT_QTESTLIB_RUNNING");
    qmlRegisterModule(uri, 1, 0);
}
