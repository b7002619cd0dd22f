#pragma once

#include <QObject>

// The child of that object name and type, for tests that work a form's
// controls; a missing one ends the test at once (a renamed control in a
// .ui form), instead of crashing on a null pointer later.
template<typename T>
T *namedChild(QObject &parent, const char *name)
{
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}
