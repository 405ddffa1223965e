#pragma once

#include <QString>

namespace quorvex
{

// Per-user text values addressed by section and key under the application
// title. Every write is synced at once, so an immediate exit loses nothing.
// A folder that cannot be written is ignored: reads then give the defaults.
class SettingsStore
{
public:
    static QString Read(const QString &section, const QString &key, const QString &defaultValue);
    static void Write(const QString &section, const QString &key, const QString &value);

    // Typed readers: a value that cannot be converted gives the default.
    static int ReadInt(const QString &section, const QString &key, int defaultValue);
    static double ReadDouble(const QString &section, const QString &key, double defaultValue);

    // Location of the INI file (user scope).
    static QString FilePath();
};

// The keys the application reads and writes, with their defaults.
namespace keys
{
inline const QString kSettings = QStringLiteral("设置");
inline const QString kMaxFileSize = QStringLiteral("文件最大值");
inline const QString kMaxFileSizeDefault = QStringLiteral("10");
inline const QString kPromptSaveFolder = QStringLiteral("提取网页信息时提示下载保存路径");
inline const QString kPromptSaveFolderDefault = QStringLiteral("1");
inline const QString kNotifyWhenDone = QStringLiteral("下载完成时通知");
inline const QString kRestoreLists = QStringLiteral("启动时恢复上次的列表");
inline const QString kSaveFolder = QStringLiteral("下载文件保存路径");
inline const QString kDownloadMethod = QStringLiteral("下载方式");
inline const QString kDownloadMethodDefault = QStringLiteral("2");
inline const QString kProxyEnabled = QStringLiteral("代理服务器有效");
inline const QString kProxyEnabledDefault = QStringLiteral("0");
inline const QString kProxyAddress = QStringLiteral("代理服务器网址");
inline const QString kProxyPort = QStringLiteral("代理服务器端口");

inline const QString kDownload = QStringLiteral("下载");
inline const QString kThreads = QStringLiteral("线程");
inline const QString kThreadsDefault = QStringLiteral("2");

inline const QString kSameNameSection = QStringLiteral("专利下载");
inline const QString kSameName = QStringLiteral("重复文件名设置");
inline const QString kSameNameDefault = QStringLiteral("重命名");

inline const QString kSearchWindow = QStringLiteral("fWebSearch");
inline const QString kSearchTimeout = QStringLiteral("Combo1");
inline const QString kSearchTimeoutDefault = QStringLiteral("60");

inline const QString kDownloadWindow = QStringLiteral("fFileDownload");

inline const QString kCopyMove = QStringLiteral("Form_Copy_Move");
inline const QString kCopyMoveTarget = QStringLiteral("目的文件夹");
inline const QString kCopyMoveOp = QStringLiteral("OpIndex");
inline const QString kCopyMoveOpDefault = QStringLiteral("4");

// Default save folder, until the user chooses one: the desktop's download
// folder + "/Tessavane/". A stored folder always wins over it.
QString DefaultSaveFolder();
} // namespace keys

} // namespace quorvex
