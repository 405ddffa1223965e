#pragma once

#include <QString>
#include <QWidget>

#include <initializer_list>

namespace quorvex
{

// Gives a control its object name (tests and style sheets find it by that).
template <typename T> T *Named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// A caption and the boxes it names on one line, so that a wrapping row of
// controls never separates them.
QWidget *ControlGroup(QWidget *parent, std::initializer_list<QWidget *> widgets);

} // namespace quorvex
