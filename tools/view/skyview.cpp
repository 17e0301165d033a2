// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "skyview.h"

#include "reporttext.h"
#include "satellitemodel.h"

#include <QCoreApplication>
#include <QGeoPositionInfoSource>
#include <QQmlContext>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QQuickWindow>
#include <QStringList>

const QString SkyView::provider = QStringLiteral("geoclue");

// The scene is small: the software renderer draws it in no time, gives the
// same pixels on a desktop, offscreen and in tests, and needs no OpenGL.
SkyView::SkyView(QObject *parent)
    : QObject(parent)
    , m_satellites(new SatelliteModel(provider, this))
    , m_report(new ReportText(this))
{
    Q_INIT_RESOURCE(view);
    // Qt warns when it is asked again once the scene graph runs, as it is
    // for a second view in one process.
    const QString software = QStringLiteral("software");
    if (QQuickWindow::sceneGraphBackend() != software)
        QQuickWindow::setSceneGraphBackend(software);
    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(QStringLiteral("geoclue sky view"));
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    m_window->setMinimumSize(QSize(800, 560));
}

// Defined here, where QQuickView is a complete type, as unique_ptr needs. The window goes first,
// then the child objects its QML uses.
SkyView::~SkyView() = default;

bool SkyView::load(QString *why)
{
    // Both names are set before the source, so that bindings find them when first evaluated.
    m_window->rootContext()->setContextProperty(QStringLiteral("satelliteModel"), m_satellites);
    m_window->rootContext()->setContextProperty(QStringLiteral("report"), m_report);
    m_window->setSource(QUrl(QStringLiteral("qrc:/view/Main.qml")));
    if (m_window->status() != QQuickView::Ready) {
        QStringList errors;
        for (const QQmlError &error : m_window->errors())
            errors << error.toString();
        *why = QStringLiteral("the view's QML has errors:\n") + errors.join(QLatin1Char('\n'));
        return false;
    }
    // The scene reports on its position source, the model on the satellite source; either one
    // missing fails the load.
    if (!root()->property("positionSourceValid").toBool() || !m_satellites->isValid()) {
        *why = QStringLiteral("Qt's loader has no position plugin \"%1\" (it looked in the "
                              "\"position\" folder of: %2; a build of this project has it in "
                              "<build>/plugins, so QT_PLUGIN_PATH=<build>/plugins).")
                   .arg(provider, QCoreApplication::libraryPaths().join(QStringLiteral(", ")));
        return false;
    }
    m_satellites->start();
    return true;
}

QQuickItem *SkyView::root() const
{
    return m_window->rootObject();
}

int SkyView::fixCount() const
{
    return root() ? root()->property("fixCount").toInt() : 0;
}

QString SkyView::fixText() const
{
    return root() ? root()->property("fixText").toString() : QString();
}

QSharedPointer<QQuickItemGrabResult> SkyView::grab() const
{
    // Rendering happens later: the image can be read once the result emits ready.
    return root() ? root()->grabToImage() : QSharedPointer<QQuickItemGrabResult>();
}
