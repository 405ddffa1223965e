#pragma once

#include "download/core/naming.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvex
{

// One run of the command line, as its arguments ask.
struct CliRequest {
    enum class Command { Collect, Analyse, Download, Export, Get, List };
    enum class Format { Text, Ris, BibTeX, Csv };

    Command command = Command::List;
    QStringList addresses;            // collect, get: result pages
    int pages = 1;                    // result pages to read from each address
    bool all = false;                 // also entries that are not open access
    bool failed = false;              // analyse the failed rows again
    QString folder;                   // download: where files go; empty: the settings'
    int method = 0;                   // 1 or 2; 0: the settings'
    int threads = 0;                  // method two's downloads at once; 0: the settings'
    std::optional<SameName> sameName; // empty: the settings'
    int waitSeconds = -1;             // between two downloads; -1: none
    Format format = Format::Text;     // export
    QString output;                   // export: the file; empty: standard output
    bool json = false;                // one JSON object per row
};

// The outcome of reading the arguments: a request, or the text to print
// and the exit code (help: 0, a usage error: 2).
struct CliParse {
    std::optional<CliRequest> request;
    QString message;
    int exitCode = 0;
};

CliParse ParseCliArguments(const QStringList &arguments);

} // namespace quorvex
