/*
 * Pools raw nanosecond samples and turns them into microsecond figures by rank. Adding a file only
 * appends; sorting waits until a quantile is asked for, then serves later ones until more samples
 * arrive.
 */
#include "latencystats.h"

#include <QtCore/QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

bool LatencyStats::addFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Whole division drops an incomplete value at the end of a file; an empty file adds nothing
    // and still succeeds.
    const size_t n = size_t(bytes.size()) / sizeof(int64_t);
    const size_t old = m_values.size();
    m_values.resize(old + n);
    std::memcpy(m_values.data() + old, bytes.constData(), n * sizeof(int64_t));
    m_sorted = false;
    return true;
}

double LatencyStats::at(double quantile) const
{
    if (m_values.empty())
        return 0.0;
    if (!m_sorted) {
        std::sort(m_values.begin(), m_values.end());
        m_sorted = true;
    }
    // Nearest rank.
    const size_t rank = size_t(std::ceil(quantile * double(m_values.size())));
    // With 150 samples the 0.99 quantile gives 148.5, rounded up to rank 149, so index 148.
    return double(m_values[std::min(m_values.size() - 1, rank ? rank - 1 : 0)]) / 1e3;
}

double LatencyStats::medianUs() const
{
    return at(0.5);
}

double LatencyStats::p99Us() const
{
    return at(0.99);
}

double LatencyStats::maxUs() const
{
    return at(1.0);
}

QJsonObject LatencyStats::toJson() const
{
    return QJsonObject {{QStringLiteral("count"), count()},
                        {QStringLiteral("median_us"), medianUs()},
                        {QStringLiteral("p99_us"), p99Us()},
                        {QStringLiteral("max_us"), maxUs()}};
}
