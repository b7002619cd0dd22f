#pragma once

#include <QString>

// Which files the client can submit, for every way a file comes in (the
// add-file dialogs, drops, the command line, watched folders): WAV and MP3
// go up as they are, a video through its sound track while ffmpeg is there.
namespace intaketypes {

// Why the file cannot be submitted; empty when it can. In English, as the
// log has it; shownRefusal gives the words for the user.
QString refusalOf(const QString &path, bool videosTaken);
// A refusal of refusalOf in the program's language.
QString shownRefusal(const QString &refusal);

// A sound or video file by its name: what a user who puts it in a watched
// folder means to have processed, so a refusal is worth telling. Other
// files there (documents, pictures, other programs' partial downloads)
// are simply not ours.
bool isMediaName(const QString &path);

} // namespace intaketypes
