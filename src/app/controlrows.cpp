/*
 * Moves each widget into a new margin-free horizontal row, so that the caption and its boxes are
 * laid out and wrap as one widget.
 */
#include "app/controlrows.h"

#include "app/windows.h"

#include <QHBoxLayout>

namespace quorvex
{

QWidget *ControlGroup(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Px(60));
    for (QWidget *w : widgets) {
        w->setParent(box);
        row->addWidget(w);
    }
    return box;
}

} // namespace quorvex
