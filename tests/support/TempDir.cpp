#include "TempDir.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cstdlib>
#include <stdexcept>

namespace clipvane::testing {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "clipvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int runProgram(const std::string& program, const std::initializer_list<std::string>& arguments,
               std::string* output) {
    return runProgram(program, std::vector<std::string>(arguments), output);
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string* output) {
    QStringList args;
    for (const auto& argument : arguments) args << QString::fromStdString(argument);
    QProcess process;
    process.setProcessChannelMode(output ? QProcess::SeparateChannels
                                         : QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted(10000)) return -1;
    process.closeWriteChannel();
    if (!process.waitForFinished(240000)) {
        process.kill();
        return -1;
    }
    if (output) *output = process.readAllStandardOutput().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool haveProgram(const std::string& program) {
    return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

}  // namespace clipvane::testing
