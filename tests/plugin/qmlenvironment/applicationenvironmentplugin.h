// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef APPLICATIONENVIRONMENTPLUGIN_H
#define APPLICATIONENVIRONMENTPLUGIN_H

#include <QtQml/QQmlExtensionPlugin>

// qmltestrunner is a QtTest program, and Qt's positioning loader hides
// plugins whose metadata says "Testable": false from those. Importing this
// module first makes the QML test see the plugins as an application does.
class ApplicationEnvironmentPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlExtensionInterface_iid)

public:
    void registerTypes(const char *uri) override;
};

#endif // APPLICATIONENVIRONMENTPLUGIN_H
