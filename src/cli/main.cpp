// tessavane-cli: the road of the windows from a terminal, over the same
// core: collecting, the analysis, the downloads and the exports.
#include "app/preferences.h"
#include "cli/clioutput.h"
#include "cli/clirequest.h"
#include "cli/clisession.h"
#include "cli/stopsignals.h"
#include "download/core/applicationqueue.h"
#include "download/core/downloadqueue.h"
#include "search/pendinglist.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessavane"));

    const quorvex::CliParse parsed = quorvex::ParseCliArguments(QCoreApplication::arguments());
    if (!parsed.request) {
        std::fputs(parsed.message.toUtf8().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    quorvex::preferences().load();

    quorvex::CliOutput output(parsed.request->json);
    quorvex::PendingList pending;
    int code = 0;
    {
        quorvex::CliSession session(*parsed.request, pending, *quorvex::ApplicationQueue(), output);
        quorvex::StopSignals stops;
        QObject::connect(&stops, &quorvex::StopSignals::stopRequested, &session,
                         &quorvex::CliSession::interrupt);
        QObject::connect(&session, &quorvex::CliSession::finished, &app, [&code](int exitCode) {
            code = exitCode;
            QCoreApplication::exit(exitCode);
        });
        // Started from the event loop, so that an end at once still ends it.
        QTimer::singleShot(0, &session, &quorvex::CliSession::start);
        app.exec();
    }
    quorvex::EndApplicationQueue();
    return code;
}
