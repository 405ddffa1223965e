#pragma once

#include <QString>

namespace quorvex
{

class ListStore;

// The application's list store over AppFile("lists.sqlite"), made by
// StartApplicationLists when "启动时恢复上次的列表" is on; null otherwise.
// The application's download queue and each search window attach their
// list to it.
ListStore *ApplicationLists();

// Opens the store and reads the file when the option is on (or always, for
// the command line, whose commands share their lists through it); does
// nothing when it is off or a store is open. Returns the message to show
// once when the stored lists could not be read (empty otherwise).
QString StartApplicationLists(bool evenWhenOff = false);

// Writes the lists and closes the store; after this the lists are no more
// kept, until the next start.
void EndApplicationLists();

} // namespace quorvex
