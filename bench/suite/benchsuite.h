#ifndef BENCHSUITE_H
#define BENCHSUITE_H

#include "receiverprocess.h"
#include "resulttable.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <memory>

// The benchmarks, each plugin against baselines measured in the same run on
// the same bus with the same provider; the figures as a table for people
// and as JSON for machines, with a verdict on each target.
class BenchSuite
{
public:
    struct Options
    {
        QString receiver;  // the bench-receiver program
        QString plugins;   // what QT_PLUGIN_PATH must be for Qt's loader to find the plugin
        QString scratch;   // a directory of its own for files
        bool quick = false;
        QStringList only;  // the benchmarks to run, by name; all when empty
    };

    static QStringList names();

    explicit BenchSuite(const Options &options);
    ~BenchSuite();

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

    // One receiver process.
    struct Run
    {
        Run(const QStringList &arguments = QStringList(), bool debug = false) : arguments(arguments), debug(debug) {}

        QStringList arguments;
        bool debug;             // with the plugin's debug output on
        QString callgrindOut;   // under callgrind, its counts written here
        QString straceOut;      // under strace, one file a thread with this prefix
        QString dataDir;        // its XDG_DATA_HOME; a new one when empty
    };

    bool wanted(const QString &name) const;
    bool latency(QString *error);
    bool throughput(QString *error);
    bool cost(QString *error);
    bool satellites(QString *error);
    bool largeSatelliteReport(QString *error);
    bool memoryReports(QString *error);
    bool memoryCycles(QString *error);
    bool firstFix(QString *error);
    bool idleStart(QString *error);
    bool idleFinish(QString *error);

    QProcessEnvironment environment(bool debug, const QString &dataDir);
    QStringList arguments(const QString &mode, quint32 count, quint32 rate, quint32 warmUp = 0) const;
    std::unique_ptr<ReceiverProcess> process(const Run &run, bool listenOnly);
    // Receivers listening at once to the same rounds; the last one starts them.
    bool together(const QList<Run> &runs, QList<QJsonObject> *results, QString *error);
    bool alone(const Run &run, QJsonObject *result, QString *error);
    Target &target(const QString &name, const QString &limit, double value, bool met);
    void progress(const QString &text) const;

    Options m_options;
    int m_receivers = 0;
    ResultTable m_table;
    QJsonObject m_results;
    QList<Target> m_targets;
    QStringList m_notes;
    QJsonObject m_memory;  // the memory figures, gathered over two steps
    QList<QStringList> m_memoryRows;
    std::unique_ptr<ReceiverProcess> m_idlePlugin;
    std::unique_ptr<ReceiverProcess> m_idleNone;
};

#endif // BENCHSUITE_H
