#ifndef ACCURACY_H
#define ACCURACY_H

#include <QtCore/QMetaType>
#include <QtCore/QtGlobal>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// Geoclue's accuracy record, (idd) on the wire: must match GeoclueAccuracy.
class Accuracy
{
public:
    // Geoclue numbers its levels 0 to 6. Any number that arrives is kept,
    // hence the fixed underlying type.
    enum Level : qint32 {
        None = 0,
        Country,
        Region,
        Locality,
        PostalCode,
        Street,
        Detailed
    };

    Accuracy() = default;
    Accuracy(Level level, double horizontalAccuracy, double verticalAccuracy)
        : m_level(level), m_horizontalAccuracy(horizontalAccuracy), m_verticalAccuracy(verticalAccuracy)
    {
    }

    Level level() const { return m_level; }
    void setLevel(Level level) { m_level = level; }

    double horizontalAccuracy() const { return m_horizontalAccuracy; }  // metres, NaN for none
    void setHorizontalAccuracy(double metres) { m_horizontalAccuracy = metres; }

    double verticalAccuracy() const { return m_verticalAccuracy; }      // metres, NaN for none
    void setVerticalAccuracy(double metres) { m_verticalAccuracy = metres; }

private:
    Level m_level = None;               // item 0
    double m_horizontalAccuracy = 0.0;  // item 1
    double m_verticalAccuracy = 0.0;    // item 2
};

Q_DECLARE_METATYPE(Accuracy)

QDBusArgument &operator<<(QDBusArgument &argument, const Accuracy &accuracy);
const QDBusArgument &operator>>(const QDBusArgument &argument, Accuracy &accuracy);

#endif // ACCURACY_H
