#pragma once
// How the program may be started: the info argument, or service mode with the
// frontend's endpoint and token in the environment and no argument at all.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace tessera::setup {

inline constexpr int exit_refused_invocation = 64;

struct SetupEnvironment {
    QString endpoint;
    QString token;
};

bool is_info_request(const QStringList& arguments);

QByteArray info_line();

// Returns the exit code of info mode: 0 when the whole line reached `out`.
int write_info_line(std::FILE* out);

// Reads both variables and removes them before anything is checked, so the
// token never lingers in the environment, even of a refused invocation.
SetupEnvironment take_setup_environment();

bool is_accepted_invocation(const QStringList& arguments, const SetupEnvironment& environment);

}  // namespace tessera::setup
