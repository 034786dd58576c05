// Test results as JUnit XML, the form Jenkins, GitLab and GitHub show: one suite per run,
// one case per thing judged, a failure with the report's words.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace vantor {

struct JunitCase {
    QString name;
    QString className;
    bool failed = false;
    QString failureMessage;  // one line
    QString failureText;     // the whole account
    QString output;          // notes that are no failure (system-out)
};

struct JunitSuite {
    QString name;
    std::vector<JunitCase> cases;
};

// A <testsuites> document named after the program.
QByteArray junitXml(const QString& name, const std::vector<JunitSuite>& suites);

}  // namespace vantor
