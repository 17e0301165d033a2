#ifndef LATENCYSTATS_H
#define LATENCYSTATS_H

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <cstdint>
#include <vector>

// Median, 99th percentile and maximum of latencies pooled from receivers'
// files (native 64-bit ns each).
class LatencyStats
{
public:
    bool addFile(const QString &path);

    qint64 count() const { return qint64(m_values.size()); }
    double medianUs() const;
    double p99Us() const;
    double maxUs() const;
    QJsonObject toJson() const;

private:
    double at(double quantile) const;

    mutable std::vector<int64_t> m_values;
    mutable bool m_sorted = false;
};

#endif // LATENCYSTATS_H
