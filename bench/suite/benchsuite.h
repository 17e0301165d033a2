#ifndef BENCHSUITE_H
#define BENCHSUITE_H

#include "resulttable.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

// The five benchmarks, each plugin against baselines measured in the same
// run on the same bus with the same provider; the figures as a table for
// people and as JSON for machines, with a verdict on each target.
class BenchSuite
{
public:
    struct Options
    {
        QString receiver;  // the bench-receiver program
        QString plugins;   // what QT_PLUGIN_PATH must be for Qt's loader to find the plugin
        QString scratch;   // a directory of its own for files
        bool quick = false;
    };

    explicit BenchSuite(const Options &options);

    bool run(QString *error);
    QString table() const;
    QJsonObject json() const;
    bool targetsMet() const;

private:
    struct Target
    {
        QString name;
        QString limit;
        double value;
        bool met;
    };

    bool latency(QString *error);
    bool throughput(QString *error);
    bool cost(QString *error);
    bool memory(QString *error);
    bool satellites(QString *error);

    QProcessEnvironment environment(bool debug);
    QStringList arguments(const QString &mode, quint32 count, quint32 rate, quint32 warmUp = 0) const;
    // Receivers listening at once to the same rounds; the last one starts them.
    bool together(const QList<QStringList> &argumentSets, QList<QJsonObject> *results, QString *error);
    bool alone(const QStringList &arguments, QJsonObject *result, QString *error, bool debug = false,
               const QString &callgrindOut = QString());
    Target &target(const QString &name, const QString &limit, double value, bool met);
    void progress(const QString &text) const;

    Options m_options;
    int m_receivers = 0;
    ResultTable m_table;
    QJsonObject m_results;
    QList<Target> m_targets;
    QStringList m_notes;
};

#endif // BENCHSUITE_H
