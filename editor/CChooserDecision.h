#pragma once

#include <string>

// Which file chooser the editor shows. The framework's chooser on Linux runs zenity or kdialog
// when `which` finds one of them on the PATH (it asks once per process and keeps the answer);
// without them it shows a browser of its own, whose folder listing decodes names unchecked
// and overflows its buffer on some of them. So the editor lets the framework show its chooser
// only when this search of the PATH, made as `which` makes it at each request, and the
// framework's own kept answer both find one of those programs; otherwise it shows
// CFolderBrowser.
class CChooserDecision
{
public:
    // Whether `which` would find `program` with `searchPath` as its PATH: a regular file
    // (links followed) that this process may run, in a folder of the ":"-separated list, where
    // an empty entry names the working folder and an empty list names none. A program named
    // with a "/" is looked at directly. Any thread.
    static bool isOnSearchPath (const std::string& program, const std::string& searchPath);

    // Whether zenity or kdialog is on this process's PATH now (an unset PATH searched as the
    // shell that runs `which` searches it). Any thread.
    static bool systemDialogOnPath();

    // Whether a framework chooser made now with its native flag shows the system's dialog.
    // Message thread: the framework's first answer runs `which` and waits for it.
    static bool useSystemDialog();
};
