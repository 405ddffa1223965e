#pragma once

#include <QString>

namespace quorvex
{

// Automatic logins in a row to one login address that came to nothing: a
// site that never accepts the login would otherwise be signed in to again
// after every download, enough to get the account locked. A row done with a
// real file (not a web page) since the last login, or another address,
// starts the count again.
class AutoLoginLimit
{
public:
    static constexpr int kMaxInARow = 3;

    // Before an automatic login to address; realFiles is the number of rows
    // now done with a real file. False, and nothing counted, once kMaxInARow
    // logins in a row came to nothing; else the login counts.
    bool begin(const QString &address, int realFiles);
    // After the login: the real files then, which the next login compares.
    void end(int realFiles);
    // The count starts again (the user checked "自动登录").
    void reset();

private:
    QString m_address;
    int m_inARow = 0;
    int m_realFiles = 0;
};

} // namespace quorvex
