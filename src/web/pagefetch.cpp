#include "web/pagefetch.h"

#include "app/appfolder.h"
#include "app/durations.h"
#include "app/eventwait.h"
#include "web/hostpolicy.h"
#include "web/inet.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace quorvex
{

namespace
{

const QString kTempFileName = QStringLiteral("tmp_555666.txt");

// RAII for an iconv descriptor.
class Iconv
{
public:
    explicit Iconv(const QByteArray &from) : m_cd(iconv_open("UTF-8", from.constData())) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

QString DecodeWithIconv(const QByteArray &bytes, const QByteArray &charset, bool *ok)
{
    Iconv cd(charset);
    if (!cd.valid()) {
        *ok = false;
        return {};
    }
    *ok = true;
    QByteArray out;
    out.reserve(bytes.size() * 2 + 16);
    char buffer[16384];
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, qsizetype(dst - buffer));
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // An invalid or cut-off sequence: one replacement character for the
        // byte, then go on, as text readers do. Some converters report the
        // error only after taking the last byte: then nothing is left.
        out.append("\xEF\xBF\xBD");
        if (inLeft == 0)
            break;
        ++in;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    char *dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, qsizetype(dst - buffer));
    if (out.startsWith("\xEF\xBB\xBF"))
        out.remove(0, 3);
    return QString::fromUtf8(out);
}

} // namespace

QString DecodeBytes(const QByteArray &bytes, const QString &charset, bool *ok)
{
    bool dummy = false;
    bool &known = ok ? *ok : dummy;
    const QString name = charset.trimmed();
    known = false;
    if (name.isEmpty())
        return {};
    const auto encoding = QStringConverter::encodingForName(name.toLatin1().constData());
    if (encoding && *encoding != QStringConverter::System) {
        known = true;
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    return DecodeWithIconv(bytes, name.toLatin1(), &known);
}

QString DecodeTextFile(const QString &path, const QString &charset)
{
    if (charset.trimmed().isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    return DecodeBytes(bytes, charset);
}

QString FetchPageText(const QString &address, const QString &charset, Inet &inet)
{
    QPointer<Inet> control(&inet);
    inet.setRequestTimeout(durations().pageFetchTimeoutSec);
    if (address.left(8).toLower() == QLatin1String("https://")) {
        inet.setProtocol(Inet::icHTTPS);
        inet.setRemotePort(443);
    } else {
        inet.setProtocol(Inet::icHTTP);
        inet.setRemotePort(80);
    }
    inet.setAccessType(Inet::icDirect);
    inet.setURL(address);
    // The downloads' clock of the host holds the analysis too: no request
    // goes there while it asked for a pause. A short pause is waited out; a
    // longer one fails the fetch at once, so the analysis stays stoppable.
    if (HostPolicy::instance().pauseLeftMs(address) >
        qint64(durations().pageFetchTimeoutSec) * 1000)
        return {};
    while (HostPolicy::instance().pauseLeftMs(address) > 0) {
        WaitForEvents(int(qMin<qint64>(200, HostPolicy::instance().pauseLeftMs(address))));
        if (!control)
            return {};
    }
    QByteArray body;
    {
        const HostPolicy::Lease connection(address);
        body = inet.OpenURL(inet.URL(), Inet::icByteArray, PageTextLimit());
    }
    // A host that asks for a pause gave no page.
    if (control &&
        HostPolicy::instance().noteAnswer(
            inet.EffectiveURL(), inet.GetHeader().section(QLatin1Char(' '), 1, 1).left(3).toInt(),
            inet.GetHeader().toLatin1()) > 0)
        body.clear();
    QCoreApplication::processEvents();

    const QString temp = AppFile(kTempFileName);
    if (QFile::exists(temp))
        QFile::remove(temp);
    {
        QFile file(temp);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(body);
    }
    const QString text = DecodeTextFile(temp, charset);
    if (QFile::exists(temp))
        QFile::remove(temp);
    // The control may have gone with its window while the page loaded.
    if (control)
        control->Cancel();
    return text;
}

} // namespace quorvex
