/*
 * Turns the command-line words into a CliRequest, or into usage text with an exit code. The checks
 * go in order: Qt's option parser, the help switch, the command word, whether each option given
 * belongs to that command, the web addresses or the absence of extra words, then the ranges of the
 * numeric and word options. The first problem stops parsing and returns that problem above the
 * usage text, with exit code 2. Help returns the usage alone with code 0, and success returns the
 * request with empty text and code 0.
 */
#include "cli/clirequest.h"

#include <QCommandLineParser>
#include <QUrl>

namespace quorvex
{

namespace
{
const QString kUsage = QStringLiteral(
    "用法：tessavane-cli 命令 [选项]\n"
    "\n"
    "命令：\n"
    "  collect 网址 [--pages N] [--all]   读取搜索结果页（及其后 N-1 页），加入待下载列表\n"
    "  analyse [--failed]                 分析未分析项（或分析失败项），PDF 加入下载列表\n"
    "  download [--dir 文件夹] [--method 1|2] [--threads N] [--same-name skip|overwrite|rename]\n"
    "           [--wait 秒]               下载列表中等待的文件，直到列表完成\n"
    "  export --format txt|ris|bibtex|csv [-o 文件]   导出待下载列表\n"
    "  get 网址 [网址...]                 收集、分析并下载\n"
    "  list [--json]                      显示两个列表\n"
    "\n"
    "退出码：0 全部成功；1 有失败项；2 用法错误；3 列表文件被桌面程序占用或无法打开。\n");

CliParse Usage(const QString &problem)
{
    // Every parse error carries no request and exit code 2, the usage-error code the usage text
    // lists.
    return {std::nullopt, problem + QStringLiteral("\n\n") + kUsage, 2};
}

bool IsWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
} // namespace

CliParse ParseCliArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    // A single-dash word such as -pages is read as one long option, not as a cluster of letters;
    // -o still works as the short form of --output.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("显示帮助"));
    const QCommandLineOption pages(QStringLiteral("pages"), QStringLiteral("页数"),
                                   QStringLiteral("N"));
    const QCommandLineOption all(QStringLiteral("all"), QStringLiteral("也取非开放获取条目"));
    const QCommandLineOption failed(QStringLiteral("failed"), QStringLiteral("分析失败项"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("保存文件夹"),
                                 QStringLiteral("DIR"));
    const QCommandLineOption method(QStringLiteral("method"), QStringLiteral("下载方式"),
                                    QStringLiteral("1|2"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("线程数"),
                                     QStringLiteral("N"));
    const QCommandLineOption sameName(QStringLiteral("same-name"), QStringLiteral("重复文件名设置"),
                                      QStringLiteral("RULE"));
    const QCommandLineOption wait(QStringLiteral("wait"), QStringLiteral("两个文件下载间隔"),
                                  QStringLiteral("SECONDS"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("导出格式"),
                                    QStringLiteral("FORMAT"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("导出文件"), QStringLiteral("FILE"));
    const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("每行一个 JSON 对象"));
    parser.addOptions(
        {help, pages, all, failed, dir, method, threads, sameName, wait, format, output, json});
    // An unknown option, or an option missing its value, fails here.
    if (!parser.parse(arguments))
        return Usage(QStringLiteral("参数有误：") + parser.errorText());
    if (parser.isSet(help))
        return {std::nullopt, kUsage, 0};

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return Usage(QStringLiteral("缺少命令"));
    // The first positional word names the command; the words after it stay as its arguments.
    const QString name = positional.takeFirst();
    CliRequest request;
    using Command = CliRequest::Command;
    // "analyze" is a second spelling of analyse.
    const QList<std::pair<QString, Command>> commands = {
        {QStringLiteral("collect"), Command::Collect},
        {QStringLiteral("analyse"), Command::Analyse},
        {QStringLiteral("analyze"), Command::Analyse},
        {QStringLiteral("download"), Command::Download},
        {QStringLiteral("export"), Command::Export},
        {QStringLiteral("get"), Command::Get},
        {QStringLiteral("list"), Command::List},
    };
    bool known = false;
    // Matching is exact and case-sensitive, so "Collect" is unknown.
    for (const auto &[word, command] : commands) {
        if (word == name) {
            request.command = command;
            known = true;
        }
    }
    if (!known)
        return Usage(QStringLiteral("未知命令：") + name);

    // Each option belongs to some commands only.
    auto only = [&](const QCommandLineOption &option, std::initializer_list<Command> allowed) {
        // An option that is not given never blocks a command.
        if (!parser.isSet(option))
            return true;
        for (Command c : allowed) {
            if (c == request.command)
                return true;
        }
        return false;
    };
    // --json is not checked here, so every command accepts it.
    const bool fits = only(pages, {Command::Collect, Command::Get}) &&
                      only(all, {Command::Collect, Command::Get}) &&
                      only(failed, {Command::Analyse}) &&
                      only(dir, {Command::Download, Command::Get}) &&
                      only(method, {Command::Download, Command::Get}) &&
                      only(threads, {Command::Download, Command::Get}) &&
                      only(sameName, {Command::Download, Command::Get}) &&
                      only(wait, {Command::Download, Command::Get}) &&
                      only(format, {Command::Export}) && only(output, {Command::Export});
    if (!fits)
        return Usage(QStringLiteral("该命令不接受这个选项"));

    const bool takesAddresses =
        request.command == Command::Collect || request.command == Command::Get;
    if (takesAddresses) {
        if (positional.isEmpty())
            return Usage(QStringLiteral("缺少网址"));
        // get takes several addresses and collect exactly one. Every address must pass
        // IsWebAddress before any is stored.
        if (request.command == Command::Collect && positional.size() > 1)
            return Usage(QStringLiteral("collect 只接受一个网址"));
        for (const QString &address : std::as_const(positional)) {
            if (!IsWebAddress(address))
                return Usage(QStringLiteral("网址无效：") + address);
        }
        request.addresses = positional;
    } else if (!positional.isEmpty()) {
        return Usage(QStringLiteral("多余的参数：") + positional.join(QLatin1Char(' ')));
    }

    // Sets *value only when the option is given and its trimmed text is a whole number from low to
    // high inclusive. An option that is not given keeps the request's default.
    auto number = [&](const QCommandLineOption &option, int low, int high, int *value) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        const int n = parser.value(option).trimmed().toInt(&ok);
        if (!ok || n < low || n > high)
            return false;
        *value = n;
        return true;
    };
    if (!number(pages, 1, 10000, &request.pages))
        return Usage(QStringLiteral("--pages 应为 1 到 10000 的整数"));
    if (!number(method, 1, 2, &request.method))
        return Usage(QStringLiteral("--method 应为 1 或 2"));
    // --threads 8 fails the 1 to 6 check and returns the usage; --wait 0 is accepted.
    if (!number(threads, 1, 6, &request.threads))
        return Usage(QStringLiteral("--threads 应为 1 到 6 的整数"));
    if (!number(wait, 0, 600, &request.waitSeconds))
        return Usage(QStringLiteral("--wait 应为 0 到 600 的秒数"));
    if (parser.isSet(sameName)) {
        // Letter case and surrounding spaces are ignored, so " Rename " chooses Rename.
        const QString rule = parser.value(sameName).trimmed().toLower();
        if (rule == QLatin1String("skip"))
            request.sameName = SameName::Skip;
        else if (rule == QLatin1String("overwrite"))
            request.sameName = SameName::Overwrite;
        else if (rule == QLatin1String("rename"))
            request.sameName = SameName::Rename;
        else
            return Usage(QStringLiteral("--same-name 应为 skip、overwrite 或 rename"));
    }
    if (parser.isSet(dir)) {
        request.folder = parser.value(dir);
        // A folder of spaces only is refused, but the stored folder keeps the text as given,
        // untrimmed.
        if (request.folder.trimmed().isEmpty())
            return Usage(QStringLiteral("--dir 不能为空"));
    }
    // Export needs --format: when it is not given its value is empty, which fails every comparison
    // below and returns the usage.
    if (request.command == Command::Export) {
        const QString f = parser.value(format).trimmed().toLower();
        if (f == QLatin1String("txt"))
            request.format = CliRequest::Format::Text;
        else if (f == QLatin1String("ris"))
            request.format = CliRequest::Format::Ris;
        else if (f == QLatin1String("bibtex"))
            request.format = CliRequest::Format::BibTeX;
        else if (f == QLatin1String("csv"))
            request.format = CliRequest::Format::Csv;
        else
            return Usage(QStringLiteral("--format 应为 txt、ris、bibtex 或 csv"));
        // Empty when -o is not given.
        request.output = parser.value(output);
    }
    request.json = parser.isSet(json);
    // A request that reaches here has passed every check and comes with no text and exit code 0.
    return {request, QString(), 0};
}

} // namespace quorvex
