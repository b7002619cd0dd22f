#pragma once

#include <QString>

// The "Custom:" noise-reduction choice of a watched folder, as text: its
// stored line carries the denoiser's two switch lengths,
// "-stmlength <seconds> -mtslength <seconds>". No widgets here; the
// watched-folder panel shows the two numbers in its fields.
namespace customnoisereduction {

struct SwitchLengths
{
    QString speechToMusic; // as written in the line
    QString musicToSpeech;
};

// Both lengths of a stored line, taken from its "-key value" pairs (words
// split at runs of white space; a word starting with "-" names the word
// after it). False unless both are there.
bool parse(const QString &line, SwitchLengths &out);

// The options for the two field texts: each read as a number, clamped to
// 0.25..4 s and written in its shortest form (1.0 as "1");
// "-stmlength 0.5 -mtslength 2.0" when either is not a finite number.
QString options(const QString &speechToMusic, const QString &musicToSpeech);

} // namespace customnoisereduction
