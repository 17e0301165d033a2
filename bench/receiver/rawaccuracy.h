#ifndef RAWACCURACY_H
#define RAWACCURACY_H

#include <QtCore/QMetaType>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// Geoclue's accuracy record (idd), read the plain way QtDBus documents.
struct RawAccuracy
{
    qint32 level = 0;
    double horizontal = 0.0;
    double vertical = 0.0;
};
Q_DECLARE_METATYPE(RawAccuracy)

QDBusArgument &operator<<(QDBusArgument &argument, const RawAccuracy &accuracy);
const QDBusArgument &operator>>(const QDBusArgument &argument, RawAccuracy &accuracy);

#endif // RAWACCURACY_H
