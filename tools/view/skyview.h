// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SKYVIEW_H
#define SKYVIEW_H

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class QQuickItem;
class QQuickItemGrabResult;
class QQuickView;
class ReportText;
class SatelliteModel;

// The sky view's scene (qrc:/view/Main.qml) in a window of its own: the fix
// from QML's PositionSource, the satellites from a SatelliteModel, both from
// the provider "geoclue" through Qt's loader.
class SkyView : public QObject
{
    Q_OBJECT
public:
    static const QString provider;

    explicit SkyView(QObject *parent = nullptr);
    ~SkyView() override;

    // Loads the scene and starts the sources; false, with the reason, when the
    // scene has errors or Qt's loader has no such plugin.
    bool load(QString *why);

    QQuickView *window() const { return m_window.get(); }
    QQuickItem *root() const;
    SatelliteModel *satellites() const { return m_satellites; }

    int fixCount() const;   // fixes shown so far
    QString fixText() const; // the fix panel's text, a line per row
    // The picture of the scene, ready when the result says so; null when
    // nothing is loaded. (QQuickWindow::grabWindow gives no picture with the
    // software renderer on the offscreen platform.)
    QSharedPointer<QQuickItemGrabResult> grab() const;

private:
    std::unique_ptr<QQuickView> m_window;
    SatelliteModel *m_satellites = nullptr;
    ReportText *m_report = nullptr;
};

#endif
